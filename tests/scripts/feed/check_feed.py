"""Runs sitro and sitro-feed on small sites and reads back every file written
with a strict XML parser (xmllint and lxml) and a feed reader (feedparser).

Usage: check_feed.py SITRO SITRO_FEED SITRO_MD XMLLINT SOURCE_DIR

What a feed holds is stated here independently of the code that writes it:
titles are read from the pages sitro wrote, addresses are resolved with
urllib's RFC 3986 resolver, contents are compared with sitro-md's output as
parsed HTML trees.
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import urllib.parse

SITRO, SITRO_FEED, SITRO_MD, XMLLINT, SOURCE_DIR = sys.argv[1:6]
# A missing reader skips the check (exit status 77) rather than failing it.
try:
    import feedparser
    import lxml.etree
    import lxml.html
except ImportError as missing:
    print(f"skipped: needs python3-lxml and python3-feedparser ({missing})")
    sys.exit(77)
XMLLINT = shutil.which(XMLLINT)
if XMLLINT is None:
    print("skipped: needs xmllint (libxml2-utils)")
    sys.exit(77)
NS = {
    "atom": "http://www.w3.org/2005/Atom",
    "content": "http://purl.org/rss/1.0/modules/content/",
    "sm": "http://www.sitemaps.org/schemas/sitemap/0.9",
}
STAMP = re.compile(rb"^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d ")
failed = []


def expect(condition, what):
    if not condition:
        failed.append(what)
        print("FAILED:", what)


def run(exe, folder, *args, env=None):
    environment = {k: v for k, v in os.environ.items() if k not in ("TERM", "SOURCE_DATE_EPOCH")}
    environment.update(env or {})
    return subprocess.run([exe, *args], cwd=folder, env=environment, capture_output=True, timeout=60)


def failure_messages(stderr):
    """The third lines of the failure records that make up stderr."""
    lines = stderr.splitlines()
    expect(len(lines) % 3 == 0 and all(STAMP.match(line) for line in lines), f"failure records: {stderr!r}")
    return [line[20:].decode("utf-8", "replace") for line in lines[2::3]]


def make_site(folder, config, posts):
    """Writes sitro-input/ with a page template that shows the title alone."""
    inp = os.path.join(folder, "sitro-input")
    os.makedirs(os.path.join(inp, "posts"))
    if not isinstance(config, bytes):
        config = json.dumps({"postsDir": "posts", "indexTemplate": "page.html", "postThumbTemplate": "thumb.html",
                             **config}).encode()
    with open(os.path.join(inp, "sitro.json"), "wb") as f:
        f.write(config)
    with open(os.path.join(inp, "page.html"), "w") as f:
        f.write("<title>[sitro-title]</title>\n[sitro-content]")
    with open(os.path.join(inp, "thumb.html"), "w") as f:
        f.write("[sitro-index-post-template]")
    for name, text in posts.items():
        with open(os.path.join(inp, "posts", name), "wb") as f:
            f.write(text if isinstance(text, bytes) else text.encode())


def read(folder, name):
    with open(os.path.join(folder, name), "rb") as f:
        return f.read()


def parse_written(folder, case):
    """Both files through xmllint, lxml and feedparser; the two trees and the reader's view."""
    feed_path, map_path = (os.path.join(folder, "public", n) for n in ("feed.xml", "sitemap.xml"))
    lint = subprocess.run([XMLLINT, "--noout", "--nonet", feed_path, map_path], capture_output=True)
    expect(lint.returncode == 0 and not lint.stderr, f"{case}: xmllint: {lint.stderr!r}")
    strict = lxml.etree.XMLParser(recover=False, resolve_entities=False, no_network=True)
    feed = lxml.etree.fromstring(read(folder, "public/feed.xml"), strict)
    sitemap = lxml.etree.fromstring(read(folder, "public/sitemap.xml"), strict)
    reader = feedparser.parse(read(folder, "public/feed.xml"), sanitize_html=False, resolve_relative_uris=False)
    expect(not reader.bozo, f"{case}: feedparser: {reader.get('bozo_exception')!r}")
    expect(reader.version == "rss20", f"{case}: feedparser sees {reader.version!r}")
    return feed, sitemap, reader


