"""Shared pieces of the robustness tests: the programs, private folders, runs
with a bound on time and a record of peak memory, and the three write faults
(a full disk, a read-only folder, and a folder standing where a file goes)."""

import os
import shutil
import subprocess
import tempfile
import threading
import unittest

BIN = os.environ.get("QUILLON_BIN", "")
DRIVERS = os.environ.get("QUILLON_ROBUST_DRIVERS", "")
SOURCE = os.environ.get("QUILLON_SOURCE", "")

# Generous: these bound a hang, they do not time anything.
RUN_TIMEOUT = 120


def program(name):
    for folder in (BIN, DRIVERS):
        path = os.path.join(folder, name)
        if folder and os.access(path, os.X_OK):
            return path
    return None


class Result:
    def __init__(self, status, stdout, stderr, max_rss_kib):
        self.status = status
        self.stdout = stdout
        self.stderr = stderr
        self.max_rss_kib = max_rss_kib

    def __repr__(self):
        return "status %s, stdout %r, stderr %r" % (self.status, self.stdout[:500], self.stderr[:500])


def run(argv, env, timeout=RUN_TIMEOUT, cwd=None, memory_limit=None):
    """Runs argv; kills it after timeout (a hang fails the test, it never
    blocks the suite). memory_limit caps its address space, so that a runaway
    reader fails alone instead of starving the machine. Returns its status,
    output and peak memory."""
    def limit():
        import resource
        resource.setrlimit(resource.RLIMIT_AS, (memory_limit, memory_limit))

    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        proc = subprocess.Popen(argv, env=env, stdout=out, stderr=err, stdin=subprocess.DEVNULL, cwd=cwd,
                                preexec_fn=limit if memory_limit else None)
        killed = []

        def kill():
            killed.append(True)
            proc.kill()

        timer = threading.Timer(timeout, kill)
        timer.start()
        try:
            _, wait_status, usage = os.wait4(proc.pid, 0)
        finally:
            timer.cancel()
        proc.returncode = os.waitstatus_to_exitcode(wait_status)
        if killed:
            raise AssertionError("%s did not finish within %ss" % (argv, timeout))
        out.seek(0)
        err.seek(0)
        return Result(proc.returncode, out.read(), err.read(), usage.ru_maxrss)


class Sandbox:
    """A private HOME and XDG folder set under one temporary folder."""

    def __init__(self, test):
        self.root = tempfile.mkdtemp(prefix="quillon-robust-")
        test.addCleanup(self.remove)
        for name in ("home", "cache", "config", "data", "data-dirs", "runtime"):
            os.makedirs(os.path.join(self.root, name))
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.path("home"),
            "XDG_CACHE_HOME": self.path("cache"),
            "XDG_CONFIG_HOME": self.path("config"),
            "XDG_DATA_HOME": self.path("data"),
            "XDG_DATA_DIRS": self.path("data-dirs"),
            "XDG_RUNTIME_DIR": self.path("runtime"),
            "LC_ALL": "C.UTF-8",
        }
        for key in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if key in os.environ:
                self.env[key] = os.environ[key]

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def write(self, rel, data):
        path = self.path(rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode())
        return path

    def remove(self):
        for folder, dirs, _ in os.walk(self.root):
            for d in dirs:
                try:
                    os.chmod(os.path.join(folder, d), 0o755)
                except OSError:
                    pass
        shutil.rmtree(self.root, ignore_errors=True)


def snapshot(folder):
    """Every file under folder: relative path -> bytes (None for a folder)."""
    found = {}
    for here, dirs, files in os.walk(folder):
        for d in dirs:
            found[os.path.relpath(os.path.join(here, d), folder)] = None
        for f in files:
            p = os.path.join(here, f)
            with open(p, "rb") as fh:
                found[os.path.relpath(p, folder)] = fh.read()
    return found


_namespace_reason = None
_namespace_checked = False


def namespace_unavailable():
    """Why mounts in a private mount namespace cannot be made here, or None."""
    global _namespace_checked, _namespace_reason
    if _namespace_checked:
        return _namespace_reason
    _namespace_checked = True
    if os.geteuid() != 0:
        _namespace_reason = "needs root for a private mount namespace (unshare -m)"
    elif shutil.which("unshare") is None:
        _namespace_reason = "unshare (util-linux) is not installed"
    else:
        probe = tempfile.mkdtemp(prefix="quillon-robust-probe-")
        try:
            r = subprocess.run(["unshare", "-m", "sh", "-c", 'mount -t tmpfs -o size=64k tmpfs "$1"', "sh", probe],
                               capture_output=True, timeout=60)
            if r.returncode != 0:
                _namespace_reason = "cannot mount in a private mount namespace: %s" % r.stderr.decode().strip()
        finally:
            shutil.rmtree(probe, ignore_errors=True)
    return _namespace_reason


# Runs "$@" with the folder $1 (already holding the earlier files) made full or
# read-only inside a private mount namespace; the output, status and the
# folder's content afterwards land in $2.
_FAULT_SCRIPT = r'''
set -e
folder=$1 out=$2 kind=$3
shift 3
case "$kind" in
  full)
    mkdir "$out/seed"
    cp -a "$folder/." "$out/seed/"
    mount -t tmpfs -o size=64k tmpfs "$folder"
    cp -a "$out/seed/." "$folder/"
    # Fill every block that is left; the copy stops at "No space left".
    cat /dev/zero >"$folder/.filler" 2>/dev/null || true
    ;;
  readonly)
    mount --bind "$folder" "$folder"
    mount -o remount,bind,ro "$folder"
    ;;
esac
status=0
"$@" >"$out/stdout" 2>"$out/stderr" </dev/null || status=$?
echo "$status" >"$out/status"
rm -f "$folder/.filler"
mkdir "$out/after"
cp -a "$folder/." "$out/after/"
'''


