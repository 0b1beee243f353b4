#!/usr/bin/env bash
# The extract page over a large archive, offscreen, against the engine alone:
#   open     the model's open until the table shows the root rows, beside the engine's listing
#            (`brimvale-bench list --count`), alternating runs; the ratio of the medians
#   search   each keystroke of BENCH_SEARCH typed and erased in the search field: wall and
#            processor time until the table has changed and painted
#   extract  every root row selected and extracted, then every listed member put into the
#            selection and extracted: the longest stall of the main thread (5 ms probe)
#   BENCH_FILES (100000)  BENCH_TOTAL_MB (100)  BENCH_FORMAT (zip|7z, zip)  BENCH_RUNS (5)
#   BENCH_SEARCH ("file 9")
set -euo pipefail
export BENCH_FILES=${BENCH_FILES:-100000} BENCH_TOTAL_MB=${BENCH_TOTAL_MB:-100}
# shellcheck source-path=SCRIPTDIR source=common.sh
source "$(dirname "$0")/common.sh"
format=${BENCH_FORMAT:-zip}
runs=${BENCH_RUNS:-5}
text=${BENCH_SEARCH:-file 9}
window=$build/bin/brimvale-window-bench
export QT_QPA_PLATFORM=offscreen

make_dataset
make_archive "$format"
archive=$work/archive.$format
log=$work/window.log
: >"$log"

# One warm-up of each, not counted.
for round in $(seq 0 "$runs"); do
    "$bench" list --count "$archive" >/dev/null 2>"$work/run.txt"
    [ "$round" -gt 0 ] && { echo "run: engine"; cat "$work/run.txt"; } >>"$log"
    "$window" open "$archive" 2>"$work/run.txt"
    [ "$round" -gt 0 ] && { echo "run: window"; cat "$work/run.txt"; } >>"$log"
done
"$window" search "$archive" "$text" 2>"$work/search.txt"
for variant in "" --every-entry; do
    rm -rf "$work/window-dest"
    # shellcheck disable=SC2086  # the variant is one word or none
    "$window" select-extract $variant "$archive" "$work/window-dest" 2>"$work/run.txt" || true
    { echo "run: extract${variant:+ $variant}"; cat "$work/run.txt"; } >>"$log"
done
rm -rf "$work/window-dest"

python3 - "$log" "$work/search.txt" "$here" <<'PY'
import statistics, sys
sys.path.insert(0, sys.argv[-1])
from runlog import read_runs
runs = read_runs(sys.argv[1])
engine = [float(r['elapsed_ms']) for r in runs if r['kind'] == 'engine']
window = [float(r['open_ms']) for r in runs if r['kind'] == 'window']
e, w = statistics.median(engine), statistics.median(window)
entries = next(r['entries'] for r in runs if r['kind'] == 'window')
print(f'open {entries} entries: engine listing median {e:.0f} ms, table on screen median {w:.0f} ms, '
      f'ratio {w / e:.3f}  (engine {", ".join(f"{x:.0f}" for x in engine)}; '
      f'window {", ".join(f"{x:.0f}" for x in window)})')
search = dict(l.split(': ', 1) for l in open(sys.argv[2]).read().split('\n') if ': ' in l
              and not l.startswith('keystroke: '))
print(f'search keystroke: worst median {search["keystroke_max_wall_ms"]} ms wall, '
      f'{search["keystroke_max_cpu_ms"]} ms processor')
for r in runs:
    if r['kind'].startswith('extract'):
        print(f'{r["kind"]}: {r.get("selected", "?")} selected, {r.get("select_extract_ms", "?")} ms, '
              f'main thread longest stall {r.get("main_thread_max_stall_ms", "?")} ms, '
              f'longest own work {r.get("main_thread_max_busy_ms", "?")} ms, '
              f'processor {r.get("main_thread_cpu_ms", "?")} ms in all, outcome {r.get("outcome", "none")}')
PY
