# Lays out the resource root in the build tree: the string tables and other resources, and
# Tools/bin/7zz as a link to the system tool (Debian's 7zip package).
file(GLOB_RECURSE BRIMVALE_RESOURCE_FILES CONFIGURE_DEPENDS
     RELATIVE ${CMAKE_SOURCE_DIR}/resources ${CMAKE_SOURCE_DIR}/resources/*)
set(BRIMVALE_RESOURCE_OUTPUTS)
foreach(rel IN LISTS BRIMVALE_RESOURCE_FILES)
    set(out ${BRIMVALE_RESOURCE_DIR}/${rel})
    add_custom_command(OUTPUT ${out}
        COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_SOURCE_DIR}/resources/${rel} ${out}
        DEPENDS ${CMAKE_SOURCE_DIR}/resources/${rel}
        COMMENT "Resource ${rel}" VERBATIM)
    list(APPEND BRIMVALE_RESOURCE_OUTPUTS ${out})
endforeach()

find_program(BRIMVALE_SYSTEM_7ZZ 7zz PATHS /usr/bin /usr/local/bin)
if(NOT BRIMVALE_SYSTEM_7ZZ)
    set(BRIMVALE_SYSTEM_7ZZ /usr/bin/7zz)
endif()
set(tool_link ${BRIMVALE_RESOURCE_DIR}/Tools/bin/7zz)
add_custom_command(OUTPUT ${tool_link}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${BRIMVALE_RESOURCE_DIR}/Tools/bin
    COMMAND ${CMAKE_COMMAND} -E create_symlink ${BRIMVALE_SYSTEM_7ZZ} ${tool_link}
    COMMENT "Link Tools/bin/7zz to ${BRIMVALE_SYSTEM_7ZZ}" VERBATIM)
list(APPEND BRIMVALE_RESOURCE_OUTPUTS ${tool_link})

add_custom_target(brimvale_resources ALL DEPENDS ${BRIMVALE_RESOURCE_OUTPUTS})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/ DESTINATION share/brimvale USE_SOURCE_PERMISSIONS)
# The installed root needs its own link: without it an installed copy finds no tool.
install(CODE "
    set(tool_link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/brimvale/Tools/bin/7zz\")
    message(STATUS \"Installing: \${tool_link} -> ${BRIMVALE_SYSTEM_7ZZ}\")
    file(CREATE_LINK \"${BRIMVALE_SYSTEM_7ZZ}\" \"\${tool_link}\" SYMBOLIC)
")
