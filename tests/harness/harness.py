"""A headless sway session for GUI tests.

Starts sway on the headless backend (as user nobody when the tests run as
root, since sway refuses root), keeps one virtual keyboard alive for the whole
session, clicks through a virtual pointer of its own, and takes screenshots
with grim. Python standard library only. See README.md beside this file.
"""

import atexit
import json
import os
import pwd
import re
import shutil
import signal
import socket
import stat
import struct
import subprocess
import tempfile
import threading
import time
import unittest
import weakref
import zlib

__all__ = [
    "Compositor", "CompositorError", "CompositorTestCase", "Client", "WaitTimeout",
    "require_compositor", "session_user", "make_temp_dir", "give_to_session",
    "wait_until", "read_png", "png_pixel", "colour_close",
    "OUTPUT_NAME", "OUTPUT_WIDTH", "OUTPUT_HEIGHT",
]

OUTPUT_NAME = "HEADLESS-1"
OUTPUT_WIDTH = 1280
OUTPUT_HEIGHT = 800

# Bounded waits. Generous because ctest -j runs many suites (and the
# sanitizer build) at once on the same machine.
START_TIMEOUT = 20.0
STOP_TIMEOUT = 5.0

TOOLS = ("sway", "swaymsg", "grim", "wtype")

# wtype sleeps in milliseconds through a 32-bit microsecond count, so one -s
# above ~4294967 wraps round to a short sleep. 3,000,000 ms is 50 minutes; 30
# of them outlast any test run.
_KEEPER_CHUNK_MS = 3000000
_KEEPER_CHUNKS = 30

_MODIFIERS = {
    "shift": "shift", "ctrl": "ctrl", "control": "ctrl", "alt": "alt",
    "logo": "logo", "super": "logo", "win": "logo", "altgr": "altgr",
    "capslock": "capslock",
}

_BUTTONS = {"left": 0x110, "right": 0x111, "middle": 0x112}  # BTN_* from linux/input-event-codes.h


class CompositorError(RuntimeError):
    """The compositor or one of its helpers failed to start or died."""


class WaitTimeout(AssertionError):
    """A wait_until (or a wait for output) ran out of time."""


# ---------------------------------------------------------------- users

def session_user():
    """(uid, gid) the GUI session runs as: nobody when root, else ourselves."""
    if os.geteuid() != 0:
        return os.geteuid(), os.getegid()
    entry = pwd.getpwnam("nobody")
    return entry.pw_uid, entry.pw_gid


def _drop_kw():
    """Popen keywords that run a child as the session user."""
    if os.geteuid() != 0:
        return {}
    uid, gid = session_user()
    return {"user": uid, "group": gid, "extra_groups": []}


def require_compositor():
    """Raise unittest.SkipTest naming what is missing for a headless session."""
    missing = [tool for tool in TOOLS if shutil.which(tool) is None]
    if missing:
        raise unittest.SkipTest("GUI test needs %s (not found in PATH; scripts/install-deps installs them)"
                                % ", ".join(missing))
    if os.geteuid() == 0:
        try:
            pwd.getpwnam("nobody")
        except KeyError:
            raise unittest.SkipTest("GUI test runs sway as user nobody when root, and there is no such user")


def give_to_session(path):
    """Hand a file or a whole tree to the session user (no-op unless root)."""
    if os.geteuid() != 0:
        return
    uid, gid = session_user()
    os.chown(path, uid, gid, follow_symlinks=False)
    if os.path.isdir(path) and not os.path.islink(path):
        for root, dirs, files in os.walk(path):
            for name in dirs + files:
                os.chown(os.path.join(root, name), uid, gid, follow_symlinks=False)


def make_temp_dir(prefix="quillon-gui-", parent=None):
    """A fresh folder owned by the session user, mode 0755.

    GUI clients can read and write it; the test (root) can too. Files the test
    writes into it later are root's: they are readable with the usual umask,
    but call give_to_session() on them when the client must change them.
    The caller removes it (shutil.rmtree), or uses Compositor.temp_dir().
    """
    path = tempfile.mkdtemp(prefix=prefix, dir=parent)
    os.chmod(path, 0o755)
    give_to_session(path)
    return path


