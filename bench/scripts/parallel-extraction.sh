#!/usr/bin/env bash
# Extraction on every core, side by side with the tool on the same files, each line naming the
# reference command and its goal:
#   - a multi-block tar.xz (what `xz -T0` writes): whole extraction against
#     `7zz x -so | tar -x`, listing against `7zz x -so | 7zz l -si -ttar` (the tool listing the
#     same decoded stream), and a one-member selection against `7zz x -so | tar -x MEMBER`;
#     goals <= 1.1;
#   - a zip of many members: whole extraction against `7zz x` on every core (goal <= 0.5) and
#     with both pinned to one core by `taskset -c 0` (goal <= 1.05).
# The engine runs with the progress sampler beside it, as the workspace runs it. The fixtures
# (half incompressible, half text-like data, so sizes are real) are kept under build/benchdata
# like the other scripts' and made again only when their shape changes; the destination and
# hyperfine's exports live in a private folder removed at the end.
#   BUILD_DIR (<repo>/build)  BENCH_ENGINE (the brimvale-bench to measure)
#   BENCH_BEFORE (another brimvale-bench, an older build, measured beside it on the same files)
#   BENCH_PAR_FILES (5000)  BENCH_PAR_MB (1024)  BENCH_RUNS (3)
set -euo pipefail
export BENCH_FILES=${BENCH_PAR_FILES:-5000} BENCH_TOTAL_MB=${BENCH_PAR_MB:-1024}
# shellcheck source-path=SCRIPTDIR source=common.sh
source "$(dirname "$0")/common.sh"
command -v hyperfine >/dev/null || { echo "hyperfine is not installed" >&2; exit 1; }
engine=${BENCH_ENGINE:-$bench}
runs=${BENCH_RUNS:-3}

make_dataset
make_archive zip
zip_archive=$work/archive.zip
# The same stream tar-extraction.sh makes under this name, so either script reuses the other's.
xz_archive=$work/archive.tar.xz
if [ ! -f "$xz_archive" ] || [ "$xz_archive" -ot "$work/.shape" ]; then
    (cd "$work/data" && tar -cf - .) | xz -1 -T0 >"$xz_archive.part"
    mv "$xz_archive.part" "$xz_archive"
fi
# A member from the middle of the archive.
member=$(cd "$work/data" && find . -type f | sort | sed -n "$((files / 2))p")
member=${member#./}
blocks=$(xz -l --robot "$xz_archive" | awk '$1 == "totals" { print $3 }')
planned=$(xz -l --robot "$xz_archive" | awk '$1 == "totals" { print $5 }')
tmp=$(mktemp -d "$build/parallel-bench.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
dest=$tmp/dest

# Prints one line from a hyperfine export of the commands named engine, tool and perhaps before.
report() {  # JSON LABEL REFERENCE GOAL
    python3 - "$@" <<'PY'
import json, sys
path, label, reference, goal = sys.argv[1], sys.argv[2], sys.argv[3], float(sys.argv[4])
r = {x['command']: x for x in json.load(open(path))['results']}
engine, tool = r['engine']['median'], r['tool']['median']
ratio = engine / tool
before = ''
if 'before' in r:
    before = f'; before {r["before"]["median"]:.2f} s, ratio {r["before"]["median"] / tool:.2f}'
print(f'{label}: engine {engine:.2f} s, `{reference}` {tool:.2f} s, ratio {ratio:.2f} '
      f'(goal <= {goal}) {"ok" if ratio <= goal else "MISSED"}{before}')
PY
}

# The engine command is PREFIX, the engine, ARGUMENTS; with BENCH_BEFORE the older engine runs
# the same, in alternating order with the others.
compare() {  # LABEL REFERENCE GOAL PREFIX ARGUMENTS TOOL-COMMAND
    local commands=(-n engine "$4 $engine $5" -n tool "$6")
    [ -n "${BENCH_BEFORE:-}" ] && commands+=(-n before "$4 $BENCH_BEFORE $5")
    # A command that fails ends hyperfine; say which and why instead of ending without a word.
    if ! hyperfine -N --style none --runs "$runs" --warmup 1 --prepare "rm -rf $dest" \
        --export-json "$tmp/run.json" "${commands[@]}" >/dev/null 2>"$tmp/hyperfine.err"; then
        echo "$1: hyperfine failed:" >&2
        cat "$tmp/hyperfine.err" >&2
        exit 1
    fi
    report "$tmp/run.json" "$1" "$2" "$3"
}

# Shell pipelines through bash -c, the engine through env, so both pay for one process start.
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) cores; tar.xz of $blocks blocks"
compare "$total MiB multi-block tar.xz extraction" "7zz x -so | tar -x" 1.1 \
    env "extract --monitor=$planned $xz_archive $dest" \
    "bash -c 'mkdir -p $dest && 7zz x -so -- $xz_archive | tar -x -C $dest'"
compare "$total MiB multi-block tar.xz listing" "7zz x -so | 7zz l -si -ttar" 1.1 \
    env "list --count $xz_archive" \
    "bash -c '7zz x -so -- $xz_archive | 7zz l -si -ttar >/dev/null'"
compare "$total MiB multi-block tar.xz one-member selection" "7zz x -so | tar -x MEMBER" 1.1 \
    env "extract $xz_archive $dest '$member=picked'" \
    "bash -c 'mkdir -p $dest && 7zz x -so -- $xz_archive | tar -x -C $dest \"./$member\"'"
compare "$total MiB zip of $files members, every core" "7zz x" 0.5 \
    env "extract --monitor=$planned $zip_archive $dest" \
    "7zz x -y -aoa -bd -sccUTF-8 -spd -o$dest -- $zip_archive"
compare "$total MiB zip of $files members, one core" "taskset -c 0 7zz x" 1.05 \
    "taskset -c 0" "extract --monitor=$planned $zip_archive $dest" \
    "taskset -c 0 7zz x -y -aoa -bd -sccUTF-8 -spd -o$dest -- $zip_archive"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
