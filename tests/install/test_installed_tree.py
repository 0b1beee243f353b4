"""The installation: what `cmake --install` lays out for a package, what the run command leaves
in the user's data folder, and the fonts the interface languages need."""

import os
import struct
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

import support

ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256, 512)


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        raise AssertionError(f"{path} is no PNG")
    return struct.unpack(">II", head[16:24])


def desktop_entry(path):
    with open(path, encoding="utf-8") as f:
        return dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)


class InstalledTree(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="brimvale-install-")
        cls.addClassCleanup(cls.tmp.cleanup)
        cls.prefix = support.install(cls.tmp.name)
        cls.root = os.path.join(cls.prefix, "share", "brimvale")

    def test_programs_and_every_resource(self):
        programs = ["brimvale", "brimvale-context", "brimvale-library-reader"]
        # The preview helper is built only where Qt's PDF module is installed.
        if os.path.exists(os.path.join(support.BUILD_DIR, "bin", "brimvale-preview")):
            programs.append("brimvale-preview")
        for program in programs:
            self.assertTrue(os.access(os.path.join(self.prefix, "bin", program), os.X_OK))
        source = os.path.join(support.SOURCE_DIR, "resources")
        for folder, _, files in os.walk(source):
            for name in files:
                original = os.path.join(folder, name)
                relative = os.path.relpath(original, source)
                installed = os.path.join(self.root, relative)
                with self.subTest(relative):
                    with open(original, "rb") as a, open(installed, "rb") as b:
                        self.assertEqual(a.read(), b.read())
                    self.assertEqual(os.access(original, os.X_OK), os.access(installed, os.X_OK))

    def test_tool_link_runs_the_system_tool(self):
        link = os.path.join(self.root, "Tools", "bin", "7zz")
        self.assertTrue(os.path.islink(link))
        # Where the package puts it, not into the staging folder it was built in.
        self.assertFalse(os.readlink(link).startswith(self.tmp.name), os.readlink(link))
        work = os.path.join(self.tmp.name, "work")
        os.makedirs(work)
        with open(os.path.join(work, "Notes 1.txt"), "w") as f:
            f.write("notes\n")
        archive = os.path.join(self.tmp.name, "probe.7z")
        subprocess.run([link, "a", archive, "Notes 1.txt"], cwd=work, check=True,
                       stdout=subprocess.DEVNULL)
        listing = subprocess.run([link, "l", archive], check=True, capture_output=True, text=True)
        self.assertIn("Notes 1.txt", listing.stdout)

    def test_desktop_entry_validates_and_names_what_is_installed(self):
        path = os.path.join(self.prefix, "share", "applications", support.APP_ID + ".desktop")
        result = subprocess.run(["desktop-file-validate", path], capture_output=True, text=True)
        # Warnings and hints count too: the validator exits 0 on them.
        self.assertEqual((result.returncode, result.stdout + result.stderr), (0, ""))
        entry = desktop_entry(path)
        self.assertEqual(entry["Exec"].split()[0], "brimvale")
        self.assertEqual(entry["Icon"], support.APP_ID)
        types = entry["MimeType"].split(";")
        for mime in ("x-scheme-handler/lumera", "application/zip", "application/x-7z-compressed",
                     "application/vnd.rar", "application/x-xz-compressed-tar"):
            self.assertIn(mime, types)

    def test_icon_at_every_size_and_as_svg(self):
        theme = os.path.join(self.prefix, "share", "icons", "hicolor")
        svg = ElementTree.parse(os.path.join(theme, "scalable", "apps", support.APP_ID + ".svg"))
        self.assertEqual(svg.getroot().tag, "{http://www.w3.org/2000/svg}svg")
        for size in ICON_SIZES:
            with self.subTest(size=size):
                path = os.path.join(theme, f"{size}x{size}", "apps", support.APP_ID + ".png")
                self.assertEqual(png_size(path), (size, size))


class UserRegistration(unittest.TestCase):
    """What the run command does for the desktop: the file manager's "open with" and lumera:
    links find the program built in a folder whose path needs quoting."""

    def test_desktop_finds_the_built_program(self):
        with tempfile.TemporaryDirectory(prefix="brimvale-register-") as tmp:
            # Every character the entry's quoting must escape. (A "%" would be legal too, but
            # GIO checks that the program exists before it undoes the doubled "%%".)
            build = os.path.join(tmp, 'my build $HOME "q" `b` \\x')
            os.makedirs(os.path.join(build, "bin"))
            os.symlink(os.path.join(support.BUILD_DIR, "bin", "brimvale"),
                       os.path.join(build, "bin", "brimvale"))
            os.symlink(os.path.join(support.BUILD_DIR, "share"), os.path.join(build, "share"))
            env = dict(os.environ, **support.private_home(os.path.join(tmp, "home")))
            script = os.path.join(support.SOURCE_DIR, "scripts", "register-desktop")
            subprocess.run(["bash", script, build], env=env, check=True)

            data = env["XDG_DATA_HOME"]
            entry = os.path.join(data, "applications", support.APP_ID + ".desktop")
            result = subprocess.run(["desktop-file-validate", entry], capture_output=True,
                                    text=True)
            self.assertEqual((result.returncode, result.stdout + result.stderr), (0, ""))
            # GIO, as the file managers use it, reads the entry back.
            probe = subprocess.run(
                ["/usr/bin/python3", "-c", GIO_PROBE, support.APP_ID + ".desktop"], env=env,
                capture_output=True, text=True)
            self.assertEqual(probe.stdout.splitlines(),
                             [os.path.join(build, "bin", "brimvale"), "True", "True"],
                             probe.stderr)
            with open(os.path.join(data, "applications", "mimeinfo.cache")) as f:
                self.assertIn(f"application/zip={support.APP_ID}.desktop;", f.read())
            icons = os.path.join(data, "icons", "hicolor")
            self.assertTrue(os.path.isfile(
                os.path.join(icons, "scalable", "apps", support.APP_ID + ".svg")))
            self.assertEqual(
                png_size(os.path.join(icons, "48x48", "apps", support.APP_ID + ".png")), (48, 48))


# The program GIO would start for the entry (none when it rejects the entry), and whether the
# entry is offered for an archive type and for lumera: links.
GIO_PROBE = """
import sys
from gi.repository import Gio, GLib
app_id = sys.argv[1]
info = Gio.DesktopAppInfo.new(app_id)
print(GLib.shell_parse_argv(info.get_string("Exec"))[1][0] if info else None)
for mime in ("application/zip", "x-scheme-handler/lumera"):
    print(any(a.get_id() == app_id for a in Gio.AppInfo.get_all_for_type(mime)))
"""


class Fonts(unittest.TestCase):
    # fontconfig's language tag of each interface language
    LANGUAGES = {"en": "en", "zh-Hans": "zh-cn", "zh-Hant": "zh-tw", "ja": "ja", "ko": "ko",
                 "de": "de", "es": "es", "fr": "fr", "it": "it", "pt-BR": "pt", "ru": "ru",
                 "tr": "tr"}

    def test_every_interface_language_has_a_font(self):
        for language, tag in self.LANGUAGES.items():
            with self.subTest(language):
                found = subprocess.run(["fc-list", f":lang={tag}", "family"], check=True,
                                       capture_output=True, text=True).stdout
                self.assertTrue(found.strip(), f"no font covers {language}")


if __name__ == "__main__":
    unittest.main()
