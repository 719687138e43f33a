#!/usr/bin/env python3
"""Times the converter against other converters on one large input, and a
whole site build against a plain recursive copy of the same input folder.

Usage: compare.py BUILD_DIR [CORPUS_DIR]
Figures are medians of several runs; peak RSS is the largest of them.
"""
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

RUNS = 5


def run_once(argv, stdin_path=None, cwd=None):
    """Runs argv once; returns (wall seconds, peak RSS in bytes)."""
    stdin = open(stdin_path, "rb") if stdin_path else subprocess.DEVNULL
    start = time.perf_counter()
    proc = subprocess.Popen(argv, stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=cwd)
    _, status, usage = os.wait4(proc.pid, 0)
    elapsed = time.perf_counter() - start
    if stdin_path:
        stdin.close()
    if os.waitstatus_to_exitcode(status) not in (0, 1):
        sys.exit(f"{argv[0]} failed with status {status}")
    return elapsed, usage.ru_maxrss * 1024


def measure(argv, stdin_path=None, cwd=None, runs=RUNS, prepare=None):
    times, peaks = [], []
    for _ in range(runs):
        if prepare:
            prepare()
        t, rss = run_once(argv, stdin_path, cwd)
        times.append(t)
        peaks.append(rss)
    return statistics.median(times), max(peaks)


def generated_document(target_bytes):
    """A document that uses every construct of the dialect, repeated."""
    section = """# Section {#s%d}

Some *emphasis*, **strong text**, ~~struck~~ and `code` with a [link](http://example.com/%d "Title")
and a [reference][r%d], an image ![alt](/img/%d.png), <http://example.com/auto> and
http://example.com/bare. "Quotes", don't -- dashes --- and dots... 1/2 (c).

> A quote with a list:
> - one
> - two

1. first
2. second
   - nested

Term
: Definition

| a | b |
|:--|--:|
| 1 | 2 |

```c
int main(void) { return 0; }
```

    indented code

[r%d]: /ref/%d

---
"""
    parts, size, i = [], 0, 0
    while size < target_bytes:
        piece = section.replace("%d", str(i))
        parts.append(piece)
        size += len(piece)
        i += 1
    return "".join(parts)


def corpus_input(corpus, out_path):
    files = sorted(p for p in pathlib.Path(corpus).rglob("*.md") if p.is_file())
    with open(out_path, "wb") as out:
        for p in files:
            out.write(p.read_bytes())
            out.write(b"\n")
    return len(files)


def throughput(build, workdir, corpus):
    input_path = workdir / "input.md"
    if corpus and pathlib.Path(corpus).is_dir():
        count = corpus_input(corpus, input_path)
        source = f"{count} files of {corpus}"
    else:
        input_path.write_text(generated_document(32 << 20))
        source = "a generated document"
    size = input_path.stat().st_size
    print(f"Converter throughput on {source}, {size / 1e6:.1f} MB, median of {RUNS} runs")
    candidates = [("sitro-md", [str(build / "sitro-md")])]
    md4c = build / "md4c-html-bench"
    if md4c.exists():
        candidates.append(("md4c", [str(md4c)]))
    if shutil.which("cmark"):
        candidates.append(("cmark", ["cmark"]))
    results = {}
    for name, argv in candidates:
        t, rss = measure(argv, stdin_path=input_path)
        results[name] = t
        print(f"  {name:10} {size / t / 1e6:8.1f} MB/s  {t * 1e3:8.1f} ms  peak RSS {rss / 1e6:7.1f} MB"
              f"  ({rss / size:.2f}x input)")
    for name, t in results.items():
        if name != "sitro-md":
            print(f"  sitro-md / {name}: {t / results['sitro-md']:.2f}x the throughput")


def write_site(root, posts):
    src = root / "sitro-input"
    (src / "posts").mkdir(parents=True)
    (src / "page.html").write_text(
        "<!doctype html>\n<html><head><title>[sitro-title]</title>\n"
        "<meta name=description content=\"[sitro-summary]\"><link rel=canonical href=\"[sitro-link]\">\n"
        "<meta property=og:image content=\"[sitro-img]\"></head>\n<body>\n[sitro-content]\n</body></html>\n")
    (src / "thumb.html").write_text("<div class=thumb>[sitro-index-post-template]</div>\n")
    body = generated_document(3000)
    entries = []
    for i in range(posts):
        (src / "posts" / f"post{i}.md").write_text(f"# Post {i}\n\n" + body)
        (src / "posts" / f"post{i}.thumb.md").write_text(f"**Post {i}**: a *short* summary.\n")
        entries.append(f'{{"thumb": "post{i}.thumb.md", "md": "post{i}.md", "metaimg": "i.png", "metadescr": "d"}}')
    (src / "sitro.json").write_text(
        '{"title": "Bench", "postsDir": "posts", "absoluteUrl": "http://example.com", '
        '"indexTemplate": "page.html", "postThumbTemplate": "thumb.html", "relativePath": "", '
        '"posts": [' + ",\n".join(entries) + '], "copyRaw": []}\n')


def site_build(build, workdir):
    print(f"Site build, median of {RUNS} runs")
    for posts in (1000, 10000):
        root = workdir / f"site{posts}"
        write_site(root, posts)
        copy = workdir / f"copy{posts}"
        t_site, rss = measure([str(build / "sitro")], cwd=root,
                              prepare=lambda: shutil.rmtree(root / "public", ignore_errors=True))
        t_copy, _ = measure(["cp", "-r", str(root / "sitro-input"), str(copy)],
                            prepare=lambda: shutil.rmtree(copy, ignore_errors=True))
        print(f"  {posts:6} posts: sitro {t_site * 1e3:8.1f} ms (peak RSS {rss / 1e6:.1f} MB)"
              f"   cp -r {t_copy * 1e3:8.1f} ms   sitro / cp -r = {t_site / t_copy:.2f}")


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = pathlib.Path(sys.argv[1]).resolve()
    corpus = sys.argv[2] if len(sys.argv) > 2 else None
    with tempfile.TemporaryDirectory(prefix="sitro-bench-") as tmp:
        workdir = pathlib.Path(tmp)
        throughput(build, workdir, corpus)
        print()
        site_build(build, workdir)


if __name__ == "__main__":
    main()
