"""The real quillon's looks, read from screenshots: the user's "style.css",
the wal colours, and a live change of "theme.css"."""

import os
import unittest

import e2e_support as e2e
from e2e_support import CompositorCase


def close(a, b, tolerance=3):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


class StyleTest(CompositorCase):
    def setUp(self):
        super().setUp()
        self.fx.app("first", "Aardvark", mark="first")
        self.fx.app("second", "Badger", mark="second")
        self.fx.app("third", "Cobra", mark="third")
        self.theme_css = os.path.join(self.comp.runtime_dir, "fennel", "theme.css")
        self.addCleanup(self.remove_theme_css)

    def remove_theme_css(self):
        try:
            os.unlink(self.theme_css)
        except FileNotFoundError:
            pass

    def write_theme_css(self, text):
        e2e.write(self.theme_css + ".new", text)
        os.replace(self.theme_css + ".new", self.theme_css)

    def close_launcher(self, run):
        self.comp.press("Escape")
        self.assert_closed_cleanly(run)

    def test_defaults(self):
        run = self.run_launcher()
        self.shot("defaults")
        desk = e2e.background_pixel(self.comp)
        # The selected row takes color0; the panel is the background at 0.6.
        self.assertTrue(close(self.comp.pixel(*e2e.SELECTED_ROW_POINT), (0x45, 0x47, 0x5A)))
        panel = tuple(round(0.6 * c + 0.4 * d) for c, d in zip((30, 30, 46), desk))
        self.assertTrue(close(self.comp.pixel(*e2e.PLAIN_ROW_POINT), panel),
                        f"{self.comp.pixel(*e2e.PLAIN_ROW_POINT)} vs {panel}")
        # Outside the panel the window shows what is beneath it.
        self.assertTrue(close(self.comp.pixel(*e2e.OUTSIDE_POINT), desk, 2))
        self.close_launcher(run)

    def test_user_style_css_overrides_the_generated_sheets(self):
        self.fx.style_css(".launcher-bg { background-color: rgb(200, 30, 30); }\n"
                          "row:selected { background-color: rgb(10, 200, 220); }\n")
        run = self.run_launcher()
        self.shot("style-css")
        self.assertTrue(close(self.comp.pixel(*e2e.PLAIN_ROW_POINT), (200, 30, 30)))
        self.assertTrue(close(self.comp.pixel(*e2e.SELECTED_ROW_POINT), (10, 200, 220)))
        self.close_launcher(run)

    def test_wal_colours(self):
        self.fx.wal({"background": "#ff8000", "color0": "#0050a0"})
        run = self.run_launcher()
        self.shot("wal")
        desk = e2e.background_pixel(self.comp)
        self.assertTrue(close(self.comp.pixel(*e2e.SELECTED_ROW_POINT), (0x00, 0x50, 0xA0)))
        panel = tuple(round(0.6 * c + 0.4 * d) for c, d in zip((255, 128, 0), desk))
        self.assertTrue(close(self.comp.pixel(*e2e.PLAIN_ROW_POINT), panel))
        self.close_launcher(run)

    def test_live_theme_css_change(self):
        run = self.run_launcher()
        before = self.comp.pixel(*e2e.ENTRY_FILL_POINT)
        # The theme sheet styles the search entry's "entry" node; the
        # launcher's own sheet, added later at the same priority, keeps the
        # panel's colour whatever the theme says about it.
        self.write_theme_css("entry { background-color: rgb(20, 160, 40); }\n"
                             ".launcher-bg { background-color: rgb(0, 0, 255); }\n")
        e2e.harness.wait_until(lambda: close(self.comp.pixel(*e2e.ENTRY_FILL_POINT), (20, 160, 40)),
                               timeout=5, message="the theme change to show")
        self.shot("theme-css")
        self.assertNotEqual(before, (20, 160, 40))
        self.assertFalse(close(self.comp.pixel(*e2e.PLAIN_ROW_POINT), (0, 0, 255), 40))
        # A theme event also regenerates the launcher's sheet from the wal colours read anew.
        self.fx.wal({"background": "#1e1e2e", "color0": "#a00050"})
        self.write_theme_css("entry { background-color: rgb(20, 160, 41); }\n")
        e2e.harness.wait_until(lambda: close(self.comp.pixel(*e2e.SELECTED_ROW_POINT), (0xA0, 0x00, 0x50)),
                               timeout=5, message="the new wal colour to show")
        self.shot("theme-css-wal")
        self.close_launcher(run)


if __name__ == "__main__":
    e2e.private_applications_folder()
    unittest.main(verbosity=2)
