#!/usr/bin/env bash
# Whole engine extraction (staging, merge, clean-up, with the progress sampler running) against
# bare `7zz x` into the same destination.
#   BENCH_FILES (20000)  BENCH_TOTAL_MB (1024)  BENCH_FORMAT (zip|7z, zip)  BENCH_RUNS (5)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=${BUILD_DIR:-$repo/build}
files=${BENCH_FILES:-20000}
total=${BENCH_TOTAL_MB:-1024}
format=${BENCH_FORMAT:-zip}
runs=${BENCH_RUNS:-5}
work=$build/benchdata/f${files}-m${total}
bench=$build/bin/brimvale-bench
mkdir -p "$work"

python3 "$here/make-dataset.py" "$work" "$files" "$total"
archive=$work/archive.$format
if [ ! -f "$archive" ] || [ "$archive" -ot "$work/.shape" ]; then
    rm -f "$archive"
    (cd "$work/data" && 7zz a -y -bd -t"$format" -mx=1 -- "$archive" . >/dev/null)
fi
planned=$(du -sb --apparent-size "$work/data" | cut -f1)
dest=$work/dest

hyperfine --runs "$runs" --warmup 1 \
    --prepare "rm -rf '$dest'" \
    --export-json "$work/extraction-$format.json" \
    -n bare-7zz "7zz x -y -aoa -bd -sccUTF-8 -spd '-o$dest' -- '$archive'" \
    -n engine "'$bench' extract --monitor=$planned '$archive' '$dest'"

# The sampler's own cost, from one more engine run.
rm -rf "$dest"
"$bench" extract --monitor="$planned" "$archive" "$dest" 2>"$work/monitor.txt"
rm -rf "$dest"
python3 - "$work/extraction-$format.json" "$work/monitor.txt" <<'PY'
import json, sys
r = {x['command']: x for x in json.load(open(sys.argv[1]))['results']}
bare, engine = r['bare-7zz']['mean'], r['engine']['mean']
cpu = {k: v['user'] + v['system'] for k, v in r.items()}
print(f'extraction: bare {bare:.3f}s  engine {engine:.3f}s  ratio {engine / bare:.3f}  '
      f'(processor time ratio {cpu["engine"] / cpu["bare-7zz"]:.3f})')
m = dict(line.split(': ', 1) for line in open(sys.argv[2]).read().split('\n') if ': ' in line)
cpu, wall = float(m['monitor_cpu_ms']), float(m['elapsed_ms'])
print(f'monitor: {m["monitor_samples"]} samples, {cpu:.1f} ms of processor time in '
      f'{wall:.0f} ms = {100 * cpu / wall:.2f} % of one core')
PY
