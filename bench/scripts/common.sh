# Set-up shared by the benchmark scripts in this folder; sourced, not run.
#   BUILD_DIR (<repo>/build)  BENCH_FILES (20000)  BENCH_TOTAL_MB (1024)
# shellcheck shell=bash disable=SC2034  # the variables are for the scripts that source this
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=${BUILD_DIR:-$repo/build}
bench=$build/bin/brimvale-bench
files=${BENCH_FILES:-20000}
total=${BENCH_TOTAL_MB:-1024}
# One folder per dataset shape, so trees and archives of other sizes are kept for later runs.
work=$build/benchdata/f${files}-m${total}

# Writes the file tree under $work/data; make-dataset.py leaves a tree of the same shape alone.
make_dataset() {
    mkdir -p "$work"
    python3 "$here/make-dataset.py" "$work" "$files" "$total"
}

# Packs $work/data into $work/archive.FORMAT when that archive is missing or older than the tree.
make_archive() {  # FORMAT
    local archive=$work/archive.$1
    if [ ! -f "$archive" ] || [ "$archive" -ot "$work/.shape" ]; then
        rm -f "$archive"
        (cd "$work/data" && 7zz a -y -bd -t"$1" -mx=1 -- "$archive" . >/dev/null)
    fi
}

# Prints one line for a hyperfine JSON export of the commands named bare-7zz and engine: their
# mean wall times, the engine/bare ratio of those, and the same ratio of processor time.
print_ratios() {  # JSON LABEL
    python3 - "$1" "$2" <<'PY'
import json, sys
r = {x['command']: x for x in json.load(open(sys.argv[1]))['results']}
bare, engine = r['bare-7zz']['mean'], r['engine']['mean']
cpu = {k: v['user'] + v['system'] for k, v in r.items()}
print(f'{sys.argv[2]}: bare {bare:.3f}s  engine {engine:.3f}s  ratio {engine / bare:.3f}  '
      f'(processor time ratio {cpu["engine"] / cpu["bare-7zz"]:.3f})')
PY
}

# Prints the path of an archive of N empty files (100 a folder) in FORMAT (7z or zip), made
# once under $build/benchdata/listing-N.
make_listing_archive() {  # N FORMAT
    local folder=$build/benchdata/listing-$1
    local archive=$folder/archive.$2
    if [ ! -f "$archive" ]; then
        if [ ! -f "$folder/.tree" ]; then
            rm -rf "$folder/tree"
            python3 - "$folder/tree" "$1" <<'PY'
import os, sys
root, n = sys.argv[1], int(sys.argv[2])
for f in range((n + 99) // 100):
    folder = os.path.join(root, f'd{f:05d}')
    os.makedirs(folder)
    for i in range(f * 100, min(n, f * 100 + 100)):
        open(os.path.join(folder, f'file-{i:07d}.txt'), 'w').close()
PY
            touch "$folder/.tree"
        fi
        if [ "$2" = zip ]; then level=-mx0; else level=-mx1; fi
        (cd "$folder/tree" && 7zz a -bd -t"$2" "$level" -- "$archive.part" . >/dev/null)
        mv "$archive.part" "$archive"
    fi
    echo "$archive"
}
