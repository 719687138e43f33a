#!/usr/bin/env python3
"""The example site in a real browser.

Builds example/ with the freshly built sitro in a scratch copy, serves its
public/ folder on a loopback port and opens it in headless Chromium, spoken to
over the DevTools pipe (file descriptors 3 and 4, NUL-separated JSON). Checks
that the index page shows one link per post, that each link leads to a page
that answers 200 and carries the post's title, and that no request of any
page fails (stylesheet, images). Saves a screenshot of the index page as
<build dir>/example-index.png.

Usage: check_example.py SOURCE_DIR BUILD_DIR
Exit status: 0 passed, 1 failed, 77 skipped (no Chromium on this machine).
"""

import functools
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import urllib.parse

from devtools import Browser, Deadline, Failure, find_chromium

SKIPPED = 77
TIME_LIMIT_SECONDS = 60
BUILD_TIME_LIMIT_SECONDS = 20  # a build of a few posts takes milliseconds


def read_config(source_dir):
    """The example's configuration: the posts to look for and the site title."""
    with open(os.path.join(source_dir, "example", "sitro-input", "sitro.json"), "rb") as file:
        return json.load(file)


def base_name(md):
    return md.split(".", 1)[0]


# ---------------------------------------------------------------- the site

def build_site(source_dir, sitro, scratch, deadline):
    """Runs sitro in a copy of example/ and returns the path of its public/."""
    site = os.path.join(scratch, "example")
    shutil.copytree(os.path.join(source_dir, "example"), site,
                    ignore=shutil.ignore_patterns("public"))
    try:
        run = subprocess.run([sitro], cwd=site, capture_output=True,
                             timeout=min(BUILD_TIME_LIMIT_SECONDS, deadline.left()))
    except subprocess.TimeoutExpired:
        raise Failure(f"sitro did not finish building the example within "
                      f"{BUILD_TIME_LIMIT_SECONDS} s") from None
    if run.returncode != 0 or run.stderr:
        raise Failure(f"sitro exited with {run.returncode} while building the example:\n"
                      + run.stderr.decode(errors="replace"))
    public = os.path.join(site, "public")
    if not os.path.isfile(os.path.join(public, "index.html")):
        raise Failure("sitro wrote no public/index.html for the example")
    return public


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    # Links from the index page start with the configured relativePath; the
    # pages are served there as well as at the root, as a web server would.
    path_prefix = ""

    def translate_path(self, path):
        if self.path_prefix and path.startswith(self.path_prefix + "/"):
            path = path[len(self.path_prefix):]
        return super().translate_path(path)

    def log_message(self, *args):
        pass


def serve(public, relative_path):
    prefix = urllib.parse.urlsplit(relative_path).path.rstrip("/")
    handler = type("Handler", (QuietHandler,), {"path_prefix": prefix})
    server = http.server.ThreadingHTTPServer(
        ("127.0.0.1", 0), functools.partial(handler, directory=public))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


# ---------------------------------------------------------------- the checks

# Anchors with their href as written and whether they take up room on screen;
# stylesheets and images that the page asked for but could not use.
PAGE_FACTS = """JSON.stringify({
  title: document.title,
  links: Array.from(document.querySelectorAll('a[href]'), a => ({
    href: a.getAttribute('href'), url: a.href,
    shown: a.getClientRects().length > 0})),
  brokenStylesheets: Array.from(document.querySelectorAll('link[rel=stylesheet]'))
    .filter(l => !l.sheet).map(l => l.href),
  brokenImages: Array.from(document.images)
    .filter(i => i.complete && i.naturalWidth === 0).map(i => i.src)
})"""


def page_facts(browser, url):
    requests = browser.visit(url)
    facts = json.loads(browser.evaluate(PAGE_FACTS))
    failed = [(request, outcome) for request, outcome in requests
              if not isinstance(outcome, int) or outcome >= 400]
    status = next((outcome for request, outcome in requests if request == url), None)
    problems = [f"request {request} -> {outcome}" for request, outcome in failed]
    problems += [f"stylesheet not applied: {href}" for href in facts["brokenStylesheets"]]
    problems += [f"image not shown: {src}" for src in facts["brokenImages"]]
    if status != 200:
        problems.append(f"status {status}")
    if problems:
        raise Failure(f"{url}:\n  " + "\n  ".join(problems))
    return facts, len(requests)


def check_site(browser, root_url, config, screenshot):
    posts = config.get("posts") or []
    site_title = config.get("title", "")
    if not posts:
        raise Failure("the example's sitro.json lists no posts")

    index, request_count = page_facts(browser, root_url + "index.html")
    post_links = []
    for post in posts:
        href = config.get("relativePath", "") + "/" + base_name(post["md"]) + ".html"
        shown = [link for link in index["links"] if link["href"] == href and link["shown"]]
        if len(shown) != 1:
            raise Failure(f"index page: {len(shown)} visible links to {href}, expected 1")
        post_links.append(shown[0]["url"])
    browser.screenshot(screenshot)

    for url in post_links:
        page, count = page_facts(browser, url)
        request_count += count
        # Its title is the post's own, then " - " and the site's title.
        before, separator, _ = page["title"].partition(" - " + site_title)
        if not separator or not before.strip():
            raise Failure(f"{url}: title {page['title']!r} is not a post title"
                          f" followed by ' - {site_title}'")
    return len(posts), len(post_links), request_count


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    source_dir, build_dir = sys.argv[1:]
    chromium = find_chromium()
    if not chromium:
        print("SKIPPED: Chromium is not installed (Debian package chromium)")
        return SKIPPED

    deadline = Deadline(TIME_LIMIT_SECONDS)
    screenshot = os.path.join(build_dir, "example-index.png")
    with tempfile.TemporaryDirectory(prefix="sitro-browser-") as scratch:
        try:
            config = read_config(source_dir)
            public = build_site(source_dir, os.path.join(build_dir, "sitro"), scratch, deadline)
            server = serve(public, config.get("relativePath", ""))
            root_url = f"http://127.0.0.1:{server.server_address[1]}/"
            browser = Browser(chromium, scratch, os.path.join(build_dir, "example-chromium.log"),
                              deadline)
            try:
                browser.open_page()
                posts, followed, requests = check_site(browser, root_url, config, screenshot)
            finally:
                browser.close()
                server.shutdown()
        except (Failure, OSError, ValueError) as failure:
            print(f"FAILED: {failure}", file=sys.stderr)
            return 1
    print(f"posts found: {posts}, links followed: {followed}, "
          f"requests: {requests}, failed requests: 0")
    print(f"screenshot: {screenshot}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
