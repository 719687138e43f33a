#!/usr/bin/env python3
"""Makes matched blogs from the Markdown corpus: the same posts as a Sitro
site and, with --hugo, as a Hugo site with front matter and minimal layouts.

Usage: matched_sites.py CORPUS POSTS OUT [--hugo]
  CORPUS  a folder of Markdown files (searched recursively, taken in name order)
  POSTS   how many posts; the corpus is taken round again when it holds fewer
  OUT     a new folder; the Sitro site goes to OUT/sitro, Hugo's to OUT/hugo

Each post is one corpus file under a "# Title" line made from its name; its
thumbnail is the title and the file's first line of prose (Hugo's copy has
"{{" written "{ {", as Hugo would take it for a shortcode). Deterministic:
the same arguments make the same bytes.
"""

import json
import os
import sys

PAGE = """<!DOCTYPE html>
<html><head><title>[sitro-title]</title>
<meta name="description" content="[sitro-summary]">
<link rel="canonical" href="[sitro-link]">
</head><body>
[sitro-content]
</body></html>
"""
THUMB = "<div class=\"thumb\">\n[sitro-index-post-template]\n</div>"

HUGO_BASEOF = """<!DOCTYPE html>
<html><head><title>{{ .Title }}</title></head><body>
{{ block "main" . }}{{ end }}
</body></html>
"""
HUGO_SINGLE = '{{ define "main" }}{{ .Content }}{{ end }}\n'
HUGO_LIST = ('{{ define "main" }}{{ range .Site.RegularPages }}<a href="{{ .RelPermalink }}">'
             '<div class="thumb">{{ .Summary }}</div></a>{{ end }}{{ end }}\n')


def corpus_files(corpus):
    found = []
    for folder, _, names in os.walk(corpus):
        found += [os.path.join(folder, n) for n in names if n.endswith(".md")]
    return sorted(found)


def first_prose_line(text):
    for line in text.split("\n"):
        line = line.strip()
        if line and line[0].isalnum():
            return line[:200]
    return "A post."


def posts(corpus, count):
    files = corpus_files(corpus)
    for i in range(count):
        path = files[i % len(files)]
        with open(path, encoding="utf-8", errors="replace") as f:
            body = f.read()
        title = os.path.basename(path)[:-3].replace("__", " ").replace("-", " ")
        yield f"p{i:05d}", title, body, first_prose_line(body)


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main():
    if len(sys.argv) not in (4, 5) or (len(sys.argv) == 5 and sys.argv[4] != "--hugo"):
        sys.exit(__doc__)
    corpus, count, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    hugo = len(sys.argv) == 5
    entries = []
    for name, title, body, summary in posts(corpus, count):
        write(f"{out}/sitro/sitro-input/posts/{name}.md", f"# {title}\n\n{body}")
        write(f"{out}/sitro/sitro-input/posts/{name}.thumb.md", f"## {title}\n\n{summary}\n")
        entries.append({"thumb": f"{name}.thumb.md", "md": f"{name}.md", "metaimg": "", "metadescr": summary})
        if hugo:
            front = json.dumps({"title": title, "summary": summary})
            # "{{" would start one of Hugo's shortcodes, which the corpus never means.
            write(f"{out}/hugo/content/posts/{name}.md", f"{front}\n\n{body.replace('{{', '{ {')}")
    config = {"title": "Matched", "metaimg": "", "metadescr": "A benchmark blog", "relativePath": "",
              "postsDir": "posts", "absoluteUrl": "http://127.0.0.1", "indexTemplate": "page.html",
              "postThumbTemplate": "thumb.html", "posts": entries, "copyRaw": []}
    write(f"{out}/sitro/sitro-input/sitro.json", json.dumps(config, indent=1))
    write(f"{out}/sitro/sitro-input/page.html", PAGE)
    write(f"{out}/sitro/sitro-input/thumb.html", THUMB)
    if hugo:
        write(f"{out}/hugo/hugo.toml", 'baseURL = "http://127.0.0.1/"\ntitle = "Matched"\n'
              'disableKinds = ["taxonomy", "term", "RSS", "sitemap"]\n')
        write(f"{out}/hugo/layouts/_default/baseof.html", HUGO_BASEOF)
        write(f"{out}/hugo/layouts/_default/single.html", HUGO_SINGLE)
        write(f"{out}/hugo/layouts/index.html", HUGO_LIST)


main()
