"""The GUI harness, proved on a GTK 4 layer-shell probe in a headless sway."""

import os
import random
import shutil
import struct
import sys
import tempfile
import unittest
import zlib
from unittest import mock

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

PROBE = os.environ.get("QUILLON_LAYER_PROBE", "")
# The probe's window: top-left corner, size and colour (see layer_probe.c).
X, Y, W, H = 100, 80, 320, 200
COLOUR = (0x2A, 0x7F, 0xD4)


def probe_argv(x=X, y=Y, w=W, h=H, colour=COLOUR):
    return [PROBE, str(x), str(y), str(w), str(h), "%02x%02x%02x" % colour]


def require_probe():
    if not PROBE or not os.path.exists(PROBE):
        raise unittest.SkipTest("QUILLON_LAYER_PROBE does not name the built layer_probe (run through ctest)")


class LayerProbeTest(harness.CompositorTestCase):
    """One sway and one probe window for the whole class."""

    @classmethod
    def setUpClass(cls):
        require_probe()
        super().setUpClass()
        cls.probe = cls.compositor.spawn(probe_argv())
        cls.probe.wait_for_line(r"^drawn ", timeout=15)

    def setUp(self):
        super().setUp()
        self.assertTrue(self.probe.alive(), "probe ended: %s" % self.probe.stderr_text())

    def test_window_is_a_layer_surface(self):
        self.probe.wait_for_line(r"^layer-window 1$")
        self.assertNotIn("layer-window 0", self.probe.lines)
        # A layer surface is not a window in sway's tree.
        self.assertEqual([v for v in self.compositor.views() if v.get("pid") == self.probe.pid], [])

    def test_screenshot_shows_the_window_where_it_was_placed(self):
        c = self.compositor
        c.wait_for_pixel(X + W // 2, Y + H // 2, COLOUR)
        shot = c.screenshot(os.path.join(c.base, "full.png"))
        png = harness.read_png(shot)
        self.assertEqual((png.width, png.height), (1280, 800))
        for x, y in ((X, Y), (X + W - 1, Y + H - 1), (X + W // 2, Y + H // 2)):
            self.assertEqual(png.pixel(x, y), COLOUR, (x, y))
        for x, y in ((X - 1, Y), (X, Y - 1), (X + W, Y + H - 1), (X + W - 1, Y + H)):
            self.assertNotEqual(png.pixel(x, y), COLOUR, (x, y))
        self.assertEqual(harness.png_pixel(shot, X + 5, Y + 5), COLOUR)

    def test_keys_reach_the_window(self):
        c, probe = self.compositor, self.probe
        probe.wait_for_line(r"^active 1$")
        cases = [
            ("a", [], r"^key a$"),
            ("Return", [], r"^key Return$"),
            ("KP_Enter", [], r"^key KP_Enter$"),
            ("Escape", [], r"^key Escape$"),
            ("Up", [], r"^key Up$"),
            ("Down", [], r"^key Down$"),
            ("Return", ["shift"], r"^key Return shift$"),
            ("ctrl+a", [], r"^key a ctrl$"),
        ]
        for key, mods, expected in cases:
            with self.subTest(key=key, mods=mods):
                mark = probe.mark()
                c.press(key, mods=mods)
                probe.wait_for_line(expected, after=mark)

    def test_keys_keep_arriving_between_wtype_runs(self):
        # Each wtype run adds and removes a keyboard; the keeper's stays, so
        # the window keeps its focus from one run to the next.
        c, probe = self.compositor, self.probe
        start = probe.mark()
        for _ in range(3):
            mark = probe.mark()
            c.press("b")
            probe.wait_for_line(r"^key b$", after=mark)
            c.check_alive()
        self.assertNotIn("active 0", probe.lines[start:])

    def test_typed_text_and_a_key_sequence(self):
        c, probe = self.compositor, self.probe
        mark = probe.mark()
        c.type_text("hié")
        probe.wait_for_line(r"^key h$", after=mark)
        probe.wait_for_line(r"^key i$", after=mark)
        probe.wait_for_line(r"^key eacute$", after=mark)
        mark = probe.mark()
        c.keys("Down", "shift+Up")
        probe.wait_for_line(r"^key Down$", after=mark)
        probe.wait_for_line(r"^key Up shift$", after=mark)

    def test_clicks_land_at_output_coordinates(self):
        c, probe = self.compositor, self.probe
        cases = [((X + 50, Y + 40), "left", 1), ((X + 200, Y + 150), "right", 3), ((X + 10, Y + 190), "middle", 2)]
        for (x, y), button, number in cases:
            with self.subTest(button=button):
                mark = probe.mark()
                c.click(x, y, button=button)
                probe.wait_for_line(r"^press %d \d+ %d %d$" % (number, x - X, y - Y), after=mark)
                probe.wait_for_line(r"^release %d \d+ %d %d$" % (number, x - X, y - Y), after=mark)

    def test_fully_transparent_surface_still_gets_pointer_and_keys(self):
        # The launcher closes on a press outside its panel, which lands on a
        # transparent part of its surface: that must still reach the client.
        c = self.compositor
        ghost = c.spawn(probe_argv(x=700, y=300, w=200, h=200, colour=(0xFF, 0x00, 0x00)) [:-1] + ["ff000000"])
        try:
            ghost.wait_for_line(r"^drawn ", timeout=15)
            harness.wait_until(lambda: c.pixel(800, 400) != (0xFF, 0x00, 0x00) and c.pixel(800, 400) == c.pixel(650, 250),
                               message="the transparent probe to show the background")
            mark = ghost.mark()
            c.click(800, 400)
            ghost.wait_for_line(r"^press 1 \d+ 100 100$", after=mark)
            c.press("g")
            ghost.wait_for_line(r"^key g$", after=mark)
        finally:
            ghost.stop()
        # The newest exclusive overlay had the keyboard; the first gets it back.
        mark = self.probe.mark()
        c.press("h")
        self.probe.wait_for_line(r"^key h$", after=mark)

    def test_click_outside_the_window_does_not_reach_it(self):
        c, probe = self.compositor, self.probe
        c.click(X + W + 100, Y + H + 100)
        mark = probe.mark()
        c.click(X + 30, Y + 30)
        found = probe.wait_for_line(r"^press 1 ", after=mark)
        self.assertEqual(found.string, "press 1 1 30 30")
        self.assertFalse(any(line.startswith("press") and "%d" % (W + 100) in line for line in probe.lines))


def ended(pid):
    """Gone, or a zombie that nobody has reaped yet (an orphan waits for init)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except (FileNotFoundError, ProcessLookupError):
        return True


class SessionTest(unittest.TestCase):

    def test_two_sessions_at_once_are_separate(self):
        require_probe()
        with harness.Compositor() as one, harness.Compositor() as two:
            self.assertNotEqual(one.runtime_dir, two.runtime_dir)
            self.assertNotEqual(one.swaysock, two.swaysock)
            for c in (one, two):
                st = os.stat(c.runtime_dir)
                self.assertEqual(oct(st.st_mode & 0o777), "0o700")
                self.assertEqual((st.st_uid, st.st_gid), harness.session_user())
                for key in ("WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "SWAYSOCK"):
                    self.assertIn(key, c.env)
            red, green = (0xE0, 0x20, 0x20), (0x20, 0xC0, 0x40)
            p1 = one.spawn(probe_argv(colour=red))
            p2 = two.spawn(probe_argv(colour=green))
            p1.wait_for_line(r"^drawn ", timeout=15)
            p2.wait_for_line(r"^drawn ", timeout=15)
            one.wait_for_pixel(X + 1, Y + 1, red)
            two.wait_for_pixel(X + 1, Y + 1, green)
            mark1, mark2 = p1.mark(), p2.mark()
            two.press("z")
            p2.wait_for_line(r"^key z$", after=mark2)
            one.press("y")
            p1.wait_for_line(r"^key y$", after=mark1)
            self.assertNotIn("key z", p1.lines[mark1:])
            self.assertNotIn("key y", p2.lines[mark2:])

    def test_stop_ends_everything_it_started(self):
        c = harness.Compositor()
        c.start()
        try:
            client = c.spawn(["sh", "-c", "sleep 300 & echo $!; wait"])
            child = int(client.wait_for_line(r"^(\d+)$").group(1))
            pids = [c._sway.pid, c._keeper.pid, client.pid, child]
            base = c.base
        finally:
            c.stop()
        for pid in pids:
            with self.subTest(pid=pid):
                harness.wait_until(lambda: ended(pid), timeout=3, message="process %d to end" % pid)
        self.assertFalse(os.path.exists(base))

    def test_run_and_env_overrides(self):
        with harness.Compositor() as c:
            done = c.run(["sh", "-c", 'echo "$WAYLAND_DISPLAY|$XDG_RUNTIME_DIR|$SWAYSOCK|${GSK_RENDERER-unset}|$EXTRA|$(id -u)"'],
                         env={"GSK_RENDERER": None, "EXTRA": "x"})
            display, runtime, sock, renderer, extra, uid = done.stdout.strip().split("|")
            self.assertEqual((display, runtime, sock), (c.wayland_display, c.runtime_dir, c.swaysock))
            self.assertEqual((renderer, extra, int(uid)), ("unset", "x", harness.session_user()[0]))
            self.assertTrue(os.path.exists(os.path.join(runtime, display)))
            with self.assertRaises(harness.CompositorError):
                c.run(["sh", "-c", "exit 3"])
            folder = c.temp_dir()
            c.run(["sh", "-c", 'echo made > "$1/f"', "sh", folder])
            with open(os.path.join(folder, "f")) as f:
                self.assertEqual(f.read(), "made\n")

    def test_ordinary_window_is_in_the_tree_and_loses_keys_to_an_overlay(self):
        require_probe()
        with harness.Compositor() as c:
            window = c.spawn(probe_argv(colour=(0x20, 0xC0, 0x40)) + ["toplevel"])
            window.wait_for_line(r"^layer-window 0$", timeout=15)
            view = harness.wait_until(c.focused_view, message="a focused window")
            self.assertEqual(view["pid"], window.pid)
            self.assertEqual([v["pid"] for v in c.views()], [window.pid])
            mark = window.mark()
            c.press("k")
            window.wait_for_line(r"^key k$", after=mark)
            overlay = c.spawn(probe_argv())
            overlay.wait_for_line(r"^active 1$", timeout=15)
            mark = overlay.mark()
            c.press("m")
            overlay.wait_for_line(r"^key m$", after=mark)
            self.assertNotIn("key m", window.lines)
            overlay.stop()
            mark = window.mark()
            c.press("n")
            window.wait_for_line(r"^key n$", after=mark)

    def test_client_with_its_own_runtime_dir_reaches_the_compositor(self):
        require_probe()
        with harness.Compositor() as c:
            own = c.temp_dir("run-")
            os.chmod(own, 0o700)
            probe = c.spawn(probe_argv(), env={"XDG_RUNTIME_DIR": own, "WAYLAND_DISPLAY": c.wayland_socket})
            probe.wait_for_line(r"^layer-window 1$", timeout=15)
            c.wait_for_pixel(X + 1, Y + 1, COLOUR)

    @unittest.skipUnless(os.geteuid() == 0, "only root drops to nobody")
    def test_program_out_of_nobodys_reach_runs_from_a_copy(self):
        hidden = tempfile.mkdtemp()  # mode 0700, root's
        try:
            script = os.path.join(hidden, "hello")
            with open(script, "w") as f:
                f.write("#!/bin/sh\necho hello from $(id -un)\n")
            os.chmod(script, 0o755)
            with harness.Compositor() as c:
                copy = c.program(script)
                self.assertNotEqual(copy, script)
                self.assertEqual(c.run([script]).stdout.strip(), "hello from nobody")
        finally:
            shutil.rmtree(hidden)

    def test_start_failure_names_it_and_leaves_nothing(self):
        c = harness.Compositor(timeout=0.0)
        with self.assertRaises(harness.CompositorError) as caught:
            c.start()
        self.assertIn("sway's log", str(caught.exception))
        self.assertIsNone(c.base)
        self.assertIsNone(c._sway)

    def test_missing_program_raises_file_not_found(self):
        with harness.Compositor() as c:
            with self.assertRaises(FileNotFoundError):
                c.spawn(["/nonexistent/program"])

    def test_missing_tool_skips_with_its_name(self):
        with mock.patch.object(harness.shutil, "which", lambda tool: None if tool == "grim" else "/usr/bin/" + tool):
            with self.assertRaises(unittest.SkipTest) as caught:
                harness.require_compositor()
        self.assertIn("grim", str(caught.exception))


def encode_png(width, height, rows, colour_type, filters):
    """A PNG of 8-bit rows, each row filtered with filters[y % len(filters)]."""
    channels = {0: 1, 2: 3, 4: 2, 6: 4}[colour_type]
    bpp = channels
    out = bytearray()
    prev = bytes(width * bpp)
    for y, row in enumerate(rows):
        kind = filters[y % len(filters)]
        line = bytearray(len(row))
        for i, value in enumerate(row):
            a = row[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if kind == 0:
                pred = 0
            elif kind == 1:
                pred = a
            elif kind == 2:
                pred = b
            elif kind == 3:
                pred = (a + b) // 2
            else:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
            line[i] = (value - pred) & 0xFF
        out.append(kind)
        out += line
        prev = row

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(out)))
            + chunk(b"IEND", b""))


class PngTest(unittest.TestCase):

    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)

    def test_every_filter_and_colour_type(self):
        rng = random.Random(7)
        width, height = 13, 11
        for colour_type, channels in ((2, 3), (6, 4), (0, 1), (4, 2)):
            for filters in ([0], [1], [2], [3], [4], [0, 1, 2, 3, 4]):
                with self.subTest(colour_type=colour_type, filters=filters):
                    rows = [bytes(rng.randrange(256) for _ in range(width * channels)) for _ in range(height)]
                    path = os.path.join(self.folder, "t.png")
                    with open(path, "wb") as f:
                        f.write(encode_png(width, height, rows, colour_type, filters))
                    png = harness.read_png(path)
                    for y in range(height):
                        self.assertEqual(png.rows[y], rows[y])
                    x, y = 5, 9
                    sample = rows[y][x * channels:(x + 1) * channels]
                    expected = tuple(sample[:3]) if channels >= 3 else (sample[0],) * 3
                    self.assertEqual(harness.png_pixel(path, x, y), expected)

    def test_bad_files_are_refused(self):
        path = os.path.join(self.folder, "bad.png")
        with open(path, "wb") as f:
            f.write(b"GIF89a")
        with self.assertRaises(ValueError):
            harness.read_png(path)
        with self.assertRaises(IndexError):
            with open(path, "wb") as f:
                f.write(encode_png(2, 2, [b"\0" * 6, b"\0" * 6], 2, [0]))
            harness.png_pixel(path, 2, 0)

    def test_wait_until(self):
        calls = []
        self.assertEqual(harness.wait_until(lambda: calls.append(1) or len(calls) >= 3 and "yes"), "yes")
        with self.assertRaises(harness.WaitTimeout) as caught:
            harness.wait_until(lambda: False, timeout=0.1, message="never")
        self.assertIn("never", str(caught.exception))


if __name__ == "__main__":
    unittest.main(verbosity=2)