def html_tree(html, page=None):
    """html as a serialised tree; with page, every href, src and srcset address
    resolved against it first. Blanks between srcset candidates are evened out."""
    resolve = (lambda address: urllib.parse.urljoin(page, address.strip())) if page else (lambda address: address)
    root = lxml.html.fragment_fromstring(html, create_parent="div")
    for element in root.iter():
        for name in ("href", "src"):
            if element.get(name) is not None:
                element.set(name, resolve(element.get(name)))
        if element.get("srcset") is not None:
            candidates = [c.split(None, 1) for c in element.get("srcset").split(",") if c.strip()]
            element.set("srcset", ", ".join(" ".join([resolve(c[0])] + c[1:]) for c in candidates))
    return lxml.html.tostring(root, encoding="unicode")


def page_address(config, name):
    """Where readers find the page NAME.html: the site's address without its final "/", and the name
    percent-encoded where an address path (RFC 3986) cannot hold it as it is."""
    return config["absoluteUrl"].rstrip("/") + "/" + urllib.parse.quote(name, safe="/!$&'()*+,;=:@") + ".html"


def check_items(folder, case, feed, reader, config):
    """Every item against the pages sitro wrote and the HTML sitro-md gives."""
    items = feed.findall("channel/item")
    expect(len(items) == len(config["posts"]) == len(reader.entries), f"{case}: {len(items)} items")
    for post, item, entry in zip(config["posts"], items, reader.entries):
        name = post["md"].split(".")[0]
        page = page_address(config, name)
        page_title = re.search(rb"<title>(.*) - ", read(folder, f"public/{name}.html")).group(1).decode()
        expect(item.findtext("title") == entry.title == page_title, f"{case}: title of {name}: {entry.title!r}")
        expect(item.findtext("link") == entry.link == page, f"{case}: link of {name}: {entry.link!r}")
        guid = item.find("guid")
        expect(guid.text == entry.id == page and guid.get("isPermaLink") == "true", f"{case}: guid of {name}")
        expect(item.findtext("description") == post["metadescr"], f"{case}: description of {name}")
        content = item.findtext("content:encoded", namespaces=NS)
        expect(entry.content[0].value == content.strip(), f"{case}: the reader's content of {name}")
        html = subprocess.run([SITRO_MD, os.path.join(folder, "sitro-input/posts", post["md"])],
                              capture_output=True, check=True).stdout.decode()
        expect(html_tree(content) == html_tree(html, page), f"{case}: content of {name}:\n{content}")


