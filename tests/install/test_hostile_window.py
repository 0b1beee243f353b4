"""The installed program given hostile input, seen from outside as a user meets it: previews
that cannot be made (a PDF whose page tree lists itself, a text of one 10 MiB line) and an
update file with ten thousand release notes never freeze the window. After each hostile action
another one (the sidebar's history button, the update sheet's button) is answered within
seconds, and the preview that could not be made says why."""

import http.server
import os
import subprocess
import threading
import time
import zipfile

import support
import test_window

# Each action after a hostile one must be answered within this many seconds.
ANSWER_SECONDS = 5
NOTES = 10000


def pdf_of(objects):
    """A PDF of the given objects (numbered from 1, the first is the catalogue)."""
    out = b"%PDF-1.4\n"
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n%s\nendobj\n" % (number, body)
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += b"".join(b"%010d 00000 n \n" % offset for offset in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (
        len(objects) + 1, xref)
    return out


LOOP_PDF = pdf_of([b"<< /Type /Catalog /Pages 2 0 R >>",
                   b"<< /Type /Pages /Kids [2 0 R] /Count 1 >>"])


class VersionFile(http.server.BaseHTTPRequestHandler):
    body = b""

    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Length", str(len(self.body)))
        self.end_headers()
        self.wfile.write(self.body)

    def log_message(self, *args):
        pass


def version_file():
    entries = [("VersionCheck", "999999"), ("Version", "99.0")]
    entries += [(str(i), "Change number %d" % i) for i in range(1, NOTES + 1)]
    body = "".join("<key>%s</key><string>%s</string>" % pair for pair in entries)
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0"><dict>%s</dict>'
            '</plist>\n' % body).encode()


