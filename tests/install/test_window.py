"""The installed program on a display of its own (Xvfb), seen from outside through the
accessibility tree, once in every interface language the installation has a table for: started
on an archive given on its command line, its window shows the sidebar in that language, the
archive's root rows and no text that is a raw table key; a screenshot of each run is left in
the test output folder, and the Quit command ends the program."""

import os
import re
import select
import subprocess
import tempfile
import time
import unittest

import support

MEMBERS = {"Documents/Report 2024.txt": "report\n", "Pictures/Beach Day.png": "png\n",
           "Read Me.txt": "hello\n"}
ROOT_ROWS = {"Documents", "Pictures", "Read Me.txt"}
SIDEBAR_KEYS = ("sidebar.extract.title", "sidebar.compress.title", "sidebar.history.title",
                "sidebar.settings.title")
# The sidebar's buttons are checkable (the current page's is checked): Qt gives a checkable
# button the check box role.
SIDEBAR_ROLES = None  # set once pyatspi is imported
# A dotted lower-camel table key shown as it stands ("sidebar.extract.title").
KEY_SHAPE = re.compile(r"[a-z][A-Za-z0-9]*(?:\.[a-z][A-Za-z0-9]*)+")
DOTTED_WORD = re.compile(r"[A-Za-z][A-Za-z0-9]*(?:\.[A-Za-z0-9]+)+")
WAIT_SECONDS = 30


def read_line_from(start, what):
    """Starts a server that writes one line (its address) to a pipe it is given, and returns the
    process and the line."""
    read_end, write_end = os.pipe()
    process = start(write_end)
    os.close(write_end)
    line = b""
    deadline = time.monotonic() + WAIT_SECONDS
    while not line.endswith(b"\n"):
        ready, _, _ = select.select([read_end], [], [], max(0.0, deadline - time.monotonic()))
        chunk = os.read(read_end, 256) if ready else b""
        if not chunk:
            process.kill()
            raise RuntimeError(f"{what} did not start")
        line += chunk
    os.close(read_end)
    return process, line.decode().strip()


