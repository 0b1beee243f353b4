#!/usr/bin/env bash
# Whole engine extraction (staging, merge, clean-up, with the progress sampler running) against
# bare `7zz x` into the same destination.
#   BENCH_FILES (20000)  BENCH_TOTAL_MB (1024)  BENCH_FORMAT (zip|7z, zip)  BENCH_RUNS (5)
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=common.sh
source "$(dirname "$0")/common.sh"
format=${BENCH_FORMAT:-zip}
runs=${BENCH_RUNS:-5}

make_dataset
make_archive "$format"
archive=$work/archive.$format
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
print_ratios "$work/extraction-$format.json" extraction
python3 - "$work/monitor.txt" <<'PY'
import sys
m = dict(line.split(': ', 1) for line in open(sys.argv[1]).read().split('\n') if ': ' in line)
cpu, wall = float(m['monitor_cpu_ms']), float(m['elapsed_ms'])
print(f'monitor: {m["monitor_samples"]} samples, {cpu:.1f} ms of processor time in '
      f'{wall:.0f} ms = {100 * cpu / wall:.2f} % of one core')
PY
