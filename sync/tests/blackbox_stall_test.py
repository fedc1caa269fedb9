"""quillon-sync against an icon server that stalls: each download gives up
after its 10-second limit, redirects included, and the pass goes on."""

import os
import shutil
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sync_fixture import IconServer, NamespaceTestCase, make_ca, make_server_cert, send, send_png  # noqa: E402

STALL = 15  # seconds an answer is held back: past the limit, bounded


class StallTest(NamespaceTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.pki = tempfile.mkdtemp(prefix="quillon-sync-pki-")
        cls.ca = make_ca(cls.pki, "ca")
        cert = make_server_cert(cls.pki, "server", cls.ca, "IP:127.0.0.1")
        cls.server = IconServer(cert)
        stop = cls.server.stop

        def stall(h):
            stop.wait(STALL)
            send_png(h)

        def slow_chain(h):
            # Two answers of 6 seconds each: each within the limit, together past it.
            stop.wait(6)
            if h.path.startswith("/redirect/"):
                send_png(h)
            else:
                send(h, 302, b"", [("Location", "/redirect/org.test.SlowChain/1")])

        cls.server.behaviours.update({"org.test.Stall": stall, "org.test.SlowChain": slow_chain})

    @classmethod
    def tearDownClass(cls):
        cls.server.close()
        shutil.rmtree(cls.pki, True)

    def test_stalled_downloads_time_out_and_the_pass_goes_on(self):
        runs = {}
        for ident, after in [("org.test.Stall", "org.test.After"), ("org.test.SlowChain", "org.test.After2")]:
            fx = self.fixture(ident)
            # The system folder is walked before the user's, so the stalled entry comes first.
            fx.system_app(ident + ".desktop", "Slow", ident)
            fx.user_app(after + ".desktop", "After", after)
            runs[ident] = (fx, after)

        results = {}

        def run(ident):
            fx = runs[ident][0]
            start = time.monotonic()
            res = fx.run(fx.environment(self.server.url, self.ca[0]), timeout=60)
            results[ident] = (res, time.monotonic() - start)

        # Both runs at once: the suite pays for one time-out.
        threads = [threading.Thread(target=run, args=(i,)) for i in runs]
        for t in threads:
            t.start()
        for t in threads:
            t.join()

        for ident, (fx, after) in runs.items():
            with self.subTest(ident):
                res, elapsed = results[ident]
                self.assertEqual(res.returncode, 0, res.stderr)
                self.assertEqual(res.stdout, b"")
                self.assertGreaterEqual(elapsed, 9.5)
                self.assertLess(elapsed, STALL + 5, "the limit covers the whole download")
                after_path = os.path.join(fx.icons, after + ".png")
                self.assertEqual(res.stderr.decode(), "quillon-sync: icon theme = hicolor\n"
                                 f"resolving icon for Slow ({ident}) ... not found\n"
                                 f"resolving icon for After ({after}) ...   [flathub] {after}\n"
                                 f"{after_path}\n"
                                 f"quillon-sync: wrote manifest (1 entries) to {fx.manifest}\n")
                self.assertFalse(os.path.exists(os.path.join(fx.icons, ident + ".png")))
        self.assertEqual(len(self.server.requests_for("org.test.SlowChain")), 2)


if __name__ == "__main__":
    unittest.main(verbosity=2)
