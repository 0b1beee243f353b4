#!/usr/bin/env bash
# Many items handed at once to the running program, as a start that names them does: the real
# program runs (offscreen when there is no display) with a home of its own, one message over its instance socket names
# BENCH_COUNT items, and a ping (an empty message, as a later start sends) goes every 20 ms
# while they are handled. Reports, for each kind of item, the time until the program's main
# thread has handled them (it then stays idle for half a second), its processor time, the
# longest and median wait of a ping for its answer, and the program's peak memory.
#   BUILD_DIR (<repo>/build)  BENCH_COUNT (10000)
#   BENCH_KINDS (missing files notarchives): missing  paths that do not exist, named .zip
#                                            files    existing files that are no archive (.txt)
#                                            notarchives  existing files named .zip that are
#                                                     none (each is read by the tool)
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=common.sh
source "$(dirname "$0")/common.sh"
program=$build/bin/brimvale
count=${BENCH_COUNT:-10000}
kinds=${BENCH_KINDS:-missing files notarchives}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] || export QT_QPA_PLATFORM=offscreen

# shellcheck disable=SC2086  # the kinds are words of their own
python3 - "$program" "$tmp" "$count" $kinds <<'PY'
import json, os, signal, socket, statistics, subprocess, sys, threading, time

program, tmp, count, kinds = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4:]


def items_of(kind):
    folder = os.path.join(tmp, kind)
    os.makedirs(folder, exist_ok=True)
    names = [os.path.join(folder, f'item-{i:06d}') for i in range(count)]
    if kind == 'missing':
        return [n + '.zip' for n in names]
    suffix = '.txt' if kind == 'files' else '.zip'
    for n in names:
        with open(n + suffix, 'w') as f:
            f.write('not an archive\n')
    return [n + suffix for n in names]


def send(path, items):
    """One message as a start sends it; the seconds until the answer came."""
    start = time.monotonic()
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        s.settimeout(600)
        s.connect(path)
        s.sendall(json.dumps({'items': items, 'activate': False}).encode() + b'\n')
        answer = b''
        while not answer.endswith(b'\n'):
            part = s.recv(4096)
            if not part:
                break
            answer += part
    if not json.loads(answer or b'{}').get('taken'):
        raise SystemExit('the program did not take the message')
    return time.monotonic() - start


def main_thread_ns(pid):
    with open(f'/proc/{pid}/task/{pid}/schedstat') as f:
        return int(f.read().split()[0])


def peak_kb(pid):
    with open(f'/proc/{pid}/status') as f:
        for line in f:
            if line.startswith('VmHWM:'):
                return int(line.split()[1])
    return 0


for kind in kinds:
    items = items_of(kind)
    home = os.path.join(tmp, 'home-' + kind)
    runtime = os.path.join(tmp, 'runtime-' + kind)
    os.makedirs(home, mode=0o700)
    os.makedirs(runtime, mode=0o700)
    env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=runtime,
               XDG_CONFIG_HOME=os.path.join(home, 'config'),
               XDG_DATA_HOME=os.path.join(home, 'data'),
               XDG_STATE_HOME=os.path.join(home, 'state'),
               XDG_CACHE_HOME=os.path.join(home, 'cache'))
    child = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    path = os.path.join(runtime, f'com.tarnwick.lumera-{os.getuid()}.socket')
    try:
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            try:
                send(path, [])
                break
            except OSError:
                time.sleep(0.05)
        time.sleep(1.5)  # the start-up steps and the first enforcements are not measured
        waits, stop = [], threading.Event()

        def ping():
            while not stop.is_set():
                waits.append(send(path, []))
                time.sleep(0.02)

        busy_before = main_thread_ns(child.pid)
        start = time.monotonic()
        send(path, items)
        pinger = threading.Thread(target=ping)
        pinger.start()
        # Handled once the main thread has been (almost) idle for half a second.
        samples = [(time.monotonic(), main_thread_ns(child.pid))]
        ended = None
        while time.monotonic() - start < 900:
            time.sleep(0.05)
            samples.append((time.monotonic(), main_thread_ns(child.pid)))
            window = [s for s in samples if s[0] >= samples[-1][0] - 0.5]
            if samples[-1][0] - start > 0.5 and \
                    window[-1][1] - window[0][1] < 0.05 * (window[-1][0] - window[0][0]) * 1e9:
                ended = window[0][0]
                break
        stop.set()
        pinger.join()
        busy = (main_thread_ns(child.pid) - busy_before) / 1e9
        handled = f'{ended - start:.2f} s' if ended else 'not within 900 s'
        print(f'{count} items ({kind}): handled in {handled}, main thread busy {busy:.2f} s; '
              f'a later start waited at most {max(waits) * 1000:.0f} ms '
              f'(median {statistics.median(waits) * 1000:.1f} ms, {len(waits)} starts); '
              f'peak memory {peak_kb(child.pid) / 1024:.0f} MB')
    finally:
        child.send_signal(signal.SIGTERM)
        try:
            child.wait(10)
        except subprocess.TimeoutExpired:
            child.kill()
            child.wait()
PY
