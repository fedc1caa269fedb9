"""Times one quillon-sync cache pass over 300 generated desktop entries whose
icons all resolve locally, and counts the file-status system calls it makes.

Run: QUILLON_BIN=<builddir>/bin python3 sync/bench/bench_sync.py [--runs N]
(scripts/bench does this for `make bench`). Needs root for a private mount
namespace over /usr/share/{applications,icons,pixmaps}; strace for the counts."""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from sync_fixture import PROGRAM, SYSTEM_DIRS, Fixture, namespace_skip_reason, write  # noqa: E402

ENTRIES = 300
THEME = "Mytheme"

# Where an entry's icon lives, and how many candidates the lookup tests to get
# there (two base folders, theme then hicolor, twelve candidates each).
PLACES = [
    ("theme 64x64 in the home folder: the first candidate", 1),
    ("theme scalable in the home folder", 11),
    ("hicolor 48x48 in the home folder", 15),
    ("theme under /usr/share/icons, 128x128", 29),
    ("pixmaps xpm", 51),
    ("absolute path", 1),
]


def generate(fx):
    write(os.path.join(fx.home, ".config/gtk-4.0/settings.ini"), f"[Settings]\ngtk-icon-theme-name={THEME}\n".encode())
    home_icons = os.path.join(fx.home, ".local/share/icons")
    expected_stats = 0
    for i in range(ENTRIES):
        name = f"bench-app-{i:03d}"
        kind = i % len(PLACES)
        if kind == 0:
            write(os.path.join(home_icons, f"{THEME}/64x64/apps/{name}.png"))
            icon = name
        elif kind == 1:
            write(os.path.join(home_icons, f"{THEME}/scalable/apps/{name}.svg"))
            icon = name
        elif kind == 2:
            write(os.path.join(home_icons, f"hicolor/48x48/apps/{name}.png"))
            icon = name + ".png"
        elif kind == 3:
            fx.system_icon(f"{THEME}/128x128/apps/{name}.png")
            icon = name
        elif kind == 4:
            fx.pixmap(f"{name}.xpm")
            icon = name
        else:
            icon = os.path.join(fx.root, "abs", name + ".png")
            write(icon)
        expected_stats += PLACES[kind][1]
        folder = fx.sys["applications"] if i % 2 else os.path.join(fx.home, ".local/share/applications")
        write(os.path.join(folder, f"org.bench.App{i:03d}.desktop"),
              (f"[Desktop Entry]\nType=Application\nName=Bench App {i}\nComment=Generated\n"
               f"Exec=/usr/bin/bench-app-{i} %U\nIcon={icon}\nCategories=Utility;Development;\n"
               "Terminal=false\n").encode())
    return expected_stats


def in_namespace(fx, env, inner):
    """Runs the shell command inner after mounting the fixture's system folders."""
    mounts = " && ".join(f'mount --bind "$QS_{k}" {t}' for k, t in SYSTEM_DIRS.items())
    full = dict(env)
    for k in SYSTEM_DIRS:
        full["QS_" + k] = fx.sys[k]
    return subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-c", mounts + " && " + inner],
                          env=full, capture_output=True, text=True, timeout=300)


TIMER = """
import subprocess, sys, time
for _ in range(int(sys.argv[2])):
    t = time.perf_counter()
    r = subprocess.run([sys.argv[1]], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    print(time.perf_counter() - t, r.returncode)
"""


def time_passes(fx, env, runs):
    """Wall times of runs passes (after one warm-up pass), in seconds."""
    env = dict(env, QS_TIMER=TIMER)
    res = in_namespace(fx, env, f'exec "{sys.executable}" -c "$QS_TIMER" "{PROGRAM}" {runs + 1}')
    if res.returncode != 0:
        raise RuntimeError("timing run failed: " + res.stderr)
    times = []
    for row in res.stdout.split("\n")[1:]:
        if row:
            t, rc = row.split()
            if rc != "0":
                raise RuntimeError("quillon-sync exited with " + rc)
            times.append(float(t))
    return times


def count_status_calls(fx, env, strace, out):
    """File-status system calls of one pass: {call: count} for calls on a path,
    and the count of those on an open descriptor (fstat)."""
    res = in_namespace(fx, env, f'exec {strace} -f -qq -e trace=stat,lstat,fstat,newfstatat,statx,access,faccessat,faccessat2 -o {out} "{PROGRAM}"')
    if res.returncode != 0:
        raise RuntimeError("strace run failed: " + res.stderr)
    on_path, on_fd = {}, 0
    with open(out) as f:
        for row in f:
            m = re.match(r"(?:\d+\s+)?(\w+)\((.*)", row)
            if not m:
                continue
            call, rest = m.groups()
            if call == "fstat" or '""' in rest.split(",")[1:2] or "AT_EMPTY_PATH" in rest:
                on_fd += 1
            else:
                on_path[call] = on_path.get(call, 0) + 1
    return on_path, on_fd


def summary(times):
    return (f"median {statistics.median(times) * 1000:.2f} ms, min {min(times) * 1000:.2f} ms, "
            f"max {max(times) * 1000:.2f} ms over {len(times)} runs")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=7)
    args = ap.parse_args()
    reason = namespace_skip_reason()
    if reason:
        print(f"bench_sync: skipped: {reason}")
        return 0
    root = tempfile.mkdtemp(prefix="quillon-sync-bench-")
    try:
        fx = Fixture(os.path.join(root, "full"))
        empty = Fixture(os.path.join(root, "empty"))
        expected = generate(fx)
        env = fx.environment("https://127.0.0.1:1")  # nothing listens: no download can happen
        del env["XDG_DATA_HOME"]  # two icon base folders, as PLACES assumes
        empty_env = empty.environment("https://127.0.0.1:1")

        times = time_passes(fx, env, args.runs)
        with open(fx.manifest) as f:
            pairs = f.read().count('": "')
        print(f"cache pass over {ENTRIES} entries ({pairs} manifest pairs): {summary(times)}")
        print(f"same program with no entries (start-up and manifest only): {summary(time_passes(empty, empty_env, args.runs))}")

        strace = shutil.which("strace")
        if not strace:
            print("file-status calls: not counted (strace not installed)")
            return 0
        on_path, on_fd = count_status_calls(fx, env, strace, os.path.join(root, "strace.txt"))
        base_path, base_fd = count_status_calls(empty, empty_env, strace, os.path.join(root, "strace0.txt"))
        total = sum(on_path.values())
        print(f"file-status calls on paths in one pass: {total} "
              f"({', '.join(f'{k} {v}' for k, v in sorted(on_path.items()))}), "
              f"{sum(base_path.values())} of them without entries; "
              f"on open descriptors: {on_fd} ({base_fd} without entries)")
        print(f"icon candidates the placement implies: {expected} ({expected / ENTRIES:.1f} per entry, "
              f"at most 51 here, 75 in general)")
        return 0
    finally:
        shutil.rmtree(root, True)


if __name__ == "__main__":
    sys.exit(main())