def _session_can_run(path):
    """Whether the session user can reach and execute path."""
    if os.geteuid() != 0:
        return os.access(path, os.X_OK)
    uid, gid = session_user()

    def allowed(st, bit_user, bit_group, bit_other):
        if st.st_uid == uid:
            return bool(st.st_mode & bit_user)
        if st.st_gid == gid:
            return bool(st.st_mode & bit_group)
        return bool(st.st_mode & bit_other)

    path = os.path.realpath(path)
    try:
        st = os.stat(path)
    except OSError:
        return False
    if not allowed(st, stat.S_IXUSR, stat.S_IXGRP, stat.S_IXOTH):
        return False
    folder = os.path.dirname(path)
    while True:
        try:
            st = os.stat(folder)
        except OSError:
            return False
        if not allowed(st, stat.S_IXUSR, stat.S_IXGRP, stat.S_IXOTH):
            return False
        parent = os.path.dirname(folder)
        if parent == folder:
            return True
        folder = parent


# ---------------------------------------------------------------- waiting

def wait_until(predicate, timeout=5.0, interval=0.02, message=None):
    """Call predicate until it returns something true; return that value.

    Raises WaitTimeout (an AssertionError, so unittest counts a failure) with
    message, or the predicate's name, when timeout seconds pass. The predicate
    is always tried once more at the deadline.
    """
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            value = predicate()
            if value:
                return value
            what = message or getattr(predicate, "__name__", "condition")
            raise WaitTimeout("timed out after %.1f s waiting for %s" % (timeout, what))
        time.sleep(interval)


# ---------------------------------------------------------------- PNG

class Png:
    """A decoded PNG: width, height, channels and one bytes object per row."""

    def __init__(self, width, height, channels, depth, rows, palette=None):
        self.width = width
        self.height = height
        self.channels = channels
        self.depth = depth
        self.rows = rows
        self.palette = palette

    def pixel(self, x, y):
        """(r, g, b) of the pixel at (x, y); alpha and 16-bit detail dropped."""
        if not (0 <= x < self.width and 0 <= y < len(self.rows)):
            raise IndexError("pixel (%d, %d) outside %dx%d image" % (x, y, self.width, self.height))
        row = self.rows[y]
        step = 2 if self.depth == 16 else 1
        base = x * self.channels * step
        samples = [row[base + i * step] for i in range(self.channels)]
        if self.palette is not None:
            return self.palette[samples[0]]
        if self.channels in (1, 2):
            return (samples[0],) * 3
        return tuple(samples[:3])


def _add_bytes(a, b):
    """Bytewise (a + b) mod 256 of two equal-length byte strings, without a Python loop."""
    n = len(a)
    if n == 0:
        return b""
    x = int.from_bytes(a, "little")
    y = int.from_bytes(b, "little")
    low = int.from_bytes(b"\x7f" * n, "little")
    high = int.from_bytes(b"\x80" * n, "little")
    s = ((x & low) + (y & low)) ^ ((x ^ y) & high)
    return s.to_bytes(n, "little")


def _unfilter(kind, line, prev, bpp):
    if kind == 0:
        return bytes(line)
    if kind == 2:
        return _add_bytes(line, prev)
    out = bytearray(line)
    n = len(out)
    if kind == 1:
        for i in range(bpp, n):
            out[i] = (out[i] + out[i - bpp]) & 0xFF
    elif kind == 3:
        for i in range(n):
            left = out[i - bpp] if i >= bpp else 0
            out[i] = (out[i] + ((left + prev[i]) >> 1)) & 0xFF
    elif kind == 4:
        for i in range(n):
            a = out[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            if pa <= pb and pa <= pc:
                pred = a
            elif pb <= pc:
                pred = b
            else:
                pred = c
            out[i] = (out[i] + pred) & 0xFF
    else:
        raise ValueError("PNG: unknown filter type %d" % kind)
    return bytes(out)


def read_png(path, max_row=None):
    """Decode a non-interlaced PNG (grey, RGB, palette, with or without alpha; 8 or 16 bits).

    With max_row, rows after it are not decoded (a pixel needs only the rows
    down to its own).
    """
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("%s: not a PNG file" % path)
    pos = 8
    header = None
    palette = None
    idat = []
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if len(body) != length:
            raise ValueError("%s: truncated PNG chunk" % path)
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            palette = [tuple(body[i:i + 3]) for i in range(0, len(body) - 2, 3)]
        elif kind == b"IDAT":
            idat.append(body)
        elif kind == b"IEND":
            break
    if header is None:
        raise ValueError("%s: PNG without IHDR" % path)
    width, height, depth, colour, _, _, interlace = header
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}.get(colour)
    if channels is None or depth not in (8, 16) or (colour == 3 and depth != 8):
        raise ValueError("%s: unsupported PNG colour type %d depth %d" % (path, colour, depth))
    if interlace:
        raise ValueError("%s: interlaced PNG not supported" % path)
    if colour == 3 and palette is None:
        raise ValueError("%s: palette PNG without PLTE" % path)
    raw = zlib.decompress(b"".join(idat))
    bpp = channels * depth // 8
    stride = width * bpp
    last = height - 1 if max_row is None else min(height - 1, max_row)
    if len(raw) < (last + 1) * (stride + 1):
        raise ValueError("%s: PNG image data too short" % path)
    rows = []
    prev = bytes(stride)
    for y in range(last + 1):
        start = y * (stride + 1)
        line = _unfilter(raw[start], raw[start + 1:start + 1 + stride], prev, bpp)
        rows.append(line)
        prev = line
    return Png(width, height, channels, depth, rows, palette if colour == 3 else None)


