#!/usr/bin/env python3
"""sitro-serve end to end, on loopback.

Starts sitro-serve --verbose on the example site in a scratch copy and
checks: its console output and its files are those of a plain sitro build; every served
page is the file on disk plus the one reload element (HTML only); ways out of
public/ (.., escaped dots and slashes, a link) give 404, with the site's
404.html when it has one; a foreign Host gives 403, two Host fields 400; other
methods 405; a second server on the same port exits 1; nothing listens beyond
loopback; a save by rename is built and announced, and so is a build that
fails; event streams are capped without starving page requests, and a
refused one ends at once.

Then it tries what an attacker would, each bounded and each with the page
requests that must still be answered: many and overlapping Range parts; big
files and pages fetched in parallel (peak memory from /proc/PID/status);
slow and silent connections by the hundred, and clients that never read
their replies; 100 clients connecting in a loop; a build held up by another holding public/, during which pages are
still served and SIGTERM ends everything within a second. Last, the messages
of the start: another preview on the same folder, a taken port 8000,
--bind [::1], a name that does not resolve, a folder without sitro-input/.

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
IDLE_TIMEOUT, HEAD_TIMEOUT = 5, 3  # seconds, as the server has them
PAGE_LIMIT = 1.0  # seconds a page may take while the server is under attack
CROWD_LIMIT = 2.5  # seconds the slowest of 100 clients in a loop may take
MEMORY_LIMIT = 64 << 20
MIB = 1 << 20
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


def request(port, target, method="GET", host=None, headers=None, address="127.0.0.1"):
    """The status, headers and body of one request, its target sent as is."""
    connection = http.client.HTTPConnection(address, port, timeout=10)
    try:
        connection.putrequest(method, target, skip_host=True, skip_accept_encoding=True)
        connection.putheader("Host", host or f"{address}:{port}")
        for name, value in (headers or {}).items():
            connection.putheader(name, value)
        connection.endheaders()
        response = connection.getresponse()
        return response.status, dict(response.getheaders()), response.read()
    finally:
        connection.close()


def timed_page(port, target="/index.html"):
    """Seconds a page takes to be answered, after checking it is."""
    start = time.monotonic()
    status = request(port, target)[0]
    check(status == 200, f"{target}: status {status}")
    return time.monotonic() - start


def slowest_page(port, count):
    """The slowest of count pages while an attack holds the server. A server
    that the attack stalls keeps pages waiting for one of its timeouts, at
    least HEAD_TIMEOUT away; a round slower than PAGE_LIMIT but well short of
    that was slowed by a busy machine, and is taken once more."""
    slowest = max(timed_page(port) for _ in range(count))
    if PAGE_LIMIT <= slowest < 2 * PAGE_LIMIT:
        slowest = max(timed_page(port) for _ in range(count))
    return slowest


def raw_exchange(port, data, seconds=5):
    """Sends data on a fresh connection and reads until the server closes it."""
    with socket.create_connection(("127.0.0.1", port), timeout=seconds) as connection:
        connection.sendall(data)
        received = b""
        while chunk := connection.recv(65536):
            received += chunk
        return received


def memory(pid, field):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
    raise Failure(f"no {field} in /proc/{pid}/status")


def sanitized(pid):
    """Whether the server runs with the address sanitizer, whose shadow
    memory counts towards its own size."""
    with open(f"/proc/{pid}/maps") as maps:
        return "libasan" in maps.read()


def in_parallel(work, count):
    """Runs work(i) on count threads; the first failure, if any, is raised."""
    failures = []

    def run(i):
        try:
            work(i)
        except (Failure, OSError, http.client.HTTPException) as failure:
            failures.append(failure)

    threads = [threading.Thread(target=run, args=(i,)) for i in range(count)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(60)
    if failures:
        raise Failure(str(failures[0]))


def wait_until_serving(port, process, seconds=20):
    """Until the first build is over: pages are served during it too."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if process.poll() is not None:
            raise Failure(f"sitro-serve exited with {process.returncode} before serving")
        try:
            status, _, body = request(port, "/__sitro/build")
            if status == 200 and body.strip() != b"0":
                return
        except OSError:
            pass
        time.sleep(0.05)
    raise Failure(f"sitro-serve did not finish its first build within {seconds} s")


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
    outside = ("/../sitro-input/sitro.json", "/%2e%2e/sitro-input/sitro.json",
               "/%2e%2e%2fsitro-input%2fsitro.json", "/images%2f..%2f..%2fsitro-input%2fsitro.json",
               "/images/../../sitro-input/sitro.json", "/link-out.json")
    for target in outside:
        status, _, body = request(port, target)
        check(status == 404, f"{target}: status {status}, expected 404")
        check(b"postsDir" not in body, f"{target}: the configuration leaked")
    with open(os.path.join(site, "public", "404.html"), "w") as page:
        page.write("<html><body><p>No such page here.</p></body></html>\n")
    for target in ("/no-such-page.html", outside[0]):
        status, headers, body = request(port, target)
        check(status == 404 and b"No such page here." in body and len(ELEMENT.findall(body)) == 1,
              f"{target}: status {status}, {body[:80]!r}: not the site's 404.html")
    os.remove(os.path.join(site, "public", "404.html"))
    for host in ("attacker.example:%d" % port, "127.0.0.1:1", "localhost"):
        status = request(port, "/index.html", host=host)[0]
        check(status == 403, f"Host {host}: status {status}, expected 403")
    two_hosts = raw_exchange(port, f"GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
                                   f"Host: attacker.example:{port}\r\n\r\n".encode())
    check(two_hosts.startswith(b"HTTP/1.1 400 "), f"two Host fields: {two_hosts[:40]!r}, expected 400")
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