def check_example():
    with tempfile.TemporaryDirectory() as folder:
        shutil.copytree(os.path.join(SOURCE_DIR, "example/sitro-input"), os.path.join(folder, "sitro-input"))
        config = json.loads(read(folder, "sitro-input/sitro.json"))
        expect(run(SITRO, folder).returncode == 0, "example: sitro failed")
        pages = {n: read(folder, f"public/{n}") for n in os.listdir(os.path.join(folder, "public")) if "." in n}
        result = run(SITRO_FEED, folder)
        expect(result.returncode == 0 and not result.stderr, f"example: {result.returncode} {result.stderr!r}")
        expect(result.stdout == b"public/feed.xml\npublic/sitemap.xml\n", f"example: printed {result.stdout!r}")
        expect(all(read(folder, f"public/{n}") == text for n, text in pages.items()), "example: pages changed")

        feed, sitemap, reader = parse_written(folder, "example")
        channel = feed.find("channel")
        expect(feed.get("version") == "2.0", "example: rss version")
        expect(channel.findtext("title") == reader.feed.title == config["title"], "example: channel title")
        expect(channel.findtext("link") == config["absoluteUrl"], "example: channel link")
        expect(channel.findtext("description") == config["metadescr"], "example: channel description")
        self_link = channel.find("atom:link", NS)
        expect(self_link.get("href") == config["absoluteUrl"] + "/feed.xml" and self_link.get("rel") == "self",
               "example: atom:link")
        text = read(folder, "public/feed.xml")
        expect(b"Date>" not in text and b"CDATA" not in text, "example: a date or CDATA without being asked")
        check_items(folder, "example", feed, reader, config)

        locs = [url.findtext("sm:loc", namespaces=NS) for url in sitemap.findall("sm:url", NS)]
        expected = [config["absoluteUrl"]] + [f"{config['absoluteUrl']}/{p['md'].split('.')[0]}.html"
                                              for p in config["posts"]]
        expect(locs == expected, f"example: sitemap {locs}")
        expect(all(len(url) == 1 for url in sitemap), "example: a sitemap entry holds more than its loc")

        # Same input, same bytes: a second run, and a run with dates given.
        before = (read(folder, "public/feed.xml"), read(folder, "public/sitemap.xml"))
        run(SITRO_FEED, folder)
        expect((read(folder, "public/feed.xml"), read(folder, "public/sitemap.xml")) == before,
               "example: a second run wrote other bytes")
        # The site's own dates file is read without a flag; --dates names another one.
        with open(os.path.join(folder, "sitro-input/sitro.dates"), "w") as f:
            f.write("2026-03-01 sourdough.md\n2026-04-12T18:00:00+02:00 welcome.md\n")
        dated = [run(SITRO_FEED, folder, env={"SOURCE_DATE_EPOCH": "1766242800"}) for _ in range(2)]
        expect(all(r.returncode == 0 and not r.stderr for r in dated), f"example: dated run {dated[0].stderr!r}")
        feed, _, reader = parse_written(folder, "example with dates")
        dated_bytes = read(folder, "public/feed.xml")
        shutil.move(os.path.join(folder, "sitro-input/sitro.dates"), os.path.join(folder, "dates"))
        for args in (["--dates", "dates"], ["--dates=dates"]):
            run(SITRO_FEED, folder, *args, env={"SOURCE_DATE_EPOCH": "1766242800"})
            expect(read(folder, "public/feed.xml") == dated_bytes, f"example: {args} gave other dates")
        expect(feed.findtext("channel/lastBuildDate") == "Sat, 20 Dec 2025 15:00:00 +0000", "example: lastBuildDate")
        expect(tuple(reader.feed.updated_parsed)[:6] == (2025, 12, 20, 15, 0, 0), "example: the reader's build date")
        published = {e.link.rsplit("/", 1)[1]: tuple(e.published_parsed)[:6] for e in reader.entries if
                     "published_parsed" in e}
        expect(published == {"welcome.html": (2026, 4, 12, 16, 0, 0), "sourdough.html": (2026, 3, 1, 0, 0, 0)},
               f"example: the reader's post dates {published}")


def check_addresses():
    """A post with addresses of every kind, on a site that lives in a folder of its host."""
    post = ("# Links\n\n"
            "[f](#part) [q](?x=1) [r](/root/a.html) [s](sub/b.html) [u](../up.html) [n](//cdn.example.net/c.js)\n"
            "[m](mailto:me@example.com) [a](https://other.org/x) [amp](p.html?a=1&b=2) <https://auto.example/>\n\n"
            "![i](img/i.png)\n\n"
            "<img src='single.png' srcset=\"s1.png 1x, https://x.org/s2.png 2x\"><a href=bare.html>b</a>\n")
    config = {"title": "S", "absoluteUrl": "https://example.com/blog", "metadescr": "",
              "posts": [{"thumb": "p.md", "md": "p.md", "metadescr": "d"}]}
    with tempfile.TemporaryDirectory() as folder:
        make_site(folder, config, {"p.md": post})
        run(SITRO, folder)
        result = run(SITRO_FEED, folder)
        expect(result.returncode == 0 and not result.stderr, f"addresses: {result.stderr!r}")
        feed, _, reader = parse_written(folder, "addresses")
        check_items(folder, "addresses", feed, reader, config)
        content = feed.findtext("channel/item/content:encoded", namespaces=NS)
        addresses = re.findall(r'(?:href|src|srcset)=["\']?([^"\' >]+)', content)
        expect(all(urllib.parse.urlsplit(a).scheme for a in addresses), f"addresses: a relative one in {addresses}")


