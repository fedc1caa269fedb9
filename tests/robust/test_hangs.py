"""Readers facing files that never end or never arrive: FIFOs, folders and
/dev/zero where a file should be, a huge single-line desktop file, and a
configuration or history of many megabytes. Each is read or refused in
bounded time and memory."""

import os
import socket
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import robust_support as rs  # noqa: E402

MIB = 1024 * 1024
# Peak memory allowed for a reader: its input several times over plus the
# program's own size. Generous on purpose; a runaway reader exceeds it by far.
def memory_bound_kib(input_bytes):
    return (256 * MIB + 8 * input_bytes) // 1024


GOOD_ENTRY = b"[Desktop Entry]\nType=Application\nName=Good\nExec=good\n"


def make_hostile(path, kind):
    """Puts a hostile object at path: a FIFO nobody writes, a folder, a
    symbolic link to /dev/zero, or a symbolic link to itself."""
    if kind == "fifo":
        os.mkfifo(path)
    elif kind == "folder":
        os.mkdir(path)
    elif kind == "zero":
        os.symlink("/dev/zero", path)
    elif kind == "loop":
        os.symlink(os.path.basename(path), path)
    else:
        raise ValueError(kind)


HOSTILE = ("fifo", "folder", "zero", "loop")


class DesktopFiles(unittest.TestCase):
    def setUp(self):
        self.driver = rs.program("robust_catalogue_driver")
        if self.driver is None:
            self.fail("robust_catalogue_driver is not built")
        self.box = rs.Sandbox(self)
        self.apps = self.box.path("data", "applications")
        os.makedirs(self.apps)

    def test_hostile_desktop_file_gives_no_record(self):
        for kind in HOSTILE:
            with self.subTest(kind=kind):
                path = os.path.join(self.apps, kind + ".desktop")
                make_hostile(path, kind)
                r = rs.run([self.driver, "parse-desktop", path], self.box.env)
                self.assertEqual((r.status, r.stdout, r.stderr), (0, b"none\n", b""), r)

    def test_scan_passes_hostile_files(self):
        for kind in HOSTILE:
            make_hostile(os.path.join(self.apps, kind + ".desktop"), kind)
        self.box.write("data/applications/good.desktop", GOOD_ENTRY)
        r = rs.run([self.driver, "scan"], self.box.env)
        # /usr/share/applications of this machine is scanned too.
        self.assertEqual((r.status, r.stderr), (0, b""), r)
        self.assertIn(b"Good", r.stdout.splitlines())

    def test_huge_single_line_desktop_file(self):
        size = 64 * MIB
        path = os.path.join(self.apps, "huge.desktop")
        with open(path, "wb") as f:
            f.write(b"[Desktop Entry]\nType=Application\nExec=run\nName=")
            f.write(b"n" * size)
        r = rs.run([self.driver, "parse-desktop", path], self.box.env)
        self.assertEqual(r.status, 0, r)
        self.assertEqual(r.stdout.splitlines()[0], b"name=%d:%s" % (size, b"n" * 64))
        self.assertLess(r.max_rss_kib, memory_bound_kib(size))

    def test_huge_file_without_line_feed(self):
        # No line break at all and no "[Desktop Entry]": one line, no record.
        size = 64 * MIB
        path = os.path.join(self.apps, "flat.desktop")
        with open(path, "wb") as f:
            f.write(b"x" * size)
        r = rs.run([self.driver, "parse-desktop", path], self.box.env)
        self.assertEqual((r.status, r.stdout), (0, b"none\n"), r)
        self.assertLess(r.max_rss_kib, memory_bound_kib(size))


