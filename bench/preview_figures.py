#!/usr/bin/env python3
"""The preview side by side with Hugo's on matched blogs made from the corpus
(bench/matched_sites.py), in one run; figures, not a test.

Usage: preview_figures.py BUILD_DIR CORPUS [POSTS...]   (default 1000 10000)

For each size: sitro's cold build (no public/) and warm rebuild (nothing
changed); then sitro-serve and, when the hugo command is there
(bench/preview_setup.sh installs it), "hugo server" on one core, each asked
until the new text is served: one post saved by rename (the first, whose page
a build writes first, and the last), one thumbnail (Hugo:
the post's summary) edited, the page template edited. Medians of a few
saves; the server's resident memory between builds. A template edit refills
every page, so it is timed until the last post's page serves the new text:
the figure to set beside the cold build.
"""

import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
SAVES = 7


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def fetch(port, path):
    try:
        with urllib.request.urlopen(f"http://127.0.0.1:{port}{path}", timeout=5) as reply:
            return reply.read()
    except OSError:
        return b""


def save_by_rename(path, text):
    temporary = os.path.join(os.path.dirname(path), "." + os.path.basename(path) + ".tmp")
    with open(temporary, "w", encoding="utf-8") as f:
        f.write(text)
    os.rename(temporary, path)


def until_served(port, path, marker, start, limit=60):
    """Seconds from start until path's reply holds marker."""
    while marker.encode() not in fetch(port, path):
        if time.monotonic() - start > limit:
            return float("inf")
        time.sleep(0.001)
    return time.monotonic() - start


def timed_saves(port, file, path, edit):
    """Median seconds from a save (by rename) of file to its text being served."""
    with open(file, encoding="utf-8") as f:
        original = f.read()
    times = []
    for i in range(SAVES):
        marker = f"marker{time.monotonic_ns()}x{i}"
        text = edit(original, marker)
        time.sleep(0.3)  # the server idle again, as between a writer's saves
        start = time.monotonic()
        save_by_rename(file, text)
        times.append(until_served(port, path, marker, start))
    save_by_rename(file, original)
    return statistics.median(times)


def rss_mib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


