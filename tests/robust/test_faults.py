"""Write faults: a full disk, a read-only folder and a folder standing where
the file goes, for every file the programs write. The earlier file stays
whole; a silent write stays silent; a fatal one gives its line and status 1."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import robust_support as rs  # noqa: E402

EARLIER_HISTORY = b'{"Old":5,"Other":2}'


class HistoryFaults(unittest.TestCase):
    def setUp(self):
        self.driver = rs.program("robust_catalogue_driver")
        if self.driver is None:
            self.fail("robust_catalogue_driver is not built")
        self.box = rs.Sandbox(self)
        self.folder = self.box.path("cache", "quillon")
        os.makedirs(self.folder)
        self.history = os.path.join(self.folder, "history.json")

    def save(self, fault=None):
        argv = [self.driver, "save-history", "New"]
        if fault is None:
            return rs.run(argv, self.box.env), rs.snapshot(self.folder)
        return rs.run_with_fault(self, fault, self.folder, argv, self.box.env)

    def assert_silent(self, result):
        self.assertEqual(result.status, 0, result)
        self.assertEqual(result.stdout, b"", result)
        self.assertEqual(result.stderr, b"", result)

    def test_earlier_history_stays_whole(self):
        for fault in ("full", "readonly"):
            with self.subTest(fault=fault):
                with open(self.history, "wb") as f:
                    f.write(EARLIER_HISTORY)
                result, after = self.save(fault)
                self.assert_silent(result)
                self.assertEqual(after, {"history.json": EARLIER_HISTORY}, "nothing else may be left behind")

    def test_no_earlier_history_leaves_nothing(self):
        for fault in ("full", "readonly"):
            with self.subTest(fault=fault):
                result, after = self.save(fault)
                self.assert_silent(result)
                self.assertEqual(after, {})

    def test_history_that_fills_the_disk_exactly(self):
        # An earlier file that ends just short of a block boundary: the new
        # text needs one block more than the old, which a full disk refuses.
        name = "A" * (4096 - len('{"":1,"New":1}') - 1)
        earlier = ('{"%s":1}' % name).encode()
        with open(self.history, "wb") as f:
            f.write(earlier)
        result, after = self.save("full")
        self.assert_silent(result)
        self.assertEqual(after, {"history.json": earlier})

    def test_folder_in_place_of_history(self):
        os.mkdir(self.history)
        result, after = self.save()
        self.assert_silent(result)
        self.assertEqual(after, {"history.json": None})

    def test_save_without_fault_writes_the_count(self):
        # The baseline the fault cases are measured against.
        with open(self.history, "wb") as f:
            f.write(EARLIER_HISTORY)
        result, after = self.save()
        self.assert_silent(result)
        reread = rs.run([self.driver, "load-history"], self.box.env)
        self.assertEqual(sorted(reread.stdout.strip()[1:-1].split(b",")), [b'"New":1', b'"Old":5', b'"Other":2'])
        self.assertEqual(list(after), ["history.json"])


if __name__ == "__main__":
    rs.main()
