import os

from .GObject import GObject


class MenuProvider:
    pass


class Menu:
    def __init__(self):
        self._items = []

    def append_item(self, item):
        self._items.append(item)

    def get_items(self):
        return list(self._items)


class MenuItem(GObject):
    def __init__(self, name, label, tip="", icon=""):
        super().__init__()
        self.name = name
        self.label = label
        self.submenu = None

    def set_submenu(self, menu):
        self.submenu = menu


class _Location:
    def __init__(self, path):
        self._path = path

    def get_path(self):
        return self._path


class FileInfo:
    """A selected item: a local path, or a URI of another scheme ("sftp://host/x")."""

    def __init__(self, name):
        self._scheme, separator, _ = name.partition("://")
        if not separator:
            self._scheme = "file"
        self._path = name if self._scheme == "file" else None

    def get_uri_scheme(self):
        return self._scheme

    def get_location(self):
        return _Location(self._path)

    def is_directory(self):
        return self._path is not None and os.path.isdir(self._path)
