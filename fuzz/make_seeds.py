#!/usr/bin/env python3
"""Writes fuzz/corpus/<reader>/ seeds from the string literals of our own unit
tests (plus the hand-written seeds already there). Run from anywhere; the
seeds are committed, this only documents and repeats where they came from."""

import hashlib
import os
import re
import struct

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# reader: (test files, prefix added to every literal)
SOURCES = {
    "desktop_entry": (["catalogue/tests/desktop_entry_test.cpp"], b"[Desktop Entry]\nType=Application\n"),
    "strip_field_codes": (["catalogue/tests/desktop_entry_test.cpp"], b""),
    "config": (["catalogue/tests/config_test.cpp"], b""),
    "history": (["catalogue/tests/history_test.cpp"], b"\x00"),
    "wal_palette": (["theme/tests/palette_test.cpp"], b""),
    "colour": (["theme/tests/palette_test.cpp"], struct.pack("<f", 0.6)),
    "icon_theme": (["sync/tests/icon_theme_test.cpp"], b""),
    "app_id": (["sync/tests/flathub_test.cpp"], b""),
    "manifest": (["sync/tests/manifest_test.cpp", "launcher/tests/startup_test.cpp"], b"\x00"),
    "compositor_reply": (["launcher/tests/compositor_test.cpp"], b""),
    "pid_content": (["launcher/tests/toggle_test.cpp"], b""),
    "matching": (["launcher/tests/matching_test.cpp"], b""),
    "word_match": (["launcher/tests/startup_order_test.cpp", "launcher/tests/matching_test.cpp"], b""),
}

PER_FILE = 40
RAW = re.compile(r'R"([^(]*)\((.*?)\)\1"', re.S)
PLAIN = re.compile(r'"((?:[^"\\\n]|\\.)*)"')
ESCAPES = {"n": b"\n", "t": b"\t", "r": b"\r", "0": b"\0", "\\": b"\\", '"': b'"', "'": b"'", "a": b"\a",
           "b": b"\b", "f": b"\f", "v": b"\v", "?": b"?"}


def decode(lit):
    out = bytearray()
    i = 0
    while i < len(lit):
        c = lit[i]
        if c != "\\":
            out += c.encode()
            i += 1
            continue
        n = lit[i + 1]
        if n == "x":
            m = re.match(r"[0-9a-fA-F]+", lit[i + 2:])
            out.append(int(m.group(0), 16) & 0xFF)
            i += 2 + len(m.group(0))
        elif n in "uU":
            k = 4 if n == "u" else 8
            out += chr(int(lit[i + 2:i + 2 + k], 16)).encode("utf-8", "surrogatepass")
            i += 2 + k
        elif n in "01234567":
            m = re.match(r"[0-7]{1,3}", lit[i + 1:])
            out.append(int(m.group(0), 8) & 0xFF)
            i += 1 + len(m.group(0))
        else:
            out += ESCAPES.get(n, n.encode())
            i += 2
    return bytes(out)


def literals(path):
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        src = f.read()
    found = [m.group(2).encode("utf-8", "surrogateescape") for m in RAW.finditer(src)]
    src = RAW.sub("", src)
    for line in src.splitlines():
        if line.lstrip().startswith("#include"):
            continue
        for m in PLAIN.finditer(line):
            try:
                found.append(decode(m.group(1)))
            except (AttributeError, ValueError, IndexError):
                pass
    return [s for s in found if len(s) >= 2]


def main():
    for reader, (files, prefix) in SOURCES.items():
        out = os.path.join(ROOT, "fuzz", "corpus", reader)
        for rel in files:
            path = os.path.join(ROOT, rel)
            if not os.path.exists(path):
                continue
            os.makedirs(out, exist_ok=True)
            # The longest literals carry the most structure; a few dozen suffice.
            for lit in sorted(set(literals(path)), key=len, reverse=True)[:PER_FILE]:
                data = prefix + lit
                name = "t-" + hashlib.sha1(data).hexdigest()[:12]
                with open(os.path.join(out, name), "wb") as f:
                    f.write(data)


if __name__ == "__main__":
    main()