class ConfigAndHistory(unittest.TestCase):
    def setUp(self):
        self.driver = rs.program("robust_catalogue_driver")
        if self.driver is None:
            self.fail("robust_catalogue_driver is not built")
        self.box = rs.Sandbox(self)
        self.config = self.box.path("config", "quillon", "config.toml")
        self.history = self.box.path("cache", "quillon", "history.json")
        os.makedirs(os.path.dirname(self.config))
        os.makedirs(os.path.dirname(self.history))

    def test_hostile_config(self):
        for kind in HOSTILE:
            with self.subTest(kind=kind):
                make_hostile(self.config, kind)
                try:
                    r = rs.run([self.driver, "load-config"], self.box.env)
                finally:
                    (os.rmdir if kind == "folder" else os.unlink)(self.config)
                self.assertEqual((r.status, r.stdout), (0, b"0\n"), r)
                self.assertTrue(r.stderr.startswith(b"quillon: could not read " + self.config.encode() + b": "), r)
                self.assertEqual(r.stderr.count(b"\n"), 1, r)

    def test_hostile_history(self):
        for kind in HOSTILE:
            with self.subTest(kind=kind):
                make_hostile(self.history, kind)
                try:
                    r = rs.run([self.driver, "load-history"], self.box.env)
                finally:
                    (os.rmdir if kind == "folder" else os.unlink)(self.history)
                self.assertEqual((r.status, r.stdout, r.stderr), (0, b"{}\n", b""), r)

    def test_config_of_many_megabytes(self):
        count = 400000
        with open(self.config, "w") as f:
            for i in range(count):
                f.write('[[context]]\nname = "workspace %d"\npriority = ["editor", "terminal", "browser"]\n' % i)
        size = os.path.getsize(self.config)
        self.assertGreater(size, 20 * MIB)
        r = rs.run([self.driver, "load-config"], self.box.env)
        self.assertEqual((r.status, r.stdout, r.stderr), (0, b"%d\n" % count, b""), r)
        self.assertLess(r.max_rss_kib, memory_bound_kib(size * 8))

    def test_deeply_nested_config_is_refused(self):
        # Nesting this deep must end in the parse error, not in a stack overflow.
        with open(self.config, "w") as f:
            f.write("x = " + "[" * (4 * MIB) + "\n")
        r = rs.run([self.driver, "load-config"], self.box.env)
        self.assertEqual((r.status, r.stdout), (0, b"0\n"), r)
        self.assertTrue(r.stderr.startswith(b"quillon: parse error in "), r)

    def test_config_with_keys_of_many_parts_is_refused(self):
        # The TOML reader builds and walks its tables by recursion: one key of
        # this many parts must end in the parse error, not a stack overflow.
        parts = 200000
        for text in ("x" + ".x" * parts + " = 1\n",
                     "[" + "x." * parts + "x]\n",
                     "[[" + '"a=b".' * parts + "x]]\n",
                     "a = { " + "b . 'c' . " * parts + "d = 1 }\n"):
            with self.subTest(text=text[:24]):
                with open(self.config, "w") as f:
                    f.write(text)
                r = rs.run([self.driver, "load-config"], self.box.env)
                self.assertEqual((r.status, r.stdout), (0, b"0\n"), r)
                self.assertTrue(r.stderr.startswith(b"quillon: parse error in "), r)

    def test_config_with_keys_of_some_parts_reads(self):
        # Dotted keys and nesting at the reader's own bounds still read.
        with open(self.config, "w") as f:
            f.write("[" + ".".join(["t"] * 60) + "]\n" + ".".join(["k"] * 60) + " = 1\n"
                    "deep = " + "{ " + " = { ".join([".".join(["p"] * 60)] * 200) + " = 1" + " }" * 200 + "\n"
                    "version = 1.5\n[[context]]\nname = \"a.b.c\"\n")
        r = rs.run([self.driver, "load-config"], self.box.env)
        self.assertEqual((r.status, r.stdout, r.stderr), (0, b"1\n", b""), r)

    def test_history_of_many_megabytes(self):
        count = 1000000
        with open(self.history, "w") as f:
            f.write("{" + ",".join('"application number %d":%d' % (i, i) for i in range(count)) + "}")
        size = os.path.getsize(self.history)
        self.assertGreater(size, 20 * MIB)
        r = rs.run([self.driver, "load-history"], self.box.env)
        self.assertEqual(r.status, 0, r)
        self.assertEqual(r.stdout.count(b":"), count)
        self.assertLess(r.max_rss_kib, memory_bound_kib(size * 8))

    def test_deeply_nested_history_is_refused(self):
        for text in (b"[" * (16 * MIB), b'{"a":' + b"{" * (16 * MIB)):
            with open(self.history, "wb") as f:
                f.write(text)
            r = rs.run([self.driver, "load-history"], self.box.env)
            self.assertEqual((r.status, r.stdout, r.stderr), (0, b"{}\n", b""), r)