def run_with_fault(test, kind, folder, argv, env):
    """Runs argv while folder is full ("full") or read-only ("readonly").
    Returns the Result and a snapshot of folder as the program left it."""
    if kind not in ("full", "readonly"):
        raise ValueError(kind)
    reason = namespace_unavailable()
    if reason is not None:
        if kind == "readonly" and os.geteuid() != 0:
            # Without root a folder's mode is enough.
            mode = os.stat(folder).st_mode
            os.chmod(folder, 0o555)
            try:
                result = run(argv, env)
            finally:
                os.chmod(folder, mode)
            return result, snapshot(folder)
        test.skipTest(reason)
    out = tempfile.mkdtemp(prefix="quillon-robust-out-")
    test.addCleanup(shutil.rmtree, out, True)
    try:
        subprocess.run(["unshare", "-m", "sh", "-c", _FAULT_SCRIPT, "sh", folder, out, kind] + list(argv),
                       env=env, check=True, timeout=RUN_TIMEOUT, capture_output=True)
    except subprocess.TimeoutExpired:
        raise AssertionError("%s did not finish within %ss with a %s folder" % (argv, RUN_TIMEOUT, kind))
    except subprocess.CalledProcessError as e:
        raise AssertionError("fault set-up failed: %s" % e.stderr.decode())
    with open(os.path.join(out, "status")) as f:
        status = int(f.read())
    with open(os.path.join(out, "stdout"), "rb") as f:
        stdout = f.read()
    with open(os.path.join(out, "stderr"), "rb") as f:
        stderr = f.read()
    return Result(status, stdout, stderr, 0), snapshot(os.path.join(out, "after"))


PNG = b"\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR robust"


_bomb = []


def _gzip_bomb():
    if not _bomb:
        import zlib
        z = zlib.compressobj(9, zlib.DEFLATED, 31)  # gzip wrapper
        parts = [z.compress(PNG)]
        zeros = b"\0" * (1 << 20)
        for _ in range(1024):
            parts.append(z.compress(zeros))
        parts.append(z.flush())
        _bomb.append(b"".join(parts))
    return _bomb[0]


def isolated_system_folders(box, argv):
    """argv run with empty folders over /usr/share/applications, icons and
    pixmaps (in a private mount namespace), so that only the sandbox's desktop
    files and icons count. Without the namespace argv runs as it is."""
    if namespace_unavailable() is not None:
        return list(argv)
    empty = box.path("empty-system-folder")
    os.makedirs(empty, exist_ok=True)
    mounts = " && ".join('mount --bind "$0" %s' % d for d in
                         ("/usr/share/applications", "/usr/share/icons", "/usr/share/pixmaps"))
    return ["unshare", "-m", "sh", "-c", mounts + ' && exec "$@"', empty] + list(argv)


class IconServer:
    """A local HTTPS server under a throw-away CA that the cache tool is told
    to trust. Every GET gets a small PNG ("png"), a PNG that gzip makes 1 GiB
    long ("gzip-bomb"), or a body that never ends ("endless")."""

    def __init__(self, test, answer="png"):
        import http.server
        import ssl

        if shutil.which("openssl") is None:
            test.skipTest("openssl is needed for the local HTTPS server")
        folder = tempfile.mkdtemp(prefix="quillon-robust-tls-")
        test.addCleanup(shutil.rmtree, folder, True)
        self.ca = os.path.join(folder, "ca.pem")
        key = os.path.join(folder, "ca.key")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                        "-nodes", "-keyout", key, "-out", self.ca, "-days", "2", "-subj", "/CN=127.0.0.1",
                        "-addext", "subjectAltName=IP:127.0.0.1", "-addext", "basicConstraints=critical,CA:TRUE"],
                       check=True, capture_output=True)
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(self.ca, key)
        self.requests = []
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                outer.requests.append(self.path)
                self.send_response(200)
                self.send_header("Content-Type", "image/png")
                if answer == "png":
                    self.send_header("Content-Length", str(len(PNG)))
                    self.end_headers()
                    self.wfile.write(PNG)
                elif answer == "gzip-bomb":
                    body = _gzip_bomb()
                    self.send_header("Content-Encoding", "gzip")
                    self.send_header("Content-Length", str(len(body)))
                    self.end_headers()
                    self.wfile.write(body)
                else:
                    self.end_headers()
                    try:
                        self.wfile.write(PNG)
                        chunk = b"\0" * 65536
                        # Until the client hangs up; bounded on this side too.
                        for _ in range(1 << 16):
                            self.wfile.write(chunk)
                    except OSError:
                        pass
                    self.close_connection = True

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.server.socket = ctx.wrap_socket(self.server.socket, server_side=True)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()
        test.addCleanup(self.close)

    def environment(self):
        return {"QUILLON_FLATHUB_URL": "https://127.0.0.1:%d" % self.server.server_address[1],
                "CURL_CA_BUNDLE": self.ca}

    def close(self):
        self.server.shutdown()
        self.server.server_close()
        self.thread.join(timeout=10)


def main():
    unittest.main(verbosity=2)