def check_stream_cap(port):
    """Streams beyond the cap are refused at once (the page then polls), the
    refused connection ends at once too, and ordinary requests are still
    answered while every stream is held."""
    def open_stream():
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
        connection.request("GET", "/__sitro/events", headers={"Host": f"127.0.0.1:{port}"})
        return connection, connection.getresponse().status

    held = []
    try:
        for _ in range(STREAM_CAP):
            connection, status = open_stream()
            held.append(connection)
            check(status == 200, f"event stream {len(held)}: status {status}")
        start = time.monotonic()
        refused = raw_exchange(port, f"GET /__sitro/events HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode())
        ended = time.monotonic() - start
        check(refused.startswith(b"HTTP/1.1 503 "), f"a stream beyond the cap got {refused[:40]!r}")
        check(ended < 0.5, f"a refused stream held its connection for {ended:.2f} s")
        for _ in range(20):
            check(request(port, "/index.html")[0] == 200, "a page went unanswered while streams were held")
    finally:
        for connection in held:
            connection.close()
    # A page that has gone frees its slot soon, for the next page.
    end = time.monotonic() + 3
    while True:
        connection, status = open_stream()
        connection.close()
        if status == 200:
            break
        check(time.monotonic() < end, "the slots of closed streams were not freed within 3 s")
        time.sleep(0.05)
    return ended


def check_ranges(port, pid, public):
    """One part is served as asked; a thousand overlapping parts get the
    file once, eight such requests at once included."""
    data = bytes(range(256)) * (8 * 1024)  # 2 MiB
    with open(os.path.join(public, "two.bin"), "wb") as file:
        file.write(data)
    status, headers, body = request(port, "/two.bin", headers={"Range": "bytes=1000-1009"})
    check(status == 206 and body == data[1000:1010] and headers.get("Content-Range") == f"bytes 1000-1009/{len(data)}",
          f"one range: status {status}, {headers.get('Content-Range')}")
    status = request(port, "/two.bin", headers={"Range": f"bytes={len(data)}-"})[0]
    check(status == 416, f"a range past the end: status {status}, expected 416")
    many = "bytes=" + ",".join(["0-"] * 1000)

    def attack(_):
        status, headers, body = request(port, "/two.bin", headers={"Range": many})
        check(status == 200 and body == data, f"1,000 ranges: status {status}, {len(body)} bytes for a "
              f"{len(data)}-byte file")

    in_parallel(attack, 8)


def check_memory(port, pid, public, baseline):
    """Big files and pages, whole and in parts, in parallel: the server's
    peak memory stays within the limit (above what it held before, under the
    sanitizer, whose shadow memory is its own)."""
    size = 300 * MIB
    for name in ("huge.bin", "huge.html"):
        with open(os.path.join(public, name), "wb") as file:
            file.truncate(size)  # sparse: no disk is written
    with open(os.path.join(public, "huge.html"), "r+b") as file:
        file.seek(size - 100)
        file.write(b"</body></html>\n")

    def two_bytes(i):
        status, _, body = request(port, "/huge.bin", headers={"Range": f"bytes={i * MIB}-{i * MIB + 1}"})
        check(status == 206 and body == b"\0\0", f"2 bytes of a 300 MiB file: status {status}, {len(body)} bytes")

    def whole(i):
        name = ("huge.bin", "huge.html")[i % 2]
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=20)
        try:
            connection.request("GET", "/" + name, headers={"Host": f"127.0.0.1:{port}"})
            response = connection.getresponse()
            got = 0
            while chunk := response.read(4 * MIB):
                got += len(chunk)
            check(response.status == 200 and got >= size, f"/{name}: status {response.status}, {got} bytes")
        finally:
            connection.close()

    in_parallel(two_bytes, 8)
    in_parallel(whole, 4)
    peak = memory(pid, "VmHWM")
    grown = peak - baseline if sanitized(pid) else peak
    check(grown < MEMORY_LIMIT, f"peak memory {peak / MIB:.1f} MiB (from {baseline / MIB:.1f} MiB)")
    for name in ("huge.bin", "huge.html", "two.bin"):
        os.remove(os.path.join(public, name))
    return peak