# Configuration texts that an XML writer must not pass on as they are: the
# member's JSON text, and the text a reader must get back.
HOSTILE = [
    ("markup characters", r'"Tom & Jerry <b>bold</b> \"q\" \u0027s\u0027"', "Tom & Jerry <b>bold</b> \"q\" 's'"),
    ("end of a CDATA section", r'"a ]]> b <![CDATA[ c ]]>"', "a ]]> b <![CDATA[ c ]]>"),
    ("a reference spelled out", r'"&amp; &#38; &lt;"', "&amp; &#38; &lt;"),
    ("forbidden controls", r'"a\u0000b\u0001c\u0008d\u000be\u000cf\u001fg\u007fh"', "abcdefg\x7fh"),
    ("U+FFFE and U+FFFF", r'"x\ufffey\uffffz"', "xyz"),
    ("a lone surrogate", r'"s\ud800t"', "s\ufffdt"),
    ("bytes that are not UTF-8", b'"caf\xe9 \xc3\x28 \xed\xa0\x80"', "caf\ufffd \ufffd( \ufffd\ufffd\ufffd"),
    ("multi-byte text", r'"caf\u00e9 \u2014 \ud83c\udf5e"', "caf\u00e9 \u2014 \U0001f35e"),
]


def check_hostile_configuration():
    for case, member, expected in HOSTILE:
        member = member if isinstance(member, bytes) else member.encode()
        # sitro-feed refuses a site address with a blank, a control, a query or a fragment.
        in_address = b"" if b"\\u0000" in member else bytes(b for b in member[1:-1] if b not in b" #?")
        config = (b'{"title": ' + member + b', "metadescr": ' + member + b', "absoluteUrl": "https://h.example/'
                  + in_address + b'", "postsDir": "posts", "indexTemplate": "page.html", '
                  b'"postThumbTemplate": "thumb.html", "posts": [{"md": "p.md", "thumb": "p.md", "metadescr": '
                  + member + b'}]}')
        with tempfile.TemporaryDirectory() as folder:
            make_site(folder, config, {"p.md": "# Post\n\n[rel](x.html)\n"})
            run(SITRO, folder)
            result = run(SITRO_FEED, folder)
            expect(result.returncode == 0 and not result.stderr, f"{case}: {result.returncode} {result.stderr!r}")
            feed, sitemap, reader = parse_written(folder, case)
            channel = feed.find("channel")
            for path in ("title", "description", "item/description"):
                expect(channel.findtext(path) == expected, f"{case}: {path} is {channel.findtext(path)!r}")
            expect(reader.feed.title == expected, f"{case}: reader title {reader.feed.title!r}")
            site = channel.findtext("link")
            expect(channel.find("atom:link", NS).get("href") == site.rstrip("/") + "/feed.xml",
                   f"{case}: atom:link {site!r}")
            expect(sitemap.findtext("sm:url/sm:loc", namespaces=NS) == site, f"{case}: sitemap loc")


