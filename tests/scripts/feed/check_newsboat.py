"""Reads the example's feed with Debian's newsboat, from a file, with the
posts' dates in the site's dates file, and looks at what the reader keeps:
each post's title, address and date.

Usage: check_newsboat.py SITRO SITRO_FEED SOURCE_DIR

newsboat runs headless (-x reload) on a feed list and a cache of its own;
the cache, an SQLite file, holds the dates it shows in its lists.
"""

import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time

SITRO, SITRO_FEED, SOURCE_DIR = sys.argv[1:4]
NEWSBOAT = shutil.which("newsboat")
if not NEWSBOAT:
    print("skipped: needs newsboat")
    sys.exit(77)

failed = []


def expect(condition, what):
    if not condition:
        failed.append(what)
        print("FAILED:", what)


with tempfile.TemporaryDirectory() as folder:
    shutil.copytree(os.path.join(SOURCE_DIR, "example/sitro-input"), os.path.join(folder, "sitro-input"))
    with open(os.path.join(folder, "sitro-input/sitro.dates"), "w") as f:
        f.write("2026-03-01 sourdough.md\n2026-04-12T18:00:00+02:00 welcome.md\n")
    environment = {k: v for k, v in os.environ.items() if k not in ("TERM", "SOURCE_DATE_EPOCH")}
    for exe in (SITRO, SITRO_FEED):
        result = subprocess.run([exe], cwd=folder, env=environment, capture_output=True, timeout=60)
        expect(result.returncode == 0 and not result.stderr, f"{exe}: {result.returncode} {result.stderr!r}")

    with open(os.path.join(folder, "urls"), "w") as f:
        f.write("file://" + os.path.join(folder, "public/feed.xml") + "\n")
    open(os.path.join(folder, "config"), "w").close()
    fetched = int(time.time())
    reader = subprocess.run([NEWSBOAT, "-u", "urls", "-c", "cache.db", "-C", "config", "-x", "reload"],
                            cwd=folder, env={**environment, "HOME": folder}, stdin=subprocess.DEVNULL,
                            capture_output=True, timeout=60)
    expect(reader.returncode == 0, f"newsboat: {reader.returncode} {reader.stderr!r}")

    cache = sqlite3.connect(os.path.join(folder, "cache.db"))
    feeds = list(cache.execute("select title, url from rss_feed"))
    expect(feeds == [("Field Notes", "https://notes.example.com/")], f"newsboat's feed: {feeds}")
    items = {url.rsplit("/", 1)[1]: (title, date) for title, url, date in
             cache.execute("select title, url, pubDate from rss_item")}
    cache.close()
    expect(set(items) == {"welcome.html", "sourdough.html", "shell-tricks.html", "reading-list.html"},
           f"newsboat's items: {sorted(items)}")
    dated = {name: items[name][1] for name in ("welcome.html", "sourdough.html") if name in items}
    # 2026-04-12T16:00:00Z and 2026-03-01T00:00:00Z, as seconds since 1970.
    expect(dated == {"welcome.html": 1776009600, "sourdough.html": 1772323200}, f"newsboat's dates: {dated}")
    # A post the dates file does not list gets the moment the reader fetched it.
    undated = [items[name][1] for name in ("shell-tricks.html", "reading-list.html") if name in items]
    expect(all(date >= fetched for date in undated), f"newsboat's dates of undated posts: {undated}")
    expect(items.get("welcome.html", ("",))[0] == "Welcome to Field Notes", f"newsboat's titles: {items}")

print(f"{len(failed)} failed" if failed else "all newsboat checks passed")
sys.exit(1 if failed else 0)