def png_pixel(path, x, y):
    """(r, g, b) of the pixel at (x, y) of a PNG file."""
    return read_png(path, max_row=y).pixel(x, y)


def colour_close(a, b, tolerance=2):
    """Whether two (r, g, b) colours differ by at most tolerance per channel."""
    return all(abs(int(p) - int(q)) <= tolerance for p, q in zip(a[:3], b[:3]))


# ---------------------------------------------------------------- Wayland virtual pointer

def _wl_string(text):
    data = text.encode() + b"\0"
    return struct.pack("=I", len(data)) + data + b"\0" * (-len(data) % 4)


class _VirtualPointer:
    """A Wayland client holding one zwlr_virtual_pointer_v1, spoken over the raw wire protocol.

    Every action ends with a wl_display.sync round trip, so when a method
    returns sway has handled the events (the client may not have yet).
    """

    # wl_display requests / events
    _SYNC, _GET_REGISTRY = 0, 1
    _EV_ERROR, _EV_DELETE_ID = 0, 1
    # wl_registry
    _BIND, _EV_GLOBAL = 0, 0
    # zwlr_virtual_pointer_manager_v1
    _CREATE_VIRTUAL_POINTER = 0
    # zwlr_virtual_pointer_v1
    _MOTION_ABSOLUTE, _BUTTON, _FRAME, _DESTROY = 1, 2, 4, 8

    def __init__(self, socket_path, width, height, timeout=5.0):
        self.width = width
        self.height = height
        self.timeout = timeout
        self._next_id = 2
        self._buffer = b""
        self._globals = {}
        self._registry = None
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            self.sock.settimeout(timeout)
            self.sock.connect(socket_path)
            self._registry = self._new_id()
            self._send(1, self._GET_REGISTRY, struct.pack("=I", self._registry))
            self.roundtrip()
            found = self._globals.get("zwlr_virtual_pointer_manager_v1")
            if found is None:
                raise CompositorError("compositor offers no zwlr_virtual_pointer_manager_v1")
            name, _version = found
            self._manager = self._new_id()
            self._send(self._registry, self._BIND,
                       struct.pack("=I", name) + _wl_string("zwlr_virtual_pointer_manager_v1")
                       + struct.pack("=II", 1, self._manager))
            self._pointer = self._new_id()
            # A null seat: the compositor's default seat.
            self._send(self._manager, self._CREATE_VIRTUAL_POINTER, struct.pack("=II", 0, self._pointer))
            self.roundtrip()
        except BaseException:
            self.sock.close()
            raise

    def _new_id(self):
        new = self._next_id
        self._next_id += 1
        return new

    def _send(self, obj, opcode, payload=b""):
        self.sock.sendall(struct.pack("=II", obj, ((8 + len(payload)) << 16) | opcode) + payload)

    def roundtrip(self):
        callback = self._new_id()
        self._send(1, self._SYNC, struct.pack("=I", callback))
        deadline = time.monotonic() + self.timeout
        while True:
            while len(self._buffer) >= 8:
                obj, word = struct.unpack_from("=II", self._buffer)
                size, opcode = word >> 16, word & 0xFFFF
                if size < 8:
                    raise CompositorError("virtual pointer: malformed message from compositor")
                if len(self._buffer) < size:
                    break
                body = self._buffer[8:size]
                self._buffer = self._buffer[size:]
                if obj == callback:
                    return
                self._event(obj, opcode, body)
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise CompositorError("virtual pointer: no reply from compositor in %.1f s" % self.timeout)
            self.sock.settimeout(remaining)
            chunk = self.sock.recv(65536)
            if not chunk:
                raise CompositorError("virtual pointer: compositor closed the connection")
            self._buffer += chunk

    def _event(self, obj, opcode, body):
        if obj == 1 and opcode == self._EV_ERROR:
            failing, code = struct.unpack_from("=II", body)
            (length,) = struct.unpack_from("=I", body, 8)
            text = body[12:12 + length - 1].decode(errors="replace")
            raise CompositorError("virtual pointer: protocol error on object %d (code %d): %s"
                                  % (failing, code, text))
        if obj == self._registry and opcode == self._EV_GLOBAL:
            name, length = struct.unpack_from("=II", body)
            interface = body[8:8 + length - 1].decode(errors="replace")
            (version,) = struct.unpack_from("=I", body, 8 + ((length + 3) & ~3))
            self._globals[interface] = (name, version)
        # Everything else (delete_id, global_remove) needs no answer.

    @staticmethod
    def _time():
        return int(time.monotonic() * 1000) & 0xFFFFFFFF

    def move(self, x, y):
        if not (0 <= x < self.width and 0 <= y < self.height):
            raise ValueError("point (%s, %s) outside the %dx%d output" % (x, y, self.width, self.height))
        self._send(self._pointer, self._MOTION_ABSOLUTE,
                   struct.pack("=IIIII", self._time(), int(x), int(y), self.width, self.height))
        self._send(self._pointer, self._FRAME)

    def button(self, code, pressed):
        self._send(self._pointer, self._BUTTON, struct.pack("=III", self._time(), code, 1 if pressed else 0))
        self._send(self._pointer, self._FRAME)

    def alive(self):
        try:
            self.roundtrip()
            return True
        except (OSError, CompositorError):
            return False

    def close(self):
        try:
            self._send(self._pointer, self._DESTROY)
            self.roundtrip()
        except (OSError, CompositorError, AttributeError):
            pass
        self.sock.close()


