#!/usr/bin/env python3
"""Compares the engine with `7zz x` and `bsdtar -x` over archives (see foreign-archives.sh).

Usage: foreign-archives.py BENCH SECONDS JSON-OUT-OR-EMPTY ARCHIVE...

Each reader extracts into a fresh folder under `timeout SECONDS /usr/bin/time -v`; the engine
also lists the archive. Trees are compared on names, kinds (file, folder, link, other), bytes
(SHA-256) and link targets; times and modes are left out. Per archive, one verdict:

  identical    the engine succeeded and its tree equals a reference that succeeded
  better       the engine succeeded and holds everything of every reference that succeeded
               and more, or no reference succeeded
  worse        the engine failed while a reference succeeded, or its tree lacks or changes an
               item of every reference that succeeded ("loss reported as success" when it said
               it succeeded)
  all-failed   every reader failed

An input whose name starts with "damaged-" was made damaged: an engine run that succeeds on it is
named ("damage reported as success").

The listing is checked against the engine's own extraction: a file or link written but not
listed, or listed and not written, is named. Runs past 10 seconds or past 1 GiB are named;
every run has its address space capped at BENCH_FOREIGN_CAP_MB (4096).
"""
import hashlib
import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile

SLOW_SECONDS = 10
BIG_KIB = 1024 * 1024
MEMORY_CAP_KIB = int(os.environ.get("BENCH_FOREIGN_CAP_MB", "4096")) * 1024


def tree(root):
    items = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, root)
            st = os.lstat(path)
            if stat.S_ISLNK(st.st_mode):
                target = os.readlink(path)
                # An absolute target below the destination is the same place in the archive.
                if target == root or target.startswith(root + "/"):
                    target = "/" + os.path.relpath(target, root)
                items[rel] = ("L", target)
            elif stat.S_ISDIR(st.st_mode):
                items[rel] = ("D",)
            elif stat.S_ISREG(st.st_mode):
                h = hashlib.sha256()
                with open(path, "rb") as f:
                    for chunk in iter(lambda: f.read(1 << 20), b""):
                        h.update(chunk)
                items[rel] = ("F", st.st_size, h.hexdigest()[:16])
            else:
                items[rel] = ("O",)
    return items


def timed(cmd, seconds, cwd=None):
    """Runs cmd under timeout and time -v: (exit code, seconds, max RSS KiB, output)."""
    with tempfile.NamedTemporaryFile(prefix="time-", delete=False) as t:
        tfile = t.name
    # The address space is capped too: a reader that runs away must not take the machine.
    # timeout signals its whole process group; a SIGKILL would end timeout itself before it
    # reaps the reader, and time would not see the reader's memory.
    full = ["/usr/bin/time", "-v", "-o", tfile, "timeout", "-k", "5", str(seconds),
            "prlimit", f"--as={MEMORY_CAP_KIB * 1024}"] + cmd
    try:
        p = subprocess.run(full, cwd=cwd, capture_output=True)
        out = (p.stderr + p.stdout).decode("utf-8", "replace")
        rc = p.returncode
    finally:
        wall, rss = 0.0, 0
        try:
            for line in open(tfile):
                line = line.strip()
                if line.startswith("Maximum resident set size"):
                    rss = int(line.rsplit(":", 1)[1])
                elif line.startswith("Elapsed (wall clock) time"):
                    parts = line.rsplit(" ", 1)[1].split(":")
                    wall = sum(float(x) * 60 ** i for i, x in enumerate(reversed(parts)))
                elif line.startswith("Command terminated by signal"):
                    rc = 128 + int(line.rsplit(" ", 1)[1])
        finally:
            os.unlink(tfile)
    return rc, wall, rss, out


def differences(ours, ref):
    out = []
    for rel in sorted(set(ours) | set(ref)):
        a, b = ours.get(rel), ref.get(rel)
        if a == b:
            continue
        if a is None:
            out.append(f"missing {rel} ({b[0]})")
        elif b is None:
            out.append(f"extra {rel} ({a[0]})")
        elif a[0] != b[0]:
            out.append(f"kind {rel} {a[0]}!={b[0]}")
        elif a[0] == "L":
            out.append(f"target {rel} {a[1]}!={b[1]}")
        else:
            out.append(f"bytes {rel} {a[1]}!={b[1]} bytes")
    return out


def listed_paths(output):
    paths = set()
    for line in output.splitlines():
        if line.startswith("{"):
            try:
                e = json.loads(line)
            except ValueError:
                continue
            if not e.get("isDirectory"):
                path = e["path"]
                path = path[2:] if path.startswith("./") else path
                # A byte that is not UTF-8 stands in a name as U+EF80..U+EFFF.
                raw = b"".join(bytes([ord(c) - 0xEF00]) if 0xEF80 <= ord(c) <= 0xEFFF
                               else c.encode("utf-8", "surrogatepass") for c in path)
                paths.add(os.fsdecode(raw))
    return paths


