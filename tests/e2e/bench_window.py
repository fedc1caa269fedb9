"""Benchmark: how soon quillon shows a complete list of 300 applications, and
how soon a keystroke shows on screen, in the headless compositor with the
cairo renderer. Prints figures; asserts nothing.

Times are taken from outside, as a user sees them: from the start of the
process (or of the key press) until a screenshot pixel shows the change. Each
pixel read is one grim run, so figures carry a few milliseconds of polling
granularity."""

import os
import statistics
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_support as e2e  # noqa: E402

harness = e2e.harness
COUNT = 300
RUNS = 5
KEYS = 8
WORDS = ("Text", "Photo", "Music", "Mail", "Chat", "Web", "Office", "Paint", "Code", "Game", "Disk",
         "Clock", "Map", "Note", "Video", "Print", "Scan", "Tune", "Draw", "Sync")
ICONS = ("accessories-calculator", "accessories-text-editor", "utilities-terminal", "system-file-manager",
         "mail-send-receive", "multimedia-volume-control", "applications-games", "help-browser")
# The bottom of the list when it is full (480 pixels of rows below the entry).
LIST_BOTTOM = (700, 620)


def fill(fx):
    for i in range(COUNT):
        name = f"{WORDS[i % len(WORDS)]} {WORDS[(i * 7) % len(WORDS)]} {i:03d}"
        fx.app(f"app{i:03d}", name, wm_class=f"Class{i:03d}" if i % 3 == 0 else None, icon=ICONS[i % len(ICONS)])
    # One app that a single letter picks out.
    fx.app("zebra", "Zebra Zone", icon=ICONS[0])


def measure_start(comp, fx, env):
    bg = e2e.background_pixel(comp)
    t0 = time.monotonic()
    run = e2e.LauncherRun(fx, env=env, wait_shown=False)
    harness.wait_until(lambda: comp.pixel(*LIST_BOTTOM) != bg, timeout=20, interval=0.001,
                       message="the full list")
    elapsed = time.monotonic() - t0
    return run, elapsed


def measure_keys(comp, run):
    bg = e2e.background_pixel(comp)
    narrow, wide = [], []
    for _ in range(KEYS):
        t0 = time.monotonic()
        comp.press("z")  # leaves one row: the list's bottom shows the desktop
        harness.wait_until(lambda: comp.pixel(*LIST_BOTTOM) == bg, timeout=10, interval=0.001,
                           message="the filtered list")
        narrow.append(time.monotonic() - t0)
        t0 = time.monotonic()
        comp.press("BackSpace")  # all rows again
        harness.wait_until(lambda: comp.pixel(*LIST_BOTTOM) != bg, timeout=10, interval=0.001,
                           message="the full list")
        wide.append(time.monotonic() - t0)
    comp.press("Escape")
    run.wait_exit()
    return narrow, wide


def press_cost(comp):
    """What one key press and one pixel read cost without any client."""
    t0 = time.monotonic()
    for _ in range(5):
        comp.press("Shift_L")
        comp.pixel(*LIST_BOTTOM)
    return (time.monotonic() - t0) / 5


def ms(values):
    return f"median {statistics.median(values) * 1000:.0f} ms (min {min(values) * 1000:.0f}, max {max(values) * 1000:.0f})"


def main():
    harness.require_compositor()
    with harness.Compositor() as comp:
        e2e.background_pixel(comp)
        fx = e2e.Fixture(comp)
        try:
            fill(fx)
            print(f"quillon, {COUNT + 1} applications, GSK_RENDERER=cairo, headless sway (pixman)")
            print(f"  overhead of one key press plus one pixel read: {press_cost(comp) * 1000:.0f} ms")
            for label, env in (("themed icons", {}),):
                starts, narrow, wide = [], [], []
                for _ in range(RUNS):
                    run, t = measure_start(comp, fx, env)
                    starts.append(t)
                    time.sleep(0.3)
                    n, w = measure_keys(comp, run)
                    narrow += n
                    wide += w
                print(f"  [{label}] start to complete list: {ms(starts)}")
                print(f"  [{label}] key to filtered list (300 rows hidden): {ms(narrow)}")
                print(f"  [{label}] key to full list again (300 rows shown): {ms(wide)}")
            sync = os.path.join(e2e.BIN, "quillon-sync")
            if os.access(sync, os.X_OK):
                done = comp.run([sync], env=fx.env(), timeout=300, check=False)
                if done.returncode == 0:
                    starts = []
                    for _ in range(RUNS):
                        run, t = measure_start(comp, fx, {})
                        starts.append(t)
                        comp.press("Escape")
                        run.wait_exit()
                    print(f"  [cached icon files from quillon-sync] start to complete list: {ms(starts)}")
        finally:
            fx.cleanup()


if __name__ == "__main__":
    e2e.private_applications_folder()
    main()