# ---------------------------------------------------------------- clients

class Client:
    """A process started in the session; its output is collected as it comes.

    Started in its own process group, so stop() also ends what it started
    (an application it launched, say) unless that left the group.
    """

    def __init__(self, argv, env, capture=True, shown=None, **popen_kw):
        if capture and any(k in popen_kw for k in ("text", "universal_newlines", "encoding", "errors")):
            raise ValueError("captured output is read as bytes and decoded here; pass capture=False for text streams")
        self.argv = list(shown if shown is not None else argv)
        self._lines = []
        self._stderr = []
        self._cond = threading.Condition()
        self._readers = []
        kw = dict(stdin=subprocess.DEVNULL, start_new_session=True)
        kw.update(_drop_kw())
        if capture:
            kw["stdout"] = subprocess.PIPE
            kw["stderr"] = subprocess.PIPE
        kw.update(popen_kw)
        self.proc = subprocess.Popen(list(argv), env=env, **kw)
        self.pid = self.proc.pid
        for stream, sink in ((self.proc.stdout, self._lines), (self.proc.stderr, self._stderr)):
            if stream is not None:
                reader = threading.Thread(target=self._read, args=(stream, sink), daemon=True)
                reader.start()
                self._readers.append(reader)

    def _read(self, stream, sink):
        for raw in iter(stream.readline, b""):
            with self._cond:
                sink.append(raw.decode(errors="replace").rstrip("\n"))
                self._cond.notify_all()
        stream.close()
        with self._cond:
            self._cond.notify_all()

    @property
    def lines(self):
        """Standard output so far, one string per line."""
        with self._cond:
            return list(self._lines)

    @property
    def stderr_lines(self):
        with self._cond:
            return list(self._stderr)

    def output(self):
        return "\n".join(self.lines)

    def stderr_text(self):
        return "\n".join(self.stderr_lines)

    def mark(self):
        """The number of output lines so far: pass it as after= to wait only for newer ones."""
        with self._cond:
            return len(self._lines)

    def _describe(self):
        status = self.proc.poll()
        state = "running" if status is None else "exited with status %s" % status
        return ("%s (%s)\n--- stdout ---\n%s\n--- stderr ---\n%s"
                % (" ".join(self.argv), state, self.output()[-4000:], self.stderr_text()[-4000:]))

    def wait_for_line(self, pattern, timeout=5.0, after=0):
        """Wait for an output line (from index after on) matching the regex; return the match.

        Fails at once, with the output, when the process ends without one.
        """
        regex = re.compile(pattern)
        deadline = time.monotonic() + timeout
        with self._cond:
            index = after
            while True:
                while index < len(self._lines):
                    found = regex.search(self._lines[index])
                    index += 1
                    if found:
                        return found
                done = self.proc.poll() is not None and not any(r.is_alive() for r in self._readers)
                remaining = deadline - time.monotonic()
                if done or remaining <= 0:
                    why = "it ended" if done else "%.1f s passed" % timeout
                    raise WaitTimeout("no output line matching %r before %s: %s"
                                      % (pattern, why, self._describe()))
                self._cond.wait(min(remaining, 0.1))

    def poll(self):
        return self.proc.poll()

    @property
    def returncode(self):
        return self.proc.returncode

    def wait(self, timeout=10.0):
        """Wait for the process to end; return its status (raises subprocess.TimeoutExpired)."""
        status = self.proc.wait(timeout)
        for reader in self._readers:
            reader.join(2.0)
        return status

    def alive(self):
        return self.proc.poll() is None

    def stop(self, timeout=STOP_TIMEOUT):
        """End the process and its group: SIGTERM, then SIGKILL after timeout. Returns its status."""
        for sig in (signal.SIGTERM, signal.SIGKILL):
            try:
                os.killpg(self.pid, sig)
            except (ProcessLookupError, PermissionError):
                if self.proc.poll() is None:
                    try:
                        self.proc.send_signal(sig)
                    except ProcessLookupError:
                        pass
            try:
                self.proc.wait(timeout)
                break
            except subprocess.TimeoutExpired:
                continue
        self.proc.wait()
        for reader in self._readers:
            reader.join(2.0)
        return self.proc.returncode


