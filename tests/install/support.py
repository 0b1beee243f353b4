"""What the installation and window tests share: the build under test, a private installation
of it, its string tables, and a program environment of its own."""

import os
import re
import subprocess

BUILD_DIR = os.environ["BRIMVALE_BUILD_DIR"]
SOURCE_DIR = os.environ["BRIMVALE_SOURCE_DIR"]
OUTPUT_DIR = os.environ.get("BRIMVALE_TEST_OUTPUT", os.path.join(BUILD_DIR, "test-output"))
APP_ID = "com.tarnwick.lumera"


def install(root):
    """Installs the build the way a package build does, into a staging folder (DESTDIR), and
    returns the prefix as found inside it. The prefix itself lies under `root` too, so a rule
    that ignores DESTDIR still writes nowhere else, and the missing files show."""
    stage = os.path.join(root, "stage")
    prefix = os.path.join(root, "prefix")
    subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", prefix],
                   env=dict(os.environ, DESTDIR=stage), check=True,
                   stdout=subprocess.DEVNULL)
    return stage + prefix


_COMMENTS = re.compile(r"/\*.*?\*/|^\s*//[^\n]*", re.S | re.M)
_ENTRY = re.compile(r'"((?:[^"\\]|\\.)*)"\s*=\s*"((?:[^"\\]|\\.)*)"\s*;')
_ESCAPES = {"n": "\n", "t": "\t", "r": "\r", '"': '"', "\\": "\\"}


def _unescape(text):
    return re.sub(r"\\(.)", lambda m: _ESCAPES.get(m.group(1), m.group(1)), text)


def read_strings(path):
    """The key-value pairs of a string table."""
    with open(path, encoding="utf-8") as f:
        text = _COMMENTS.sub("", f.read())
    return {_unescape(k): _unescape(v) for k, v in _ENTRY.findall(text)}


def format_text(template, *args):
    """Fills a table text's placeholders (%@, %d, %ld, %1$@) in order or by position."""
    arguments = iter(args)

    def fill(m):
        if m.group(1):
            return str(args[int(m.group(1)) - 1])
        return str(next(arguments))

    return re.sub(r"%(?:(\d+)\$)?(?:@|l?d)", fill, template).replace("%%", "%")


def private_home(root, language=None):
    """XDG folders and a temporary folder of their own under `root` (a program killed at the end
    of a test leaves its work folders there, not in the system's), optionally with an interface
    language saved and the first-start offers already answered; returns the environment
    variables."""
    env = {}
    for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME",
                 "XDG_RUNTIME_DIR", "TMPDIR"):
        path = os.path.join(root, name.lower())
        os.makedirs(path, mode=0o700, exist_ok=True)
        env[name] = path
    if language is not None:
        folder = os.path.join(env["XDG_CONFIG_HOME"], "brimvale")
        os.makedirs(folder, mode=0o700, exist_ok=True)
        path = os.path.join(folder, "preferences.json")
        with open(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w") as f:
            f.write('{"version":1,"values":{"appLanguage":{"s":"%s"},'
                    '"finderSyncPromptShown":{"b":true}}}' % language)
    return env