def check_slow_clients(port):
    """64 connections that send their head a line at a time and 64 that send
    nothing: pages are still answered at once, and the server cuts each slow
    one off after its timeout. Then more silent connections than the server
    keeps: the oldest make room, and pages are still answered."""
    stop = threading.Event()
    cut = []

    def slow(i):
        with socket.create_connection(("127.0.0.1", port), timeout=10) as connection:
            start = time.monotonic()
            try:
                if i % 2 == 0:
                    connection.sendall(b"GET /index.html HTTP/1.1\r\n")
                    lines = 0
                    while not stop.wait(0.5) and lines < 40:
                        connection.sendall(b"X-Slow-%d: a\r\n" % lines)
                        lines += 1
                else:
                    connection.settimeout(IDLE_TIMEOUT + 3)
                    connection.recv(1)
            except OSError:
                pass
            cut.append((i % 2, time.monotonic() - start))

    clients = [threading.Thread(target=slow, args=(i,)) for i in range(128)]
    for client in clients:
        client.start()
    time.sleep(1)
    slowest = max(timed_page(port) for _ in range(20))
    for client in clients:
        client.join(IDLE_TIMEOUT + 5)
    stop.set()
    dripping = [seconds for kind, seconds in cut if kind == 0]
    silent = [seconds for kind, seconds in cut if kind == 1]
    check(len(cut) == 128, f"only {len(cut)} of 128 slow connections were cut off")
    check(max(dripping) < HEAD_TIMEOUT + 1.5, f"a head sent a line at a time lasted {max(dripping):.1f} s")
    check(max(silent) < IDLE_TIMEOUT + 1.5, f"a silent connection lasted {max(silent):.1f} s")
    check(slowest < PAGE_LIMIT, f"with 128 slow connections a page took {slowest:.2f} s")

    crowd = []
    try:
        for _ in range(300):
            crowd.append(socket.create_connection(("127.0.0.1", port), timeout=5))
        crowded = slowest_page(port, 5)
    finally:
        for connection in crowd:
            connection.close()
    check(crowded < PAGE_LIMIT, f"with 300 silent connections a page took {crowded:.2f} s")
    return slowest, max(dripping), max(silent), crowded


