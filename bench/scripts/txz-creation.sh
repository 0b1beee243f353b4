#!/usr/bin/env bash
# tar.xz creation by the engine against `tar -cf - DIR | xz -T0` at the same preset (6, what the
# standard level leaves xz at), on the same tree. Both write a multi-block stream on every core.
#   BENCH_FILES (5000)  BENCH_TOTAL_MB (256)  BENCH_RUNS (3)
set -euo pipefail
export BENCH_FILES=${BENCH_FILES:-5000} BENCH_TOTAL_MB=${BENCH_TOTAL_MB:-256}
# shellcheck source-path=SCRIPTDIR source=common.sh
source "$(dirname "$0")/common.sh"
runs=${BENCH_RUNS:-3}

make_dataset
out=$work/created.tar.xz
hyperfine --runs "$runs" --warmup 1 \
    --prepare "rm -f '$out'" \
    --export-json "$work/creation-txz.json" \
    -n bare-7zz "tar -cf - -C '$work' data | xz -6 -T0 >'$out'" \
    -n engine "'$bench' create XZ '$out' '$work/data'" >/dev/null
rm -f "$out"
# print_ratios names the reference "bare"; here it is tar piped into xz.
print_ratios "$work/creation-txz.json" "tar.xz creation, goal 1.15 (reference: tar -cf - DIR | xz -6 -T0)"
