"""quillon in a headless compositor with the demo applications beside this
file: quillon-sync fills the icon cache, quillon opens, a query is typed, and
the screenshot's path is printed. Everything started here is stopped by pid
and the demo folders are removed; only the screenshot stays."""

import os
import shutil
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE, "tests", "harness"))
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))

import harness  # noqa: E402
import e2e_support  # noqa: E402

QUERY = "te"


def main(bin_dir):
    quillon = os.path.join(bin_dir, "quillon")
    sync = os.path.join(bin_dir, "quillon-sync")
    try:
        harness.require_compositor()
    except Exception as why:  # unittest.SkipTest carries the reason
        print(f"run: cannot start a headless compositor: {why}", file=sys.stderr)
        return 1
    shot = os.path.join(tempfile.mkdtemp(prefix="quillon-demo-shot-"), "quillon-demo.png")

    with harness.Compositor() as comp:
        root = comp.temp_dir("demo-")
        apps = os.path.join(root, "data", "applications")
        shutil.copytree(os.path.join(HERE, "applications"), apps)
        for sub in ("config", "cache", "home"):
            os.makedirs(os.path.join(root, sub), exist_ok=True)
        harness.give_to_session(root)
        env = {
            "XDG_DATA_HOME": os.path.join(root, "data"),
            "XDG_DATA_DIRS": "/usr/share",
            "XDG_CONFIG_HOME": os.path.join(root, "config"),
            "XDG_CACHE_HOME": os.path.join(root, "cache"),
            "HOME": os.path.join(root, "home"),
        }
        if os.access(sync, os.X_OK):
            done = comp.run([sync], env=env, timeout=120, check=False)
            last = (done.stdout.strip().splitlines() or [""])[-1]
            print(f"run: quillon-sync ended with status {done.returncode} {last}".rstrip())
        client = comp.spawn([quillon], env=env)
        background = comp.pixel(*e2e_support.ENTRY_POINT)
        try:
            harness.wait_until(lambda: client.poll() is not None
                               or comp.pixel(*e2e_support.ENTRY_POINT) != background,
                               timeout=15, message="the launcher window")
            if client.poll() is not None:
                print(f"run: quillon ended with status {client.returncode}:\n{client.stderr_text()}",
                      file=sys.stderr)
                return 1
            time.sleep(0.3)
            comp.type_text(QUERY)
            time.sleep(0.4)
            comp.screenshot(shot)
            comp.press("Escape")
            status = client.wait(10)
        finally:
            client.stop()
    print(f"run: typed {QUERY!r}; quillon closed with status {status}")
    print(f"run: screenshot: {shot}")
    return 0


if __name__ == "__main__":
    e2e_support.private_applications_folder()
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(SOURCE, "build", "bin")))
