#!/usr/bin/env bash
# The workspace model's whole compression (the list, the 0.4 s progress poll, the success alert
# answered, the history record) against the engine call alone, on the tree of creation.sh.
#   BENCH_FILES (20000)  BENCH_TOTAL_MB (1024)  BENCH_FORMAT (ZIP|7Z|XZ|TAR, ZIP)  BENCH_RUNS (3)
# Runs alternate between the two so that a change in machine load hits both alike.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=common.sh
source "$(dirname "$0")/common.sh"
format=${BENCH_FORMAT:-ZIP}
runs=${BENCH_RUNS:-3}

make_dataset
out=$work/model-created.${format,,}
log=$work/model-compression.log
: >"$log"

# One warm-up of each, not counted. The order turns every round: on a busy machine the run that
# came second in a round was 10-20 % slower, whichever of the two it was.
for round in $(seq 0 "$runs"); do
    order="engine model"
    [ $((round % 2)) -eq 1 ] && order="model engine"
    for kind in $order; do
        rm -f "$out"
        if [ "$kind" = engine ]; then
            /usr/bin/time -f 'cpu_s: %U %S' "$bench" create "$format" "$out" "$work/data" \
                2>"$work/run.txt"
        else
            /usr/bin/time -f 'cpu_s: %U %S' "$bench" model-compress "$format" "$out" "$work/data" \
                2>"$work/run.txt"
        fi
        [ "$round" -eq 0 ] && continue
        { echo "run: $kind"; cat "$work/run.txt"; } >>"$log"
    done
done
rm -f "$out"

python3 - "$log" "$here" <<'PY'
import statistics, sys
sys.path.insert(0, sys.argv[-1])
from runlog import read_runs
runs = read_runs(sys.argv[1])
def cpu(r):
    user, system = r['cpu_s'].split()
    return float(user) + float(system)
engine = [float(r['elapsed_ms']) for r in runs if r['kind'] == 'engine']
model = [float(r['model_compress_ms']) for r in runs if r['kind'] == 'model']
e, m = statistics.median(engine), statistics.median(model)
ce = statistics.median(cpu(r) for r in runs if r['kind'] == 'engine')
cm = statistics.median(cpu(r) for r in runs if r['kind'] == 'model')
print(f'model compression (reference: brimvale-bench create, the engine alone): engine {e:.0f} ms  '
      f'model {m:.0f} ms  ratio {m / e:.3f} (goal 1.05)  (processor time ratio {cm / ce:.3f})')
PY
