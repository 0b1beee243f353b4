#!/bin/sh
# Times the engine's whole listing (brimvale-bench list: tool run, parse, entries, JSON out)
# against the bare tool on the same archive, and compares peak memory.
#
#   bench/list-vs-7zz.sh [ARCHIVE]
#
# Without an argument it builds a 100,000-entry 7z and zip (1,000 folders of 100 files) in a
# temporary folder. BUILD_DIR (default: build) locates brimvale-bench.
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
bench="${BUILD_DIR:-$here/build}/bin/brimvale-bench"
[ -x "$bench" ] || { echo "build brimvale-bench first ($bench)" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "hyperfine is not installed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ $# -gt 0 ]; then
    archives="$*"
else
    entries=${BENCH_ENTRIES:-100000}
    folders=$(( (entries + 99) / 100 ))
    mkdir "$work/src"
    (
        cd "$work/src"
        seq -f 'd%04g' 0 $((folders - 1)) | xargs mkdir
        awk -v n="$entries" 'BEGIN { for (i = 0; i < n; i++) printf "d%04d/file-%06d.txt\n", i / 100, i }' |
            xargs touch
        7zz a -bd -mx1 "$work/big.7z" . >/dev/null
        7zz a -bd -tzip -mx0 "$work/big.zip" . >/dev/null
    )
    rm -rf "$work/src"
    archives="$work/big.7z $work/big.zip"
fi

# The machine's load drifts while the runs go on, so the two commands are timed in short
# alternating rounds and compared round by round as well as overall.
rounds=${BENCH_ROUNDS:-6}
runs=${BENCH_RUNS:-5}
for archive in $archives; do
    echo "== $archive ($("$bench" list --count "$archive" 2>/dev/null) entries)"
    engine_cmd="$bench list $archive"
    tool_cmd="7zz l -slt -sccUTF-8 -spd -- $archive"
    round=1
    while [ "$round" -le "$rounds" ]; do
        if [ $((round % 2)) -eq 1 ]; then
            hyperfine -N --style none --warmup 1 --runs "$runs" \
                --export-json "$work/round-$round.json" "$engine_cmd" "$tool_cmd" >/dev/null
        else
            hyperfine -N --style none --warmup 1 --runs "$runs" \
                --export-json "$work/round-$round.json" "$tool_cmd" "$engine_cmd" >/dev/null
        fi
        round=$((round + 1))
    done
    engine_rss=$(/usr/bin/time -f %M "$bench" list "$archive" 2>&1 >/dev/null | tail -n 1)
    tool_rss=$(/usr/bin/time -f %M 7zz l -slt -sccUTF-8 -spd -- "$archive" 2>&1 >/dev/null | tail -n 1)
    tool_bytes=$(7zz l -slt -sccUTF-8 -spd -- "$archive" | wc -c)
    python3 - "$work" "$rounds" "$engine_rss" "$tool_rss" "$tool_bytes" <<'PY'
import json, statistics, sys
work, rounds = sys.argv[1], int(sys.argv[2])
engine_rss, tool_rss, out = int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
engine, tool, paired = [], [], []
for r in range(1, rounds + 1):
    results = json.load(open(f"{work}/round-{r}.json"))["results"]
    by_command = {res["command"].split()[0].endswith("7zz"): res["times"] for res in results}
    e, t = by_command[False], by_command[True]
    engine += e
    tool += t
    paired.append(statistics.median(e) / statistics.median(t))
for label, pick in (("mean", statistics.mean), ("median", statistics.median), ("min", min)):
    a, b = pick(engine), pick(tool)
    print(f"{label:>6}: engine {a*1000:.1f} ms, bare tool {b*1000:.1f} ms, ratio {a/b:.3f}")
print(f"round-by-round ratio of medians: {', '.join(f'{p:.3f}' for p in paired)}; "
      f"median {statistics.median(paired):.3f} (target <= 1.15)")
print(f"peak memory: engine {engine_rss} KiB (tool child not included), bare tool {tool_rss} KiB, "
      f"tool output {out // 1024} KiB")
PY
done