# ---------------------------------------------------------------- the compositor

_live = weakref.WeakSet()


@atexit.register
def _stop_leftovers():
    for compositor in list(_live):
        compositor.stop()


def _parse_key(key_spec, mods=()):
    """'shift+Return' -> (['shift'], 'Return'); the key part is an xkb keysym name."""
    parts = key_spec.split("+") if key_spec not in ("+",) else ["plus"]
    key = parts[-1]
    if not key:
        raise ValueError("empty key in %r (write 'plus' for the + key)" % key_spec)
    names = list(mods) + parts[:-1]
    out = []
    for name in names:
        mod = _MODIFIERS.get(name.lower())
        if mod is None:
            raise ValueError("unknown modifier %r in %r (known: %s)" % (name, key_spec, ", ".join(sorted(_MODIFIERS))))
        if mod not in out:
            out.append(mod)
    return out, key


class Compositor:
    """A headless sway with one 1280x800 output, a lasting virtual keyboard and a virtual pointer.

    with Compositor() as c:
        probe = c.spawn(["/path/to/client"])
        c.press("Return"); c.click(200, 100); c.screenshot("/tmp/x.png")
    """

    def __init__(self, width=OUTPUT_WIDTH, height=OUTPUT_HEIGHT, extra_config="", timeout=START_TIMEOUT):
        self.width = width
        self.height = height
        self.extra_config = extra_config
        self.timeout = timeout
        self.base = None
        self.runtime_dir = None
        self.home = None
        self.wayland_display = None
        self.swaysock = None
        self.log_path = None
        self.env = None
        self._sway = None
        self._keeper = None
        self._pointer = None
        self._clients = []
        self._shots = 0
        self._copies = {}

    # -- life

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()
        return False

    def start(self):
        require_compositor()
        if self._sway is not None:
            raise CompositorError("compositor already started")
        uid, gid = session_user()
        self.base = tempfile.mkdtemp(prefix="quillon-sway-")
        os.chmod(self.base, 0o755)
        _live.add(self)
        try:
            self._start(uid, gid)
        except BaseException:
            self.stop()
            raise

    def _start(self, uid, gid):
        self.runtime_dir = os.path.join(self.base, "runtime")
        os.mkdir(self.runtime_dir, 0o700)
        os.chmod(self.runtime_dir, 0o700)
        os.chown(self.runtime_dir, uid, gid)
        self.home = os.path.join(self.base, "home")
        os.mkdir(self.home, 0o755)
        os.chown(self.home, uid, gid)
        config = os.path.join(self.base, "sway.config")
        with open(config, "w") as f:
            f.write("# No bar, no wallpaper, no nag bar, no X server.\n"
                    "output %s resolution %dx%d position 0 0\n"
                    "swaybg_command -\n"
                    "swaynag_command -\n"
                    "xwayland disable\n"
                    "focus_follows_mouse no\n"
                    "default_border none\n"
                    "default_floating_border none\n"
                    "%s\n" % (OUTPUT_NAME, self.width, self.height, self.extra_config))
        os.chmod(config, 0o644)
        # sway takes its IPC path from SWAYSOCK when nothing is there yet.
        self.swaysock = os.path.join(self.runtime_dir, "sway-ipc.sock")
        self.log_path = os.path.join(self.base, "sway.log")

        base_env = {
            "PATH": os.environ.get("PATH", "/usr/local/bin:/usr/bin:/bin"),
            "HOME": self.home,
            "LANG": "C.UTF-8",
            "XDG_RUNTIME_DIR": self.runtime_dir,
            "SWAYSOCK": self.swaysock,
        }
        sway_env = dict(base_env, WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1",
                        WLR_RENDERER="pixman", WLR_HEADLESS_OUTPUTS="1")
        with open(self.log_path, "wb") as log:
            self._sway = subprocess.Popen(
                _pdeath(["sway", "-c", config]), env=sway_env, stdin=subprocess.DEVNULL,
                stdout=log, stderr=subprocess.STDOUT, start_new_session=True, **_drop_kw())

        deadline = time.monotonic() + self.timeout
        self.wayland_display = self._wait_for_sockets(deadline)
        self.env = dict(base_env,
                        WAYLAND_DISPLAY=self.wayland_display,
                        XDG_SESSION_TYPE="wayland",
                        GDK_BACKEND="wayland",
                        GSK_RENDERER="cairo",
                        GSETTINGS_BACKEND="memory",
                        GTK_A11Y="none",
                        NO_AT_BRIDGE="1")
        self._wait_for_output(deadline)

        self._keeper = subprocess.Popen(
            _pdeath(["wtype"] + ["-s", str(_KEEPER_CHUNK_MS)] * _KEEPER_CHUNKS),
            env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE, start_new_session=True, **_drop_kw())
        self._wait_for_keyboard(deadline)
        self._pointer = _VirtualPointer(self.wayland_socket, self.width, self.height)

    def _sway_log(self):
        try:
            with open(self.log_path, "rb") as f:
                text = f.read().decode(errors="replace")
        except (OSError, TypeError):
            return "(no log)"
        return text[-6000:] if text else "(log empty)"

    def _fail(self, what):
        status = self._sway.poll() if self._sway else None
        state = "sway is running" if status is None else "sway exited with status %s" % status
        raise CompositorError("%s (%s). sway's log %s:\n%s" % (what, state, self.log_path, self._sway_log()))

    def _wait_for_sockets(self, deadline):
        while True:
            if self._sway.poll() is not None:
                self._fail("sway ended during start-up")
            names = [n for n in os.listdir(self.runtime_dir)
                     if n.startswith("wayland-") and not n.endswith(".lock")]
            if names and os.path.exists(self.swaysock):
                return sorted(names)[0]
            if time.monotonic() > deadline:
                self._fail("no Wayland and IPC socket in %s after %.0f s" % (self.runtime_dir, self.timeout))
            time.sleep(0.01)

    def _wait_for_output(self, deadline):
        last = None
        while True:
            if self._sway.poll() is not None:
                self._fail("sway ended during start-up")
            try:
                outputs = self.swaymsg("-t", "get_outputs")
                for out in outputs:
                    rect = out.get("rect", {})
                    if (out.get("name") == OUTPUT_NAME and out.get("active")
                            and rect.get("width") == self.width and rect.get("height") == self.height):
                        return
                last = outputs
            except CompositorError as error:
                last = error
            if time.monotonic() > deadline:
                self._fail("output %s never became %dx%d; last answer: %s"
                           % (OUTPUT_NAME, self.width, self.height, last))
            time.sleep(0.02)

    def _keyboards(self):
        return [i for i in self.swaymsg("-t", "get_inputs") if i.get("type") == "keyboard"]

    def _wait_for_keyboard(self, deadline):
        while not self._keyboards():
            if self._keeper.poll() is not None:
                self._fail("the keyboard keeper (wtype) ended with status %s: %s"
                           % (self._keeper.returncode, self._keeper.stderr.read().decode(errors="replace")))
            if time.monotonic() > deadline:
                self._fail("the keyboard keeper's virtual keyboard never appeared")
            time.sleep(0.01)

    def stop(self):
        """Stop every client, the pointer, the keyboard keeper and sway (by pid), and remove the folder."""
        for client in self._clients:
            client.stop()
        self._clients = []
        if self._pointer is not None:
            self._pointer.close()
            self._pointer = None
        for attr in ("_keeper", "_sway"):
            proc = getattr(self, attr)
            if proc is None:
                continue
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(STOP_TIMEOUT)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
            if proc.stderr:
                proc.stderr.close()
            setattr(self, attr, None)
        _live.discard(self)
        if self.base is not None:
            if os.environ.get("QUILLON_HARNESS_KEEP"):
                print("harness: kept %s" % self.base)
            else:
                shutil.rmtree(self.base, ignore_errors=True)
            self.base = None

    def check_alive(self):
        """Raise CompositorError unless sway, the keyboard keeper and the pointer all still work."""
        self._check_quick()
        if not self._pointer.alive():
            self._fail("the virtual pointer lost its connection")
        if not self._keyboards():
            self._fail("the seat has no keyboard")

    def _check_quick(self):
        if self._sway is None:
            raise CompositorError("compositor not started")
        if self._sway.poll() is not None:
            self._fail("sway is gone")
        if self._keeper.poll() is not None:
            self._fail("the keyboard keeper (wtype) ended with status %s" % self._keeper.returncode)

    @property
    def wayland_socket(self):
        """The Wayland socket's full path: a WAYLAND_DISPLAY that works whatever XDG_RUNTIME_DIR a client gets."""
        return os.path.join(self.runtime_dir, self.wayland_display)

    # -- processes

    def temp_dir(self, prefix="tmp-"):
        """A folder inside the session's own, owned by the session user; removed at stop()."""
        return make_temp_dir(prefix=prefix, parent=self.base)

    def program(self, path):
        """A path of program path that the session user can run.

        The program itself when nobody can reach it, else a copy in the
        session folder (a build tree under a private folder is out of
        nobody's reach). Our programs link our libraries statically, so a
        copy runs the same.
        """
        if not os.path.isfile(path) or _session_can_run(path):
            return path
        real = os.path.realpath(path)
        copy = self._copies.get(real)
        if copy is None:
            folder = os.path.join(self.base, "bin")
            os.makedirs(folder, mode=0o755, exist_ok=True)
            copy = os.path.join(folder, "%d-%s" % (len(self._copies), os.path.basename(real)))
            shutil.copy2(real, copy)
            os.chmod(copy, 0o755)
            self._copies[real] = copy
        return copy

    def _env(self, env):
        merged = dict(self.env)
        for key, value in (env or {}).items():
            if value is None:
                merged.pop(key, None)
            else:
                merged[key] = value
        return merged

    def _argv(self, argv, env):
        argv = list(argv)
        if not argv:
            raise ValueError("empty command")
        # Checked here: behind setpriv a missing program would only be exit status 127.
        if os.sep in argv[0]:
            if not os.path.isfile(argv[0]):
                raise FileNotFoundError(2, "no such program", argv[0])
            argv[0] = self.program(argv[0])
        elif shutil.which(argv[0], path=env.get("PATH", "")) is None:
            raise FileNotFoundError(2, "program not found in the session's PATH", argv[0])
        return argv

    def spawn(self, argv, env=None, capture=True, **popen_kw):
        """Start a client as the session user with the session env (env= entries override; None removes).

        Returns a Client; stop() ends it if the test has not.
        """
        self._check_quick()
        env = self._env(env)
        argv = self._argv(argv, env)
        client = Client(_pdeath(argv), env, capture=capture, shown=argv, **popen_kw)
        self._clients.append(client)
        return client

    def run(self, argv, env=None, timeout=30.0, check=True, input=None):
        """Run a command to its end as the session user; returns CompletedProcess (text)."""
        kw = _drop_kw()
        env = self._env(env)
        try:
            done = subprocess.run(self._argv(argv, env), env=env, input=input, capture_output=True,
                                  text=True, timeout=timeout, stdin=None if input is not None else subprocess.DEVNULL,
                                  **kw)
        except subprocess.TimeoutExpired as error:
            raise CompositorError("%s did not finish in %.0f s" % (" ".join(argv), timeout)) from error
        if check and done.returncode != 0:
            raise CompositorError("%s failed with status %d: %s"
                                  % (" ".join(argv), done.returncode, (done.stderr or done.stdout).strip()))
        return done

    # -- sway IPC

    def swaymsg(self, *args):
        """Run swaymsg with args (raw JSON output) and return the parsed answer."""
        done = self.run(["swaymsg", "-r"] + list(args), env={"SWAYSOCK": self.swaysock}, check=False,
                        timeout=10.0)
        try:
            answer = json.loads(done.stdout) if done.stdout.strip() else None
        except ValueError:
            answer = None
        if done.returncode != 0 or answer is None:
            raise CompositorError("swaymsg %s failed (%d): %s"
                                  % (" ".join(args), done.returncode, (done.stderr or done.stdout).strip()))
        return answer

    def get_tree(self):
        return self.swaymsg("-t", "get_tree")

    def views(self):
        """Every window in the tree (layer-shell surfaces are not in it) as sway describes it."""
        found = []

        def walk(node):
            if node.get("pid") is not None and node.get("type") in ("con", "floating_con"):
                found.append(node)
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)

        walk(self.get_tree())
        return found

    def focused_view(self):
        """The focused window, or None (also None while a layer surface has the keyboard)."""
        for view in self.views():
            if view.get("focused"):
                return view
        return None

    # -- keys

    def _wtype(self, args, timeout=15.0):
        self._check_quick()
        self.run(["wtype"] + args, timeout=timeout)

    def type_text(self, text, delay_ms=0):
        """Type text (a line feed types Return)."""
        if not text:
            return
        args = ["-d", str(int(delay_ms))] if delay_ms else []
        self._wtype(args + ["--", text], timeout=15.0 + len(text) * delay_ms / 1000.0)

    def press(self, key, mods=()):
        """Press and release one key, by xkb keysym name ('Return', 'KP_Enter', 'Escape', 'Up', 'a'),
        with modifiers held: press('Return', mods=['shift']) or press('shift+Return')."""
        self.keys(key, mods=mods)

    def keys(self, *keys_given, mods=()):
        """Press several keys in one go: keys('Down', 'Down', 'shift+Return')."""
        args = []
        for key_spec in keys_given:
            held, key = _parse_key(key_spec, mods)
            for mod in held:
                args += ["-M", mod]
            args += ["-k", key]
            for mod in reversed(held):
                args += ["-m", mod]
        if args:
            self._wtype(args)

    # -- pointer

    @staticmethod
    def _button(button):
        if isinstance(button, int):
            return button
        code = _BUTTONS.get(button)
        if code is None:
            raise ValueError("unknown button %r (left, right, middle or a BTN_ code)" % (button,))
        return code

    def move(self, x, y):
        """Move the pointer to (x, y) in output coordinates."""
        self._check_quick()
        self._pointer.move(x, y)
        self._pointer.roundtrip()

    def click(self, x, y, button="left"):
        """Move to (x, y) and press and release a button ('left', 'right', 'middle').

        Two clicks at one spot within the double-click time are a double click to GTK.
        """
        self._check_quick()
        code = self._button(button)
        self._pointer.move(x, y)
        self._pointer.button(code, True)
        self._pointer.button(code, False)
        self._pointer.roundtrip()

    def button(self, button="left", pressed=True):
        """Press (or release) a button where the pointer is, for drags."""
        self._check_quick()
        self._pointer.button(self._button(button), pressed)
        self._pointer.roundtrip()

    # -- screen

    def screenshot(self, path=None, region=None):
        """Save a PNG of the output (or of region (x, y, w, h)) to path; returns the path.

        Without a path the shot goes into the session folder, removed at stop().
        """
        self._check_quick()
        if path is None:
            self._shots += 1
            path = os.path.join(self.base, "shot-%d.png" % self._shots)
        # grim writes to its standard output, so path needs no permission for nobody.
        argv = ["grim", "-t", "png", "-l", "0"]
        if region is not None:
            x, y, w, h = region
            argv += ["-g", "%d,%d %dx%d" % (x, y, w, h)]
        argv.append("-")
        done = subprocess.run(argv, env=self.env, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=15.0, **_drop_kw())
        if done.returncode != 0 or not done.stdout:
            raise CompositorError("grim failed with status %d: %s"
                                  % (done.returncode, done.stderr.decode(errors="replace").strip()))
        with open(path, "wb") as f:
            f.write(done.stdout)
        return path

    def pixel(self, x, y):
        """(r, g, b) on screen at (x, y), from a one-pixel screenshot."""
        path = self.screenshot(region=(x, y, 1, 1))
        try:
            return png_pixel(path, 0, 0)
        finally:
            os.unlink(path)

    def wait_for_pixel(self, x, y, colour, tolerance=2, timeout=5.0):
        """Wait until the screen shows colour (r, g, b) at (x, y); return what it shows."""
        seen = []

        def shows():
            seen[:] = [self.pixel(x, y)]
            return seen[0] if colour_close(seen[0], colour, tolerance) else None

        try:
            return wait_until(shows, timeout, interval=0.05)
        except WaitTimeout:
            raise WaitTimeout("pixel (%d, %d) is %s, not %s, after %.1f s" % (x, y, seen[0], tuple(colour), timeout))


def _pdeath(argv):
    """Prefix argv so the child gets SIGTERM if the test process dies without stopping it."""
    setpriv = shutil.which("setpriv")
    if setpriv is None:
        return list(argv)
    return [setpriv, "--pdeathsig", "TERM", "--"] + list(argv)


class CompositorTestCase(unittest.TestCase):
    """One Compositor per test class (cls.compositor), checked before every test."""

    compositor_kw = {}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        require_compositor()
        cls.compositor = Compositor(**cls.compositor_kw)
        cls.compositor.start()
        cls.addClassCleanup(cls.compositor.stop)

    def setUp(self):
        super().setUp()
        self.compositor.check_alive()
