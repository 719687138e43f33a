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

import base64
import fcntl
import functools
import http.server
import json
import os
import select
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

SKIPPED = 77
TIME_LIMIT_SECONDS = 60
BUILD_TIME_LIMIT_SECONDS = 20  # a build of a few posts takes milliseconds


class Failure(Exception):
    """A check that did not hold; its message says which and why."""


class Deadline:
    def __init__(self, seconds):
        self.end = time.monotonic() + seconds

    def left(self):
        left = self.end - time.monotonic()
        if left <= 0:
            raise Failure(f"time limit of {TIME_LIMIT_SECONDS} s exceeded")
        return left


def find_chromium():
    for candidate in ("/usr/bin/chromium", shutil.which("chromium")):
        if candidate and os.access(candidate, os.X_OK):
            return candidate
    return None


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


# ---------------------------------------------------------------- the browser

def pipe_above_4():
    """A pipe whose ends are neither 3 nor 4, so that moving them there in
    the child never overwrites one with the other."""
    ends = []
    for end in os.pipe():
        ends.append(fcntl.fcntl(end, fcntl.F_DUPFD_CLOEXEC, 10))
        os.close(end)
    return ends


def keep_inherited_descriptors_from_children():
    """Descriptors this script inherited (a test runner's log and pipes) must
    not reach Chromium: a lingering browser process would hold them open."""
    for name in os.listdir("/proc/self/fd"):
        if int(name) > 2:
            try:
                os.set_inheritable(int(name), False)
            except OSError:
                pass  # the descriptor listdir itself used, now closed


class Browser:
    """Headless Chromium driven through the DevTools pipe."""

    def __init__(self, chromium, scratch, log_path, deadline):
        self.deadline = deadline
        self.next_id = 0
        self.pending = b""
        self.events = []
        to_browser_read, self.to_browser = pipe_above_4()
        self.from_browser, from_browser_write = pipe_above_4()
        profile = os.path.join(scratch, "profile")
        os.mkdir(profile)
        flags = ["--headless", "--disable-gpu", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", f"--user-data-dir={profile}",
                 "--remote-debugging-pipe", "--window-size=1024,768"]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")  # the sandbox refuses to run as root

        def pipes_to_3_and_4():
            os.dup2(to_browser_read, 3)
            os.dup2(from_browser_write, 4)

        self.log_path = log_path
        self.log = open(log_path, "wb")
        keep_inherited_descriptors_from_children()
        self.process = subprocess.Popen(
            [chromium, *flags, "about:blank"], stdin=subprocess.DEVNULL,
            stdout=self.log, stderr=self.log, close_fds=False,
            preexec_fn=pipes_to_3_and_4)
        os.close(to_browser_read)
        os.close(from_browser_write)
        self.session = None

    def close(self):
        try:
            self.send("Browser.close", session=False, wait=False)
        except OSError:
            pass
        try:
            self.process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self.to_browser)
        os.close(self.from_browser)
        self.log.close()

    def send(self, method, params=None, session=True, wait=True):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session and self.session:
            message["sessionId"] = self.session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        if not wait:
            return None
        while True:
            reply = self.receive()
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise Failure(f"{method}: {reply['error'].get('message')}")
                return reply.get("result", {})

    def receive(self, timeout=None):
        """The next message, or None after timeout seconds without one;
        events are also kept in self.events."""
        while b"\0" not in self.pending:
            wait = self.deadline.left() if timeout is None else min(timeout, self.deadline.left())
            ready, _, _ = select.select([self.from_browser], [], [], wait)
            if not ready:
                if timeout is None:
                    continue
                return None
            chunk = os.read(self.from_browser, 1 << 16)
            if not chunk:
                raise Failure(f"Chromium closed the DevTools pipe; its output is in {self.log_path}")
            self.pending += chunk
        raw, self.pending = self.pending.split(b"\0", 1)
        message = json.loads(raw)
        if "method" in message:
            self.events.append(message)
        return message

    def wait_for(self, method):
        while True:
            for event in self.events:
                if event["method"] == method:
                    self.events.remove(event)
                    return event
            self.receive()

    def open_page(self):
        target = self.send("Target.createTarget", {"url": "about:blank"}, session=False)
        attached = self.send("Target.attachToTarget",
                             {"targetId": target["targetId"], "flatten": True}, session=False)
        self.session = attached["sessionId"]
        self.send("Page.enable")
        self.send("Network.enable")
        self.send("Runtime.enable")

    def visit(self, url):
        """Loads url; returns the page's requests as (url, status or error)."""
        self.events.clear()
        navigation = self.send("Page.navigate", {"url": url})
        if navigation.get("errorText"):
            raise Failure(f"{url}: {navigation['errorText']}")
        self.wait_for("Page.loadEventFired")
        # Requests started late (a lazy image, say) get a moment to answer.
        settle_end = time.monotonic() + 5
        while any(outcome == "no response" for _, outcome in self.requests()):
            if self.receive(timeout=max(0.0, settle_end - time.monotonic())) is None:
                break
        return self.requests()

    def requests(self):
        urls, outcomes = {}, {}
        for event in self.events:
            params = event.get("params", {})
            if event["method"] == "Network.requestWillBeSent":
                urls[params["requestId"]] = params["request"]["url"]
            elif event["method"] == "Network.responseReceived":
                outcomes[params["requestId"]] = params["response"]["status"]
            elif event["method"] == "Network.loadingFailed" and not params.get("canceled"):
                outcomes[params["requestId"]] = params.get("errorText", "failed")
        return [(urls.get(request, "?"), outcomes.get(request, "no response"))
                for request in urls]

    def evaluate(self, expression):
        result = self.send("Runtime.evaluate",
                           {"expression": expression, "returnByValue": True})
        if "exceptionDetails" in result:
            raise Failure(f"script failed: {result['exceptionDetails'].get('text')}")
        return result["result"].get("value")

    def screenshot(self, path):
        shot = self.send("Page.captureScreenshot", {"format": "png"})
        with open(path, "wb") as file:
            file.write(base64.b64decode(shot["data"]))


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
