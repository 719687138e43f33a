#!/usr/bin/env python3
"""sitro-serve end to end, on loopback.

Starts sitro-serve on the example site in a scratch copy and checks: its
console output and its files are those of a plain sitro build; every served
page is the file on disk plus the one reload element (HTML only); ways out of
public/ (.., escaped dots and slashes, a link) give 404; a foreign Host gives
403; other methods 405; a page request waits while a build holds public/; a
second server on the same port exits 1; nothing listens beyond loopback; a
save by rename is built and announced, and so is a build that fails; event
streams are capped without starving page requests; Ctrl-C ends it with
status 0.

Usage: check_serve.py SOURCE_DIR BUILD_DIR
"""

import fcntl
import http.client
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

STREAM_CAP = 4
ELEMENT = re.compile(rb'<script src="/__sitro/reload\.js" data-build="\d+"></script>')


class Failure(Exception):
    pass


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def copy_example(source_dir, to):
    shutil.copytree(os.path.join(source_dir, "example"), to, ignore=shutil.ignore_patterns("public"))
    return to


def request(port, target, method="GET", host=None, headers=None):
    """The status, headers and body of one request, its target sent as is."""
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    try:
        connection.putrequest(method, target, skip_host=True, skip_accept_encoding=True)
        connection.putheader("Host", host or f"127.0.0.1:{port}")
        for name, value in (headers or {}).items():
            connection.putheader(name, value)
        connection.endheaders()
        response = connection.getresponse()
        return response.status, dict(response.getheaders()), response.read()
    finally:
        connection.close()


def wait_until_serving(port, process, seconds=20):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if process.poll() is not None:
            raise Failure(f"sitro-serve exited with {process.returncode} before serving")
        try:
            if request(port, "/__sitro/build")[0] == 200:
                return
        except OSError:
            pass
        time.sleep(0.05)
    raise Failure(f"sitro-serve did not answer within {seconds} s")


def files_below(folder):
    found = []
    for parent, _, names in os.walk(folder):
        found += [os.path.relpath(os.path.join(parent, name), folder) for name in names]
    return sorted(found)


def read(path):
    with open(path, "rb") as file:
        return file.read()


def check(condition, message):
    if not condition:
        raise Failure(message)


def listening_addresses(port):
    """Local addresses of the sockets listening on port, from /proc/net."""
    addresses = []
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        with open(table) as file:
            for line in file.readlines()[1:]:
                fields = line.split()
                address, hex_port = fields[1].rsplit(":", 1)
                if int(hex_port, 16) == port and fields[3] == "0A":  # LISTEN
                    addresses.append(address)
    return addresses


def check_files_and_console(site, plain, served_out, plain_out):
    public, plain_public = os.path.join(site, "public"), os.path.join(plain, "public")
    check(files_below(public) == files_below(plain_public),
          f"sitro-serve wrote {files_below(public)}, sitro wrote {files_below(plain_public)}")
    for name in files_below(public):
        check(read(os.path.join(public, name)) == read(os.path.join(plain_public, name)),
              f"public/{name} differs from a plain sitro build")
    check(served_out == plain_out, "the first build's console output is not sitro's:\n"
          + served_out.decode(errors="replace"))
    return files_below(public)


def check_pages(port, public, names):
    for name in names:
        status, headers, body = request(port, "/" + name)
        on_disk = read(os.path.join(public, name))
        check(status == 200, f"/{name}: status {status}")
        check(headers.get("Cache-Control") == "no-store", f"/{name}: Cache-Control {headers.get('Cache-Control')}")
        if name.endswith(".html"):
            check(headers.get("Content-Type") == "text/html", f"/{name}: {headers.get('Content-Type')}")
            check(len(ELEMENT.findall(body)) == 1, f"/{name}: not exactly one reload element")
            check(ELEMENT.sub(b"", body) == on_disk, f"/{name}: differs from the file beyond the element")
            check(body.rfind(b"</body>") > ELEMENT.search(body).start(), f"/{name}: element not before </body>")
        else:
            check(body == on_disk, f"/{name}: differs from the file on disk")
        status, headers, body = request(port, "/" + name, method="HEAD")
        check(status == 200 and body == b"", f"HEAD /{name}: status {status}, {len(body)} bytes of body")


def check_refusals(port, site):
    os.symlink("../sitro-input/sitro.json", os.path.join(site, "public", "link-out.json"))
    for target in ("/../sitro-input/sitro.json", "/%2e%2e/sitro-input/sitro.json",
                   "/%2e%2e%2fsitro-input%2fsitro.json", "/images%2f..%2f..%2fsitro-input%2fsitro.json",
                   "/images/../../sitro-input/sitro.json", "/link-out.json"):
        status, _, body = request(port, target)
        check(status == 404, f"{target}: status {status}, expected 404")
        check(b"postsDir" not in body, f"{target}: the configuration leaked")
    for host in ("attacker.example:%d" % port, "127.0.0.1:1", "localhost"):
        status = request(port, "/index.html", host=host)[0]
        check(status == 403, f"Host {host}: status {status}, expected 403")
    for method in ("POST", "PUT", "DELETE"):
        status = request(port, "/index.html", method=method)[0]
        check(status == 405, f"{method}: status {status}, expected 405")


