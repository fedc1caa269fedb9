"""Typing into the real quillon: which rows stay, in which order, which row
is selected, and how Up and Down move over the visible rows. Each case reads
the selection the way a user would: by pressing Return and seeing which
application started."""

import unittest

import e2e_support as e2e
from e2e_support import CompositorCase


class SearchTest(CompositorCase):
    def setUp(self):
        super().setUp()
        fx = self.fx
        # For the query "ter":
        fx.app("terminal", "Terminal", mark="terminal")            # tier 1: the name begins with it
        fx.app("printer", "Printer Setup", mark="printer")         # tier 2: inside the name
        fx.app("master", "Master Mixer", mark="master")            # tier 2
        fx.app("console", "Console", mark="console", wm_class="XTerm")  # tier 3: the window class
        fx.app("reader", "Text Reader", mark="reader")             # only t..e..r in order: fuzzy
        fx.app("calendar", "Calendar", mark="calendar")            # no match
        # For the fuzzy-only query "qz": Quill sorts between the two matches.
        fx.app("quartz", "Quartz", mark="quartz")
        fx.app("quill", "Quill", mark="quill")
        fx.app("quiz", "Quiz", mark="quiz")
        fx.config_toml("")

    def launched_after(self, keys, query="ter", shot=None):
        # Counts order rows within a tier, never across tiers. Set afresh
        # for every run, as each launch adds one.
        self.fx.history({"Console": 50, "Printer Setup": 2, "Calendar": 90})
        self.fx.clear_marks()
        run = self.run_launcher()
        self.comp.type_text(query)
        for key in keys:
            self.comp.press(key)
        if shot:
            self.shot(shot)
        self.comp.press("Return")
        self.assert_closed_cleanly(run)
        return self.wait_marks()[0]

    def test_strong_matches_rank_by_tier_then_count_and_hide_fuzzy_rows(self):
        # Visible, in order: Terminal, Printer Setup, Master Mixer, Console.
        # Text Reader (fuzzy only) and Calendar are hidden; Down stops at the
        # last visible row.
        cases = [
            ([], "terminal"),
            (["Down"], "printer"),
            (["Down", "Down"], "master"),
            (["Down"] * 3, "console"),
            (["Down"] * 6, "console"),
            (["Down", "Down", "Up"], "printer"),
            (["Up", "Up"], "terminal"),
        ]
        for keys, expected in cases:
            with self.subTest(keys=keys):
                self.assertEqual(self.launched_after(keys, shot="filtered" if not keys else None), expected)

    def test_fuzzy_only_query_shows_fuzzy_rows_and_skips_hidden_ones(self):
        cases = [([], "quartz"), (["Down"], "quiz"), (["Down", "Down"], "quiz"), (["Down", "Up"], "quartz")]
        for keys, expected in cases:
            with self.subTest(keys=keys):
                self.assertEqual(self.launched_after(keys, query="qz", shot="fuzzy" if not keys else None),
                                 expected)

    def test_query_matching_nothing_keeps_the_selection(self):
        # "ter" selects Terminal; "terzz" hides every row; Return still acts
        # on the selected, now hidden, row.
        self.assertEqual(self.launched_after([], query="terzz"), "terminal")

    def test_clearing_the_query_restores_the_start_up_order(self):
        self.fx.history({"Console": 50, "Printer Setup": 2, "Calendar": 90})
        run = self.run_launcher()
        self.comp.type_text("qz")
        self.comp.press("BackSpace")
        self.comp.press("BackSpace")
        self.shot("cleared")
        self.comp.press("Return")
        self.assert_closed_cleanly(run)
        # The start-up order puts the most launched first.
        self.assertEqual(self.wait_marks(), ["calendar"])


if __name__ == "__main__":
    e2e.private_applications_folder()
    unittest.main(verbosity=2)
