#!/usr/bin/env bash
# What reading the chosen items through what the program opened costs a creation: the engine
# walks to every item and reads in place a tree only the user can change, but mirrors first
# (hard links in a private folder) a tree others may change. Two goals, each on both trees:
#   - a zip of 10,000 small files against the same run of an older build, goal 1.2;
#   - a tar.xz of about 200 MB against `tar -cf - DIR | xz -6 -T0`, goal 1.15.
# The tree others may change is the same tree with every folder opened to them (the files are
# the same files, linked).
#   BENCH_ENGINE_BEFORE (the older brimvale-bench; without it the zip goal is passed over)
#   BENCH_RUNS (5)  BENCH_ZIP_FILES (10000)  BENCH_ZIP_MB (40)  BENCH_TXZ_FILES (2000)
#   BENCH_TXZ_MB (200)
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=common.sh
source "$(dirname "$0")/common.sh"
command -v hyperfine >/dev/null || { echo "hyperfine is not installed" >&2; exit 1; }
runs=${BENCH_RUNS:-5}
before=${BENCH_ENGINE_BEFORE:-}

# A tree of FILES files of MB MiB in all under $build/benchdata, and beside it the same files in
# folders others may write in; prints the folder that holds both ("private" and "shared").
make_trees() {  # FILES MB
    local folder
    folder=$build/benchdata/items-f$1-m$2
    python3 "$here/make-dataset.py" "$folder" "$1" "$2"
    if [ ! -d "$folder/shared" ] || [ "$folder/shared" -ot "$folder/.shape" ]; then
        rm -rf "$folder/shared" "$folder/private"
        mkdir -p "$folder/private" "$folder/shared"
        cp -al "$folder/data" "$folder/private/data"
        cp -al "$folder/data" "$folder/shared/data"
        chmod go-w "$folder/private"
        find "$folder/private/data" -type d -exec chmod go-w {} +
        find "$folder/shared" -type d -exec chmod o+w {} +
    fi
    echo "$folder"
}

# Prints the mean of each command of a hyperfine JSON export, and NUMERATOR/DENOMINATOR against
# the goal.
report() {  # JSON LABEL NUMERATOR DENOMINATOR GOAL
    python3 - "$@" <<'PY'
import json, sys
path, label, top, bottom, goal = sys.argv[1:]
r = {x['command']: x for x in json.load(open(path))['results']}
means = '  '.join(f'{k} {v["mean"]:.3f}s' for k, v in r.items())
ratio = r[top]['mean'] / r[bottom]['mean']
cpu = {k: v['user'] + v['system'] for k, v in r.items()}
print(f'{label}: {means}  {top}/{bottom} {ratio:.3f} (goal <= {goal}) '
      f'{"ok" if ratio <= float(goal) else "MISSED"}  '
      f'(processor time ratio {cpu[top] / cpu[bottom]:.3f})')
PY
}

zipTrees=$(make_trees "${BENCH_ZIP_FILES:-10000}" "${BENCH_ZIP_MB:-40}")
out=$zipTrees/created.zip
for tree in private shared; do
    commands=(-n after "'$bench' create ZIP '$out' '$zipTrees/$tree/data'")
    [ -n "$before" ] && commands+=(-n before "'$before' create ZIP '$out' '$zipTrees/$tree/data'")
    hyperfine --runs "$runs" --warmup 1 --prepare "rm -f '$out'" \
        --export-json "$zipTrees/zip-$tree.json" "${commands[@]}" >/dev/null
    if [ -n "$before" ]; then
        report "$zipTrees/zip-$tree.json" "zip of many small files, $tree tree" after before 1.2
    else
        echo "zip of many small files, $tree tree: no BENCH_ENGINE_BEFORE, nothing to compare"
    fi
done
rm -f "$out"

txzTrees=$(make_trees "${BENCH_TXZ_FILES:-2000}" "${BENCH_TXZ_MB:-200}")
out=$txzTrees/created.tar.xz
for tree in private shared; do
    hyperfine --runs "$runs" --warmup 1 --prepare "rm -f '$out'" \
        --export-json "$txzTrees/txz-$tree.json" \
        -n tar-xz "tar -cf - -C '$txzTrees/$tree' data | xz -6 -T0 >'$out'" \
        -n after "'$bench' create XZ '$out' '$txzTrees/$tree/data'" >/dev/null
    report "$txzTrees/txz-$tree.json" "tar.xz of about 200 MB, $tree tree" after tar-xz 1.15
done
rm -f "$out"
