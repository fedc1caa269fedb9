"""Launching from the real quillon in a headless compositor: which row an
empty query starts, the keys that launch, terminal entries, and what a launch
leaves behind (the history, the started process, the pid file)."""

import os
import time
import unittest

import e2e_support as e2e
from e2e_support import CompositorCase, FakeHyprland


class StartupOrderTest(CompositorCase):
    """An empty query and Return start the first row of the start-up order."""

    def apps(self):
        self.fx.app("alpha", "Alpha Notes", mark="alpha")
        self.fx.app("beta", "beta Player", mark="beta")
        self.fx.app("mail", "Mail Client", mark="mail")
        self.fx.app("studio", "Text Studio", mark="studio", wm_class="Code")
        self.fx.config_toml('[[context]]\nname = "dev"\npriority = ["code", "mail"]\n'
                            '[[context]]\nname = "default"\npriority = ["mail"]\n')

    def launch_first(self, **env):
        run = self.run_launcher(**env)
        self.comp.press("Return")
        self.assert_closed_cleanly(run)
        return self.wait_marks()

    def test_context_from_the_workspace_puts_its_words_first(self):
        self.apps()
        self.fx.history({"Alpha Notes": 9})
        sig = "e2e-dev"
        hypr = FakeHyprland(self.comp.runtime_dir, sig, "dev")
        self.addCleanup(hypr.close)
        # "code" matches only the window class of Text Studio, and beats the
        # most launched app and the alphabetical first.
        self.assertEqual(self.launch_first(HYPRLAND_INSTANCE_SIGNATURE=sig), ["studio"])
        self.assertEqual(hypr.requests, [b"j/activeworkspace"])
        self.assertEqual(self.fx.read_history(), {"Alpha Notes": 9, "Text Studio": 1})

    def test_unknown_workspace_falls_back_to_the_default_context(self):
        self.apps()
        sig = "e2e-other"
        hypr = FakeHyprland(self.comp.runtime_dir, sig, "somewhere else")
        self.addCleanup(hypr.close)
        self.assertEqual(self.launch_first(HYPRLAND_INSTANCE_SIGNATURE=sig), ["mail"])

    def test_without_priority_words_the_most_launched_comes_first(self):
        self.apps()
        self.fx.config_toml("")
        self.fx.history({"Mail Client": 2, "beta Player": 3, "Text Studio": 1})
        self.assertEqual(self.launch_first(), ["beta"])
        self.assertEqual(self.fx.read_history(), {"Mail Client": 2, "beta Player": 4, "Text Studio": 1})

    def test_equal_counts_go_by_name_without_regard_to_case(self):
        self.apps()
        self.fx.config_toml("")
        self.fx.history({"Alpha Notes": 1, "beta Player": 1})
        self.assertEqual(self.launch_first(), ["alpha"])


class LaunchKeysTest(CompositorCase):
    """Return and keypad Enter, with or without Shift, launch the selected row."""

    def test_launch_keys(self):
        cases = [("Return", ()), ("KP_Enter", ()), ("Return", ("shift",)), ("KP_Enter", ("shift",))]
        for key, mods in cases:
            with self.subTest(key=key, mods=mods):
                self.fx.cleanup()
                self.fx = e2e.Fixture(self.comp)
                self.addCleanup(self.fx.cleanup)
                self.fx.app("first", "Aardvark", mark="first")
                self.fx.app("second", "Badger", mark="second")
                run = self.run_launcher()
                self.comp.press(key, mods)
                self.assert_closed_cleanly(run)
                self.assertEqual(self.wait_marks(), ["first"])
                self.assertEqual(self.fx.read_history(), {"Aardvark": 1})

    def test_the_started_app_outlives_the_launcher_and_is_not_its_child(self):
        self.fx.app("linger", "Lingering App", exec_line=f"{self.fx.mark} linger --linger")
        run = self.run_launcher()
        launcher_pid = run.proc.pid
        self.comp.press("Return")
        self.assert_closed_cleanly(run)
        marks = self.wait_marks()
        self.assertEqual(marks, ["linger"])
        _, pid, ppid = self.fx.marks()[0]
        pid = int(pid)
        self.addCleanup(_kill_quietly, pid)
        time.sleep(0.3)
        # Still running after the launcher is gone, and never a child of it.
        self.assertTrue(os.path.exists(f"/proc/{pid}"), "the app died with the launcher")
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        self.assertNotEqual(fields[0], "Z")
        self.assertNotEqual(int(ppid), launcher_pid)
        self.assertNotEqual(int(fields[1]), launcher_pid)

    def test_command_line_goes_to_bash_whole(self):
        out = os.path.join(self.fx.root, "args.txt")
        # Quotes, a variable and an operator are bash's to read.
        self.fx.app("shell", "Shell Words",
                    exec_line=f'echo "one  two" $((40+2)) > {out} && echo done >> {out}')
        run = self.run_launcher()
        self.comp.press("Return")
        self.assert_closed_cleanly(run)
        e2e.harness.wait_until(lambda: os.path.exists(out) and "done" in open(out).read(), timeout=5,
                               message="the command's output")
        self.assertEqual(open(out).read(), "one  two 42\ndone\n")


class TerminalTest(CompositorCase):
    def test_terminal_entry_runs_bash_through_the_terminal(self):
        args = os.path.join(self.fx.root, "terminal-args")
        term = os.path.join(self.fx.root, "my-term")
        e2e.write(term, f"""#!/bin/sh
for a in "$@"; do printf '%s\\n' "$a"; done > {args}
""", 0o755)
        self.fx.app("tui", "Console App", terminal=True, exec_line="  top -d 1  ")
        run = self.run_launcher(TERMINAL=term)
        self.comp.press("Return")
        self.assert_closed_cleanly(run)
        e2e.harness.wait_until(lambda: os.path.exists(args) and os.path.getsize(args) > 0, timeout=5,
                               message="the terminal's arguments")
        with open(args) as f:
            self.assertEqual(f.read().splitlines(), ["-e", "bash", "-c", "top -d 1"])
        self.assertEqual(self.fx.read_history(), {"Console App": 1})

    def test_failed_start_still_counts_and_closes(self):
        self.fx.app("tui", "Console App", terminal=True, exec_line="top")
        run = self.run_launcher(TERMINAL=os.path.join(self.fx.root, "no-such-terminal"))
        self.comp.press("Return")
        self.assert_closed_cleanly(run)
        self.assertEqual(self.fx.read_history(), {"Console App": 1})


def _kill_quietly(pid):
    try:
        os.kill(pid, 15)
    except OSError:
        pass


if __name__ == "__main__":
    e2e.private_applications_folder()
    unittest.main(verbosity=2)
