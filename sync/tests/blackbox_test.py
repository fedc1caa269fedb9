"""Black-box tests of quillon-sync: the program runs with fixture folders over
/usr/share/{applications,icons,pixmaps} and a local HTTPS icon server."""

import gzip
import json
import os
import sys
import tempfile
import shutil
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sync_fixture import (MAX_ICON_DOWNLOAD, PNG, PNG_SIGNATURE, ICON_PATH, IconServer,  # noqa: E402
                          NamespaceTestCase, answer, gzip_answer, make_ca, make_server_cert,
                          namespace_skip_reason, redirects, write)

FALLBACK = "hicolor/48x48/apps/application-x-executable.png"


def expected_text(pairs):
    """The manifest bytes for pairs in the given order."""
    if not pairs:
        return b"{}"
    body = ",\n".join(f"  {json.dumps(k, ensure_ascii=False)}: {json.dumps(v, ensure_ascii=False)}"
                      for k, v in pairs)
    return ("{\n" + body + "\n}").encode()


class SyncTest(NamespaceTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.pki = tempfile.mkdtemp(prefix="quillon-sync-pki-")
        cls.ca = make_ca(cls.pki, "ca")
        cls.server_cert = make_server_cert(cls.pki, "server", cls.ca, "IP:127.0.0.1")
        big = PNG_SIGNATURE + b"\0" * (MAX_ICON_DOWNLOAD + 1 - len(PNG_SIGNATURE))
        cls.exact_limit = PNG_SIGNATURE + b"\1" * (MAX_ICON_DOWNLOAD - len(PNG_SIGNATURE))
        cls.server = IconServer(cls.server_cert, {
            "org.test.Html": answer(200, b"<html><body>Not an icon</body></html>", [("Content-Type", "text/html")]),
            "org.test.Missing": answer(404, b"no such icon"),
            "org.test.Broken": answer(500, PNG),
            "org.test.NoContent": answer(204),
            "org.test.Partial": answer(203, PNG),
            "org.test.Exact8": answer(200, PNG_SIGNATURE),
            "org.test.Redirect4": redirects(4),
            "org.test.Redirect5": redirects(5),
            "org.test.Gzip": gzip_answer(PNG),
            "org.test.GzipBig": gzip_answer(big),
            "org.test.Big": answer(200, big),
            "org.test.Limit": answer(200, cls.exact_limit),
            "org.test.Keep": answer(404),
        })

    @classmethod
    def tearDownClass(cls):
        cls.server.close()
        shutil.rmtree(cls.pki, True)

    def run_sync(self, fx, **kw):
        env = fx.environment(kw.pop("url", self.server.url), kw.pop("ca", self.ca[0]))
        res = fx.run(env)
        self.assertEqual(res.stdout, b"", "nothing goes to standard output")
        return res

    def split_lines(self, res, fx, count):
        """Checks the first and last line and returns the progress lines."""
        err = res.stderr.decode()
        self.assertTrue(err.endswith("\n"), err)
        lines = err[:-1].split("\n")
        self.assertEqual(lines[-1], f"quillon-sync: wrote manifest ({count} entries) to {fx.manifest}")
        return lines[0], lines[1:-1]

    def test_no_entries(self):
        fx = self.fixture()
        res = self.run_sync(fx)
        self.assertEqual(res.returncode, 0)
        self.assertEqual(res.stderr.decode(), "quillon-sync: icon theme = hicolor\n"
                         f"quillon-sync: wrote manifest (0 entries) to {fx.manifest}\n")
        self.assertEqual(fx.read_manifest(), b"{}")
        self.assertTrue(os.path.isdir(fx.icons))
        self.assertEqual(sorted(os.listdir(fx.cache)), ["icons", "manifest.json"])
        self.assertFalse(os.path.exists(os.path.join(fx.cache, "manifest.tmp")))

    def local_fixture(self):
        fx = self.fixture()
        write(os.path.join(fx.home, ".config/gtk-3.0/settings.ini"), b"[Settings]\ngtk-icon-theme-name=Mytheme\n")
        themed = fx.system_icon("Mytheme/48x48/apps/themed.png")
        fx.system_icon("Mytheme/scalable/apps/themed.svg")
        fx.system_icon("Mytheme/64x64/apps/both.png")
        home_both = os.path.join(fx.home, ".local/share/icons/hicolor/256x256/apps/both.png")
        write(home_both)
        hico = fx.system_icon("hicolor/apps/scalable/hico.svg")
        pix = fx.pixmap("pix.svg")
        fx.pixmap("pix.xpm")
        fallback = fx.system_icon(FALLBACK)
        absolute = os.path.join(fx.root, "elsewhere", "logo.xyz")
        write(absolute)
        fx.system_app("themed.desktop", "Themed", "themed.png")
        fx.system_app("both.desktop", "Both", "both")
        fx.system_app("same.desktop", "Same system", "pix")
        fx.user_app("same.desktop", "Same user", "hico")
        fx.user_app("absolute.desktop", "Absolute", absolute)
        fx.user_app("missing-abs.desktop", "Missing absolute", "/nonexistent/dir/themed.png")
        fx.user_app("upper.desktop", "Upper", "themed.PNG")
        fx.user_app("dup1.desktop", "Dup", "shared-icon")
        fx.user_app("dup2.desktop", "Dup", "shared-icon")
        fx.user_app("org.test.Dotpng.desktop", "Dot png", ".png")
        fx.user_app("weird.desktop", "Weird", 'we"ird\\name')
        fx.user_app("hidden.desktop", "Hidden", "hidden-icon", "NoDisplay=true\n")
        fx.user_app("noicon.desktop", "No icon", None)
        fx.user_app("notes.txt", "Not desktop", "txt-icon")
        fx.user_app("caps.DESKTOP", "Caps", "caps-icon")
        fx.user_app("sub/nested.desktop", "Nested", "nested-icon")
        want = {
            "themed.png": ("Themed", themed),
            "both": ("Both", home_both),          # base folders are the outer loop
            "pix": ("Same system", pix),          # svg before xpm
            "hico": ("Same user", hico),
            absolute: ("Absolute", absolute),
            "/nonexistent/dir/themed.png": ("Missing absolute", themed),
            "themed.PNG": ("Upper", fallback),    # looked up as themed.PNG.png
            "shared-icon": ("Dup", fallback),
            ".png": ("Dot png", fallback),
            'we"ird\\name': ("Weird", fallback),
        }
        return fx, want

    def test_local_resolution_and_manifest(self):
        fx, want = self.local_fixture()
        res = self.run_sync(fx)
        self.assertEqual(res.returncode, 0, res.stderr)
        theme, progress = self.split_lines(res, fx, len(want))
        self.assertEqual(theme, "quillon-sync: icon theme = Mytheme")
        self.assertCountEqual(progress, [f"resolving icon for {n} ({icon}) ... {p}" for icon, (n, p) in want.items()])
        text = fx.read_manifest()
        pairs = list(json.loads(text).items())
        self.assertEqual(text, expected_text(pairs))  # layout and escapes, in the file's own order
        self.assertEqual(dict(pairs), {icon: p for icon, (_, p) in want.items()})
        self.assertIn(b'"we\\"ird\\\\name"', text)
        self.assertEqual(self.server.requests_for("org.test.Dotpng"), [])  # no download for ".png"

        # A second run with nothing changed gives the same pairs.
        again = self.run_sync(fx)
        self.assertEqual(again.returncode, 0)
        self.assertEqual(json.loads(fx.read_manifest()), dict(pairs))

    def test_not_found_without_fallback(self):
        fx = self.fixture()
        fx.user_app("plain.desktop", "Plain", "nowhere")
        res = self.run_sync(fx)
        self.assertEqual(res.returncode, 0)
        _, progress = self.split_lines(res, fx, 0)
        self.assertEqual(progress, ["resolving icon for Plain (nowhere) ... not found"])
        self.assertEqual(fx.read_manifest(), b"{}")

    def test_downloads(self):
        fx = self.fixture()
        ids = ["org.test.Png", "org.test.Html", "org.test.Missing", "org.test.Broken", "org.test.NoContent",
               "org.test.Partial", "org.test.Exact8", "org.test.Redirect4", "org.test.Redirect5", "org.test.Gzip",
               "org.test.GzipBig", "org.test.Big", "org.test.Limit", "org.t\u00e9st.\u00dcn\u00ef",
               "org.test.Cached"]
        for ident in ids:
            fx.user_app(ident + ".desktop", ident.split(".")[-1], ident)
        fx.user_app("org.test.Keep.desktop", "Keep", "keep-icon")   # icon name differs from the id
        fx.user_app("org.test.Over.desktop", "Over", "over-icon")
        fx.user_app("plain.desktop", "Plain", "plain-icon")        # not an application id
        write(os.path.join(fx.icons, "org.test.Cached.png"), b"earlier download")
        write(os.path.join(fx.icons, "org.test.Keep.png"), b"kept")
        write(os.path.join(fx.icons, "org.test.Over.png"), b"old")

        res = self.run_sync(fx)
        self.assertEqual(res.returncode, 0, res.stderr)
        stored = {"org.test.Png": PNG, "org.test.Exact8": PNG_SIGNATURE, "org.test.Redirect4": PNG,
                  "org.test.Gzip": PNG, "org.test.Limit": self.exact_limit,
                  "org.t\u00e9st.\u00dcn\u00ef": PNG, "org.test.Over": PNG}
        failed = ["org.test.Html", "org.test.Missing", "org.test.Broken", "org.test.NoContent",
                  "org.test.Partial", "org.test.Redirect5", "org.test.GzipBig", "org.test.Big"]
        _, progress = self.split_lines(res, fx, len(stored) + 1)
        expect = []
        for ident in ids + ["org.test.Keep", "org.test.Over"]:
            icon = {"org.test.Keep": "keep-icon", "org.test.Over": "over-icon"}.get(ident, ident)
            head = f"resolving icon for {ident.split('.')[-1]} ({icon}) ... "
            path = os.path.join(fx.icons, ident + ".png")
            if ident in stored:
                expect += [head + f"  [flathub] {ident}", path]
            elif ident == "org.test.Cached":
                expect.append(head + path)
            else:
                expect.append(head + "not found")
        expect.append("resolving icon for Plain (plain-icon) ... not found")
        self.assertCountEqual(progress, expect)

        manifest = json.loads(fx.read_manifest())
        for ident, body in stored.items():
            with self.subTest(stored=ident):
                path = os.path.join(fx.icons, ident + ".png")
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), body)
                icon = "over-icon" if ident == "org.test.Over" else ident
                self.assertEqual(manifest[icon], path)
        for ident in failed:
            with self.subTest(failed=ident):
                self.assertFalse(os.path.exists(os.path.join(fx.icons, ident + ".png")))
                self.assertNotIn(ident, manifest)
        with open(os.path.join(fx.icons, "org.test.Keep.png"), "rb") as f:
            self.assertEqual(f.read(), b"kept")  # a failed download leaves the earlier file
        self.assertEqual(manifest["org.test.Cached"], os.path.join(fx.icons, "org.test.Cached.png"))
        self.assertEqual(sorted(os.listdir(fx.icons)),
                         sorted([i + ".png" for i in stored] + ["org.test.Cached.png", "org.test.Keep.png"]),
                         "no temporary or partial file is left")

        # What reached the server.
        self.assertEqual(self.server.requests_for("org.test.Cached"), [])
        self.assertEqual(self.server.requests_for("plain"), [])
        self.assertEqual(len(self.server.requests_for("org.test.Redirect4")), 5)
        self.assertEqual(len(self.server.requests_for("org.test.Redirect5")), 5)
        [(path, _, headers)] = self.server.requests_for("org.t\u00e9st.\u00dcn\u00ef")
        self.assertEqual(path, ICON_PATH + "org.t%C3%A9st.%C3%9Cn%C3%AF.png")
        [(path, _, headers)] = self.server.requests_for("org.test.Png")
        self.assertEqual(path, ICON_PATH + "org.test.Png.png")
        h = {k.lower(): v for k, v in headers}
        self.assertRegex(h["user-agent"], r"^quillon-sync/\d+\.\d+\.\d+$")
        self.assertEqual(h["accept"], "*/*")
        self.assertEqual(h["accept-encoding"], "gzip")
        self.assertEqual(h["host"], f"127.0.0.1:{self.server.port}")
        self.assertEqual(set(h) - {"host", "user-agent", "accept", "accept-encoding"}, set(),
                         "no cookie, credential or header of the tool's own")

    def test_failed_write_keeps_earlier_icon(self):
        fx = self.fixture()
        fx.user_app("org.test.Limit.desktop", "Limit", "limit-icon")  # a 2 MiB answer
        fx.user_app("org.test.Png.desktop", "Png", "png-icon")
        earlier = os.path.join(fx.icons, "org.test.Limit.png")
        write(earlier, b"earlier icon")
        res = fx.run(fx.environment(self.server.url, self.ca[0]), file_size_limit=1024 * 1024)
        self.assertEqual(res.returncode, 0, res.stderr)
        _, progress = self.split_lines(res, fx, 1)
        self.assertCountEqual(progress, ["resolving icon for Limit (limit-icon) ... not found",
                                         "resolving icon for Png (png-icon) ...   [flathub] org.test.Png",
                                         os.path.join(fx.icons, "org.test.Png.png")])
        with open(earlier, "rb") as f:
            self.assertEqual(f.read(), b"earlier icon")
        self.assertEqual(sorted(os.listdir(fx.icons)), ["org.test.Limit.png", "org.test.Png.png"])

    def test_certificate_checks(self):
        other_ca = make_ca(self.pki, "other-ca")
        wrong_name = IconServer(make_server_cert(self.pki, "wrong-name", self.ca, "DNS:mismatch.invalid"))
        self.addCleanup(wrong_name.close)
        for label, url, ca, server in [("unknown CA", self.server.url, other_ca[0], self.server),
                                       ("host name mismatch", wrong_name.url, self.ca[0], wrong_name)]:
            with self.subTest(label):
                fx = self.fixture(label.replace(" ", "-"))
                fx.user_app("org.test.Tls.desktop", "Tls", "org.test.Tls")
                res = self.run_sync(fx, url=url, ca=ca)
                self.assertEqual(res.returncode, 0)
                _, progress = self.split_lines(res, fx, 0)
                self.assertEqual(progress, ["resolving icon for Tls (org.test.Tls) ... not found"])
                self.assertEqual(server.requests_for("org.test.Tls"), [])
                self.assertFalse(os.path.exists(os.path.join(fx.icons, "org.test.Tls.png")))

    def test_fatal_cache_folder_is_a_file(self):
        fx = self.fixture()
        write(fx.cache, b"not a folder")
        fx.user_app("a.desktop", "A", "a-icon")
        res = self.run_sync(fx)
        self.assertEqual(res.returncode, 1)
        self.assertEqual(res.stderr, b"quillon-sync: Not a directory (os error 20)\n")

    def test_fatal_manifest_is_a_folder(self):
        fx = self.fixture()
        os.makedirs(fx.manifest)
        fallback = fx.system_icon(FALLBACK)
        fx.user_app("a.desktop", "A", "a-icon")
        res = self.run_sync(fx)
        self.assertEqual(res.returncode, 1)
        self.assertEqual(res.stderr.decode(), "quillon-sync: icon theme = hicolor\n"
                         f"resolving icon for A (a-icon) ... {fallback}\n"
                         "quillon-sync: Is a directory (os error 21)\n")
        with open(os.path.join(fx.cache, "manifest.tmp"), "rb") as f:
            self.assertEqual(f.read(), expected_text([("a-icon", fallback)]))
        self.assertTrue(os.path.isdir(fx.manifest))


if __name__ == "__main__":
    unittest.main(verbosity=2)
