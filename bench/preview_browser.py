#!/usr/bin/env python3
"""Save to visible in a browser: the preview beside Hugo's on matched blogs
made from the corpus (bench/matched_sites.py), in one run; figures, not a
test.

Usage: preview_browser.py BUILD_DIR CORPUS [POSTS...]   (default 10000)

For each size, sitro-serve and then, when the hugo command is there
(bench/preview_setup.sh installs it), "hugo server" on one core with its
live reload, each with a post's page open in headless Chromium (spoken to
over the DevTools pipe, tests/scripts/browser/devtools.py). A post's Markdown
is saved by rename, as editors save, with a new line in it; the time is
taken from the rename until the open page shows that line, with no action in
the browser: the page must hear of the build, load again and show the text.
Medians of a few saves, of the first post and of the last.
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "scripts", "browser"))

from devtools import Browser, Deadline, Failure, find_chromium  # noqa: E402
from preview_figures import free_port, save_by_rename, served_after  # noqa: E402

SAVES = 9
SHOW_LIMIT_SECONDS = 60


def shows(browser, marker):
    """Whether the open page shows marker; false while it is loading again."""
    try:
        return bool(browser.evaluate(f"document.body !== null && document.body.innerText.includes('{marker}')"))
    except Failure:
        return False


def until_visible(browser, post, url):
    """Median seconds from a save of post until the page open at url shows
    the saved text."""
    browser.visit(url)
    with open(post, encoding="utf-8") as f:
        original = f.read()
    times = []
    for i in range(SAVES):
        marker = f"marker{time.monotonic_ns()}x{i}"
        time.sleep(0.5)  # the server idle again, as between a writer's saves
        start = time.monotonic()
        save_by_rename(post, original + f"\n\n{marker}\n")
        while not shows(browser, marker):
            if time.monotonic() - start > SHOW_LIMIT_SECONDS:
                raise Failure(f"{url} did not show the save within {SHOW_LIMIT_SECONDS} s")
            time.sleep(0.001)
        times.append(time.monotonic() - start)
    save_by_rename(post, original)
    # The reload after that save is over before another page is opened
    # (Hugo's reload may take the browser to the page that changed).
    time.sleep(3)
    return 1000 * statistics.median(times), sorted(round(1000 * t) for t in times)


def figures(command, cwd, env, port, ready, saves, scratch, name):
    """Starts a server, waits until ready (a path and the bytes it must hold)
    is served, then opens each saved post's page in Chromium and times its
    saves (name, post file, path served)."""
    server = subprocess.Popen(command, cwd=cwd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    browser = None
    try:
        if served_after(server, port, ready) is None:
            return {}
        time.sleep(1)
        own = os.path.join(scratch, name + "-browser")
        os.mkdir(own)
        browser = Browser(find_chromium(), own, os.path.join(own, "chromium.log"), Deadline(3600))
        browser.open_page()
        return {what: until_visible(browser, post, f"http://127.0.0.1:{port}{path}") for what, post, path in saves}
    finally:
        if browser:
            browser.close()
        server.terminate()
        server.wait()


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    if not find_chromium():
        sys.exit("Chromium is not installed (Debian package chromium)")
    build_dir, corpus = map(os.path.abspath, sys.argv[1:3])
    sizes = [int(n) for n in sys.argv[3:]] or [10000]
    hugo = shutil.which("hugo") is not None
    for count in sizes:
        with tempfile.TemporaryDirectory(prefix="sitro-browser-bench-") as scratch:
            command = [sys.executable, os.path.join(HERE, "matched_sites.py"), corpus, str(count), scratch]
            subprocess.run(command + (["--hugo"] if hugo else []), check=True)
            last = f"p{count - 1:05d}"
            site = os.path.join(scratch, "sitro")
            posts = os.path.join(site, "sitro-input", "posts")
            port = free_port()
            ours = figures([os.path.join(build_dir, "sitro-serve"), "--port", str(port)], site, None, port,
                           (f"/{last}.html", b"<body>"),
                           [("first post", os.path.join(posts, "p00001.md"), "/p00001.html"),
                            ("last post", os.path.join(posts, last + ".md"), f"/{last}.html")], scratch, "sitro")
            theirs = {}
            if hugo:
                hugo_site = os.path.join(scratch, "hugo")
                hugo_posts = os.path.join(hugo_site, "content", "posts")
                port = free_port()
                theirs = figures(["hugo", "server", "--port", str(port), "--bind", "127.0.0.1"], hugo_site,
                                 dict(os.environ, GOMAXPROCS="1"), port, (f"/posts/{last}/", b"<body>"),
                                 [("first post", os.path.join(hugo_posts, "p00001.md"), "/posts/p00001/"),
                                  ("last post", os.path.join(hugo_posts, last + ".md"), f"/posts/{last}/")],
                                 scratch, "hugo")
            print(f"{count} posts, save by rename until visible in headless Chromium, median ms "
                  f"(load average {' '.join(f'{x:.2f}' for x in os.getloadavg())}):")
            for what, (median, each) in ours.items():
                peer = theirs.get(what)
                line = f"  {what}: sitro-serve {median:.1f} {each}"
                if peer:
                    line += f", hugo server {peer[0]:.1f} {peer[1]}, ratio {median / peer[0]:.3f}"
                print(line)
            sys.stdout.flush()


if __name__ == "__main__":
    main()