def check_second_server(serve, site, port):
    second = subprocess.run([serve, "--port", str(port)], cwd=site, capture_output=True, timeout=20)
    check(second.returncode == 1, f"a second server on port {port} exited with {second.returncode}")
    check(second.stderr.count(b"\n") == 1 and b"in use" in second.stderr,
          f"a second server said {second.stderr!r}")
    check(second.stdout == b"", "a second server built the site")
    addresses = listening_addresses(port)
    check(addresses == ["0100007F"], f"listening on {addresses} for port {port}, expected 127.0.0.1 only")


def check_rebuild(port, site):
    """A save by rename reaches the event stream and the page."""
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    connection.request("GET", "/__sitro/events", headers={"Host": f"127.0.0.1:{port}"})
    events = connection.getresponse()
    check(events.status == 200, f"event stream: status {events.status}")
    first = events.readline()
    events.readline()
    post = os.path.join(site, "sitro-input", "posts", "welcome.md")
    with open(post + ".new", "w") as file:
        file.write("# Welcome back\n\nA sentence saved by rename.\n")
    saved = time.monotonic()
    os.rename(post + ".new", post)
    second = events.readline()
    elapsed = time.monotonic() - saved
    connection.close()
    check(first.startswith(b"data: ") and second.startswith(b"data: ") and first != second,
          f"event stream said {first!r} then {second!r}")
    body = request(port, "/welcome.html")[2]
    check(b"A sentence saved by rename." in body, "the rebuilt page lacks the new text")
    return elapsed


def check_request_waits_for_build(port, site):
    """While a build holds the output folder, as sitro does for its whole run,
    a page request waits, and is answered once the folder is free."""
    folder = os.open(os.path.join(site, "public"), os.O_RDONLY | os.O_DIRECTORY)
    answers = []
    try:
        fcntl.flock(folder, fcntl.LOCK_EX)
        waiting = threading.Thread(target=lambda: answers.append(request(port, "/index.html")[0]))
        waiting.start()
        waiting.join(0.5)
        check(not answers, "a page was served while a build held the output folder")
    finally:
        fcntl.flock(folder, fcntl.LOCK_UN)
        os.close(folder)
    waiting.join(10)
    check(answers == [200], f"the waiting request got {answers}")


def check_stream_cap(port):
    """Streams beyond the cap are refused at once (the page then polls), and
    ordinary requests are still answered while every stream is held."""
    held = []
    try:
        for _ in range(STREAM_CAP):
            connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
            connection.request("GET", "/__sitro/events", headers={"Host": f"127.0.0.1:{port}"})
            response = connection.getresponse()
            check(response.status == 200, f"event stream {len(held) + 1}: status {response.status}")
            held.append(connection)
        check(request(port, "/__sitro/events")[0] == 503, "a stream beyond the cap was not refused")
        for _ in range(20):
            check(request(port, "/index.html")[0] == 200, "a page went unanswered while streams were held")
    finally:
        for connection in held:
            connection.close()


def check_failed_build(port, site, err_path):
    """A build that reports failures is announced too, and said on the console."""
    before = request(port, "/__sitro/build")[2]
    os.remove(os.path.join(site, "sitro-input", "posts", "sourdough.md"))
    end = time.monotonic() + 10
    while request(port, "/__sitro/build")[2] == before:
        check(time.monotonic() < end, "a failed build was not announced within 10 s")
        time.sleep(0.02)
    check(b"the build reported failures (exit status 1)" in read(err_path),
          "the console does not say that the build failed")
    check(request(port, "/index.html")[0] == 200, "the pages are no longer served after a failed build")


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    source_dir, build_dir = map(os.path.abspath, sys.argv[1:])
    serve, sitro = os.path.join(build_dir, "sitro-serve"), os.path.join(build_dir, "sitro")
    with tempfile.TemporaryDirectory(prefix="sitro-serve-") as scratch:
        site = copy_example(source_dir, os.path.join(scratch, "served"))
        plain = copy_example(source_dir, os.path.join(scratch, "plain"))
        port = free_port()
        out_path = os.path.join(scratch, "serve.out")
        with open(out_path, "wb") as out, open(os.path.join(scratch, "serve.err"), "wb") as err:
            process = subprocess.Popen([serve, "--port", str(port)], cwd=site, stdout=out, stderr=err,
                                       stdin=subprocess.DEVNULL)
        try:
            wait_until_serving(port, process)
            plain_run = subprocess.run([sitro], cwd=plain, capture_output=True, timeout=20)
            names = check_files_and_console(site, plain, read(out_path), plain_run.stdout)
            check_pages(port, os.path.join(site, "public"), names)
            check_refusals(port, site)
            check_request_waits_for_build(port, site)
            check_second_server(serve, site, port)
            elapsed = check_rebuild(port, site)
            check_failed_build(port, site, os.path.join(scratch, "serve.err"))
            check_stream_cap(port)
            process.send_signal(signal.SIGINT)
            status = process.wait(timeout=10)
            check(status == 0, f"after Ctrl-C sitro-serve exited with {status}")
        except (Failure, OSError, subprocess.TimeoutExpired) as failure:
            print(f"FAILED: {failure}", file=sys.stderr)
            sys.stderr.write(open(os.path.join(scratch, "serve.err"), errors="replace").read())
            return 1
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
    print(f"pages checked: {len(names)}, rename to build announced: {elapsed * 1000:.0f} ms")
    return 0


if __name__ == "__main__":
    sys.exit(main())
