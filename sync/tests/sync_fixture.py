"""Shared pieces of the quillon-sync black-box tests: fixture folders, a
throw-away CA, a local HTTPS icon server and a runner that starts the program
in a private mount namespace with fixture folders over the fixed system ones."""

import gzip
import http.server
import os
import resource
import shutil
import signal
import ssl
import subprocess
import tempfile
import threading
import unittest
import urllib.parse

BIN = os.environ.get("QUILLON_BIN", os.path.join(os.path.dirname(__file__), "../../build/bin"))
PROGRAM = os.path.join(BIN, "quillon-sync")
SYSTEM_DIRS = {"applications": "/usr/share/applications",
               "icons": "/usr/share/icons",
               "pixmaps": "/usr/share/pixmaps"}
ICON_PATH = "/repo/appstream/x86_64/icons/128x128/"
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
PNG = PNG_SIGNATURE + b"\x00\x00\x00\rIHDR fixture icon"
MAX_ICON_DOWNLOAD = 2 * 1024 * 1024


def namespace_skip_reason():
    """Why the program cannot run under private system folders here, or None."""
    if os.geteuid() != 0:
        return "needs root for a private mount namespace (unshare -m)"
    if shutil.which("unshare") is None or shutil.which("openssl") is None:
        return "needs unshare and openssl"
    for target in SYSTEM_DIRS.values():
        if not os.path.isdir(target):
            return f"{target} does not exist, so no fixture can be mounted over it"
    probe = subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-c",
                            "mount -t tmpfs none /usr/share/pixmaps"],
                           capture_output=True, text=True)
    if probe.returncode != 0:
        return "unshare -m with mounts is not allowed here: " + probe.stderr.strip()
    if not os.access(PROGRAM, os.X_OK):
        return f"{PROGRAM} is not built"
    return None


def write(path, data=b"", mode="wb"):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, mode) as f:
        f.write(data)


def desktop(name, icon, extra=""):
    text = f"[Desktop Entry]\nType=Application\nName={name}\nExec=/bin/true\n"
    if icon is not None:
        text += f"Icon={icon}\n"
    return (text + extra).encode()


class Fixture:
    """One run's folders: system folders, home and user data folder."""

    def __init__(self, root):
        self.root = root
        self.sys = {k: os.path.join(root, "sys", k) for k in SYSTEM_DIRS}
        for d in self.sys.values():
            os.makedirs(d)
        self.home = os.path.join(root, "home")
        self.data = os.path.join(root, "data")   # XDG_DATA_HOME
        self.dirs = os.path.join(root, "dirs")   # XDG_DATA_DIRS: nothing in it
        for d in (self.home, self.data, self.dirs):
            os.makedirs(d)
        self.cache = os.path.join(self.home, ".cache", "quillon")
        self.icons = os.path.join(self.cache, "icons")
        self.manifest = os.path.join(self.cache, "manifest.json")

    def system_app(self, file, name, icon, extra=""):
        write(os.path.join(self.sys["applications"], file), desktop(name, icon, extra))

    def user_app(self, file, name, icon, extra=""):
        write(os.path.join(self.data, "applications", file), desktop(name, icon, extra))

    def system_icon(self, rel, data=b"icon"):
        path = os.path.join(self.sys["icons"], rel)
        write(path, data)
        return "/usr/share/icons/" + rel

    def pixmap(self, rel, data=b"icon"):
        write(os.path.join(self.sys["pixmaps"], rel), data)
        return "/usr/share/pixmaps/" + rel

    def environment(self, server_url=None, ca=None):
        env = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "HOME": self.home,
               "XDG_DATA_HOME": self.data, "XDG_DATA_DIRS": self.dirs}
        if server_url:
            env["QUILLON_FLATHUB_URL"] = server_url
        if ca:
            env["CURL_CA_BUNDLE"] = ca
        return env

    def run(self, env, timeout=60, file_size_limit=None):
        """Runs quillon-sync with the fixture's system folders mounted in place.
        file_size_limit makes writes past that many bytes fail (EFBIG)."""
        mounts = " && ".join(f'mount --bind "$QS_{k}" {t}' for k, t in SYSTEM_DIRS.items())
        full = dict(env)
        for k in SYSTEM_DIRS:
            full["QS_" + k] = self.sys[k]
        cmd = ["unshare", "-m", "--propagation", "private", "sh", "-c",
               mounts + ' && exec "$0"', PROGRAM, "--ignored-argument"]
        def limit():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)  # ignored across exec: write fails instead
            resource.setrlimit(resource.RLIMIT_FSIZE, (file_size_limit, file_size_limit))
        return subprocess.run(cmd, env=full, capture_output=True, timeout=timeout, stdin=subprocess.DEVNULL,
                              preexec_fn=limit if file_size_limit else None)

    def read_manifest(self):
        with open(self.manifest, "rb") as f:
            return f.read()