class LauncherReaders(unittest.TestCase):
    def setUp(self):
        self.driver = rs.program("robust_launcher_driver")
        if self.driver is None:
            self.fail("robust_launcher_driver is not built")
        self.box = rs.Sandbox(self)

    def run_driver(self, *args, **kw):
        return rs.run([self.driver] + list(args), self.box.env, **kw)

    def hostile_each(self, path):
        for kind in HOSTILE:
            with self.subTest(kind=kind):
                make_hostile(path, kind)
                try:
                    yield kind
                finally:
                    (os.rmdir if kind == "folder" else os.unlink)(path)

    def test_hostile_pid_file(self):
        pid_file = self.box.path("runtime", "quillon.pid")
        for _ in self.hostile_each(pid_file):
            r = self.run_driver("stop-running", pid_file)
            self.assertEqual((r.status, r.stdout, r.stderr), (0, b"not stopped\n", b""), r)

    def test_pid_written_onto_fifo_returns(self):
        pid_file = self.box.path("runtime", "quillon.pid")
        os.mkfifo(pid_file)
        r = self.run_driver("write-pid", pid_file)
        self.assertEqual((r.status, r.stdout, r.stderr), (0, b"", b""), r)

    def test_hostile_manifest(self):
        manifest = self.box.path("cache", "quillon", "manifest.json")
        os.makedirs(os.path.dirname(manifest))
        for _ in self.hostile_each(manifest):
            r = self.run_driver("load-manifest")
            self.assertEqual((r.status, r.stdout, r.stderr), (0, b"0\n", b""), r)

    def test_manifest_of_many_megabytes(self):
        count = 300000
        manifest = self.box.write("cache/quillon/manifest.json", "{\n" + ",\n".join(
            '  "icon-%d": "/usr/share/icons/hicolor/48x48/apps/icon-%d.png"' % (i, i) for i in range(count)) + "\n}")
        size = os.path.getsize(manifest)
        self.assertGreater(size, 20 * MIB)
        r = self.run_driver("load-manifest")
        self.assertEqual((r.status, r.stdout, r.stderr), (0, b"%d\n" % count, b""), r)
        self.assertLess(r.max_rss_kib, memory_bound_kib(size * 8))

    def test_deeply_nested_manifest_and_colour_scheme(self):
        for rel, command, empty in (("cache/quillon/manifest.json", "load-manifest", b"0\n"),
                                    ("cache/wal/colors.json", "load-palette", b"default\n")):
            for text in (b"[" * (16 * MIB), b'{"a":' + b"{\"a\":" * (4 * MIB)):
                with self.subTest(file=rel, text=text[:8]):
                    self.box.write(rel, text)
                    r = self.run_driver(command)
                    self.assertEqual((r.status, r.stdout, r.stderr), (0, empty, b""), r)

    def test_hostile_colour_scheme(self):
        colours = self.box.path("cache", "wal", "colors.json")
        os.makedirs(os.path.dirname(colours))
        for _ in self.hostile_each(colours):
            r = self.run_driver("load-palette")
            self.assertEqual((r.status, r.stdout, r.stderr), (0, b"default\n", b""), r)


class FakeCompositor:
    """A request socket that takes the connection and then never closes it:
    silent, or sending without end as fast as the kernel can copy."""

    def __init__(self, test, box, flood, reply=None):
        self.stop = threading.Event()
        folder = box.path("runtime", "hypr", "robust")
        os.makedirs(folder)
        box.env["HYPRLAND_INSTANCE_SIGNATURE"] = "robust"
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(os.path.join(folder, ".socket.sock"))
        self.listener.listen(4)
        self.flood = flood
        self.reply = reply
        # The flood's source: a sparse file, sent with sendfile from several
        # threads so that the reader never finds the socket empty.
        self.source = box.path("flood")
        with open(self.source, "wb") as f:
            f.truncate(1 << 30)
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()
        test.addCleanup(self.close)

    def pump(self, conn):
        fd = os.open(self.source, os.O_RDONLY)
        deadline = time.monotonic() + 60  # bounded on this side too
        try:
            while not self.stop.is_set() and time.monotonic() < deadline:
                os.sendfile(conn.fileno(), fd, 0, 64 << 20)
        except OSError:
            pass  # the reader went away
        finally:
            os.close(fd)

    def serve(self):
        self.listener.settimeout(1)
        conns, pumps = [], []
        try:
            while not self.stop.is_set():
                try:
                    conn, _ = self.listener.accept()
                except socket.timeout:
                    continue
                conns.append(conn)
                if self.reply is not None:
                    conn.sendall(self.reply)
                    conn.close()
                    conns.pop()
                elif self.flood:
                    for _ in range(4):
                        t = threading.Thread(target=self.pump, args=(conn,), daemon=True)
                        t.start()
                        pumps.append(t)
        except OSError:
            pass
        finally:
            self.stop.set()
            for t in pumps:
                t.join(timeout=10)
            for c in conns:
                c.close()

    def close(self):
        self.stop.set()
        self.thread.join(timeout=20)
        self.listener.close()