def check_clients_that_never_read(port, public):
    """More clients than the server keeps, each asking for a big file and
    reading none of it: the longest-held make room, and pages are still
    answered."""
    with open(os.path.join(public, "unread.bin"), "wb") as file:
        file.truncate(64 * MIB)
    crowd = []
    try:
        for _ in range(260):
            connection = socket.socket()
            connection.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            connection.settimeout(5)
            crowd.append(connection)
            connection.connect(("127.0.0.1", port))
            connection.sendall(f"GET /unread.bin HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode())
        time.sleep(0.5)
        slowest = slowest_page(port, 5)
    finally:
        for connection in crowd:
            connection.close()
        os.remove(os.path.join(public, "unread.bin"))
    check(slowest < PAGE_LIMIT, f"with 260 clients that read nothing a page took {slowest:.2f} s")
    return slowest


def check_crowd_in_a_loop(port):
    """100 clients, each connecting anew for each of its requests. A backlog
    too small for them stalls requests in every round, by whole seconds (a
    dropped connection attempt is retried after 1 s, then 2 s more), so the
    bound is CROWD_LIMIT rather than PAGE_LIMIT: after the attacks above, the
    client's own 100 threads alone come close to a second. A round that a busy
    machine slowed once is run again."""
    for _ in range(2):
        times = []

        def client(_):
            for _ in range(10):
                times.append(timed_page(port, "/style.css"))

        in_parallel(client, 100)
        if max(times) < CROWD_LIMIT:
            break
    check(max(times) < CROWD_LIMIT, f"100 clients in a loop: the slowest request took {max(times):.2f} s")
    # And one connection kept for several requests.
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    try:
        for _ in range(3):
            connection.request("GET", "/index.html", headers={"Host": f"127.0.0.1:{port}"})
            response = connection.getresponse()
            check(response.status == 200 and response.read(), "a kept connection's request failed")
    finally:
        connection.close()
    return max(times)


def check_stalled_build(port, process, site, err_path):
    """While another build holds public/ (as "sitro | less" does), pages
    and the build number are served at once, and so they are while the
    preview's own build waits for it; SIGTERM then ends the server, and that
    build, within a second."""
    folder = os.open(os.path.join(site, "public"), os.O_RDONLY | os.O_DIRECTORY)
    try:
        fcntl.flock(folder, fcntl.LOCK_EX)
        check(timed_page(port) < PAGE_LIMIT, "a page waited for a build that holds public/")
        post = os.path.join(site, "sitro-input", "posts", "welcome.md")
        with open(post, "a") as file:
            file.write("\nOne more line.\n")
        end = time.monotonic() + 5
        while b"waiting for public/, which another build holds" not in read(err_path):
            check(time.monotonic() < end, "no build started within 5 s of a save")
            time.sleep(0.02)
        builds = read(err_path).count(b"built after ")
        time.sleep(0.3)
        check(read(err_path).count(b"built after ") == builds, "the build did not wait for public/")
        check(timed_page(port) < PAGE_LIMIT, "a page waited for the preview's held-up build")
        check(timed_page(port, "/__sitro/build") < PAGE_LIMIT, "the build number waited for a held-up build")
        start = time.monotonic()
        process.send_signal(signal.SIGTERM)
        status = process.wait(timeout=5)
        ended = time.monotonic() - start
        check(status == 0, f"after SIGTERM sitro-serve exited with {status}")
        check(ended < 1, f"SIGTERM took {ended:.2f} s to end the server")
    finally:
        fcntl.flock(folder, fcntl.LOCK_UN)
        os.close(folder)
    return ended


def wait_for_line(path, pattern, seconds=20):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        found = re.search(pattern, read(path))
        if found:
            return found
        time.sleep(0.05)
    raise Failure(f"no line {pattern!r} within {seconds} s, only {read(path)!r}")


def check_start_messages(serve, source_dir, scratch):
    """What a writer is told on starting: another preview on this folder, a
    taken port 8000 and the port taken instead, a name that does not
    resolve, a folder without sitro-input/; and --bind [::1] works."""
    site = copy_example(source_dir, os.path.join(scratch, "second"))
    first_err, second_err = os.path.join(scratch, "first.err"), os.path.join(scratch, "second.err")
    taken = socket.socket()
    processes = []
    try:
        try:
            taken.bind(("127.0.0.1", 8000))
            taken.listen()
        except OSError:
            pass  # someone else holds it, which is just as good
        with open(first_err, "wb") as err:
            processes.append(subprocess.Popen([serve], cwd=site, stdout=subprocess.DEVNULL, stderr=err,
                                              stdin=subprocess.DEVNULL))
        # Port 8000 is free only when another holder let it go just now
        # (another run of this check, say): nothing to see then.
        moved = wait_for_line(first_err, rb"sitro-serve: port 8000 is taken; listening on port (\d+) instead\n|"
                                         rb"sitro-serve: serving http://127\.0\.0\.1:(8000)/")
        port = int(moved.group(1) or moved.group(2))
        check(8000 <= port <= 8009, f"took port {port}")
        wait_until_serving(port, processes[0])

        port6 = free_port()
        with open(second_err, "wb") as err:
            processes.append(subprocess.Popen([serve, "--bind", "[::1]", "--port", str(port6)], cwd=site,
                                              stdout=subprocess.DEVNULL, stderr=err, stdin=subprocess.DEVNULL))
        wait_for_line(second_err, rb"sitro-serve: another preview already serves this folder; "
                                  rb"this one listens on port %d\n" % port6)
        end = time.monotonic() + 20
        while True:
            try:
                status, _, body = request(port6, "/__sitro/build", address="::1", host=f"[::1]:{port6}")
                if body.strip() != b"0":
                    break
            except OSError:
                pass
            check(time.monotonic() < end, "the preview bound to [::1] did not serve within 20 s")
            time.sleep(0.05)
        status = request(port6, "/index.html", address="::1", host=f"[::1]:{port6}")[0]
        check(status == 200, f"GET over [::1]: status {status}")
        for process in processes:
            start = time.monotonic()
            process.send_signal(signal.SIGINT)
            status = process.wait(timeout=5)
            check(status == 0 and time.monotonic() - start < 1,
                  f"after Ctrl-C sitro-serve exited with {status} in {time.monotonic() - start:.2f} s")
    finally:
        taken.close()
        for process in processes:
            if process.poll() is None:
                process.kill()
                process.wait()

    # A name with an empty label is refused by the resolver itself, so no
    # name server is asked.
    unresolved = subprocess.run([serve, "--bind", "nowhere..invalid"], cwd=site, capture_output=True, timeout=20)
    check(unresolved.returncode == 1 and unresolved.stderr ==
          b"sitro-serve: cannot listen on nowhere..invalid: the name does not resolve\n",
          f"an unknown name: {unresolved.returncode}, {unresolved.stderr!r}")
    empty = os.path.join(scratch, "empty")
    os.mkdir(empty)
    nowhere = subprocess.run([serve, "--port", str(free_port())], cwd=empty, capture_output=True, timeout=20)
    check(nowhere.returncode == 1 and nowhere.stderr.count(b"\n") == 1 and b"sitro-input/" in nowhere.stderr
          and b"sitro-init" in nowhere.stderr and nowhere.stdout == b"",
          f"without sitro-input/: {nowhere.returncode}, {nowhere.stderr!r}")
    check(not os.listdir(empty), f"sitro-serve wrote {os.listdir(empty)} into a folder without sitro-input/")


def check_failed_build(port, site, err_path):
    """A build that reports failures is announced too, and said on the console."""
    before = request(port, "/__sitro/build")[2]
    os.remove(os.path.join(site, "sitro-input", "posts", "sourdough.md"))
    end = time.monotonic() + 10
    while request(port, "/__sitro/build")[2] == before:
        check(time.monotonic() < end, "a failed build was not announced within 10 s")
        time.sleep(0.02)
    check(re.search(rb"built after sitro-input/posts/sourdough.md changed: \d+ pages? written in \d+ ms, "
                    rb"1 failure\n", read(err_path)), "the console does not say that the build failed")
    check(request(port, "/index.html")[0] == 200, "the pages are no longer served after a failed build")
    failures = request(port, "/__sitro/failures")[2]
    check(failures == b"open sitro-input/posts/sourdough.md: no such file or directory\n",
          f"the failures the page shows: {failures!r}")


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    source_dir, build_dir = map(os.path.abspath, sys.argv[1:])
    serve, sitro = os.path.join(build_dir, "sitro-serve"), os.path.join(build_dir, "sitro")
    figures = {}
    with tempfile.TemporaryDirectory(prefix="sitro-serve-") as scratch:
        site = copy_example(source_dir, os.path.join(scratch, "served"))
        plain = copy_example(source_dir, os.path.join(scratch, "plain"))
        public = os.path.join(site, "public")
        port = free_port()
        out_path, err_path = os.path.join(scratch, "serve.out"), os.path.join(scratch, "serve.err")
        with open(out_path, "wb") as out, open(err_path, "wb") as err:
            process = subprocess.Popen([serve, "--port", str(port), "--verbose"], cwd=site, stdout=out, stderr=err,
                                       stdin=subprocess.DEVNULL)
        try:
            wait_until_serving(port, process)
            plain_run = subprocess.run([sitro], cwd=plain, capture_output=True, timeout=20)
            names = check_files_and_console(site, plain, read(out_path), plain_run.stdout)
            check_pages(port, public, names)
            check_refusals(port, site)
            check_second_server(serve, site, port)
            figures["rename to build announced"] = check_rebuild(port, site)
            check_failed_build(port, site, err_path)
            figures["refused stream ended"] = check_stream_cap(port)
            baseline = memory(process.pid, "VmRSS")
            check_ranges(port, process.pid, public)
            figures["peak memory MiB"] = check_memory(port, process.pid, public, baseline) / MIB
            (figures["page beside 128 slow"], figures["dripping head cut"], figures["silent cut"],
             figures["page beside 300 silent"]) = check_slow_clients(port)
            figures["page beside 260 that never read"] = check_clients_that_never_read(port, public)
            figures["slowest of 100 in a loop"] = check_crowd_in_a_loop(port)
            # Every attack so far, slow clients by the hundred included.
            peak = memory(process.pid, "VmHWM")
            check((peak - baseline if sanitized(process.pid) else peak) < MEMORY_LIMIT,
                  f"peak memory after every attack: {peak / MIB:.1f} MiB")
            figures["peak memory after all MiB"] = peak / MIB
            figures["SIGTERM with a held-up build"] = check_stalled_build(port, process, site, err_path)
            check_start_messages(serve, source_dir, scratch)
        except (Failure, OSError, subprocess.TimeoutExpired, http.client.HTTPException) as failure:
            print(f"FAILED: {failure}", file=sys.stderr)
            sys.stderr.write(open(err_path, errors="replace").read()[-3000:])
            return 1
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
    print(f"pages checked: {len(names)}; " + "; ".join(
        f"{name}: {value:.1f}" if name.endswith("MiB") else f"{name}: {value * 1000:.0f} ms"
        for name, value in figures.items()))
    return 0


if __name__ == "__main__":
    sys.exit(main())
