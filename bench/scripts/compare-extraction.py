#!/usr/bin/env python3
"""Extracts archives with brimvale-bench, `7zz x` and `bsdtar -x` and compares the trees.

Usage: compare-extraction.py BENCH ARCHIVE... [--json OUT]

For each archive every reader extracts into a fresh folder. A reader "extracts fully" when it
exits 0. Our tree is compared with each reference that extracted fully on names, kinds, sizes,
modes (permission bits of files, under the umask), link targets (an absolute target is read as
the same place below the destination, where this program aims it), modification times (whole
seconds, two seconds apart at most: a zip's DOS time; files, folders and links) and contents (SHA-256). The verdicts:

  same        our tree equals a fully extracting reference's
  differs     we reported success but the tree differs from every reference that extracted fully
  refused     we reported failure while a reference extracted fully (with the error text)
  all-failed  no reader extracted fully
  both-failed we failed and so did every reference
"""
import hashlib
import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile


def tree(root):
    items = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, root)
            st = os.lstat(path)
            if stat.S_ISLNK(st.st_mode):
                target = os.readlink(path)
                if target.startswith("/"):
                    # Aimed below the destination by us, kept as written by bsdtar, below the
                    # output folder by the tool: the same place in the archive's tree.
                    if target == root or target.startswith(root + "/"):
                        target = "/" + os.path.relpath(target, root)
                        target = "/" if target == "/." else target
                items[rel] = ("L", target, int(st.st_mtime))
            elif stat.S_ISDIR(st.st_mode):
                items[rel] = ("D", int(st.st_mtime))
            elif stat.S_ISREG(st.st_mode):
                h = hashlib.sha256()
                with open(path, "rb") as f:
                    for chunk in iter(lambda: f.read(1 << 20), b""):
                        h.update(chunk)
                items[rel] = ("F", st.st_size, st.st_mode & 0o777, int(st.st_mtime), h.hexdigest())
            else:
                items[rel] = ("O",)
    return items


def normalize_relative_absolute(ours, ref):
    """The library writes an absolute target relative to the link's folder ("../etc/x");
    the references keep "/etc/x". Read such a target as the absolute one when that is what the
    reference holds."""
    for rel, item in ours.items():
        other = ref.get(rel)
        if item[0] == "L" and other and other[0] == "L" and other[1].startswith("/"):
            resolved = os.path.normpath(os.path.join(os.path.dirname(rel), item[1]))
            if not resolved.startswith(".."):
                candidate = "/" + resolved if resolved != "." else "/"
                if candidate == other[1]:
                    ours[rel] = ("L", other[1], item[2])


def differences(ours, ref):
    out = []
    for rel in sorted(set(ours) | set(ref)):
        a, b = ours.get(rel), ref.get(rel)
        if a == b:
            continue
        if a is None:
            out.append(f"missing {rel} {b[0]}")
        elif b is None:
            out.append(f"extra {rel} {a[0]}")
        elif a[0] != b[0]:
            out.append(f"kind {rel} {a[0]}!={b[0]}")
        else:
            fields = {"F": ["size", "mode", "time", "bytes"], "L": ["target", "time"], "D": ["time"]}
            for name, x, y in zip(fields.get(a[0], []), a[1:], b[1:]):
                # A zip's DOS time has two-second steps, which readers round their own ways.
                if name == "time" and abs(x - y) <= 2:
                    continue
                if x != y:
                    shown = (oct(x), oct(y)) if name == "mode" else (x, y)
                    if name == "bytes":
                        shown = ("…", "…")
                    out.append(f"{name} {rel} {shown[0]}!={shown[1]}")
    return out


def run(cmd, cwd=None):
    try:
        p = subprocess.run(cmd, cwd=cwd, capture_output=True, timeout=600)
    except subprocess.TimeoutExpired:
        return 124, b"timeout"
    return p.returncode, p.stderr + p.stdout


def compare(bench, archive, work):
    dests = {name: os.path.join(work, name) for name in ("ours", "7zz", "bsdtar")}
    for d in dests.values():
        os.makedirs(d)
    rc_ours, err_ours = run([bench, "extract", archive, dests["ours"]])
    rc_7zz, _ = run(["7zz", "x", "-y", "-snld", "-o" + dests["7zz"], archive])
    rc_bsd, _ = run(["bsdtar", "--no-same-owner", "--no-same-permissions", "-xf", archive,
                     "-C", dests["bsdtar"]])
    refs = [n for n, rc in (("7zz", rc_7zz), ("bsdtar", rc_bsd)) if rc == 0]
    result = {"archive": archive, "ours": rc_ours, "7zz": rc_7zz, "bsdtar": rc_bsd}
    if rc_ours != 0:
        error = err_ours.decode("utf-8", "replace").strip().splitlines()
        result["error"] = [l for l in error if l.startswith("error:")][:1]
        result["verdict"] = "refused" if refs else "both-failed"
        return result
    if not refs:
        result["verdict"] = "all-failed"
        return result
    ours = tree(dests["ours"])
    best = None
    for ref in refs:
        theirs = tree(dests[ref])
        mine = dict(ours)
        normalize_relative_absolute(mine, theirs)
        diff = differences(mine, theirs)
        result["diff-" + ref] = diff[:8] + ([f"… {len(diff)} in all"] if len(diff) > 8 else [])
        if best is None or len(diff) < best:
            best = len(diff)
    result["verdict"] = "same" if best == 0 else "differs"
    return result


def main():
    args = sys.argv[1:]
    out = None
    if "--json" in args:
        i = args.index("--json")
        out = args[i + 1]
        del args[i:i + 2]
    bench, archives = args[0], args[1:]
    os.umask(0o022)
    results = []
    for archive in archives:
        work = tempfile.mkdtemp(prefix="compare-")
        try:
            r = compare(bench, os.path.abspath(archive), work)
        finally:
            shutil.rmtree(work, ignore_errors=True)
        results.append(r)
        print(r["verdict"], archive, flush=True)
    totals = {}
    for r in results:
        totals[r["verdict"]] = totals.get(r["verdict"], 0) + 1
    print("totals:", json.dumps(totals, sort_keys=True))
    if out:
        with open(out, "w") as f:
            json.dump(results, f, indent=1)


if __name__ == "__main__":
    main()
