#!/usr/bin/env bash
# Peak memory and wall time of extracting a zip of many empty entries at its top level (the
# whole placing step walks them) with the engine, against bare `7zz x` into the same place. The
# engine's peak includes its tool's: equal peaks mean the placing adds nothing of its own.
#   BENCH_ENTRIES (200000)
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=common.sh
source "$(dirname "$0")/common.sh"
entries=${BENCH_ENTRIES:-200000}
work=$build/benchdata/entries-$entries
archive=$work/flat.zip
dest=$work/dest

mkdir -p "$work"
if [ ! -f "$archive" ]; then
    python3 - "$archive" "$entries" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1] + '.part', 'w') as z:
    for i in range(int(sys.argv[2])):
        z.writestr('entry-%07d' % i, b'')
PY
    mv "$archive.part" "$archive"
fi

measure() {  # LABEL COMMAND...
    rm -rf "$dest"
    /usr/bin/time -f "$1: %M KiB peak, %e s" "${@:2}" 2>&1 >/dev/null | grep -v '^elapsed_ms'
    rm -rf "$dest"
}
measure bare-7zz 7zz x -y -bd -sccUTF-8 -spd "-o$dest" -- "$archive"
measure engine "$bench" extract "$archive" "$dest"
