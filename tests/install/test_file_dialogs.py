"""The window's file dialogs on a desktop with a window manager (openbox), driven from the
keyboard and read through the accessibility tree as a screen reader reads it. Each dialog is
answered as a user at the keyboard does (a path typed, the list of names completing it shown,
Return), in a fresh start of the installed program; then the window the dialog came from is the
active one again, which is what a screen reader follows, and the keyboard is on the control that
opened the dialog, or on the rows of an archive it opened. The offscreen platform of the other
tests has no window manager to hand the keyboard back, so this is where a window left inactive
after a dialog shows."""

import os
import shlex
import subprocess
import sys
import time

import test_window

WAIT_SECONDS = test_window.WAIT_SECONDS

LISTENER = """
import os, sys
import pyatspi
pyatspi.Registry.registerEventListener(
    lambda event: None, "window:activate", "window:deactivate", "focus:",
    "object:state-changed:focused", "object:state-changed:active")
os.write(int(sys.argv[1]), b"listening\\n")
pyatspi.Registry.start()
"""


class FileDialogs(test_window.MainWindow):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # The window manager, on the class's display; it says it is ready by running its start
        # command.
        ready = os.path.join(cls.tmp.name, "window-manager-ready")
        manager = subprocess.Popen(["openbox", "--sm-disable", "--startup",
                                    "touch " + shlex.quote(ready)],
                                   env=dict(cls.session_env, DISPLAY=cls.display),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        cls.addClassCleanup(test_window.stop, manager)
        deadline = time.monotonic() + WAIT_SECONDS
        while not os.path.exists(ready):
            if manager.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("the window manager did not start")
            time.sleep(0.1)
        # A listener for what a screen reader listens to: with one, the program sends each key
        # to the accessibility bus before it handles it, as it does for a user of a screen
        # reader, and a dialog closes in the course of what the program runs then.
        cls.listener, _ = test_window.read_line_from(lambda fd: subprocess.Popen(
            [sys.executable, "-c", LISTENER, str(fd)], pass_fds=(fd,), env=cls.session_env,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL), "the listener")
        cls.addClassCleanup(test_window.stop, cls.listener)
        cls.text = cls.table("en")
        cls.folders = {}
        for name in ("First", "Second", "Default"):
            path = os.path.join(cls.tmp.name, "chosen", name)
            os.makedirs(path)
            with open(os.path.join(path, "note.txt"), "w") as f:
                f.write(name + "\n")
            cls.folders[name] = path
        cls.saved = os.path.join(cls.tmp.name, "saved")
        os.makedirs(cls.saved)
        with open(os.path.join(cls.saved, "Archive 2023.zip"), "wb"):
            pass

    # ---- the program and what the screen reader reads of it

    def launch(self, name):
        """Starts the program afresh, with no archive; it comes up on the extract page."""
        self.program, log = self.start("en", "dialog-" + name, with_archive=False)
        self.addCleanup(log.close)
        self.addCleanup(self.end_program)
        self.frame = self.find(self.program,
                               lambda n: n.getRole() == test_window.pyatspi.ROLE_FRAME,
                               "the main window")
        self.settle_on(self.main_window(), self.is_named("sidebar.extract.title"), "at start")

    def end_program(self):
        if self.program.poll() is None:
            self.program.kill()
            self.program.wait()

    def active_window(self):
        """The program's window that is active for a screen reader, as (role, name), or None."""
        pyatspi = test_window.pyatspi
        app = self.frame.parent
        for i in range(app.childCount):
            window = app.getChildAtIndex(i)
            if window is not None and window.getState().contains(pyatspi.STATE_ACTIVE):
                return window.getRoleName(), window.name
        return None

    def where(self):
        focus = self.focused(self.program)
        return self.active_window(), (focus.getRoleName(), focus.name) if focus else None

    def settle_on(self, window, control, what):
        """Waits until `window` ((role, name)) is the active one with the keyboard on the node
        for which `control` holds; fails saying where things were."""
        deadline = time.monotonic() + WAIT_SECONDS
        seen = None
        while time.monotonic() < deadline and self.program.poll() is None:
            try:
                focus = self.focused(self.program)
                seen = self.where()
                if seen[0] == window and focus is not None and control(focus):
                    return
            except Exception:  # the tree changed while it was read
                pass
            time.sleep(0.1)
        subprocess.run(["import", "-display", self.display, "-window", "root",
                        os.path.join(self.output, "dialog-failure.png")])
        self.fail(f"{what}: the active window and the keyboard were {seen}")

    def main_window(self):
        return ("frame", self.text["app.name"])

    # ---- the keyboard

    def answer_dialog(self, path):
        """Types `path` into the file dialog that has just come up, waits for the list of the
        names there that complete it as the user waits to hear it, and presses Return."""
        pyatspi = test_window.pyatspi
        field = self.find(self.program, lambda n: n.getRole() == pyatspi.ROLE_TEXT
                          and n.getState().contains(pyatspi.STATE_FOCUSED)
                          and self.in_dialog(n), "the file dialog's name field")
        shown = len(self.windows_on_screen())
        self.xdotool("type", "--delay", "15", path)
        self.wait_until(self.program, lambda: field.queryText().getText(0, -1) == path,
                        "the path typed")
        # The list is a popup, which the accessibility tree leaves out: it is seen on the
        # display.
        folder, name = os.path.split(path)
        if any(entry.startswith(name) for entry in os.listdir(folder)):
            self.wait_until(self.program, lambda: len(self.windows_on_screen()) > shown,
                            "the names completing the path")
        self.keys("Return")

    def windows_on_screen(self):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid",
                                str(self.program.pid)],
                               env=dict(os.environ, DISPLAY=self.display),
                               stdout=subprocess.PIPE, text=True).stdout
        return found.split()

    @staticmethod
    def in_dialog(node):
        while node is not None:
            if node.getRole() == test_window.pyatspi.ROLE_DIALOG:
                return True
            node = node.parent
        return False

    def is_named(self, key):
        return lambda node: node.name == self.text[key]

    def is_row(self, name):
        pyatspi = test_window.pyatspi

        def test(node):
            # The table has the keyboard; its current cell is the one it reports focused.
            table = node if node.getRole() == pyatspi.ROLE_TABLE else node.parent
            if table is None or table.getRole() != pyatspi.ROLE_TABLE:
                return False
            if not table.getState().contains(pyatspi.STATE_FOCUSED):
                return False
            cells = [table.getChildAtIndex(i) for i in range(table.childCount)]
            return any(cell is not None and cell.name == name
                       and cell.getState().contains(pyatspi.STATE_FOCUSED) for cell in cells)
        return test

    # ---- the dialogs

    def open_archive(self):
        self.launch("open")
        self.keys("ctrl+o")
        self.answer_dialog(self.archive)
        self.settle_on(self.main_window(), self.is_row("Documents"),
                       "after an archive was opened")

    def add_files(self):
        self.launch("add")
        self.keys("ctrl+n")
        self.settle_on(self.main_window(), self.is_named("compress.drop.prompt"),
                       "on the compress page")
        self.keys("space")
        self.answer_dialog(self.folders["First"])
        # The list takes the drop target's place, and the keyboard with it.
        self.settle_on(self.main_window(), self.is_row("First"), "after the first files")
        self.tab_to(self.program, self.text["compress.addFiles"])
        self.keys("space")
        self.answer_dialog(self.folders["Second"])
        self.settle_on(self.main_window(), self.is_named("compress.addFiles"),
                       "after more files")

    def choose_default_folder(self):
        self.launch("choose")
        self.tab_to(self.program, self.text["sidebar.settings.title"])
        self.keys("Return")
        self.tab_to(self.program, self.text["settings.defaultExtractLocation.choose.name"])
        self.keys("space")
        self.answer_dialog(self.folders["Default"])
        self.settle_on(self.main_window(),
                       self.is_named("settings.defaultExtractLocation.choose.name"),
                       "after the default folder was chosen")

    def save_as(self):
        self.launch("save")
        self.keys("ctrl+n")
        self.settle_on(self.main_window(), self.is_named("compress.drop.prompt"),
                       "on the compress page")
        self.keys("space")
        self.answer_dialog(self.folders["First"])
        self.settle_on(self.main_window(), self.is_row("First"), "after the files")
        self.tab_to(self.program, lambda n: n.name == self.text["compress.start"]
                    and n.getRole() == test_window.pyatspi.ROLE_PUSH_BUTTON)
        self.keys("space")
        sheet = ("dialog", self.text["compress.start"])
        self.settle_on(sheet, lambda n: True, "the compression sheet")
        self.tab_to(self.program, self.text["compress.saveLocation.browse.name"])
        self.keys("space")
        # A new name that begins like one there: the list shows that one as it is typed.
        self.answer_dialog(os.path.join(self.saved, "Archive"))
        self.settle_on(sheet, self.is_named("compress.saveLocation.browse.name"),
                       "after the place to save was chosen")

    def test_the_window_comes_back_after_each_file_dialog(self):
        for name, road in (("open archive", self.open_archive), ("add files", self.add_files),
                           ("choose the default folder", self.choose_default_folder),
                           ("save as", self.save_as)):
            with self.subTest(name):
                road()
                self.doCleanups()


# The other module's tests are its own: this class inherits its set-up and runs only this one.
for _name in dir(test_window.MainWindow):
    if _name.startswith("test_") and _name not in FileDialogs.__dict__:
        setattr(FileDialogs, _name, None)


if __name__ == "__main__":
    import unittest
    unittest.main()
