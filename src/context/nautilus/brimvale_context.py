# Brimvale's commands in the context menu of GNOME Files (through nautilus-python).
#
# The menu offers, for the selected items, the commands whose switches are on in Brimvale's
# settings, read afresh each time the menu opens. A chosen command runs the helper
# brimvale-context, without a shell, which hands it to Brimvale.
#
# The commands, their texts and the archive name endings come from context-menu.json in
# Brimvale's resource folder. This file is found either installed for everyone
# (<prefix>/share/nautilus-python/extensions) or linked from a user's extension folder to
# <prefix>/share/brimvale/context; either way the helper is <prefix>/bin/brimvale-context.

import json
import os
import stat
import subprocess
import threading

from gi.repository import GObject, Nautilus

# The program's settings folder: its own preferences and the suite it shares with the helper.
OWN_STORE = "preferences.json"
SHARED_STORE = "shared-preferences.json"
# Far beyond any real store, as the program reads them.
MAX_STORE_BYTES = 64 << 20


def _resource_root():
    here = os.path.dirname(os.path.realpath(__file__))
    for candidate in (os.path.join(here, ".."), os.path.join(here, "..", "..", "brimvale")):
        candidate = os.path.normpath(candidate)
        if os.path.isfile(os.path.join(candidate, "context", "context-menu.json")):
            return candidate
    return None


def _config_home():
    value = os.environ.get("XDG_CONFIG_HOME", "")
    if os.path.isabs(value):
        return value
    return os.path.join(os.path.expanduser("~"), ".config")


def _is_users_own(folder, path):
    # The same rule as the program: nothing another user could have written is read.
    try:
        info = os.stat(folder)
    except OSError:
        return False
    if info.st_uid != os.geteuid() or info.st_mode & (stat.S_IWGRP | stat.S_IWOTH):
        return False
    try:
        return os.lstat(path).st_uid == os.geteuid() and os.stat(path).st_uid == os.geteuid()
    except FileNotFoundError:
        return True
    except OSError:
        return False


def _settings_folder():
    return os.path.join(_config_home(), "brimvale")


def _read_store(file_name):
    folder = _settings_folder()
    path = os.path.join(folder, file_name)
    if not _is_users_own(folder, path):
        return None
    try:
        # Only a regular file is read: a pipe at the path would stall the file manager on every
        # right-click. Its type is judged on the open descriptor, which never waits.
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_NOCTTY | os.O_CLOEXEC)
    except FileNotFoundError:
        return {}
    except OSError:
        return None
    try:
        with os.fdopen(fd, "rb") as f:
            if not stat.S_ISREG(os.fstat(f.fileno()).st_mode):
                return None
            data = f.read(MAX_STORE_BYTES + 1)
            if len(data) > MAX_STORE_BYTES:
                return None
            document = json.loads(data)
    except (OSError, ValueError, RecursionError):
        # A nesting too deep for the parser is no store either.
        return None
    values = document.get("values") if isinstance(document, dict) else None
    if not isinstance(values, dict):
        return None
    plain = {}
    for key, tagged in values.items():
        if isinstance(tagged, dict) and len(tagged) == 1:
            tag, value = next(iter(tagged.items()))
            # Only the kinds the menu reads; a value of another type reads as absent.
            if (tag, type(value)) in (("b", bool), ("s", str)):
                plain[key] = (tag, value)
    return plain


def _settings():
    """The shared suite's values (tag, value) by key, else the program's own preferences."""
    shared = _read_store(SHARED_STORE)
    if shared is not None:
        return shared
    return _read_store(OWN_STORE) or {}


def _switch_on(values, key):
    tag, value = values.get(key, ("b", True))
    return tag != "b" or value is not False


def _environment_languages():
    names = []
    for variable in ("LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"):
        names.extend(part for part in os.environ.get(variable, "").split(":") if part)
    for name in names:
        tag = name.split(".")[0].split("@")[0].replace("_", "-")
        parts = tag.split("-")
        language = parts[0].lower()
        if language == "zh":
            traditional = "Hant" in parts or any(p in ("TW", "HK", "MO") for p in parts)
            yield "zh-Hant" if traditional else "zh-Hans"
        elif language == "pt":
            yield "pt-BR"
        elif language:
            yield language


def _language(labels):
    """The interface language the program uses, among those the menu has texts for."""
    own = _read_store(OWN_STORE) or {}
    tag, saved = own.get("appLanguage", ("s", "zh-Hans"))
    if tag != "s":
        saved = "zh-Hans"
    if saved in labels:
        return saved
    # "system", or a language without texts: the one the desktop asks for.
    for language in _environment_languages():
        if language in labels:
            return language
    return "en"


def _text(texts, language):
    return texts.get(language) or texts.get("en") or ""


def _spawn(argv):
    """Runs the helper and reaps it when it ends; gives the process."""
    process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, close_fds=True,
                               start_new_session=True)
    threading.Thread(target=process.wait, daemon=True).start()
    return process


# nautilus-python loads an extension from every data folder: with a copy for the user and one
# for everyone, the first provider made serves the menu alone.
_serving = None


class BrimvaleMenuProvider(GObject.GObject, Nautilus.MenuProvider):
    def __init__(self):
        super().__init__()
        self._data = None
        self._root = _resource_root()

    def _menu_data(self):
        if self._data is None and self._root:
            with open(os.path.join(self._root, "context", "context-menu.json"), "rb") as f:
                self._data = json.load(f)
            self._data["extensions"] = set(self._data["extensions"])
        return self._data

    def _helper(self):
        return os.path.normpath(os.path.join(self._root, "..", "..", "bin", "brimvale-context"))

    def _is_archive(self, data, path):
        name = os.path.basename(path).lower()
        if any(name.endswith("." + suffix) for suffix in data["compoundSuffixes"]):
            return True
        _, dot, extension = name.rpartition(".")
        return bool(dot) and extension in data["extensions"]

    def get_file_items(self, *args):
        # GNOME Files 43 and later pass the files alone, earlier ones the window first.
        global _serving
        if _serving is None:
            _serving = id(self)
        if _serving != id(self) or not args:
            return []
        files = args[-1]
        data = self._menu_data()
        if not data or not files:
            return []
        paths = []
        all_archives = True
        for info in files:
            if info.get_uri_scheme() != "file":
                return []
            location = info.get_location()
            path = location.get_path() if location is not None else None
            if not path:
                return []
            paths.append(path)
            all_archives = all_archives and not info.is_directory() and \
                self._is_archive(data, path)

        values = _settings()
        if not _switch_on(values, data["menuSwitch"]):
            return []
        language = _language(data["title"])
        entries = []
        for item in data["items"]:
            if item["archivesOnly"] and not all_archives:
                continue
            if not _switch_on(values, item["switch"]):
                continue
            entry = Nautilus.MenuItem(name="Brimvale::" + item["id"],
                                      label=_text(item["labels"], language), tip="", icon="")
            entry.connect("activate", self._activate, item, paths)
            entries.append(entry)
        if not entries:
            return []
        top = Nautilus.MenuItem(name="Brimvale::menu", label=_text(data["title"], language),
                                tip="", icon="")
        submenu = Nautilus.Menu()
        top.set_submenu(submenu)
        for entry in entries:
            submenu.append_item(entry)
        return [top]

    def _activate(self, _entry, item, paths):
        argv = [self._helper(), item["id"]]
        if item["silent"]:
            argv.append("--silent")
        argv.append("--")
        argv.extend(paths)
        _spawn(argv)
