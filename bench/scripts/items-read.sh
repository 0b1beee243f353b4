#!/usr/bin/env bash
# What reading the chosen items through what the program opened costs a creation. The engine
# walks to every item; a tree only the user can change it reads in place, a tree others may
# change it mirrors first (hard links in a private folder). Two goals, each on both trees:
#   - a zip of 10,000 small files against the same run of an older build, goal 1.2: the folder
#     that holds them picked, and every one of them picked;
#   - a tar.xz of about 200 MB against `tar -cf - DIR | xz -6 -T0`, goal 1.15.
# The tree others may change holds the same files, linked, in folders opened to everyone.
# Runs alternate between the commands compared, the order turning every round, so that a change
# in the machine's load hits all alike; medians are compared.
#   BENCH_ENGINE_BEFORE (an older brimvale-bench; without it the zip goal is passed over)
#   BENCH_RUNS (5)  BENCH_ZIP_FILES (10000)  BENCH_ZIP_MB (40)  BENCH_TXZ_FILES (2000)
#   BENCH_TXZ_MB (200)
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=common.sh
source "$(dirname "$0")/common.sh"
runs=${BENCH_RUNS:-5}
before=${BENCH_ENGINE_BEFORE:-}

# A tree of FILES files of MB MiB in all under $build/benchdata, in "private" (folders closed to
# others) and "shared" (folders open to everyone); prints the folder that holds both.
make_trees() {  # FILES MB
    local folder
    folder=$build/benchdata/items-f$1-m$2
    python3 "$here/make-dataset.py" "$folder" "$1" "$2" >&2
    if [ ! -d "$folder/shared" ] || [ "$folder/shared" -ot "$folder/.shape" ]; then
        rm -rf "$folder/shared" "$folder/private"
        mkdir -p "$folder/private" "$folder/shared"
        cp -al "$folder/data" "$folder/private/data"
        cp -al "$folder/data" "$folder/shared/data"
        chmod 755 "$folder/private"
        find "$folder/private/data" -type d -exec chmod go-w {} +
        find "$folder/shared" -type d -exec chmod o+w {} +
    fi
    echo "$folder"
}

# Runs each NAME=COMMAND of the arguments once a round, in an order that turns every round,
# after one round not counted; prints "NAME SECONDS" for every counted run.
alternate() {  # OUT NAME=COMMAND...
    local out=$1 round i n name
    shift
    local commands=("$@")
    n=${#commands[@]}
    for round in $(seq 0 "$runs"); do
        for i in $(seq 0 $((n - 1))); do
            name=${commands[$(((i + round) % n))]%%=*}
            rm -f "$out"
            local start end
            start=$(date +%s.%N)
            bash -c "${commands[$(((i + round) % n))]#*=}" >/dev/null 2>&1 ||
                { echo "$name failed" >&2; return 1; }
            end=$(date +%s.%N)
            [ "$round" -gt 0 ] && echo "$name $(echo "$end - $start" | bc)"
        done
    done
    rm -f "$out"
}

# The medians of the runs read on standard input, and NUMERATOR/DENOMINATOR against the goal.
report() {  # LABEL NUMERATOR DENOMINATOR GOAL
    python3 -c '
import statistics, sys
label, top, bottom, goal = sys.argv[1:]
times = {}
for line in sys.stdin:
    name, seconds = line.split()
    times.setdefault(name, []).append(float(seconds))
medians = {k: statistics.median(v) for k, v in times.items()}
ratio = medians[top] / medians[bottom]
shown = "  ".join(f"{k} {v:.3f}s" for k, v in medians.items())
verdict = "ok" if ratio <= float(goal) else "MISSED"
print(f"{label}: {shown}  {top}/{bottom} {ratio:.3f} (goal <= {goal}) {verdict}")
' "$@"
}

zipTrees=$(make_trees "${BENCH_ZIP_FILES:-10000}" "${BENCH_ZIP_MB:-40}")
out=$zipTrees/created.zip
for tree in private shared; do
    if [ -z "$before" ]; then
        echo "zip of many small files, $tree tree: no BENCH_ENGINE_BEFORE, nothing to compare"
        continue
    fi
    alternate "$out" "after='$bench' create ZIP '$out' '$zipTrees/$tree/data'" \
        "before='$before' create ZIP '$out' '$zipTrees/$tree/data'" |
        report "zip of many small files, $tree tree" after before 1.2
    find "$zipTrees/$tree/data" -type f | sort >"$zipTrees/$tree.items"
    pick="mapfile -t items <'$zipTrees/$tree.items';"
    alternate "$out" "after=$pick '$bench' create ZIP '$out' \"\${items[@]}\"" \
        "before=$pick '$before' create ZIP '$out' \"\${items[@]}\"" |
        report "zip of many small files picked one by one, $tree tree" after before 1.2
done

txzTrees=$(make_trees "${BENCH_TXZ_FILES:-2000}" "${BENCH_TXZ_MB:-200}")
out=$txzTrees/created.tar.xz
for tree in private shared; do
    commands=("tar-xz=tar -cf - -C '$txzTrees/$tree' data | xz -6 -T0 >'$out'"
        "after='$bench' create XZ '$out' '$txzTrees/$tree/data'")
    [ -n "$before" ] && commands+=("before='$before' create XZ '$out' '$txzTrees/$tree/data'")
    alternate "$out" "${commands[@]}" |
        report "tar.xz of about 200 MB, $tree tree" after tar-xz 1.15
done
