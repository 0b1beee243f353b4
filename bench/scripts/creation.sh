#!/usr/bin/env bash
# Whole engine creation of a zip and a 7z against bare `7zz a` on the same files.
#   BENCH_FILES (20000)  BENCH_TOTAL_MB (1024)  BENCH_RUNS (3)  BENCH_FORMATS ("zip 7z")
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=common.sh
source "$(dirname "$0")/common.sh"
runs=${BENCH_RUNS:-3}

make_dataset
sources=()
for item in "$work"/data/*; do sources+=("'$item'"); done

for format in ${BENCH_FORMATS:-zip 7z}; do
    raw=${format^^}
    out=$work/created.$format
    hyperfine --runs "$runs" --warmup 1 \
        --prepare "rm -f '$out'" \
        --export-json "$work/creation-$format.json" \
        -n bare-7zz "cd '$work/data' && 7zz a -y -bd -sccUTF-8 -t$format -spd -- '$out' ." \
        -n engine "'$bench' create $raw '$out' ${sources[*]}"
    rm -f "$out"
    print_ratios "$work/creation-$format.json" "creation $format"
done
