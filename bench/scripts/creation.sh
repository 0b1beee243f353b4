#!/usr/bin/env bash
# Whole engine creation of a zip and a 7z against bare `7zz a` on the same files.
#   BENCH_FILES (20000)  BENCH_TOTAL_MB (1024)  BENCH_RUNS (3)  BENCH_FORMATS ("zip 7z")
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=${BUILD_DIR:-$repo/build}
files=${BENCH_FILES:-20000}
total=${BENCH_TOTAL_MB:-1024}
runs=${BENCH_RUNS:-3}
work=$build/benchdata/f${files}-m${total}
bench=$build/bin/brimvale-bench
mkdir -p "$work"

python3 "$here/make-dataset.py" "$work" "$files" "$total"
sources=()
for item in "$work"/data/*; do sources+=("'$item'"); done

for format in ${BENCH_FORMATS:-zip 7z}; do
    raw=$(echo "$format" | tr a-z A-Z)
    out=$work/created.$format
    hyperfine --runs "$runs" --warmup 1 \
        --prepare "rm -f '$out'" \
        --export-json "$work/creation-$format.json" \
        -n bare-7zz "cd '$work/data' && 7zz a -y -bd -sccUTF-8 -t$format -spd -- '$out' ." \
        -n engine "'$bench' create $raw '$out' ${sources[*]}"
    rm -f "$out"
    python3 - "$work/creation-$format.json" "$format" <<'PY'
import json, sys
r = {x['command']: x for x in json.load(open(sys.argv[1]))['results']}
bare, engine = r['bare-7zz']['mean'], r['engine']['mean']
cpu = {k: v['user'] + v['system'] for k, v in r.items()}
print(f'creation {sys.argv[2]}: bare {bare:.3f}s  engine {engine:.3f}s  ratio {engine / bare:.3f}  '
      f'(processor time ratio {cpu["engine"] / cpu["bare-7zz"]:.3f})')
PY
done
