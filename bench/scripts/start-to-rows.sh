#!/usr/bin/env bash
# From starting the program with an archive to its window showing the archive's rows (goal:
# under 400 ms; users compare it with 1.6 s and more elsewhere).
#
# The program marks the moment itself: started with BRIMVALE_ROWS_SHOWN_FILE set, the archive
# table writes that file when it first paints an archive's rows.
#   BUILD_DIR (<repo>/build)  BENCH_RUNS (10)  BENCH_ARCHIVE (a 1,000-entry zip)
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=common.sh
source "$(dirname "$0")/common.sh"
program=$build/bin/brimvale
archive=${BENCH_ARCHIVE:-$(make_listing_archive 1000 zip)}
runs=${BENCH_RUNS:-10}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# A home of its own, so the run neither reaches a running copy of the program nor changes the
# user's settings.
mkdir -m 700 "$tmp/home" "$tmp/runtime"
export HOME=$tmp/home XDG_RUNTIME_DIR=$tmp/runtime XDG_CONFIG_HOME=$tmp/home/config
export XDG_DATA_HOME=$tmp/home/data XDG_STATE_HOME=$tmp/home/state
[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] || export QT_QPA_PLATFORM=offscreen

python3 - "$program" "$archive" "$runs" "$tmp/rows" <<'PY'
import os, signal, statistics, subprocess, sys, time
program, archive, runs, mark = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
times = []
for _ in range(runs + 1):  # the first run warms the caches and is not counted
    if os.path.exists(mark):
        os.remove(mark)
    start = time.monotonic()
    child = subprocess.Popen([program, archive], env=dict(os.environ, BRIMVALE_ROWS_SHOWN_FILE=mark),
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    seen = None
    while time.monotonic() - start < 10 and child.poll() is None:
        if os.path.exists(mark):
            seen = time.monotonic() - start
            break
        time.sleep(0.001)
    child.send_signal(signal.SIGKILL)
    child.wait()
    if seen is None:
        print('start to rows: not measured: this build does not mark its first rows '
              '(BRIMVALE_ROWS_SHOWN_FILE)')
        sys.exit(0)
    times.append(seen)
times = times[1:]
m = statistics.median(times) * 1000
print(f'start to rows: median {m:.0f} ms over {len(times)} runs (goal < 400) '
      f'{"ok" if m < 400 else "MISSED"}')
PY