def check_failures():
    config = {"title": "T", "absoluteUrl": "https://h.example", "metadescr": "",
              "posts": [{"thumb": "bad.md", "md": "bad.md", "metadescr": ""},
                        {"thumb": "bad.md", "md": "bad.other.md", "metadescr": ""}]}
    posts = {"bad.md": b"# Caf\xe9 \x01]]>\n\n\xff<b>&\n", "bad.other.md": b"x"}
    with tempfile.TemporaryDirectory() as folder:
        make_site(folder, config, posts)
        run(SITRO, folder)
        result = run(SITRO_FEED, folder, env={"SOURCE_DATE_EPOCH": "yesterday"})
        expect(result.returncode == 1, f"failures: exit status {result.returncode}")
        expect(result.stdout == b"public/feed.xml\npublic/sitemap.xml\n",
               f"failures: printed {result.stdout!r}")
        expect(failure_messages(result.stderr) == [
            "SOURCE_DATE_EPOCH yesterday: not a number of seconds since 1970 (up to the end of year 9999); "
            "the feed gets no date",
            "post bad.other.md: its page public/bad.html is the index page or an earlier post's; "
            "left out of the feed and the sitemap",
            "public/feed.xml: post bad.md: title is not valid UTF-8; each bad byte is written as U+FFFD",
            "public/feed.xml: post bad.md: content is not valid UTF-8; each bad byte is written as U+FFFD",
        ], f"failures: {failure_messages(result.stderr)}")
        feed, sitemap, reader = parse_written(folder, "failures")
        expect([e.title for e in reader.entries] == ["Caf\ufffd ]]>"], f"failures: {reader.entries}")
        expect("\ufffd&lt;b&gt;&amp;" in read(folder, "public/feed.xml").decode(), "failures: content")
        expect(len(sitemap) == 2, "failures: the sitemap lists a page that was left out")

    with tempfile.TemporaryDirectory() as folder:
        result = run(SITRO_FEED, folder)
        expect(result.returncode == 1 and failure_messages(result.stderr) ==
               ["open sitro-input/sitro.json: no such file or directory"], f"no configuration: {result.stderr!r}")
        expect(os.listdir(folder) == [], f"no configuration: {os.listdir(folder)} created")

    with tempfile.TemporaryDirectory() as folder:
        for args, status, out, err in [(["--help"], 0, b"Usage: sitro-feed", b""),
                                       (["--bogus"], 2, b"", b"sitro-feed: unknown option '--bogus'\n"),
                                       (["--dates"], 2, b"", b"sitro-feed: option '--dates' needs a value\n")]:
            result = run(SITRO_FEED, folder, *args)
            expect(result.returncode == status and result.stdout.startswith(out) and result.stderr.startswith(err),
                   f"arguments {args}: {result.returncode} {result.stdout[:40]!r} {result.stderr!r}")
        expect(os.listdir(folder) == [], "arguments: files written without a run")


# What goes wrong after a good run, what sitro-feed reports, and which of the
# two files it keeps as they were: a file is written only from inputs that
# were all read, and the feed's inputs are every post and the dates file.
KEPT = [
    ("sitro.json with a trailing comma", {"sitro-input/sitro.json": b'{"title": "T",}'}, [],
     ["decode sitro-input/sitro.json: "], "both"),
    ("sitro.json whose posts are no list", {"sitro-input/sitro.json": b'{"absoluteUrl": "https://h.example", '
                                           b'"posts": {"thumb": "a.md", "md": "a.md"}}'}, [],
     ['sitro-input/sitro.json: "posts" is a value of the wrong kind, which sitro skips'], "both"),
    ("absoluteUrl with a query", {"absoluteUrl": "https://h.example/?q=1"}, [],
     ['sitro.json: absoluteUrl "https://h.example/?q=1" holds a query ("?"): every address joined to it would '
      "fall inside the query: the feed's links and the sitemap's addresses would lead nowhere"], "both"),
    ("absoluteUrl with a fragment", {"absoluteUrl": "https://h.example/#frag"}, [], None, "both"),
    ("absoluteUrl with a bad port", {"absoluteUrl": "https://h.example:99999"}, [], None, "both"),
    ("absoluteUrl with a blank", {"absoluteUrl": "https://h.example/my blog"}, [], None, "both"),
    ("an unreadable post", {"sitro-input/posts/b.md": None}, [],
     ["open sitro-input/posts/b.md: no such file or directory"], "feed"),
    ("a post that is a folder", {"sitro-input/posts/b.md": "folder"}, [],
     ["read sitro-input/posts/b.md: is a directory"], "feed"),
    ("a dates line that is no date", {"sitro-input/sitro.dates": b"2026-02-30 a.md\n"}, [],
     ["sitro-input/sitro.dates:1: 2026-02-30 is not a date such as 2026-12-20, 2026-12-20T09:30:00Z or "
      "2026-12-20T09:30:00+01:00"], "feed"),
    ("a dates file that cannot be read", {}, ["--dates", "missing"], ["open missing: no such file or directory"],
     "feed"),
    ("a bad dates line and an unreadable post, told at once",
     {"sitro-input/sitro.dates": b"2026-01-01 a.md\n2026-01-02 a.md\n", "sitro-input/posts/b.md": None}, [],
     ["sitro-input/sitro.dates:2: post a.md has a date already, on line 1",
      "open sitro-input/posts/b.md: no such file or directory"], "feed"),
]


