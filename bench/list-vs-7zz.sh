#!/usr/bin/env bash
# Times the engine's whole listing (brimvale-bench list: tool run, parse, entries, JSON out)
# against the bare tool run as the engine runs it (TZ=UTC0 7zz l -slt) on the same archive, and
# compares the memory of the two process trees (the engine with its tool child, the bare tool).
#
#   bench/list-vs-7zz.sh [ARCHIVE...]
#
# Without arguments it lists archives of BENCH_SIZES entries (default "1000 100000 1000000": 100
# empty files a folder), each as 7z and zip, made once under BUILD_DIR/benchdata.
#   BUILD_DIR (<repo>/build)  BENCH_ENGINE (the brimvale-bench to measure)
#   BENCH_ROUNDS (6)  BENCH_RUNS (3)
# Goals: at most 1.15 times the bare tool from 100,000 entries on, 1.5 times below; at most
# 160 bytes of memory per entry beyond the bare tool.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=scripts/common.sh
source "$(dirname "$0")/scripts/common.sh"
command -v hyperfine >/dev/null || { echo "hyperfine is not installed" >&2; exit 1; }
engine=${BENCH_ENGINE:-$bench}
rounds=${BENCH_ROUNDS:-6}
runs=${BENCH_RUNS:-3}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

if [ $# -gt 0 ]; then
    archives=("$@")
else
    archives=()
    for size in ${BENCH_SIZES:-1000 100000 1000000}; do
        for format in 7z zip; do
            archives+=("$(make_listing_archive "$size" "$format")")
        done
    done
fi

for archive in "${archives[@]}"; do
    entries=$("$engine" list --count "$archive" 2>/dev/null)
    # Both commands start through env, so both pay for one more program start. The engine gets
    # this shell's environment, as a user's program would; the bare tool gets TZ=UTC0.
    engine_cmd="env $engine list $archive"
    tool_cmd="env TZ=UTC0 7zz l -slt -sccUTF-8 -spd -- $archive"
    # The machine's load drifts while the runs go on, so the two commands are timed in short
    # alternating rounds and compared round by round as well as overall.
    for round in $(seq 1 "$rounds"); do
        if [ $((round % 2)) -eq 1 ]; then order=("$engine_cmd" "$tool_cmd"); else order=("$tool_cmd" "$engine_cmd"); fi
        hyperfine -N --style none --warmup 1 --runs "$runs" \
            --export-json "$tmp/round-$round.json" "${order[@]}" >/dev/null
    done
    engine_tree=$(python3 "$here/tree-peak.py" "$engine" list "$archive" 2>/dev/null)
    held_tree=$(python3 "$here/tree-peak.py" "$engine" list --count "$archive" 2>/dev/null)
    tool_tree=$(python3 "$here/tree-peak.py" env TZ=UTC0 7zz l -slt -sccUTF-8 -spd -- "$archive" 2>/dev/null)
    goal=$([ "$entries" -ge 100000 ] && echo 1.15 || echo 1.5)
    python3 - "$tmp" "$rounds" "$archive" "$entries" "$goal" "$engine_tree" "$held_tree" "$tool_tree" <<'PY'
import json, statistics, sys
tmp, rounds, archive, entries, goal = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4]), float(sys.argv[5])
engine_tree, held_tree, tool_tree = (int(x) for x in sys.argv[6:9])
engine, tool, paired, cpu = [], [], [], {False: 0.0, True: 0.0}
for r in range(1, rounds + 1):
    results = json.load(open(f'{tmp}/round-{r}.json'))['results']
    by_tool = {'7zz l' in res['command'] and 'TZ=UTC0' in res['command']: res for res in results}
    engine += by_tool[False]['times']
    tool += by_tool[True]['times']
    paired.append(statistics.median(by_tool[False]['times']) /
                  statistics.median(by_tool[True]['times']))
    for is_tool, res in by_tool.items():
        cpu[is_tool] += res['user'] + res['system']
ratio = statistics.median(paired)
e, t = statistics.median(engine), statistics.median(tool)
per_entry = (engine_tree - tool_tree) * 1024 / max(entries, 1)
held = (held_tree - tool_tree) * 1024 / max(entries, 1)
print(f'list {archive.rsplit("/", 1)[-1]} ({entries} entries): engine {e * 1000:.1f} ms, '
      f'bare tool {t * 1000:.1f} ms, ratio {ratio:.3f} (goal <= {goal}) '
      f'{"ok" if ratio <= goal else "MISSED"}; rounds {", ".join(f"{p:.2f}" for p in paired)}; '
      f'processor time ratio {cpu[False] / cpu[True]:.3f}')
mem_goal = 160
print(f'  memory, process trees: engine {engine_tree} KiB, bare tool {tool_tree} KiB, '
      f'{per_entry:.0f} bytes an entry beyond the tool (goal <= {mem_goal}) '
      f'{"ok" if entries < 100000 or per_entry <= mem_goal else "MISSED"}; '
      f'with every entry held (list --count, as the workspace holds them) {held_tree} KiB, '
      f'{held:.0f} bytes an entry')
PY
done