class HostileWindow(test_window.MainWindow):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.hostile = os.path.join(cls.tmp.name, "Hostile.zip")
        with zipfile.ZipFile(cls.hostile, "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("loop.pdf", LOOP_PDF)
            z.writestr("long.txt", b"x" * (10 * 1024 * 1024))
            z.writestr("Read Me.txt", b"hello\n")
        VersionFile.body = version_file()
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), VersionFile)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        cls.addClassCleanup(server.server_close)
        cls.addClassCleanup(server.shutdown)
        cls.version_url = "http://127.0.0.1:%d/version.plist" % server.server_port

    def start_hostile(self):
        self.text = self.table("en")
        home = os.path.join(self.tmp.name, "profile-hostile")
        settings = os.path.join(support.private_home(home, "en")["XDG_CONFIG_HOME"], "brimvale")
        with open(os.path.join(settings, "StringMessage.plist"), "w") as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0"><dict>'
                    '<key>IniURL</key><string>%s</string>'
                    '<key>VersionCheck</key><string>5</string></dict></plist>\n'
                    % self.version_url)
        self.program, log = self.start("en", "hostile", archive=self.hostile)
        self.addCleanup(log.close)
        self.addCleanup(self.end_program)
        self.answer_within(lambda: self.find_node(name="Read Me.txt"), test_window.WAIT_SECONDS,
                           "the archive's rows did not show")

    def end_program(self):
        if self.program.poll() is None:
            self.program.kill()
            self.program.wait()

    # --- the accessibility tree, read without the text of every node (the text view holds
    # ten megabytes)

    def find_node(self, name=None, role=None, showing=True):
        pyatspi = test_window.pyatspi
        for node in self.nodes(self.program.pid):
            if name is not None and node.name != name:
                continue
            if role is not None and node.getRole() not in role:
                continue
            if showing and not node.getState().contains(pyatspi.STATE_SHOWING):
                continue
            return node
        return None

    def answer_within(self, found, seconds, message):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self.assertIsNone(self.program.poll(), "the program ended")
            try:
                value = found()
            except Exception:  # the tree changed while it was read: read it again
                value = None
            if value:
                return value
            time.sleep(0.1)
        subprocess.run(["import", "-display", self.display, "-window", "root",
                        os.path.join(self.output, "hostile-failure.png")])
        self.fail(message)

    def press(self, key, seconds=ANSWER_SECONDS):
        button = self.answer_within(
            lambda: self.find_node(name=self.text[key], role=test_window.SIDEBAR_ROLES),
            seconds, f"no button {key!r} within {seconds} s")
        button.queryAction().doAction(0)

    def double_click_row(self, name):
        pyatspi = test_window.pyatspi
        cell = self.answer_within(
            lambda: self.find_node(name=name, role=(pyatspi.ROLE_TABLE_CELL,)),
            test_window.WAIT_SECONDS, f"no row {name!r}")
        x, y, width, height = cell.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        self.xdotool("mousemove", str(x + width // 2), str(y + height // 2),
                     "click", "--repeat", "2", "--delay", "80", "1")

    def history_answers(self, after):
        """Presses the sidebar's history button; the page must show within seconds."""
        self.press("sidebar.history.title")
        self.answer_within(lambda: self.find_node(name=self.text["history.empty"]),
                           ANSWER_SECONDS,
                           f"the window did not answer within {ANSWER_SECONDS} s after {after}")
        self.press("sidebar.extract.title")

    def preview(self, member):
        """Opens a row's preview; the panel shows the member's name. The panel is then moved
        below the rows, which it would otherwise cover."""
        pyatspi = test_window.pyatspi
        self.double_click_row(member)
        # The panel's window (a child of the application) once it has the member's title: the
        # panel's own texts may name the member before the window has its new title.
        self.answer_within(
            lambda: any(node.name == member and node.parent is not None
                        and node.parent.getRole() == pyatspi.ROLE_APPLICATION
                        and node.getState().contains(pyatspi.STATE_SHOWING)
                        for node in self.nodes(self.program.pid)),
            test_window.WAIT_SECONDS, f"no preview of {member}")
        self.xdotool("search", "--limit", "1", "--name", "^%s$" % member,
                     "windowmove", "%1", "300", "450")

    def test_hostile_previews_and_notes_leave_the_window_answering(self):
        self.start_hostile()

        # The PDF library never finishes this document; the window answers meanwhile, and at
        # the deadline the card says why there is no preview.
        self.preview("loop.pdf")
        self.history_answers("previewing loop.pdf")
        self.answer_within(lambda: self.find_node(name=self.text["preview.reason.timedOut"]),
                           test_window.WAIT_SECONDS, "the card gave no reason")

        # One line of ten mebibytes in the text view.
        self.preview("long.txt")
        self.history_answers("previewing long.txt")

        # Ten thousand release notes: the first ones, a line for the rest, and the sheet's
        # button answers.
        item = self.answer_within(
            lambda: self.find_node(name=self.text["menu.checkUpdate"],
                                   role=(test_window.pyatspi.ROLE_MENU_ITEM,), showing=False),
            ANSWER_SECONDS, "no menu item to check for updates")
        item.queryAction().doAction(0)
        more = support.format_text(self.text["update.available.moreNotes"], NOTES - 50)
        self.answer_within(lambda: self.find_node(name=more), test_window.WAIT_SECONDS,
                           "the notes were not summed up")
        shot = os.path.join(self.output, "hostile-notes.png")
        subprocess.run(["import", "-display", self.display, "-window", "root", shot],
                       check=True)
        self.press("update.later")
        self.answer_within(lambda: not self.find_node(name=self.text["update.later"]),
                           ANSWER_SECONDS, "the update sheet did not close")
        self.history_answers("the update sheet")


# The other module's tests are its own: this class inherits its set-up and runs only these.
for _name in dir(test_window.MainWindow):
    if _name.startswith("test_") and _name not in HostileWindow.__dict__:
        setattr(HostileWindow, _name, None)


if __name__ == "__main__":
    import unittest
    unittest.main()
