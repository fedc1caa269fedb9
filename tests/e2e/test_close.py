"""Closing the real quillon: Escape, a press outside the panel, a second
start (the toggle), and what each leaves behind."""

import os
import time
import unittest

import e2e_support as e2e
from e2e_support import CompositorCase


class CloseTest(CompositorCase):
    def setUp(self):
        super().setUp()
        self.fx.app("first", "Aardvark", mark="first")
        self.fx.app("second", "Badger", mark="second")
        self.fx.app("third", "Cobra", mark="third")

    def assert_nothing_launched(self):
        time.sleep(0.3)
        self.assertEqual(self.fx.marks(), [])
        self.assertIsNone(self.fx.read_history())

    def assert_no_window(self):
        self.assertEqual(self.comp.pixel(*e2e.ENTRY_POINT), e2e.background_pixel(self.comp))

    def test_escape_closes_without_launching(self):
        run = self.run_launcher()
        self.assertTrue(os.path.exists(self.fx.pid_file))
        with open(self.fx.pid_file) as f:
            self.assertEqual(f.read(), str(run.proc.pid))
        self.comp.press("Escape")
        self.assert_closed_cleanly(run)
        self.assert_nothing_launched()
        self.assert_no_window()

    def test_press_outside_the_panel_closes(self):
        run = self.run_launcher()
        self.comp.click(*e2e.OUTSIDE_POINT)
        self.assert_closed_cleanly(run)
        self.assert_nothing_launched()
        self.assert_no_window()

    def test_press_just_beside_the_panel_closes(self):
        run = self.run_launcher()
        self.comp.click(e2e.PANEL_RIGHT + 3, e2e.ENTRY_POINT[1])
        self.assert_closed_cleanly(run)
        self.assert_nothing_launched()

    def test_press_one_pixel_outside_the_left_edge_closes(self):
        run = self.run_launcher()
        self.comp.click(e2e.PANEL_LEFT - 1, e2e.ENTRY_POINT[1])
        self.assert_closed_cleanly(run)

    def test_other_buttons_do_not_close(self):
        run = self.run_launcher()
        self.comp.click(*e2e.OUTSIDE_POINT, button="right")
        self.comp.click(*e2e.OUTSIDE_POINT, button="middle")
        time.sleep(0.5)
        self.assertIsNone(run.proc.poll(), "a secondary button closed the launcher")
        self.comp.press("Escape")
        self.assert_closed_cleanly(run)

    def test_press_inside_the_panel_does_not_close(self):
        run = self.run_launcher()
        # On the search entry, and on the panel's edges, which count as inside.
        self.comp.click(*e2e.ENTRY_POINT)
        self.comp.click(e2e.PANEL_LEFT, e2e.ENTRY_POINT[1])
        self.comp.click(e2e.PANEL_RIGHT, e2e.ENTRY_POINT[1])
        self.comp.click(e2e.ENTRY_POINT[0], e2e.PANEL_TOP)
        time.sleep(0.5)
        self.assertIsNone(run.proc.poll(), "a press inside the panel closed the launcher")
        self.shot("after-inside-press")
        self.comp.press("Escape")
        self.assert_closed_cleanly(run)
        self.assert_nothing_launched()

    def test_click_on_a_row_launches_that_row(self):
        run = self.run_launcher()
        # The first row is selected; the second is clicked.
        self.comp.click(640, e2e.ROW_CENTRES[1])
        self.assert_closed_cleanly(run)
        self.assertEqual(self.wait_marks(), ["second"])
        self.assertEqual(self.fx.read_history(), {"Badger": 1})

    def test_empty_list_consumes_the_keys_and_still_closes(self):
        if os.environ.get("QUILLON_E2E_PRIVATE_MOUNTS") != "1":
            self.skipTest("the machine's own applications are in the list (no private mount namespace)")
        for name in os.listdir(self.fx.apps):
            os.unlink(os.path.join(self.fx.apps, name))
        run = self.run_launcher()
        self.shot("empty")
        self.comp.keys("Down", "Up", "Return", "KP_Enter")
        self.comp.type_text("a")
        self.comp.press("Return")
        time.sleep(0.3)
        self.assertIsNone(run.proc.poll())
        self.comp.press("Escape")
        self.assert_closed_cleanly(run)
        self.assert_nothing_launched()

    def test_second_start_closes_the_first(self):
        first = self.run_launcher()
        second = e2e.LauncherRun(self.fx, wait_shown=False)
        self.assertEqual(second.wait_exit(), 0)
        first.wait_exit()
        self.assertIsNotNone(first.proc.returncode)
        e2e.harness.wait_until(lambda: self.comp.pixel(*e2e.ENTRY_POINT) == e2e.background_pixel(self.comp),
                               timeout=5, message="the window to go")
        self.shot("after-toggle")
        self.assert_nothing_launched()
        # A third start opens a window again.
        third = self.run_launcher()
        self.comp.press("Escape")
        self.assert_closed_cleanly(third)


if __name__ == "__main__":
    e2e.private_applications_folder()
    unittest.main(verbosity=2)
