"""Shared pieces of the end-to-end tests: fixture applications whose command
leaves a mark in a log, the launcher's folders, a fake compositor socket, and
one launcher run inside the headless compositor."""

import atexit
import json
import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest

SOURCE = os.environ.get("QUILLON_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))
BIN = os.environ.get("QUILLON_BIN", os.path.join(SOURCE, "build", "bin"))
sys.path.insert(0, os.path.join(SOURCE, "tests", "harness"))

import harness  # noqa: E402
from fake_hyprland import FakeHyprland  # noqa: E402,F401  (re-exported for the tests)

QUILLON = os.path.join(BIN, "quillon")
# Screenshots for a person to look at, kept in the build folder.
SHOTS = os.path.join(BIN, "..", "tests", "e2e", "shots")
SYSTEM_APPS = "/usr/share/applications"
_NAMESPACE_MARK = "QUILLON_E2E_PRIVATE_MOUNTS"
_fixture_roots = set()


@atexit.register
def _remove_leftover_fixtures():
    for root in list(_fixture_roots):
        shutil.rmtree(root, ignore_errors=True)


def _interrupt_on_term(signum, frame):
    # A run stopped from outside unwinds like Ctrl-C, so that the
    # compositor and the fixture folders are still taken down.
    raise KeyboardInterrupt(f"signal {signum}")


signal.signal(signal.SIGTERM, _interrupt_on_term)


def private_applications_folder():
    """Re-runs this test module in a private mount namespace with an empty
    folder over the machine's own application folder, so that only the
    fixtures show up. Where that is not possible the tests go on with the
    machine's entries in the list; they only assert on fixture names."""
    if os.environ.get(_NAMESPACE_MARK) == "1":
        empty = tempfile.mkdtemp(prefix="quillon-e2e-noapps-")
        os.chmod(empty, 0o755)
        subprocess.run(["mount", "--bind", empty, SYSTEM_APPS], check=False,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # The mount keeps the empty folder alive; its name can go at once.
        os.rmdir(empty)
        return
    if os.environ.get(_NAMESPACE_MARK) == "0" or os.geteuid() != 0 or not os.path.isdir(SYSTEM_APPS):
        return
    if not shutil.which("unshare") or subprocess.run(
            ["unshare", "-m", "--propagation", "private", "true"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode != 0:
        return
    env = dict(os.environ, **{_NAMESPACE_MARK: "1"})
    argv = ["unshare", "-m", "--propagation", "private", sys.executable] + sys.argv
    os.execvpe("unshare", argv, env)


def write(path, text, mode=0o644):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    os.chmod(path, mode)


class Fixture:
    """A private set of folders for one launcher run: applications, config,
    cache, and a log that the fixture applications append their marks to.
    Everything is writable by the unprivileged user that runs the launcher."""

    def __init__(self, comp):
        self.comp = comp
        self.root = tempfile.mkdtemp(prefix="quillon-e2e-")
        _fixture_roots.add(self.root)
        os.chmod(self.root, 0o777)
        self.apps = os.path.join(self.root, "data", "applications")
        self.data_dirs = os.path.join(self.root, "dirs")
        self.config = os.path.join(self.root, "config")
        self.cache = os.path.join(self.root, "cache")
        self.home = os.path.join(self.root, "home")
        for d in (self.apps, os.path.join(self.data_dirs, "applications"), os.path.join(self.config, "quillon"),
                  os.path.join(self.cache, "quillon"), self.home):
            os.makedirs(d, exist_ok=True)
        for base, dirs, _ in os.walk(self.root):
            for d in dirs:
                os.chmod(os.path.join(base, d), 0o777)
        self.log = os.path.join(self.root, "marks.log")
        self.mark = os.path.join(self.root, "mark.sh")
        # $1 is the mark; "--linger" keeps the app running for a while, as a
        # real application would after the launcher has gone. The entries
        # reach it as "$_1 mark": the fuzzy search also reads the command
        # line, and a path there would match letters at random.
        write(self.mark, f"""#!/bin/sh
printf '%s %s %s\\n' "$1" "$$" "$PPID" >> '{self.log}'
if [ "$2" = "--linger" ]; then exec sleep 30; fi
""", 0o755)
        self.extra_env = {}
        self.runs = []

    def app(self, file_name, name, mark=None, wm_class=None, terminal=False, exec_line=None, icon=None,
            extra=""):
        lines = ["[Desktop Entry]", "Type=Application", f"Name={name}",
                 f"Exec={exec_line if exec_line is not None else '$_1 ' + (mark or file_name)}"]
        if icon:
            lines.append(f"Icon={icon}")
        if wm_class:
            lines.append(f"StartupWMClass={wm_class}")
        if terminal:
            lines.append("Terminal=true")
        write(os.path.join(self.apps, file_name + ".desktop"), "\n".join(lines) + "\n" + extra)

    def history(self, counts):
        write(os.path.join(self.cache, "quillon", "history.json"), json.dumps(counts), 0o666)

    def read_history(self):
        try:
            with open(os.path.join(self.cache, "quillon", "history.json"), encoding="utf-8") as f:
                return json.load(f)
        except FileNotFoundError:
            return None

    def config_toml(self, text):
        write(os.path.join(self.config, "quillon", "config.toml"), text)

    def style_css(self, text):
        write(os.path.join(self.config, "quillon", "style.css"), text)

    def wal(self, colours):
        """The wal colour scheme, under the cache root the theme library reads."""
        special = {"background": colours.get("background", "#1e1e2e"),
                   "foreground": colours.get("foreground", "#cdd6f4")}
        colors = {f"color{i}": colours.get(f"color{i}", "#45475a") for i in range(16)}
        write(os.path.join(self.cache, "wal", "colors.json"),
              json.dumps({"special": special, "colors": colors}), 0o644)

    def marks(self):
        """Marks in the order the applications wrote them, as (mark, pid, ppid)."""
        try:
            with open(self.log, encoding="utf-8") as f:
                return [tuple(line.split()) for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def clear_marks(self):
        # Removed, not emptied: the apps (another user) create it anew.
        try:
            os.unlink(self.log)
        except FileNotFoundError:
            pass

    def env(self, **more):
        env = {
            "XDG_DATA_HOME": os.path.join(self.root, "data"),
            "XDG_DATA_DIRS": self.data_dirs + ":/usr/share",
            "XDG_CONFIG_HOME": self.config,
            "XDG_CACHE_HOME": self.cache,
            "HOME": self.home,
            "_1": self.mark,
            "GSK_RENDERER": os.environ.get("QUILLON_E2E_GSK_RENDERER", "cairo"),
        }
        # A sanitizer build's settings reach the launcher too.
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if name in os.environ:
                env[name] = os.environ[name]
        env.update(self.extra_env)
        env.update(more)
        return env

    @property
    def pid_file(self):
        return os.path.join(self.comp.runtime_dir, "quillon.pid")

    def cleanup(self):
        for run in self.runs:
            run.stop()
        shutil.rmtree(self.root, ignore_errors=True)
        _fixture_roots.discard(self.root)


# Where the panel shows in a 1280-pixel-wide output: 600 pixels wide, centred,
# 120 pixels from the top; the search entry is its first 40 or so pixels.
PANEL_LEFT, PANEL_RIGHT, PANEL_TOP = 340, 940, 120
ENTRY_POINT = (640, 140)
ENTRY_FILL_POINT = (800, 140)  # inside the entry, clear of its text and icons
OUTSIDE_POINT = (100, 600)
ROW_CENTRES = (185, 233, 281)
SELECTED_ROW_POINT = (700, ROW_CENTRES[0])  # the first row, selected at the start
PLAIN_ROW_POINT = (700, ROW_CENTRES[1])


class LauncherRun:
    """One quillon process in the compositor."""

    def __init__(self, fixture, env=None, wait_shown=True):
        self.fixture = fixture
        self.comp = fixture.comp
        self.client = self.comp.spawn([launcher_program(self.comp)], env=fixture.env(**(env or {})))
        self.proc = self.client.proc
        fixture.runs.append(self)
        if wait_shown:
            self.wait_shown()

    def wait_shown(self, timeout=10):
        # The panel's search entry covers this point once the window is up.
        def shown():
            if self.proc.poll() is not None:
                raise AssertionError(f"quillon ended early with status {self.proc.returncode}: "
                                     f"{self.client.stderr_text()}")
            return self.comp.pixel(*ENTRY_POINT) != background_pixel(self.comp)
        harness.wait_until(shown, timeout=timeout, message="the launcher window")
        # Let the keyboard focus settle on the new surface.
        time.sleep(0.2)

    def wait_exit(self, timeout=10):
        try:
            return self.client.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError("quillon did not exit")

    def stop(self):
        if self.proc.poll() is None:
            self.client.stop()


_programs = {}


def launcher_program(comp):
    """The launcher as the session user can run it. The toggle knows a
    running launcher by its process name, so a copy keeps the name."""
    if comp.run(["test", "-x", QUILLON], check=False).returncode == 0:
        return QUILLON
    if comp not in _programs:
        folder = os.path.join(comp.base, "quillon-bin")
        os.makedirs(folder, exist_ok=True)
        os.chmod(folder, 0o755)
        copy = os.path.join(folder, "quillon")
        shutil.copy2(QUILLON, copy)
        os.chmod(copy, 0o755)
        _programs[comp] = copy
    return _programs[comp]


_backgrounds = {}


def background_pixel(comp):
    """What the output shows where no window is (taken before any launcher runs)."""
    if comp not in _backgrounds:
        _backgrounds[comp] = comp.pixel(*ENTRY_POINT)
    return _backgrounds[comp]


class CompositorCase(unittest.TestCase):
    """One headless compositor for the whole test class; a fresh fixture per test."""

    @classmethod
    def setUpClass(cls):
        harness.require_compositor()
        if not os.access(QUILLON, os.X_OK):
            raise unittest.SkipTest(f"{QUILLON} is not built")
        cls.comp = harness.Compositor()
        cls.comp.start()
        cls.addClassCleanup(cls.comp.stop)
        background_pixel(cls.comp)

    def setUp(self):
        self.fx = Fixture(self.comp)
        self.addCleanup(self.fx.cleanup)

    def run_launcher(self, **env):
        return LauncherRun(self.fx, env=env)

    def shot(self, name):
        """A screenshot kept beside the test log for a person to look at."""
        folder = os.environ.get("QUILLON_E2E_SHOTS", SHOTS)
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, f"{type(self).__name__}.{self._testMethodName}.{name}.png")
        # Keys typed a moment ago may not be drawn yet.
        time.sleep(0.3)
        self.comp.screenshot(path)
        return path

    def assert_closed_cleanly(self, run):
        self.assertEqual(run.wait_exit(), 0)
        self.assertFalse(os.path.exists(self.fx.pid_file), "pid file left behind")

    def launch_marks(self):
        return [m[0] for m in self.fx.marks()]

    def wait_marks(self, count=1, timeout=5):
        harness.wait_until(lambda: len(self.fx.marks()) >= count, timeout=timeout,
                           message="the launched app's mark")
        return self.launch_marks()
