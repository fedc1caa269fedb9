"""The theme library's providers and live reload, for real in a headless sway.

A probe program (theme_gtk_probe) calls the library step by step on command
and reports the colours that GTK computes for two labels: "plain" inherits
the window's colour, "probe" carries the CSS class "probe". The test edits
"theme.css", the colour scheme and user stylesheets between steps.
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.environ.get("QUILLON_SOURCE", ""), "tests", "harness"))

import harness  # noqa: E402

PROBE = os.environ.get("QUILLON_THEME_PROBE", "")

# Dark and light inks of the generated stylesheet.
DARK_INK = "#11111bff"
LIGHT_INK = "#f5f5f5ff"

# Long enough for a stray reload to show, short enough to keep the suite quick.
QUIET = 0.6


def write(path, data):
    mode = "wb" if isinstance(data, bytes) else "w"
    with open(path, mode) as f:
        f.write(data)


def write_scheme(cache, background):
    os.makedirs(os.path.join(cache, "wal"), exist_ok=True)
    write(os.path.join(cache, "wal", "colors.json"),
          '{"special": {"background": "%s", "foreground": "#000000"}, "colors": {}}' % background)


class Probe:
    """One probe process with its own runtime and cache folders."""

    def __init__(self, test, runtime_suffix="", scheme_background=None, umask=None, before_start=None,
                 runtime_value=None):
        c = test.compositor
        self.test = test
        self.root = c.temp_dir("theme-")
        self.runtime = os.path.join(self.root, "run")
        os.mkdir(self.runtime, 0o700)
        harness.give_to_session(self.runtime)
        self.cache = os.path.join(self.root, "cache")
        os.mkdir(self.cache)
        if scheme_background:
            write_scheme(self.cache, scheme_background)
        harness.give_to_session(self.cache)
        self.folder = os.path.join(self.runtime, "fennel")
        self.theme = os.path.join(self.folder, "theme.css")
        if before_start:
            before_start(self)
        env = {
            "XDG_RUNTIME_DIR": self.runtime + runtime_suffix if runtime_value is None else runtime_value,
            "WAYLAND_DISPLAY": os.path.join(c.runtime_dir, c.wayland_display),
            "XDG_CACHE_HOME": self.cache,
            "GTK_THEME": None,
            # Passed on for a sanitizer build of the probe.
            "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS"),
            "UBSAN_OPTIONS": os.environ.get("UBSAN_OPTIONS"),
        }
        kw = {"stdin": subprocess.PIPE}
        if umask is not None:
            kw["umask"] = umask
        self.client = c.spawn([PROBE], env=env, **kw)
        self.client.wait_for_line(r"^ok ready$", timeout=20)
        test.addCleanup(self.close)

    def close(self):
        if self.client.alive() and not self.client.proc.stdin.closed:
            try:
                self.send("quit")
                status = self.client.wait(10)
            except Exception:
                self.client.stop()
                raise
            finally:
                self.client.proc.stdin.close()
            self.test.assertEqual(status, 0, self.client.stderr_text()[-4000:])
        self.client.proc.stdin.close()
        shutil.rmtree(self.root, ignore_errors=True)

    def send(self, command, timeout=10):
        mark = self.client.mark()
        self.client.proc.stdin.write((command + "\n").encode())
        self.client.proc.stdin.flush()
        return self.client.wait_for_line(r"^ok ", timeout=timeout, after=mark).string[3:]

    def state(self):
        line = self.send("state")
        found = dict(re.findall(r"(\w+)=(\S+)", line))
        return found

    def wait_state(self, timeout=10, **want):
        """Wait until every named value (plain=, probe=, generator counts) is as given."""
        seen = {}

        def matches():
            seen.clear()
            seen.update(self.state())
            return all(seen.get(k) == v for k, v in want.items())

        try:
            harness.wait_until(matches, timeout, interval=0.05)
        except harness.WaitTimeout:
            self.test.fail("wanted %s, GTK shows %s" % (want, seen))
        return dict(seen)

    def stays(self, **want):
        """The values hold now and still after a quiet spell (no stray reload)."""
        self.wait_state(**want)
        time.sleep(QUIET)
        now = self.state()
        for k, v in want.items():
            self.test.assertEqual(now.get(k), v, "%s changed without cause: %s" % (k, now))


def rename_onto(path, data):
    """Save by writing a temporary file beside path and renaming it onto path."""
    tmp = path + ".tmp-save"
    write(tmp, data)
    os.rename(tmp, path)


@unittest.skipUnless(PROBE, "QUILLON_THEME_PROBE names the probe program")
class ThemeGtkTest(harness.CompositorTestCase):

    def test_theme_override_and_live_reload(self):
        # "//./" after the runtime folder: the watch compares paths by components.
        p = Probe(self, runtime_suffix="//./", scheme_background="#f0e0d0", umask=0)
        gtk_own = p.state()["plain"]
        self.assertNotIn(gtk_own, (DARK_INK, LIGHT_INK))
        self.assertFalse(os.path.exists(p.folder))

        # No theme.css: the generated stylesheet of the scheme's palette, and
        # the folder is created (mode 0777 less the umask, here 0).
        self.assertEqual(p.send("path"), "path " + p.runtime + "//./fennel/theme.css")
        p.send("theme")
        p.wait_state(plain=DARK_INK)
        self.assertTrue(os.path.isdir(p.folder))
        self.assertEqual(os.stat(p.folder).st_mode & 0o777, 0o777)
        bottom = (20, self.compositor.height - 20)
        self.compositor.wait_for_pixel(*bottom, (0xf0, 0xe0, 0xd0), timeout=10)

        # Written in place.
        write(p.theme, "window { color: #102030; background-color: #203040; }\n")
        p.wait_state(plain="#102030ff")
        self.compositor.wait_for_pixel(*bottom, (0x20, 0x30, 0x40), timeout=10)

        # Not UTF-8: the generated stylesheet instead.
        write(p.theme, b"window { color: #999999; } /* \xff */\n")
        p.wait_state(plain=DARK_INK)

        # Empty: no rules at all, the generated stylesheet is not used.
        write(p.theme, "")
        p.wait_state(plain=gtk_own)

        # Saved by a rename onto theme.css.
        rename_onto(p.theme, "window { color: #405060; }\n")
        p.wait_state(plain="#405060ff")

        # Deleted: the generated stylesheet returns.
        os.unlink(p.theme)
        p.wait_state(plain=DARK_INK)

        # The scheme is not watched, and other files in the folder reload
        # nothing: a reload now would show the dark scheme's light ink.
        write_scheme(p.cache, "#000000")
        other = os.path.join(p.folder, "other.css")
        write(other, "window { color: #ff0000; }\n")
        write(other, "window { color: #ff0001; }\n")
        os.rename(other, other + ".old")
        rename_onto(os.path.join(p.folder, "theme.css.bak"), "window { color: #ff0002; }\n")
        os.unlink(other + ".old")
        p.stays(plain=DARK_INK)

        # The next event naming theme.css reads the scheme afresh.
        write(p.theme, b"\xfe\n")
        p.wait_state(plain=LIGHT_INK)

    def test_folder_outside_runtime_dir(self):
        # XDG_RUNTIME_DIR empty: the family folder lies in the cache root.
        p = Probe(self, umask=0o022, runtime_value="")
        folder = os.path.join(p.cache, "fennel")
        self.assertEqual(p.send("path"), "path " + folder + "/theme.css")
        p.send("theme")
        p.wait_state(plain=LIGHT_INK)  # the default palette's ink
        self.assertEqual(os.stat(folder).st_mode & 0o777, 0o755)
        write(os.path.join(folder, "theme.css"), "window { color: #0c0c0c; }\n")
        p.wait_state(plain="#0c0c0cff")

    def test_priorities_and_user_stylesheets(self):
        def theme_first(p):
            os.makedirs(p.folder)
            harness.give_to_session(p.folder)
            write(p.theme, "label.probe { color: #010101; }\n")

        p = Probe(self, before_start=theme_first)
        # A user provider (800) beats the theme and application providers
        # (600), even when they are added after it.
        user = os.path.join(p.root, "style.css")
        write(user, "label.probe { color: #030303; }\n")
        p.send("user s " + user)
        p.wait_state(probe="#030303ff")
        self.assertEqual(p.send("slot s"), "slot provider")
        p.send("theme")
        p.send("register A #020202")
        p.send("apply-app")
        p.stays(probe="#030303ff", A="1")
        write(p.theme, "label.probe { color: #0a0a0a; }\n")
        p.stays(probe="#030303ff")

        # A file that stops reading empties the slot's provider.
        os.unlink(user)
        p.send("user s " + user)
        p.wait_state(probe="#020202ff")
        self.assertEqual(p.send("slot s"), "slot provider")
        # ... also when it is not UTF-8 (the provider stays empty).
        write(user, b"label.probe { color: #0b0b0b; } \xff\n")
        p.send("user s " + user)
        p.stays(probe="#020202ff")
        # An empty slot with nothing to read gets no provider.
        p.send("user t " + os.path.join(p.root, "missing.css"))
        self.assertEqual(p.send("slot t"), "slot empty")
        p.send("user t " + p.root)  # a folder does not read either
        self.assertEqual(p.send("slot t"), "slot empty")
        # Read again, the emptied provider is filled in place.
        write(user, "label.probe { color: #0d0d0d; }\n")
        p.send("user s " + user)
        p.wait_state(probe="#0d0d0dff")

        # Fresh slots add one more user provider each; the later one wins,
        # and GTK reads the text up to its first NUL.
        first = os.path.join(p.root, "first.css")
        write(first, b"label.probe { color: #040404; }\0label.probe { color: #050505; }\n")
        p.send("user-fresh " + first)
        p.wait_state(probe="#040404ff")
        second = os.path.join(p.root, "second.css")
        write(second, "label.probe { color: #060606; }\n")
        p.send("user-fresh " + second)
        p.wait_state(probe="#060606ff")
        # A dropped slot's provider stays on the display and is never reloaded.
        write(second, "label.probe { color: #070707; }\n")
        write(p.theme, "label.probe { color: #0e0e0e; }\n")
        p.stays(probe="#060606ff")

    def test_later_provider_wins_at_equal_priority(self):
        # The application provider first, the theme provider second.
        def theme_file(p):
            os.makedirs(p.folder)
            harness.give_to_session(p.folder)
            write(p.theme, "label.probe { color: #010101; }\n")

        p = Probe(self, before_start=theme_file)
        p.send("register A #020202")
        p.send("apply-app")
        p.wait_state(probe="#020202ff")
        p.send("theme")
        p.wait_state(probe="#010101ff")
        # Reloads replace content in place: the order stays as first added.
        p.send("apply-app")
        write(p.theme, "label.probe { color: #0f0f0f; }\n")
        p.wait_state(probe="#0f0f0fff")

    def test_generators_and_one_monitor_per_slot(self):
        p = Probe(self)
        gtk_own = p.state()["probe"]
        # Before any registration nothing is applied.
        p.send("apply-app")
        p.stays(probe=gtk_own)

        p.send("register A #0000aa")
        p.send("apply-app")
        p.wait_state(probe="#0000aaff", A="1")
        for _ in range(3):
            p.send("watch-app")
        p.send("theme")
        p.send("theme")

        # A second generator replaces (and destroys) the first; registering runs neither.
        mark = p.client.mark()
        p.send("register B #00aa00")
        self.assertTrue(any(line == "destroyed A" for line in p.client.lines[mark:]), p.client.lines[mark:])
        p.stays(probe="#0000aaff", A="1")
        p.send("apply-app")
        p.wait_state(probe="#00aa00ff", A="1", B="1")

        # Another thread has its own, empty state: nothing runs there.
        p.send("thread")
        p.stays(A="1", B="1")

        # One rename is one event: one run of the generator, so one application monitor.
        rename_onto(p.theme, "window { }\n")
        p.stays(A="1", B="2")
        os.unlink(p.theme)
        p.stays(A="1", B="3")

    def test_generator_that_registers_stops_the_program(self):
        p = Probe(self)
        p.send("register-self X")
        p.client.proc.stdin.write(b"apply-app\n")
        p.client.proc.stdin.flush()
        p.client.proc.stdin.close()
        status = p.client.wait(10)
        self.assertEqual(status, -signal.SIGABRT, p.client.stderr_text())
        self.assertIn("app_css: already borrowed", p.client.stderr_text())


@unittest.skipUnless(PROBE, "QUILLON_THEME_PROBE names the probe program")
class NoDisplayTest(unittest.TestCase):

    def test_no_display_stops(self):
        env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "DISPLAY")}
        for mode in ("theme", "user"):
            done = subprocess.run([PROBE, "--no-display", mode], env=env, capture_output=True, text=True,
                                  timeout=30)
            self.assertEqual(done.returncode, -signal.SIGABRT, done.stderr)
            self.assertIn("no display\n", done.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