def stop(process):
    process.terminate()
    try:
        process.wait(10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def walk(accessible):
    stack = [accessible]
    while stack:
        node = stack.pop()
        yield node
        for i in range(node.childCount):
            child = node.getChildAtIndex(i)
            if child is not None:
                stack.append(child)


class MainWindow(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Class cleanups run even when this set-up fails half-way.
        cls.tmp = tempfile.TemporaryDirectory(prefix="brimvale-window-")
        cls.addClassCleanup(cls.tmp.cleanup)
        cls.prefix = os.environ.get("BRIMVALE_WINDOW_PREFIX") or support.install(cls.tmp.name)
        cls.root = os.path.join(cls.prefix, "share", "brimvale")
        cls.archive = cls.make_archive()
        cls.output = os.path.join(support.OUTPUT_DIR, "window")
        os.makedirs(cls.output, exist_ok=True)

        # A display and a session bus of their own; the services the bus starts (the
        # accessibility bus, the keyring) get a home of their own too.
        home = os.path.join(cls.tmp.name, "session")
        cls.session_env = dict(os.environ, HOME=home, **support.private_home(home))
        server, number = read_line_from(lambda fd: subprocess.Popen(
            ["Xvfb", "-displayfd", str(fd), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
            pass_fds=(fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL), "Xvfb")
        cls.addClassCleanup(stop, server)
        cls.display = ":" + number
        bus, address = read_line_from(lambda fd: subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", f"--print-address={fd}",
             # In the class's own folder: the daemon leaves its socket file behind.
             "--address=unix:dir=" + cls.tmp.name],
            pass_fds=(fd,), env=cls.session_env, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL), "dbus-daemon")
        cls.addClassCleanup(stop, bus)
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = cls.session_env["DBUS_SESSION_BUS_ADDRESS"] = \
            address
        # Imported only now: the bindings reach the accessibility bus through this session bus,
        # and it must run before the program starts, which registers with it at start.
        global pyatspi, SIDEBAR_ROLES
        import pyatspi
        SIDEBAR_ROLES = (pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_CHECK_BOX)
        pyatspi.Registry.getDesktop(0)

        cls.known_keys = set()
        for language in cls.languages():
            cls.known_keys |= set(cls.table(language))

    @classmethod
    def make_archive(cls):
        source = os.path.join(cls.tmp.name, "members")
        for path, text in MEMBERS.items():
            os.makedirs(os.path.dirname(os.path.join(source, path)), exist_ok=True)
            with open(os.path.join(source, path), "w") as f:
                f.write(text)
        archive = os.path.join(cls.tmp.name, "Sample Archive.zip")
        tool = os.path.join(cls.root, "Tools", "bin", "7zz")
        subprocess.run([tool, "a", "-tzip", archive] + sorted(os.listdir(source)), cwd=source,
                       check=True, stdout=subprocess.DEVNULL)
        return archive

    @classmethod
    def languages(cls):
        return sorted(name[:-len(".lproj")] for name in os.listdir(cls.root)
                      if name.endswith(".lproj"))

    @classmethod
    def table(cls, language):
        return support.read_strings(os.path.join(cls.root, language + ".lproj",
                                                 "Localizable.strings"))

    def test_window_in_every_language(self):
        self.assertIn("en", self.languages())
        for language in self.languages():
            with self.subTest(language):
                self.run_program(language)

    def start(self, language, name=None, archive=None, with_archive=True, **extra_env):
        """Starts the installed program on an archive (the sample one unless given; none when
        `with_archive` is false) in a profile of its own; returns the process and its log
        file."""
        name = name or language
        home = os.path.join(self.tmp.name, "profile-" + name)
        env = {k: v for k, v in self.session_env.items() if k != "BRIMVALE_RESOURCES"}
        env.update(support.private_home(home, language), HOME=home, DISPLAY=self.display,
                   QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", **extra_env)
        log = open(os.path.join(self.output, name + ".log"), "w")
        program = subprocess.Popen([os.path.join(self.prefix, "bin", "brimvale")]
                                   + ([archive or self.archive] if with_archive else []),
                                   env=env, stdout=log, stderr=subprocess.STDOUT)
        return program, log

    def run_program(self, language):
        table = self.table(language)
        program, log = self.start(language)
        try:
            buttons = {table[key] for key in SIDEBAR_KEYS if key in table}
            texts = self.wait_for(program, lambda s: self.shows(s, buttons))
            self.assertTrue(texts["frames"], "no window appeared")
            self.assertLessEqual(buttons, texts["buttons"], "the sidebar lacks its buttons")
            self.assertEqual(self.raw_keys(texts["all"]), [], "raw keys in the window")
            self.assertEqual(texts["rows"], ROOT_ROWS)
            shot = os.path.join(self.output, language + ".png")
            subprocess.run(["import", "-display", self.display, "-window", "root", shot],
                           check=True)
            self.quit(program, texts["quit"], support.format_text(
                table.get("menu.quit", "%@"), table.get("app.name", "Brimvale")))
        finally:
            if program.poll() is None:
                program.kill()
                program.wait()
            log.close()

    def test_window_answers_with_pipes_for_stores(self):
        """A pipe where a store belongs once hung the program at start: the window shows the
        archive and answers its Quit command."""
        language = "zh-Hans"  # the first language: the saved one is in the store
        table = self.table(language)
        # The pipes are made first; start() saves no language here, so it never opens them.
        home = os.path.join(self.tmp.name, "profile-pipes")
        config = support.private_home(home)["XDG_CONFIG_HOME"]
        for folder, name in (("brimvale", "preferences.json"),
                             ("brimvale", "shared-preferences.json")):
            os.makedirs(os.path.join(config, folder), mode=0o700, exist_ok=True)
            os.mkfifo(os.path.join(config, folder, name), 0o600)
        program, log = self.start(None, "pipes")
        try:
            buttons = {table[key] for key in SIDEBAR_KEYS if key in table}
            texts = self.wait_for(program, lambda s: self.shows(s, buttons))
            self.assertEqual(texts["rows"], ROOT_ROWS)
            self.quit(program, texts["quit"], support.format_text(
                table.get("menu.quit", "%@"), table.get("app.name", "Brimvale")))
        finally:
            if program.poll() is None:
                program.kill()
                program.wait()
            log.close()

    def shows(self, texts, buttons):
        return (texts["frames"] and buttons <= texts["buttons"]
                and ROOT_ROWS <= texts["rows"])

    def wait_for(self, program, ready):
        """Reads the program's accessibility tree until `ready` holds for it, or the time is up;
        returns the last reading."""
        deadline = time.monotonic() + WAIT_SECONDS
        texts = self.read_tree(None)
        while time.monotonic() < deadline and program.poll() is None:
            try:
                texts = self.read_tree(program.pid)
            except Exception:  # the tree changed while it was read: read it again
                texts = self.read_tree(None)
            if ready(texts):
                break
            time.sleep(0.2)
        self.assertIsNone(program.poll(), "the program ended early")
        return texts

    @staticmethod
    def read_tree(pid):
        texts = {"frames": [], "buttons": set(), "rows": set(), "all": [], "quit": []}
        if pid is None:
            return texts
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is None or app.get_process_id() != pid:
                continue
            for node in walk(app):
                if node is app:
                    continue  # its description is the program's path, shown nowhere
                role = node.getRole()
                showing = node.getState().contains(pyatspi.STATE_SHOWING)
                if role == pyatspi.ROLE_FRAME and showing:
                    texts["frames"].append(node.name)
                elif role in SIDEBAR_ROLES and showing:
                    texts["buttons"].add(node.name)
                elif role == pyatspi.ROLE_MENU_ITEM:
                    texts["quit"].append(node)
                elif role == pyatspi.ROLE_TABLE:
                    table = node.queryTable()
                    texts["rows"] |= {table.getAccessibleAt(r, 0).name
                                      for r in range(table.nRows)}
                texts["all"] += [node.name, node.description]
                try:
                    texts["all"].append(node.queryText().getText(0, -1))
                except NotImplementedError:
                    pass
        return texts

    def raw_keys(self, texts):
        """Texts that are a key as it stands, or hold a key of the tables inside them (a format
        filled with a key in place of its text)."""
        found = []
        for text in texts:
            if not text:
                continue
            if KEY_SHAPE.fullmatch(text) or any(
                    word in self.known_keys for word in DOTTED_WORD.findall(text)):
                found.append(text)
        return found

    # ---- the keyboard and the window's size, from outside

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=dict(os.environ, DISPLAY=self.display),
                              check=True, stdout=subprocess.PIPE, text=True).stdout

    def keys(self, *names):
        for name in names:
            self.xdotool("key", "--clearmodifiers", name)

    def click(self, node):
        box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        self.xdotool("mousemove", "--sync", str(box.x + box.width // 2),
                     str(box.y + box.height // 2), "click", "1")

    def nodes(self, pid):
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.get_process_id() == pid:
                yield from walk(app)

    def find(self, program, test, what):
        """The first showing node of the program for which `test` holds, waited for."""
        deadline = time.monotonic() + WAIT_SECONDS
        while time.monotonic() < deadline and program.poll() is None:
            try:
                for node in self.nodes(program.pid):
                    if node.getState().contains(pyatspi.STATE_SHOWING) and test(node):
                        return node
            except Exception:  # the tree changed while it was read
                pass
            time.sleep(0.2)
        seen = [(n.getRoleName(), n.name) for n in self.nodes(program.pid)
                if n.getRole() in (pyatspi.ROLE_FRAME, pyatspi.ROLE_WINDOW, pyatspi.ROLE_DIALOG)]
        self.fail(f"no {what}; windows: {seen}")

    def wait_until(self, program, condition, what):
        deadline = time.monotonic() + WAIT_SECONDS
        while time.monotonic() < deadline and program.poll() is None:
            try:
                if condition():
                    return
            except Exception:
                pass
            time.sleep(0.2)
        focus = self.focused(program)
        self.fail(f"never: {what}; the keyboard was at "
                  f"{(focus.getRoleName(), focus.name) if focus else None}")

    def focused(self, program):
        # A table's current cell reports itself focused whether or not the table has the
        # keyboard, and the table always has a current row: another focused node is the one.
        cell = None
        for node in self.nodes(program.pid):
            if node.getState().contains(pyatspi.STATE_FOCUSED):
                if node.getRole() != pyatspi.ROLE_TABLE_CELL:
                    return node
                cell = cell or node
        return cell

    def rows(self, program):
        # Only the tables: this is polled, and reading every node's text each time is slow.
        found = set()
        for node in self.nodes(program.pid):
            if node.getRole() == pyatspi.ROLE_TABLE:
                table = node.queryTable()
                found |= {table.getAccessibleAt(r, 0).name for r in range(table.nRows)}
        return found

    def row(self, program, name):
        def is_row(node):
            return (node.getRole() in (pyatspi.ROLE_TABLE_CELL, pyatspi.ROLE_LABEL)
                    and node.name == name and node.parent is not None
                    and node.parent.getRole() == pyatspi.ROLE_TABLE)
        return self.find(program, is_row, f"row {name!r}")

    def test_keyboard_end_to_end(self):
        """Return, Backspace, Alt+Left/Right and Ctrl+F in the archive table; the page switched
        to takes the keyboard; folders come in through the add panel from the keyboard and
        Delete takes them out of the list; Escape closes the preview panel."""
        table = self.table("en")
        program, log = self.start("en", "keyboard")
        try:
            self.wait_for(program, lambda t: ROOT_ROWS <= t["rows"])
            window = self.xdotool("search", "--sync", "--onlyvisible", "--pid",
                                  str(program.pid)).split()[0]
            self.xdotool("windowfocus", "--sync", window)
            inside = {"Report 2024.txt", ".."}

            self.click(self.row(program, "Documents"))
            self.keys("Return")
            self.wait_until(program, lambda: inside <= self.rows(program), "Return opened it")
            self.keys("BackSpace")
            self.wait_until(program, lambda: ROOT_ROWS <= self.rows(program), "Backspace")
            self.keys("alt+Right")
            self.wait_until(program, lambda: inside <= self.rows(program), "Alt+Right")
            self.keys("alt+Left")
            self.wait_until(program, lambda: ROOT_ROWS <= self.rows(program), "Alt+Left")

            self.keys("ctrl+f")
            self.wait_until(program, lambda: self.focused(program).getRole() in (
                pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY), "Ctrl+F in the search field")

            # The preview panel closes with Escape.
            def windows():
                return len([n for n in self.nodes(program.pid)
                            if n.getRole() in (pyatspi.ROLE_FRAME, pyatspi.ROLE_WINDOW)
                            and n.getState().contains(pyatspi.STATE_SHOWING)])
            before = windows()
            self.click(self.row(program, "Read Me.txt"))
            self.keys("Return")
            self.wait_until(program, lambda: windows() == before + 1, "the preview panel")
            self.keys("Escape")
            self.wait_until(program, lambda: windows() == before, "Escape closed the preview")

            # Ctrl+N: the compress page, with the keyboard in it (its drop target).
            self.xdotool("windowfocus", "--sync", window)
            self.keys("ctrl+n")
            prompt = table["compress.drop.prompt"]
            self.wait_until(program, lambda: self.focused(program).name == prompt,
                            "the keyboard in the compress page")
            # The add panel takes a folder, typed and confirmed from the keyboard.
            self.keys("space")
            self.find(program, lambda n: n.getRole() == pyatspi.ROLE_DIALOG, "add panel")
            folder = os.path.join(self.tmp.name, "members", "Documents")
            self.xdotool("type", "--delay", "20", folder)
            self.keys("Return")
            # The list took the drop target's place and the keyboard with it: its row is
            # selected by a key, and Delete takes it out.
            self.row(program, "Documents")
            # No window manager here gives the window back its focus when the panel goes.
            self.xdotool("windowfocus", "--sync", window)
            self.wait_until(program, lambda: self.focused(program).getRole() in (
                pyatspi.ROLE_TABLE, pyatspi.ROLE_TABLE_CELL), "the keyboard in the list")
            self.keys("Down", "Delete")
            self.wait_until(program, lambda: "Documents" not in self.rows(program),
                            "Delete took the row out")
            self.find(program, lambda n: n.name == prompt, "the emptied list")
            self.assertTrue(os.path.isdir(folder), "only the list changed")
        finally:
            if program.poll() is None:
                program.kill()
                program.wait()
            log.close()

    def test_menus_sidebar_and_boxes_from_the_keyboard(self):
        """With no archive the keyboard starts on the current page's sidebar button. Alt+H then
        Return, and F10, Right, Return, open About; Return on a sidebar button shows its page and
        checks that button alone; the language box is named by its language and labelled by its
        label, and Alt+F there opens the File menu and leaves the language as it was."""
        table = self.table("en")
        about = support.format_text(table["menu.about"], table["app.name"])
        program, log = self.start("en", "menus", with_archive=False)
        try:
            extract = table["sidebar.extract.title"]
            self.find(program, lambda n: n.getRole() in SIDEBAR_ROLES
                      and n.name == extract, "the sidebar")
            window = self.xdotool("search", "--sync", "--onlyvisible", "--pid",
                                  str(program.pid)).split()[0]
            self.xdotool("windowfocus", "--sync", window)
            self.wait_until(program, lambda: self.focused(program).name == extract,
                            "the keyboard on the current page's button at start")
            subprocess.run(["import", "-display", self.display, "-window", "root",
                            os.path.join(self.output, "start-focus.png")], check=True)

            def is_about(node):
                return (node.getRole() in (pyatspi.ROLE_DIALOG, pyatspi.ROLE_ALERT)
                        and node.name == about)

            for road in (("alt+h", "Return"), ("F10", "Right", "Return")):
                self.xdotool("windowfocus", "--sync", window)
                self.keys(road[0])
                # The menu is open before the rest is typed into it.
                self.find(program, lambda n: n.getRole() == pyatspi.ROLE_MENU_ITEM
                          and n.name == table["menu.openArchive" if road[0] == "F10"
                                              else "menu.checkUpdate"], f"{road[0]}'s menu")
                self.keys(*road[1:])
                self.find(program, is_about, f"About after {' '.join(road)}")
                self.keys("Escape")
                self.wait_until(program, lambda: not any(
                    is_about(n) and n.getState().contains(pyatspi.STATE_SHOWING)
                    for n in self.nodes(program.pid)), "About closed")

            # Return on a sidebar button shows its page, and the keyboard goes into it.
            self.xdotool("windowfocus", "--sync", window)
            settings = table["sidebar.settings.title"]
            self.tab_to(program, settings)
            self.keys("Return")
            self.find(program, lambda n: n.name == table["settings.title"]
                      and n.getRole() != pyatspi.ROLE_LABEL, "the settings page")
            # On the page's first control, not on the frame it scrolls in (named "Settings" too).
            self.wait_until(program, lambda: self.focused(program).name == table["legal.terms"],
                            "the keyboard on the settings page's first control")
            sidebar = {table[key] for key in SIDEBAR_KEYS}
            checked = {n.name for n in self.nodes(program.pid) if n.getRole() in SIDEBAR_ROLES
                       and n.name in sidebar and n.getState().contains(pyatspi.STATE_CHECKED)}
            self.assertEqual(checked, {settings}, "the sidebar's checked buttons")

            # The language box is named by its language and labelled by its label; Alt+F there
            # opens the File menu and leaves the language as it was.
            def is_language_box(node):
                return (node.getRole() == pyatspi.ROLE_COMBO_BOX
                        and table["settings.language"] in self.labels(node))

            box = self.tab_to(program, is_language_box)
            self.assertEqual(box.name, "English")
            self.keys("alt+f")
            self.find(program, lambda n: n.getRole() == pyatspi.ROLE_MENU_ITEM
                      and n.name == table["menu.openArchive"], "the File menu")
            subprocess.run(["import", "-display", self.display, "-window", "root",
                            os.path.join(self.output, "file-menu.png")], check=True)
            self.keys("Escape", "Escape")
            names = {n.name for n in self.nodes(program.pid) if n.getRole() in SIDEBAR_ROLES}
            self.assertIn(settings, names, "the interface changed its language")
            self.assertEqual([n.name for n in self.nodes(program.pid) if is_language_box(n)],
                             ["English"])
            self.quit(program, [n for n in self.nodes(program.pid)
                                if n.getRole() == pyatspi.ROLE_MENU_ITEM],
                      support.format_text(table["menu.quit"], table["app.name"]))
        finally:
            if program.poll() is None:
                program.kill()
                program.wait()
            log.close()

    @staticmethod
    def labels(node):
        """The names of the nodes that label `node` (its labelled-by relations)."""
        return [relation.getTarget(i).name for relation in node.getRelationSet()
                if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY
                for i in range(relation.getNTargets())]

    def tab_to(self, program, wanted, most=60):
        """Presses Tab until the keyboard is on the control of that name (or for which that
        test holds); returns it."""
        def is_wanted(node):
            return wanted(node) if callable(wanted) else node.name == wanted

        def where():
            node = self.focused(program)
            if node is None:
                return None
            box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            return node.getRole(), node.name, box.x, box.y

        for _ in range(most):
            focus = self.focused(program)
            if focus is not None and is_wanted(focus):
                return focus
            before = where()
            self.keys("Tab")
            self.wait_until(program, lambda: where() != before, "Tab moved on")
        self.fail(f"Tab never reached {wanted!r}")

    def test_window_fits_a_small_screen_at_150_percent(self):
        """1280 x 800 at 150 %: the window lies wholly on the screen and scrolls the rest."""
        program, log = self.start("en", "scaled", QT_SCALE_FACTOR="1.5")
        try:
            self.wait_for(program, lambda t: ROOT_ROWS <= t["rows"])
            window = self.xdotool("search", "--sync", "--onlyvisible", "--pid",
                                  str(program.pid)).split()[0]
            geometry = self.xdotool("getwindowgeometry", "--shell", window)
            values = dict(line.split("=") for line in geometry.split())
            self.assertLessEqual(int(values["X"]) + int(values["WIDTH"]), 1280)
            self.assertLessEqual(int(values["Y"]) + int(values["HEIGHT"]), 800)
            bars = self.find(program, lambda n: n.getRole() == pyatspi.ROLE_SCROLL_BAR,
                             "scroll bars for what does not fit")
            self.assertIsNotNone(bars)
            subprocess.run(["import", "-display", self.display, "-window", "root",
                            os.path.join(self.output, "scaled-150.png")], check=True)
        finally:
            if program.poll() is None:
                program.kill()
                program.wait()
            log.close()

    def quit(self, program, menu_items, name):
        items = [item for item in menu_items if item.name == name]
        self.assertTrue(items, f"no menu item {name!r}")
        items[0].queryAction().doAction(0)
        try:
            self.assertEqual(program.wait(15), 0, "Quit did not end the program cleanly")
        except subprocess.TimeoutExpired:
            self.fail("Quit did not end the program")


if __name__ == "__main__":
    unittest.main()
