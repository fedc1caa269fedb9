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


class PidFileFaults(unittest.TestCase):
    def setUp(self):
        self.driver = rs.program("robust_launcher_driver")
        if self.driver is None:
            self.fail("robust_launcher_driver is not built")
        self.box = rs.Sandbox(self)
        self.folder = self.box.path("runtime")
        self.pid_file = os.path.join(self.folder, "quillon.pid")

    def write_pid(self, fault=None):
        argv = [self.driver, "write-pid", self.pid_file]
        if fault is None:
            return rs.run(argv, self.box.env), rs.snapshot(self.folder)
        return rs.run_with_fault(self, fault, self.folder, argv, self.box.env)

    def test_faults_are_silent_and_leave_no_partial_pid(self):
        for fault in ("full", "readonly"):
            for earlier in (None, b"4242"):
                with self.subTest(fault=fault, earlier=earlier):
                    if earlier is None:
                        if os.path.exists(self.pid_file):
                            os.unlink(self.pid_file)
                    else:
                        with open(self.pid_file, "wb") as f:
                            f.write(earlier)
                    result, after = self.write_pid(fault)
                    self.assertEqual((result.status, result.stdout, result.stderr), (0, b"", b""), result)
                    self.assertLessEqual(set(after), {"quillon.pid"})
                    content = after.get("quillon.pid")
                    # The earlier pid, or a whole new one (the digits of some
                    # pid), or, with no earlier file, nothing or an empty file.
                    allowed = {earlier} if earlier else {None, b""}
                    self.assertTrue(content in allowed or (content or b"").isdigit(), content)

    def test_folder_in_place_of_pid_file(self):
        os.mkdir(self.pid_file)
        result, after = self.write_pid()
        self.assertEqual((result.status, result.stdout, result.stderr), (0, b"", b""), result)
        self.assertEqual(after, {"quillon.pid": None})

    def test_missing_runtime_folder_is_silent(self):
        gone = self.box.path("runtime", "missing", "quillon.pid")
        result = rs.run([self.driver, "write-pid", gone], self.box.env)
        self.assertEqual((result.status, result.stdout, result.stderr), (0, b"", b""), result)
        self.assertFalse(os.path.exists(os.path.dirname(gone)))


class SyncWriteFaults(unittest.TestCase):
    """quillon-sync: the manifest write is fatal when it fails, the icon
    download silent; neither leaves a cut file in place of a whole one."""

    APP_ID = "org.example.Robust"
    EARLIER_MANIFEST = b'{\n  "earlier": "/nowhere/earlier.png"\n}'
    EARLIER_ICON = rs.PNG + b" earlier"

    def setUp(self):
        self.sync = rs.program("quillon-sync")
        if self.sync is None:
            self.fail("quillon-sync is not built")
        self.box = rs.Sandbox(self)
        self.cache = self.box.path("cache", "quillon")
        self.icons = os.path.join(self.cache, "icons")
        os.makedirs(self.icons)
        self.manifest = os.path.join(self.cache, "manifest.json")
        with open(self.manifest, "wb") as f:
            f.write(self.EARLIER_MANIFEST)
        self.server = rs.IconServer(self)
        self.box.env.update(self.server.environment())

    def add_app(self, icon):
        # The icon name differs from the desktop id, so no earlier download is
        # found under the icon's name and the download is tried.
        self.box.write("data/applications/%s.desktop" % self.APP_ID,
                       "[Desktop Entry]\nType=Application\nName=Robust\nExec=robust\nIcon=%s\n" % icon)

    def run_sync(self, fault=None, folder=None):
        argv = rs.isolated_system_folders(self.box, [self.sync])
        if fault is None:
            return rs.run(argv, self.box.env), rs.snapshot(folder or self.cache)
        return rs.run_with_fault(self, fault, folder or self.cache, argv, self.box.env)

    def assert_fatal(self, result):
        self.assertEqual(result.status, 1, result)
        lines = result.stderr.decode().splitlines()
        self.assertRegex(lines[-1], r"^quillon-sync: .+ \(os error \d+\)$", result)
        self.assertNotIn("wrote manifest", result.stderr.decode())
        self.assertEqual(result.stdout, b"")

    def test_manifest_write_faults_are_fatal_and_keep_the_earlier_manifest(self):
        for fault in ("full", "readonly"):
            with self.subTest(fault=fault):
                result, after = self.run_sync(fault)
                self.assert_fatal(result)
                self.assertEqual(after["manifest.json"], self.EARLIER_MANIFEST)
                # Only the temporary manifest may be left beside it.
                self.assertLessEqual(set(after), {"manifest.json", "manifest.tmp", "icons"})

    def test_icon_folder_that_cannot_be_made_is_fatal(self):
        os.rmdir(self.icons)
        result, after = self.run_sync("readonly")
        self.assert_fatal(result)
        # Nothing was printed before the fatal line.
        self.assertEqual(len(result.stderr.decode().splitlines()), 1, result)
        self.assertEqual(after, {"manifest.json": self.EARLIER_MANIFEST})

    def test_folder_in_place_of_manifest_is_fatal(self):
        os.unlink(self.manifest)
        os.mkdir(self.manifest)
        result, after = self.run_sync()
        self.assert_fatal(result)
        self.assertIn("Is a directory", result.stderr.decode().splitlines()[-1])
        self.assertIsNone(after["manifest.json"])
        self.assertEqual(after.get("manifest.tmp"), b"{}")

    def test_download_faults_are_silent_and_keep_the_earlier_icon(self):
        earlier = os.path.join(self.icons, self.APP_ID + ".png")
        self.add_app("robust-icon")
        for fault in ("full", "readonly"):
            with self.subTest(fault=fault):
                with open(earlier, "wb") as f:
                    f.write(self.EARLIER_ICON)
                result, after = self.run_sync(fault, folder=self.icons)
                self.assertEqual(result.status, 0, result)
                err = result.stderr.decode()
                self.assertIn("resolving icon for Robust (robust-icon) ... not found\n", err)
                self.assertNotIn("[flathub]", err)
                self.assertTrue(err.endswith("quillon-sync: wrote manifest (0 entries) to %s\n" % self.manifest), err)
                self.assertEqual(after, {self.APP_ID + ".png": self.EARLIER_ICON})
                self.assertEqual(len(self.server.requests), 1)
                self.server.requests.clear()

    def test_folder_in_place_of_icon_is_silent(self):
        os.mkdir(os.path.join(self.icons, self.APP_ID + ".png"))
        self.add_app("robust-icon")
        result, after = self.run_sync(folder=self.icons)
        self.assertEqual(result.status, 0, result)
        self.assertIn("resolving icon for Robust (robust-icon) ... not found\n", result.stderr.decode())
        self.assertEqual(after, {self.APP_ID + ".png": None})

    def test_download_without_fault_is_stored(self):
        # The baseline the fault cases are measured against.
        self.add_app("robust-icon")
        result, after = self.run_sync(folder=self.icons)
        self.assertEqual(result.status, 0, result)
        self.assertIn("[flathub] %s" % self.APP_ID, result.stderr.decode())
        self.assertEqual(after, {self.APP_ID + ".png": rs.PNG})


if __name__ == "__main__":
    rs.main()
