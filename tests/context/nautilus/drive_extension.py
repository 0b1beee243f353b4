"""Loads the GNOME Files extension with the stand-in Nautilus module and drives its menu.

    drive_extension.py EXTENSION [--providers N] [--activate ID [--record]] ITEM...

Prints one JSON object: "title" and "items" (id and label of each command) of the menu the
last provider offers for the items; with --activate, the command's "argv" and, unless it was
only recorded, the helper's "exit" status.
"""
import argparse
import importlib.util
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gi.repository import Nautilus  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("extension")
    parser.add_argument("--providers", type=int, default=1)
    parser.add_argument("--activate")
    parser.add_argument("--record", action="store_true")
    parser.add_argument("items", nargs="*")
    args = parser.parse_intermixed_args()

    # Loaded by its file name, as nautilus-python imports it from its folder.
    spec = importlib.util.spec_from_file_location("brimvale_context", args.extension)
    extension = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(extension)

    runs = []
    spawn = extension._spawn

    def recording(argv):
        runs.append({"argv": argv})
        if not args.record:
            runs[-1]["process"] = spawn(argv)

    extension._spawn = recording

    providers = [extension.BrimvaleMenuProvider() for _ in range(args.providers)]
    files = [Nautilus.FileInfo(item) for item in args.items]
    for provider in providers:
        offered = provider.get_file_items(files)

    result = {"title": None, "items": []}
    entries = []
    if offered:
        top = offered[0]
        result["title"] = top.label
        entries = top.submenu.get_items()
        result["items"] = [{"id": e.name.split("::", 1)[1], "label": e.label} for e in entries]
    if args.activate:
        chosen = [e for e in entries if e.name == "Brimvale::" + args.activate]
        if chosen:
            chosen[0].emit("activate")
        if runs:
            result["argv"] = runs[0]["argv"]
            if "process" in runs[0]:
                result["exit"] = runs[0]["process"].wait(timeout=60)
    print(json.dumps(result))


if __name__ == "__main__":
    main()