def timed(command, cwd, runs=3):
    times = []
    for _ in range(runs):
        start = time.monotonic()
        subprocess.run(command, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        times.append(time.monotonic() - start)
    return statistics.median(times)


def sitro_builds(build_dir, site):
    sitro = os.path.join(build_dir, "sitro")
    cold = []
    for _ in range(3):
        shutil.rmtree(os.path.join(site, "public"), ignore_errors=True)
        subprocess.run(["sync"])
        cold.append(timed([sitro], site, 1))
    warm = timed([sitro], site, 3)
    copy = timed(["cp", "-r", "sitro-input", "/tmp/sitro-bench-copy"], site, 1)
    shutil.rmtree("/tmp/sitro-bench-copy", ignore_errors=True)
    return statistics.median(cold), warm, copy


def at_end_of_body(text, marker):
    return text.replace("</body>", f"<p>{marker}</p></body>")


def served_after(server, port, ready):
    """Seconds until the server serves ready (a path and the bytes it must
    hold); nothing when it gave up first."""
    start = time.monotonic()
    while ready[1] not in fetch(port, ready[0]):
        if time.monotonic() - start > 600 or server.poll() is not None:
            return None
        time.sleep(0.01)
    return time.monotonic() - start


def server_figures(command, cwd, env, port, ready, edits):
    """Starts a server, waits until ready (a path and the bytes it must hold)
    is served, then times each edit (name, file, path served, how to edit);
    the resident memory last. Nothing when the server gave up first."""
    server = subprocess.Popen(command, cwd=cwd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        first = served_after(server, port, ready)
        if first is None:
            return {}
        figures = {"first build, until the last page is served (s)": first}
        time.sleep(1)
        for name, file, path, edit in edits:
            figures[name] = 1000 * timed_saves(port, file, path, edit)
        time.sleep(1)
        figures["RSS between builds (MiB)"] = rss_mib(server.pid)
        return figures
    finally:
        server.terminate()
        server.wait()


def preview_figures(build_dir, site, posts_count):
    port = free_port()
    shutil.rmtree(os.path.join(site, "public"), ignore_errors=True)  # the first build a cold one
    inputs = os.path.join(site, "sitro-input")
    posts = os.path.join(inputs, "posts")
    return server_figures([os.path.join(build_dir, "sitro-serve"), "--port", str(port)], site, None, port,
                          (f"/p{posts_count - 1:05d}.html", b"<body>"), [
                              ("post save (ms)", os.path.join(posts, "p00001.md"), "/p00001.html",
                               lambda t, m: t + f"\n\n{m}\n"),
                              ("last post save (ms)", os.path.join(posts, f"p{posts_count - 1:05d}.md"),
                               f"/p{posts_count - 1:05d}.html", lambda t, m: t + f"\n\n{m}\n"),
                              ("thumbnail edit (ms)", os.path.join(posts, "p00002.thumb.md"), "/index.html",
                               lambda t, m: t + f"\n{m}\n"),
                              ("template edit, until the last page is served (ms)", os.path.join(inputs, "page.html"),
                               f"/p{posts_count - 1:05d}.html", at_end_of_body)])


def hugo_figures(site, posts_count):
    port = free_port()
    posts = os.path.join(site, "content", "posts")
    # On one core; it renders into memory and re-renders only what changed by default.
    return server_figures(["hugo", "server", "--port", str(port), "--bind", "127.0.0.1", "--disableLiveReload"],
                          site, dict(os.environ, GOMAXPROCS="1"), port, (f"/posts/p{posts_count - 1:05d}/", b"<body>"), [
                              ("post save (ms)", os.path.join(posts, "p00001.md"), "/posts/p00001/",
                               lambda t, m: t + f"\n\n{m}\n"),
                              ("last post save (ms)", os.path.join(posts, f"p{posts_count - 1:05d}.md"),
                               f"/posts/p{posts_count - 1:05d}/", lambda t, m: t + f"\n\n{m}\n"),
                              ("thumbnail edit (ms)", os.path.join(posts, "p00002.md"), "/",
                               lambda t, m: t.replace('"summary": "', f'"summary": "{m} ', 1)),
                              ("template edit, until the last page is served (ms)",
                               os.path.join(site, "layouts", "_default", "baseof.html"),
                               f"/posts/p{posts_count - 1:05d}/", at_end_of_body)])


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    build_dir, corpus = map(os.path.abspath, sys.argv[1:3])
    sizes = [int(n) for n in sys.argv[3:]] or [1000, 10000]
    hugo = shutil.which("hugo") is not None
    for posts in sizes:
        with tempfile.TemporaryDirectory(prefix="sitro-preview-bench-") as scratch:
            command = [sys.executable, os.path.join(HERE, "matched_sites.py"), corpus, str(posts), scratch]
            subprocess.run(command + (["--hugo"] if hugo else []), check=True)
            site = os.path.join(scratch, "sitro")
            cold, warm, copy = sitro_builds(build_dir, site)
            print(f"{posts} posts: sitro cold build {cold:.3f} s, warm rebuild {warm:.3f} s "
                  f"(warm/cold {warm / cold:.2f}), cp -r of the input {copy:.3f} s (cold/cp {cold / copy:.2f})")
            ours = preview_figures(build_dir, site, posts)
            theirs = hugo_figures(os.path.join(scratch, "hugo"), posts) if hugo else {}
            for name, value in ours.items():
                peer = theirs.get(name)
                ratio = f", ratio {value / peer:.3f}" if peer else ""
                print(f"  {name}: sitro-serve {value:.1f}" + (f", hugo server {peer:.1f}{ratio}" if peer else ""))
            sys.stdout.flush()


if __name__ == "__main__":
    main()
