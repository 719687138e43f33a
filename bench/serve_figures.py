#!/usr/bin/env python3
"""Figures for sitro-serve: idle CPU while watching a large site, and memory
and open descriptors over many rebuilds.

Usage: serve_figures.py BUILD_DIR [POSTS] [REBUILDS]
  POSTS     posts of the generated site, two watched files each (default 500)
  REBUILDS  saves by rename, each waited for until its build is announced
            (default 1000)
"""

import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def make_site(root, posts):
    inputs = os.path.join(root, "sitro-input")
    os.makedirs(os.path.join(inputs, "posts"))
    with open(os.path.join(inputs, "page.html"), "w") as f:
        f.write("<html><body>[sitro-content]</body></html>")
    with open(os.path.join(inputs, "thumb.html"), "w") as f:
        f.write("[sitro-index-post-template]")
    entries = []
    for i in range(posts):
        for name, text in ((f"p{i}.md", f"# Post {i}\n\nText.\n"), (f"p{i}.thumb.md", f"Post {i}\n")):
            with open(os.path.join(inputs, "posts", name), "w") as f:
                f.write(text)
        entries.append({"thumb": f"p{i}.thumb.md", "md": f"p{i}.md"})
    with open(os.path.join(inputs, "sitro.json"), "w") as f:
        json.dump({"title": "T", "relativePath": ".", "postsDir": "posts", "indexTemplate": "page.html",
                   "postThumbTemplate": "thumb.html", "posts": entries}, f)


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        return int(next(line for line in f if line.startswith("VmRSS:")).split()[1])


def build_number(url):
    with urllib.request.urlopen(url + "__sitro/build", timeout=5) as r:
        return int(r.read())


def main():
    build_dir = os.path.abspath(sys.argv[1])
    posts = int(sys.argv[2]) if len(sys.argv) > 2 else 500
    rebuilds = int(sys.argv[3]) if len(sys.argv) > 3 else 1000
    with tempfile.TemporaryDirectory(prefix="sitro-serve-figures-") as site:
        make_site(site, posts)
        port = free_port()
        url = f"http://127.0.0.1:{port}/"
        server = subprocess.Popen([os.path.join(build_dir, "sitro-serve"), "--port", str(port)], cwd=site,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            while True:
                try:
                    build_number(url)
                    break
                except OSError:
                    time.sleep(0.05)
            time.sleep(1)
            start_cpu, start = cpu_seconds(server.pid), time.monotonic()
            time.sleep(20)
            idle = (cpu_seconds(server.pid) - start_cpu) / (time.monotonic() - start)
            print(f"idle CPU, {2 * posts + 3} watched files: {idle * 100:.2f}% of one core")

            post = os.path.join(site, "sitro-input", "posts", "p0.md")
            rss, fds = [], []
            for i in range(rebuilds):
                before = build_number(url)
                with open(post + ".tmp", "w") as f:
                    f.write(f"# Post 0\n\nSave {i}.\n")
                os.rename(post + ".tmp", post)
                while build_number(url) == before:
                    time.sleep(0.005)
                if i % (max(rebuilds // 10, 1)) == 0 or i == rebuilds - 1:
                    rss.append(rss_kb(server.pid))
                    fds.append(len(os.listdir(f"/proc/{server.pid}/fd")))
            print(f"{rebuilds} rebuilds: RSS kB sampled {rss}; open descriptors {fds}")
        finally:
            server.terminate()
            server.wait()


if __name__ == "__main__":
    main()
