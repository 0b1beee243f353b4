#pragma once

// The usage lines of the model commands: brimvale-bench-model runs them, brimvale-bench lists
// them and hands them over, so both show the same.
namespace harness::modelUsage {

inline constexpr const char* extract =
    "model-extract [--no-listing] [--select=PATH ...] [--select-first=N] [--shown=FOLDER] "
    "[--plan-only] ARCHIVE DEST";
inline constexpr const char* preview = "preview ARCHIVE MEMBER  (the bytes the viewer reads)";
inline constexpr const char* compress =
    "model-compress [--panel | --file-manager] FORMAT DEST SOURCE...  "
    "(file-manager: DEST is a folder)";

} // namespace harness::modelUsage
