"""Headless Chromium for the browser checks, spoken to over the DevTools pipe
(file descriptors 3 and 4, NUL-separated JSON)."""

import base64
import fcntl
import json
import os
import select
import shutil
import subprocess
import time


class Failure(Exception):
    """A check that did not hold; its message says which and why."""


class Deadline:
    def __init__(self, seconds):
        self.seconds = seconds
        self.end = time.monotonic() + seconds

    def left(self):
        left = self.end - time.monotonic()
        if left <= 0:
            raise Failure(f"time limit of {self.seconds} s exceeded")
        return left


def find_chromium():
    for candidate in ("/usr/bin/chromium", shutil.which("chromium")):
        if candidate and os.access(candidate, os.X_OK):
            return candidate
    return None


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
