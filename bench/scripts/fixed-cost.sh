#!/usr/bin/env bash
# The fixed cost of one operation: a do-nothing run of the harness against `7zz i`, and
# extracting a one-file zip (brimvale-bench extract: staging, merge, clean-up) against bare
# `7zz x` into a fresh folder. Goal for the extraction: at most 1.5 times the bare tool.
#   BUILD_DIR (<repo>/build)  BENCH_ENGINE (the brimvale-bench to measure)  BENCH_RUNS (40)
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=common.sh
source "$(dirname "$0")/common.sh"
command -v hyperfine >/dev/null || { echo "hyperfine is not installed" >&2; exit 1; }
engine=${BENCH_ENGINE:-$bench}
runs=${BENCH_RUNS:-40}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
printf 'hello\n' >"$tmp/one.txt"
(cd "$tmp" && 7zz a -bd -tzip one.zip one.txt >/dev/null)

# Alternating order, and every command through env, as in list-vs-7zz.sh.
hyperfine -N -i --style none --warmup 3 --runs "$runs" --export-json "$tmp/idle.json" \
    -n engine "env $engine" -n bare-7zz "env 7zz i" >/dev/null 2>&1
hyperfine -N --style none --warmup 3 --runs "$runs" --export-json "$tmp/extract.json" \
    --prepare "rm -rf $tmp/out" \
    -n bare-7zz "env TZ=UTC0 7zz x -y -aoa -bd -sccUTF-8 -spd -o$tmp/out -- $tmp/one.zip" \
    -n engine "env $engine extract $tmp/one.zip $tmp/out" >/dev/null
python3 - "$tmp" <<'PY'
import json, sys
for name, label, goal in (('idle', 'do-nothing run (7zz i for the tool)', None),
                          ('extract', 'one-file zip extraction', 1.5)):
    results = {x['command']: x for x in json.load(open(f'{sys.argv[1]}/{name}.json'))['results']}
    r = {k: v['median'] for k, v in results.items()}
    cpu = {k: v['user'] + v['system'] for k, v in results.items()}
    ratio = r['engine'] / r['bare-7zz']
    verdict = '' if goal is None else f' (goal <= {goal}) {"ok" if ratio <= goal else "MISSED"}'
    print(f'{label}: engine {r["engine"] * 1000:.1f} ms, bare tool {r["bare-7zz"] * 1000:.1f} ms, '
          f'ratio {ratio:.2f}{verdict}; processor time ratio {cpu["engine"] / cpu["bare-7zz"]:.2f}')
PY
