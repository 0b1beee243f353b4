#!/usr/bin/env bash
# The workspace model's whole extraction (byte plan from the listing, the 0.4 s progress poll,
# the byte sampler, the success alert answered) against the engine call alone, on the
# benchmark archive of extraction.sh; and how long the main thread was ever kept from its poll.
#   BENCH_FILES (20000)  BENCH_TOTAL_MB (1024)  BENCH_FORMAT (zip|7z, zip)  BENCH_RUNS (5)
# Runs alternate between the two so that a change in machine load hits both alike.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=common.sh
source "$(dirname "$0")/common.sh"
format=${BENCH_FORMAT:-zip}
runs=${BENCH_RUNS:-5}

make_dataset
make_archive "$format"
archive=$work/archive.$format
dest=$work/model-dest
log=$work/model-extraction.log
: >"$log"

# One warm-up of each, not counted.
for round in $(seq 0 "$runs"); do
    for kind in engine model; do
        rm -rf "$dest"
        sync
        if [ "$kind" = engine ]; then
            "$bench" extract "$archive" "$dest" 2>"$work/run.txt"
        else
            "$bench" model-extract "$archive" "$dest" 2>"$work/run.txt"
        fi
        [ "$round" -eq 0 ] && continue
        { echo "run: $kind"; cat "$work/run.txt"; } >>"$log"
    done
done
rm -rf "$dest"

python3 - "$log" "$here" <<'PY'
import statistics, sys
sys.path.insert(0, sys.argv[-1])
from runlog import read_runs
runs = read_runs(sys.argv[1])
engine = [float(r['elapsed_ms']) for r in runs if r['kind'] == 'engine']
model = [float(r['model_extract_ms']) for r in runs if r['kind'] == 'model']
gaps = [float(r['poll_max_gap_ms']) for r in runs if r['kind'] == 'model']
stalls = [float(r['main_thread_max_stall_ms']) for r in runs if r['kind'] == 'model']
busy = [float(r['main_thread_max_busy_ms']) for r in runs if r['kind'] == 'model']
ticks = [int(r['poll_ticks']) for r in runs if r['kind'] == 'model']
outcomes = {r.get('outcome') for r in runs if r['kind'] == 'model'}
e, m = statistics.median(engine), statistics.median(model)
print(f'engine call alone: median {e:.0f} ms  (runs {", ".join(f"{x:.0f}" for x in engine)})')
print(f'model extraction:  median {m:.0f} ms  (runs {", ".join(f"{x:.0f}" for x in model)})')
print(f'ratio model/engine: {m / e:.3f} (median), {statistics.mean(model) / statistics.mean(engine):.3f} (mean)')
print(f'poll: {min(ticks)}-{max(ticks)} ticks a run, longest gap between ticks {max(gaps):.1f} ms '
      f'(0.4 s interval: {max(gaps) - 400:.1f} ms late at worst)')
print(f'main thread: longest stall seen by a 5 ms probe {max(stalls):.1f} ms, '
      f'longest stretch of its own work {max(busy):.1f} ms')
print(f'outcomes: {", ".join(sorted(o or "none" for o in outcomes))}')
PY
