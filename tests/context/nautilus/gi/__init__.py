# A stand-in for PyGObject, just large enough to load the GNOME Files extension outside GNOME
# Files: the tests drive the extension the way nautilus-python does.


def require_version(namespace, version):
    pass
