#!/usr/bin/env python3
"""The live preview in a real browser.

Starts sitro-serve on a scratch copy of example/ and opens pages in headless
Chromium (over the DevTools pipe, see devtools.py). With no action in the
browser, the open page must show each change once it is saved the way
editors save, by writing a temporary file and renaming it over the old one:
a post's Markdown (several times, for the timing), the page template, and
sitro.json with a post added (the open index page shows its link); then a
thumbnail taken away, whose failure the page shows over itself until it is
back. Reports
the time from each rename to the page showing the change.

Usage: check_serve.py SOURCE_DIR BUILD_DIR
Exit status: 0 passed, 1 failed, 77 skipped (no Chromium on this machine).
"""

import json
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

from devtools import Browser, Deadline, Failure, find_chromium

SKIPPED = 77
TIME_LIMIT_SECONDS = 80
SHOW_LIMIT_SECONDS = 10  # a change a page has not shown by then is missed
POST_SAVES = 7


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def save_by_rename(path, text):
    with open(path + ".tmp~", "w") as file:
        file.write(text)
    os.rename(path + ".tmp~", path)


def wait_for_server(url, process, deadline):
    while True:
        deadline.left()
        if process.poll() is not None:
            raise Failure(f"sitro-serve exited with {process.returncode}")
        try:
            # Pages are served during the first build too; it is over once
            # the build number is no longer 0.
            with urllib.request.urlopen(url + "__sitro/build", timeout=2) as reply:
                if reply.read().strip() != b"0":
                    return
        except OSError:
            pass
        time.sleep(0.05)


def shows(browser, expression):
    """Whether the page makes expression true; false while it is reloading."""
    try:
        return bool(browser.evaluate(expression))
    except Failure:
        return False  # no document to ask, for an instant


def time_until_shown(browser, expression, change):
    """Makes the change, then returns the seconds until the open page shows it."""
    browser.events.clear()
    start = time.monotonic()
    change()
    while time.monotonic() - start < SHOW_LIMIT_SECONDS:
        if shows(browser, expression):
            return time.monotonic() - start
        time.sleep(0.01)
    raise Failure(f"the page did not show the change within {SHOW_LIMIT_SECONDS} s: {expression}")


def body_has(text):
    return f"document.body && document.body.innerText.includes({json.dumps(text)})"


def open_and_wait(browser, url):
    browser.visit(url)
    loaded = f"document.readyState === 'complete' && location.href === {json.dumps(url)}"
    end = time.monotonic() + SHOW_LIMIT_SECONDS
    while not shows(browser, loaded):
        if time.monotonic() > end:
            raise Failure(f"{url} did not load")
        time.sleep(0.01)


def check_preview(browser, site, root_url):
    inputs = os.path.join(site, "sitro-input")
    post = os.path.join(inputs, "posts", "welcome.md")
    original = open(post).read()
    open_and_wait(browser, root_url + "welcome.html")

    post_times = []
    for save in range(POST_SAVES):
        text = f"Saved by rename, take {save}."
        post_times.append(time_until_shown(
            browser, body_has(text), lambda: save_by_rename(post, original + "\n" + text + "\n")))

    template = os.path.join(inputs, "templates", "page.html")
    page = open(template).read()
    if "</body>" not in page:
        raise Failure("the example's page template has no </body>")
    template_time = time_until_shown(
        browser, body_has("Template changed."),
        lambda: save_by_rename(template, page.replace("</body>", "<p>Template changed.</p>\n</body>", 1)))

    open_and_wait(browser, root_url + "index.html")
    config_path = os.path.join(inputs, "sitro.json")
    config = json.load(open(config_path))
    posts_dir = os.path.join(inputs, config.get("postsDir", ""))
    with open(os.path.join(posts_dir, "added.md"), "w") as file:
        file.write("# An added post\n\nNew.\n")
    with open(os.path.join(posts_dir, "added.thumb.md"), "w") as file:
        file.write("An added post's thumbnail\n")
    config["posts"].append({"thumb": "added.thumb.md", "md": "added.md",
                            "metaimg": "images/cover.png", "metadescr": "Added."})
    href = config.get("relativePath", "") + "/added.html"
    config_time = time_until_shown(
        browser, f"document.querySelector({json.dumps(f'a[href={json.dumps(href)}]')}) !== null",
        lambda: save_by_rename(config_path, json.dumps(config, indent=2)))

    # A build that fails shows its failures over the page; the next good one
    # takes them away.
    thumb = os.path.join(posts_dir, "added.thumb.md")
    os.rename(thumb, thumb + ".away")
    failed = os.path.relpath(thumb, site)
    time_until_shown(browser, body_has("The last build failed") + " && " + body_has(f"open {failed}: "),
                     lambda: None)
    time_until_shown(browser, "document.body && !document.body.innerText.includes('The last build failed')",
                     lambda: os.rename(thumb + ".away", thumb))
    return post_times, template_time, config_time


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    source_dir, build_dir = map(os.path.abspath, sys.argv[1:])
    chromium = find_chromium()
    if not chromium:
        print("SKIPPED: Chromium is not installed (Debian package chromium)")
        return SKIPPED

    deadline = Deadline(TIME_LIMIT_SECONDS)
    with tempfile.TemporaryDirectory(prefix="sitro-serve-browser-") as scratch:
        site = os.path.join(scratch, "example")
        shutil.copytree(os.path.join(source_dir, "example"), site, ignore=shutil.ignore_patterns("public"))
        port = free_port()
        root_url = f"http://127.0.0.1:{port}/"
        log = open(os.path.join(scratch, "serve.log"), "wb")
        process = subprocess.Popen([os.path.join(build_dir, "sitro-serve"), "--port", str(port)], cwd=site,
                                   stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        browser = None
        try:
            wait_for_server(root_url, process, deadline)
            browser = Browser(chromium, scratch, os.path.join(build_dir, "serve-chromium.log"), deadline)
            browser.open_page()
            post_times, template_time, config_time = check_preview(browser, site, root_url)
        except (Failure, OSError, ValueError) as failure:
            print(f"FAILED: {failure}", file=sys.stderr)
            log.flush()
            sys.stderr.write(open(os.path.join(scratch, "serve.log"), errors="replace").read()[-3000:])
            return 1
        finally:
            if browser:
                browser.close()
            process.terminate()
            process.wait()
            log.close()
    milliseconds = sorted(round(t * 1000) for t in post_times)
    print(f"rename to reloaded page, post: median {statistics.median(milliseconds)} ms "
          f"(of {milliseconds}); template: {template_time * 1000:.0f} ms; "
          f"post added to sitro.json: {config_time * 1000:.0f} ms")
    return 0


if __name__ == "__main__":
    sys.exit(main())