def check_kept_files():
    config = {"title": "T", "absoluteUrl": "https://h.example", "metadescr": "",
              "posts": [{"thumb": "a.md", "md": "a.md", "metadescr": ""},
                        {"thumb": "b.md", "md": "b.md", "metadescr": ""}]}
    for case, change, args, messages, kept in KEPT:
        with tempfile.TemporaryDirectory() as folder:
            make_site(folder, config, {"a.md": "# A\n", "b.md": "# B\n"})
            with open(os.path.join(folder, "sitro-input/sitro.dates"), "w") as f:
                f.write("2026-01-01 a.md\n")
            run(SITRO, folder)
            good = run(SITRO_FEED, folder)
            expect(good.returncode == 0, f"{case}: the good run failed: {good.stderr!r}")
            before = {n: (read(folder, f"public/{n}"), os.stat(os.path.join(folder, "public", n)).st_ino)
                      for n in ("feed.xml", "sitemap.xml")}
            for path, text in change.items():
                if path == "absoluteUrl":
                    path, text = "sitro-input/sitro.json", json.dumps({**json.loads(read(
                        folder, "sitro-input/sitro.json")), "absoluteUrl": text}).encode()
                target = os.path.join(folder, path)
                os.remove(target)
                if text == "folder":
                    os.mkdir(target)
                elif text is not None:
                    with open(target, "wb") as f:
                        f.write(text)
            result = run(SITRO_FEED, folder, *args)
            expect(result.returncode == 1, f"{case}: exit status {result.returncode}")
            got = failure_messages(result.stderr)
            expect(len(got) == len(messages or [1]) and all(g.startswith(m) for g, m in zip(got, messages or [])),
                   f"{case}: {got}")
            for name, (text, inode) in before.items():
                # A file written anew stands on a new inode, even with the same bytes.
                now = (read(folder, f"public/{name}"), os.stat(os.path.join(folder, "public", name)).st_ino)
                untouched = now == (text, inode)
                expect(untouched == (kept == "both" or name == "feed.xml"), f"{case}: {name} kept: {untouched}")
            expect(b"public/feed.xml\n" in result.stdout, f"{case}: printed {result.stdout!r}")


def check_page_names():
    """Page names that an address must percent-encode, on a site given with a final "/"."""
    names = ["a#b", "a?b", "a b", "100%", "caf\u00e9", "it's(1)"]
    config = {"title": "T", "absoluteUrl": "https://h.example/blog/", "metadescr": "",
              "posts": [{"thumb": f"{n}.md", "md": f"{n}.md", "metadescr": ""} for n in names]}
    with tempfile.TemporaryDirectory() as folder:
        make_site(folder, config, {f"{n}.md": f"# {n}\n\n[up](../x.html) [here](#h)\n" for n in names})
        run(SITRO, folder)
        result = run(SITRO_FEED, folder)
        expect(result.returncode == 0 and not result.stderr, f"page names: {result.stderr!r}")
        feed, sitemap, reader = parse_written(folder, "page names")
        check_items(folder, "page names", feed, reader, config)
        links = [item.findtext("link") for item in feed.findall("channel/item")]
        locs = [url.findtext("sm:loc", namespaces=NS) for url in sitemap.findall("sm:url", NS)]
        expect(locs == [config["absoluteUrl"]] + links, f"page names: sitemap {locs}")
        for name, link in zip(names, links):
            parts = urllib.parse.urlsplit(link)
            expect((parts.netloc, urllib.parse.unquote(parts.path), parts.query, parts.fragment) ==
                   ("h.example", f"/blog/{name}.html", "", ""), f"page names: {name} at {link}")
        expect(feed.find("channel/atom:link", NS).get("href") == "https://h.example/blog/feed.xml",
               "page names: atom:link")


check_example()
check_addresses()
check_kept_files()
check_page_names()
check_hostile_configuration()
check_failures()
print(f"{len(failed)} failed" if failed else "all feed checks passed")
sys.exit(1 if failed else 0)