def compare(bench, seconds, archive, work):
    dests = {n: os.path.join(work, n) for n in ("engine", "7zz", "bsdtar")}
    for d in dests.values():
        os.makedirs(d)
    runs = {
        "engine": timed([bench, "extract", archive, dests["engine"]], seconds),
        "list": timed([bench, "list", archive], seconds),
        "7zz": timed(["7zz", "x", "-y", "-snld", "-o" + dests["7zz"], "--", archive], seconds),
        "bsdtar": timed(["bsdtar", "--no-same-owner", "-xf", archive, "-C", dests["bsdtar"]],
                        seconds),
    }
    r = {"archive": archive}
    for name, (rc, wall, rss, _) in runs.items():
        r[name] = {"rc": rc, "seconds": round(wall, 2), "rss_kib": rss}
    rc_engine = runs["engine"][0]
    if rc_engine != 0:
        r["engine"]["error"] = [l for l in runs["engine"][3].splitlines() if l.startswith("error")][:1]
    refs = [n for n in ("7zz", "bsdtar") if runs[n][0] == 0]
    ours = tree(dests["engine"])
    if rc_engine == 0 and runs["list"][0] == 0:
        files = {p for p, v in ours.items() if v[0] != "D"}
        listed = listed_paths(runs["list"][3])
        # A listed folder that is not one here (a link to a folder) is listed with its kind.
        r["listing"] = ([f"written, not listed: {p}" for p in sorted(files - listed)][:5] +
                        [f"listed, not written: {p}" for p in sorted(listed - files)][:5])
    if not refs:
        r["verdict"] = "better" if rc_engine == 0 else "all-failed"
        return r
    if rc_engine != 0:
        r["verdict"] = "worse"
        return r
    best = None
    for ref in refs:
        diff = differences(ours, tree(dests[ref]))
        r["diff-" + ref] = diff[:8] + ([f"… {len(diff)} in all"] if len(diff) > 8 else [])
        if best is None or len(diff) < len(best):
            best = diff
    if not best:
        r["verdict"] = "identical"
    elif all(d.startswith("extra ") for ref in refs
             for d in differences(ours, tree(dests[ref]))):
        r["verdict"] = "better"
    else:
        r["verdict"] = "worse"
        r["loss-reported-as-success"] = True
    return r


def main():
    bench, seconds, json_out, archives = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4:]
    os.umask(0o022)
    results, totals, slow, big, lost, damage_ok = [], {}, [], [], [], []
    for archive in archives:
        work = tempfile.mkdtemp(prefix="foreign-")
        try:
            r = compare(bench, seconds, os.path.abspath(archive), work)
        finally:
            subprocess.run(["chmod", "-R", "u+rwx", work], capture_output=True)
            shutil.rmtree(work, ignore_errors=True)
        results.append(r)
        totals[r["verdict"]] = totals.get(r["verdict"], 0) + 1
        for run in ("engine", "list"):
            if r[run]["seconds"] > SLOW_SECONDS or r[run]["rc"] in (124, 137):
                slow.append(f"{run} {archive}: {r[run]['seconds']} s, rc {r[run]['rc']}")
            if r[run]["rss_kib"] > BIG_KIB:
                big.append(f"{run} {archive}: {r[run]['rss_kib'] // 1024} MiB")
        if r.get("loss-reported-as-success"):
            lost.append(archive)
        # Made damaged on purpose: the readers may place what they can, but never call it whole.
        if os.path.basename(archive).startswith("damaged-") and r["engine"]["rc"] == 0:
            damage_ok.append(archive)
        extra = ""
        if r["verdict"] in ("worse", "better"):
            extra = " | " + "; ".join(
                (r.get("engine", {}).get("error") or []) +
                [f"{k}: {', '.join(v[:3])}" for k, v in r.items() if k.startswith("diff-") and v])
        if r.get("listing"):
            extra += " | listing: " + ", ".join(r["listing"][:3])
        print(f"{r['verdict']:10} {archive} (engine rc {r['engine']['rc']}, "
              f"{r['engine']['seconds']} s, {r['engine']['rss_kib'] // 1024} MiB; "
              f"7zz rc {r['7zz']['rc']}, bsdtar rc {r['bsdtar']['rc']}){extra}", flush=True)
    print(f"inputs {len(archives)}: " + ", ".join(f"{k} {v}" for k, v in sorted(totals.items())))
    print(f"past {SLOW_SECONDS} s: {slow or 'none'}")
    print(f"past 1 GiB: {big or 'none'}")
    print(f"loss reported as success: {lost or 'none'}")
    print(f"damage reported as success: {damage_ok or 'none'}")
    if json_out:
        with open(json_out, "w") as f:
            json.dump(results, f, indent=1)


if __name__ == "__main__":
    main()