def make_ca(folder, name):
    """A throw-away CA: returns (cert path, key path)."""
    cert, key = os.path.join(folder, name + ".pem"), os.path.join(folder, name + ".key")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj", f"/CN={name}",
                    "-addext", "basicConstraints=critical,CA:TRUE",
                    "-addext", "keyUsage=critical,keyCertSign,cRLSign"],
                   check=True, capture_output=True)
    return cert, key


def make_server_cert(folder, name, ca, alt_names):
    """A server certificate signed by ca for the subjectAltName text alt_names."""
    cert, key = os.path.join(folder, name + ".pem"), os.path.join(folder, name + ".key")
    csr, ext = os.path.join(folder, name + ".csr"), os.path.join(folder, name + ".ext")
    with open(ext, "w") as f:
        f.write(f"subjectAltName={alt_names}\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
    subprocess.run(["openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                    "-keyout", key, "-out", csr, "-subj", f"/CN={name}"], check=True, capture_output=True)
    subprocess.run(["openssl", "x509", "-req", "-in", csr, "-CA", ca[0], "-CAkey", ca[1], "-set_serial", "1",
                    "-days", "2", "-out", cert, "-extfile", ext], check=True, capture_output=True)
    return cert, key


class IconServer:
    """Local HTTPS server for icon requests. behaviours maps a desktop id to a
    function(handler) that answers; an id without one gets a PNG."""

    def __init__(self, cert, behaviours=None):
        self.behaviours = behaviours or {}
        self.requests = []  # (raw path, decoded id or None, headers as (name, value) list)
        self.lock = threading.Lock()
        self.stop = threading.Event()  # wakes stalled answers when the test ends
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(*cert)
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                path = self.path
                ident = None
                if path.startswith(ICON_PATH) and path.endswith(".png"):
                    ident = urllib.parse.unquote(path[len(ICON_PATH):-4])
                elif path.startswith("/redirect/"):
                    ident = urllib.parse.unquote(path.split("/")[2])
                with outer.lock:
                    outer.requests.append((path, ident, list(self.headers.items())))
                answer = outer.behaviours.get(ident, send_png)
                try:
                    answer(self)
                except (OSError, ssl.SSLError):
                    pass  # the client gave up

        class Server(http.server.ThreadingHTTPServer):
            daemon_threads = True

            def finish_request(self, request, client_address):
                # The handshake runs in the connection's own thread.
                request.settimeout(30)
                try:
                    tls = ctx.wrap_socket(request, server_side=True)
                except (OSError, ssl.SSLError):
                    return
                try:
                    self.RequestHandlerClass(tls, client_address, self)
                except (OSError, ssl.SSLError):
                    pass
                finally:
                    tls.close()

            def handle_error(self, request, client_address):
                pass

        self.server = Server(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        self.url = f"https://127.0.0.1:{self.port}"
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def requests_for(self, ident):
        with self.lock:
            return [r for r in self.requests if r[1] == ident]

    def close(self):
        self.stop.set()
        self.server.shutdown()
        self.server.server_close()
        self.thread.join(timeout=10)


def send(handler, status, body=b"", headers=()):
    handler.send_response(status)
    for k, v in headers:
        handler.send_header(k, v)
    if status not in (204, 304):
        handler.send_header("Content-Length", str(len(body)))
    handler.end_headers()
    if body and status not in (204, 304):
        handler.wfile.write(body)


def send_png(handler):
    send(handler, 200, PNG, [("Content-Type", "image/png")])


def answer(status, body=b"", headers=()):
    return lambda h: send(h, status, body, headers)


def gzip_answer(body):
    return answer(200, gzip.compress(body), [("Content-Type", "image/png"), ("Content-Encoding", "gzip")])


def redirects(count, then=send_png):
    """count redirect answers in a row (relative Location), then `then`."""
    def respond(h):
        parts = h.path.split("/")
        step = int(parts[3]) if h.path.startswith("/redirect/") else 0
        ident = h.path[len(ICON_PATH):-4] if step == 0 else parts[2]
        if step < count:
            send(h, 302, b"", [("Location", f"/redirect/{ident}/{step + 1}")])
        else:
            then(h)
    return respond


class NamespaceTestCase(unittest.TestCase):
    """Skips the whole class where the mount namespace is not available; gives
    each test a fresh temp folder."""

    @classmethod
    def setUpClass(cls):
        reason = namespace_skip_reason()
        if reason:
            raise unittest.SkipTest(reason)

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="quillon-sync-bb-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def fixture(self, name="f"):
        return Fixture(os.path.join(self.tmp, name))