class CompositorQuery(unittest.TestCase):
    def setUp(self):
        self.driver = rs.program("robust_launcher_driver")
        if self.driver is None:
            self.fail("robust_launcher_driver is not built")
        self.box = rs.Sandbox(self)

    def test_deeply_nested_reply(self):
        FakeCompositor(self, self.box, flood=False, reply=b'{"a":' + b"[" * (8 * MIB))
        r = rs.run([self.driver, "workspace"], self.box.env)
        self.assertEqual((r.status, r.stdout, r.stderr), (0, b"[]\n", b""), r)

    def test_silent_compositor(self):
        FakeCompositor(self, self.box, flood=False)
        r = rs.run([self.driver, "workspace"], self.box.env)
        self.assertEqual((r.status, r.stdout, r.stderr), (0, b"[]\n", b""), r)

    def test_compositor_that_sends_without_end(self):
        FakeCompositor(self, self.box, flood=True)
        # A reply is a few hundred bytes: the query must give up on this one
        # without holding what it sent.
        r = rs.run([self.driver, "workspace"], self.box.env, timeout=60, memory_limit=4 << 30)
        self.assertEqual((r.status, r.stdout, r.stderr), (0, b"[]\n", b""), r)
        self.assertLess(r.max_rss_kib, memory_bound_kib(0))


class SyncReaders(unittest.TestCase):
    """quillon-sync walks hostile desktop files and settings files to the end."""

    def test_hostile_files_in_the_walk(self):
        sync = rs.program("quillon-sync")
        if sync is None:
            self.fail("quillon-sync is not built")
        box = rs.Sandbox(self)
        apps = box.path("data", "applications")
        os.makedirs(apps)
        for kind in HOSTILE:
            make_hostile(os.path.join(apps, "hostile-%s.desktop" % kind), kind)
        box.write("data/applications/good.desktop", GOOD_ENTRY + b"Icon=good-icon\n")
        os.makedirs(box.path("home", ".config", "gtk-4.0"))
        os.makedirs(box.path("home", ".config", "gtk-3.0"))
        make_hostile(box.path("home", ".config", "gtk-4.0", "settings.ini"), "fifo")
        make_hostile(box.path("home", ".config", "gtk-3.0", "settings.ini"), "zero")
        box.env["QUILLON_FLATHUB_URL"] = "https://127.0.0.1:9"
        r = rs.run(rs.isolated_system_folders(box, [sync]), box.env)
        self.assertEqual(r.status, 0, r)
        err = r.stderr.decode()
        self.assertTrue(err.startswith("quillon-sync: icon theme = hicolor\n"), err)
        self.assertIn("resolving icon for Good (good-icon) ... ", err)
        self.assertIn("quillon-sync: wrote manifest (", err)

    def test_answers_that_do_not_end(self):
        # A gzip answer that decodes to 1 GiB, and a body that never ends: the
        # download reads at most its 2 MiB and the pass goes on.
        sync = rs.program("quillon-sync")
        if sync is None:
            self.fail("quillon-sync is not built")
        for answer in ("gzip-bomb", "endless"):
            with self.subTest(answer=answer):
                box = rs.Sandbox(self)
                server = rs.IconServer(self, answer)
                box.env.update(server.environment())
                box.write("data/applications/org.example.Bomb.desktop",
                          GOOD_ENTRY + b"Icon=org.example.Bomb\n")
                r = rs.run(rs.isolated_system_folders(box, [sync]), box.env, memory_limit=4 << 30)
                self.assertEqual(r.status, 0, r)
                self.assertIn(b"quillon-sync: wrote manifest (", r.stderr)
                self.assertLess(r.max_rss_kib, memory_bound_kib(0))
                self.assertGreaterEqual(len(server.requests), 1)
                stored = box.path("cache", "quillon", "icons", "org.example.Bomb.png")
                if os.path.exists(stored):
                    self.assertLessEqual(os.path.getsize(stored), 2 * MIB)


if __name__ == "__main__":
    rs.main()
