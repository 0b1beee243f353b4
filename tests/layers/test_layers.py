"""The layer check on the real source tree, and on small trees that each break one rule."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layers  # noqa: E402


def make_tree(root, files):
    """Writes {relative path: [included paths]} as source files under root."""
    for path, includes in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write("".join(f'#include "{include}"\n' for include in includes))
            f.write("#include <QString>\n")


class SourceTree(unittest.TestCase):
    def test_the_source_tree_keeps_the_floors(self):
        src = os.path.join(os.environ["BRIMVALE_SOURCE_DIR"], "src")
        faults, _ = check_layers.check(src)
        self.assertEqual(faults, [])


class Rules(unittest.TestCase):
    def faults(self, files):
        with tempfile.TemporaryDirectory(prefix="brimvale-test-layers-") as root:
            make_tree(root, files)
            saved = check_layers.KNOWN_LOOPS
            check_layers.KNOWN_LOOPS = []
            try:
                return check_layers.check(root)[0]
            finally:
                check_layers.KNOWN_LOOPS = saved

    def test_each_rule_catches_its_fault(self):
        cases = [
            ("downward includes are fine",
             {"model/M.cpp": ["engines/E.h", "text/T.h", "platform/P.h"], "engines/E.h": [],
              "text/T.h": [], "platform/P.h": []},
             []),
            ("an include upwards",
             {"engines/E.cpp": ["model/M.h"], "model/M.h": []},
             ["engines/E includes model/M: src/engines may not use src/model"]),
            ("the text library reaching the engines",
             {"text/L10n.cpp": ["engines/E.h"], "engines/E.h": []},
             ["text/L10n includes engines/E: src/text may not use src/engines"]),
            ("a view including engines/",
             {"ui/extract/Page.h": ["engines/ArchiveEngine.h"], "engines/ArchiveEngine.h": []},
             ["ui/extract/Page includes engines/ArchiveEngine: src/ui may not use src/engines"]),
            ("the shell including engines/",
             {"app/Main.cpp": ["engines/E.h"], "engines/E.h": []},
             ["app/Main includes engines/E: src/app may not use src/engines"]),
            ("ui needing the shell",
             {"ui/window/W.cpp": ["app/A.h"], "app/A.h": ["ui/style/St.h"],
              "ui/style/St.h": []},
             ["ui/window/W includes app/A: src/ui may not use src/app"]),
            ("a loop between folders, however long",
             {"ui/a/A.cpp": ["ui/b/B.h"], "ui/b/B.cpp": ["ui/c/C.h"], "ui/c/C.cpp": ["ui/a/A.h"],
              "ui/a/A.h": [], "ui/b/B.h": [], "ui/c/C.h": []},
             ["loop: ui/a <-> ui/b <-> ui/c"]),
            ("a loop between the files of one folder",
             {"app/A.cpp": ["app/B.h"], "app/B.cpp": ["app/A.h"], "app/A.h": [], "app/B.h": []},
             ["loop: app/A <-> app/B"]),
            ("a folder outside the layers",
             {"extra/X.cpp": ["platform/P.h"], "platform/P.h": []},
             ["extra/X: folder src/extra has no place in the layers"]),
            ("files outside the layers, each named once, with or without includes",
             {"extra/X.cpp": ["platform/P.h", "platform/Q.h"], "extra/Y.cpp": [],
              "platform/P.h": [], "platform/Q.h": []},
             ["extra/X: folder src/extra has no place in the layers",
              "extra/Y: folder src/extra has no place in the layers"]),
        ]
        for name, files, expected in cases:
            with self.subTest(name):
                self.assertEqual(self.faults(files), expected)

    def test_a_known_loop_that_is_gone_must_leave_the_list(self):
        with tempfile.TemporaryDirectory(prefix="brimvale-test-layers-") as root:
            make_tree(root, {"app/A.cpp": ["app/B.h"], "app/A.h": [], "app/B.h": []})
            saved = check_layers.KNOWN_LOOPS
            check_layers.KNOWN_LOOPS = [{"app/A", "app/B"}]
            try:
                faults, allowed = check_layers.check(root)
            finally:
                check_layers.KNOWN_LOOPS = saved
        self.assertEqual(allowed, [])
        self.assertEqual(faults, ["known loop no longer there, remove it from KNOWN_LOOPS: "
                                  "app/A <-> app/B"])


if __name__ == "__main__":
    unittest.main()
