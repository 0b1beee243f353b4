# Instrumented builds. BRIMVALE_SANITIZE builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer (any compiler that has them); BRIMVALE_FUZZ additionally builds the
# libFuzzer targets under fuzz/, which needs clang. Any report stops the program, so a test or a
# fuzz run that trips one fails instead of printing a warning nobody reads.
option(BRIMVALE_SANITIZE "Build everything with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(BRIMVALE_FUZZ "Build the libFuzzer targets under fuzz/ (clang only)" OFF)

set(BRIMVALE_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all
    -fno-omit-frame-pointer)

if(BRIMVALE_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "BRIMVALE_FUZZ needs clang (configure with CXX=clang++-14)")
    endif()
    # Every layer library gets coverage instrumentation for libFuzzer; only the fuzz targets
    # themselves link libFuzzer's main (see fuzz/CMakeLists.txt).
    add_compile_options(-fsanitize=fuzzer-no-link ${BRIMVALE_SANITIZER_FLAGS})
    add_link_options(-fsanitize=address,undefined)
elseif(BRIMVALE_SANITIZE)
    add_compile_options(${BRIMVALE_SANITIZER_FLAGS})
    add_link_options(-fsanitize=address,undefined)
endif()
