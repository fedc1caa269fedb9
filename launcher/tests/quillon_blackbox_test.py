"""The real quillon program from outside: the toggle, start-up reading and
the exit status.

No display is given (WAYLAND_DISPLAY names a socket that does not exist), so
GTK gives up right after start-up has read everything; the launcher must still
end with status 0. A fake running launcher is a copy of sleep named "quillon".
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

SOURCE = os.environ.get("QUILLON_SOURCE", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.path.insert(0, os.path.join(SOURCE, "tests", "harness"))
from fake_hyprland import FakeHyprland  # noqa: E402

QUILLON = os.path.abspath(os.path.join(os.environ.get("QUILLON_BIN", "build/bin"), "quillon"))
SIGNATURE = "blackbox_sig"
RUN_LIMIT = 30  # seconds; a run normally takes a fraction of one


class LauncherTestCase(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="quillon-blackbox-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.run_dir = self.mkdir("run")
        self.config_home = self.mkdir("config")
        self.config_dir = os.path.join(self.config_home, "quillon")
        self.config_path = os.path.join(self.config_dir, "config.toml")
        self.pid_path = os.path.join(self.run_dir, "quillon.pid")
        self.compositor = FakeHyprland(self.run_dir, SIGNATURE, "dev")
        self.addCleanup(self.compositor.close)
        self.children = []
        self.addCleanup(self.stop_children)

    def mkdir(self, name):
        path = os.path.join(self.tmp, name)
        os.makedirs(path, exist_ok=True)
        return path

    def env(self):
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.tmp,
            "XDG_RUNTIME_DIR": self.run_dir,
            "XDG_CONFIG_HOME": self.config_home,
            "XDG_CACHE_HOME": self.mkdir("cache"),
            "XDG_DATA_HOME": self.mkdir("data"),
            "XDG_DATA_DIRS": self.mkdir("data-dirs"),
            "HYPRLAND_INSTANCE_SIGNATURE": SIGNATURE,
            "WAYLAND_DISPLAY": os.path.join(self.tmp, "no-display"),
            "GDK_BACKEND": "wayland",
            "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(self.tmp, "no-bus"),
        }
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if name in os.environ:
                env[name] = os.environ[name]
        return env

    def run_launcher(self, *args):
        proc = subprocess.Popen([QUILLON, *args], env=self.env(), cwd=self.tmp,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        out, err = proc.communicate(timeout=RUN_LIMIT)
        proc.out, proc.err = out, err.decode("utf-8", "replace")
        return proc

    def fake_launcher(self, name="quillon"):
        """A running process whose kernel name is `name`."""
        path = os.path.join(self.mkdir("bin"), name)
        shutil.copy("/bin/sleep", path)
        proc = subprocess.Popen([path, "60"])
        self.children.append(proc)
        comm = "/proc/%d/comm" % proc.pid
        for _ in range(500):
            with open(comm) as f:
                if f.read() == name + "\n":
                    return proc
            time.sleep(0.01)
        self.fail("the fake launcher never showed its name")

    def stop_children(self):
        for proc in self.children:
            if proc.poll() is None:
                proc.kill()
            proc.wait()

    def write_pid_file(self, content):
        with open(self.pid_path, "w") as f:
            f.write(content)

    def read_pid_file(self):
        with open(self.pid_path) as f:
            return f.read()

    def write_config(self, data):
        os.makedirs(self.config_dir, exist_ok=True)
        with open(self.config_path, "wb") as f:
            f.write(data)


class ToggleTest(LauncherTestCase):
    def test_running_launcher_is_stopped_and_nothing_else_happens(self):
        running = self.fake_launcher()
        self.write_pid_file("%d\n" % running.pid)
        # A configuration that would print a message if it were read.
        self.write_config(b"context = 5\n")

        proc = self.run_launcher()

        self.assertEqual(proc.returncode, 0)
        self.assertEqual(running.wait(5), -15)  # kill's default, SIGTERM
        self.assertNotIn("quillon:", proc.err)
        self.assertEqual(self.compositor.requests, [], "the compositor was asked")
        self.assertEqual(self.read_pid_file(), "%d\n" % running.pid, "the pid file was written")

    def test_pids_that_name_no_launcher_do_not_block_a_start(self):
        other = self.fake_launcher("sleep")
        ended = subprocess.Popen(["/bin/true"])
        ended.wait()
        cases = {
            "stale pid": str(ended.pid),
            "pid of another name": str(other.pid),
            "pid 0": "0",
            "no pid": "quillon",
            "empty": "",
        }
        for what, content in cases.items():
            with self.subTest(what):
                self.write_pid_file(content)
                proc = self.run_launcher()
                self.assertEqual(proc.returncode, 0)
                self.assertEqual(self.read_pid_file(), str(proc.pid))
        self.assertIsNone(other.poll(), "the process of another name was stopped")
        self.assertEqual(len(self.compositor.requests), len(cases))

    def test_pid_file_owned_by_someone_else_is_no_pid(self):
        if os.geteuid() != 0:
            self.skipTest("needs root to give the file to user nobody")
        running = self.fake_launcher()
        self.write_pid_file(str(running.pid))
        os.chown(self.pid_path, 65534, 65534)

        proc = self.run_launcher()

        self.assertEqual(proc.returncode, 0)
        self.assertIsNone(running.poll(), "a foreign pid file stopped a launcher")
        self.assertEqual(self.read_pid_file(), str(proc.pid))

    def test_start_writes_own_pid_without_newline_and_asks_the_compositor(self):
        proc = self.run_launcher()
        self.assertEqual(proc.returncode, 0)
        self.assertEqual(self.read_pid_file(), str(proc.pid))
        self.assertEqual(self.compositor.requests, [b"j/activeworkspace"])

    def test_planted_link_is_not_followed(self):
        victim = os.path.join(self.tmp, "victim")
        with open(victim, "w") as f:
            f.write("precious")
        os.symlink(victim, self.pid_path)
        proc = self.run_launcher()
        self.assertEqual(proc.returncode, 0)
        with open(victim) as f:
            self.assertEqual(f.read(), "precious")

    def test_missing_runtime_folder_still_starts(self):
        shutil.rmtree(self.run_dir)
        proc = self.run_launcher()
        self.assertEqual(proc.returncode, 0)
        self.assertFalse(os.path.exists(self.run_dir))


class ExitStatusTest(LauncherTestCase):
    def test_rejected_argument_still_exits_zero(self):
        proc = self.run_launcher("--no-such-option")
        self.assertEqual(proc.returncode, 0)


class ConfigMessageTest(LauncherTestCase):
    def launcher_messages(self, err):
        # GTK's own warnings about the missing display follow; ours come first.
        return [line for line in err.splitlines(keepends=True) if line.startswith("quillon:")]

    def test_unreadable_configuration(self):
        os.makedirs(self.config_path)
        proc = self.run_launcher()
        self.assertEqual(proc.returncode, 0)
        expected = "quillon: could not read %s: Is a directory (os error 21)\n" % self.config_path
        self.assertTrue(proc.err.startswith(expected), proc.err)
        self.assertEqual(self.launcher_messages(proc.err), [expected])

    def test_configuration_not_utf8(self):
        self.write_config(b'context = [["\xff"]]\n')
        proc = self.run_launcher()
        self.assertEqual(proc.returncode, 0)
        expected = "quillon: could not read %s: stream did not contain valid UTF-8\n" % self.config_path
        self.assertTrue(proc.err.startswith(expected), proc.err)
        self.assertEqual(self.launcher_messages(proc.err), [expected])

    def test_configuration_parse_error(self):
        self.write_config(b"context = [ { name = 5 } ]\n")
        proc = self.run_launcher()
        self.assertEqual(proc.returncode, 0)
        prefix = "quillon: parse error in %s: " % self.config_path
        self.assertTrue(proc.err.startswith(prefix), proc.err)
        messages = self.launcher_messages(proc.err)
        self.assertEqual(len(messages), 1)
        self.assertIn("context[0].name", messages[0])
        self.assertTrue(messages[0].endswith("\n") and not messages[0].endswith("\n\n"))

    def test_missing_or_good_configuration_prints_nothing(self):
        for what, data in (("missing", None), ("good", b'context = [["dev", ["code"]]]\n')):
            with self.subTest(what):
                if data is not None:
                    self.write_config(data)
                proc = self.run_launcher()
                self.assertEqual(proc.returncode, 0)
                self.assertEqual(self.launcher_messages(proc.err), [])


if __name__ == "__main__":
    unittest.main()
