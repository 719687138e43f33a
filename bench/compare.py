#!/usr/bin/env python3
"""Times the converter against other converters on one large input, and a
whole site build against a plain recursive copy of the same input folder.

Usage: compare.py BUILD_DIR [CORPUS_DIR]
Converters are timed in turn, one run of each per round, PAIRS rounds, so
that a machine whose speed drifts slows both alike; figures are medians,
the ratio is the median of the per-round ratios. With CACHEGRIND=1 the
instruction, cache-miss and branch-miss counts of each converter follow
(valgrind, slow). Site builds are medians of RUNS runs.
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
PAIRS = int(os.environ.get("PAIRS", "11"))


# A child's peak RSS counts the memory of the process it was forked from
# until its exec, so the peak is taken from GNU time, a small process that
# forks the command itself.
GNU_TIME = "/usr/bin/time" if os.path.exists("/usr/bin/time") else None


class Usage:
    def __init__(self, usage, peak_kib, faults):
        self.ru_utime, self.ru_stime = usage.ru_utime, usage.ru_stime
        self.ru_maxrss = peak_kib
        self.faults = faults


def run_usage(argv, stdin_path=None, cwd=None):
    """Runs argv once; returns (wall seconds, its resource usage)."""
    stdin = open(stdin_path, "rb") if stdin_path else subprocess.DEVNULL
    with tempfile.NamedTemporaryFile(mode="r") as report:
        command = [GNU_TIME, "-q", "-f", "%M %R", "-o", report.name] + argv if GNU_TIME else argv
        start = time.perf_counter()
        proc = subprocess.Popen(command, stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=cwd)
        _, status, usage = os.wait4(proc.pid, 0)
        elapsed = time.perf_counter() - start
        fields = report.read().split() if GNU_TIME else []
    if stdin_path:
        stdin.close()
    if os.waitstatus_to_exitcode(status) not in (0, 1):
        sys.exit(f"{argv[0]} failed with status {status}")
    if len(fields) >= 2:
        return elapsed, Usage(usage, int(fields[-2]), int(fields[-1]))
    return elapsed, Usage(usage, usage.ru_maxrss, usage.ru_minflt + usage.ru_majflt)


def run_once(argv, stdin_path=None, cwd=None):
    """Runs argv once; returns (wall seconds, peak RSS in bytes)."""
    elapsed, usage = run_usage(argv, stdin_path, cwd)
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


def paired_figures(candidates, input_path):
    """Runs every candidate once per round, PAIRS rounds after a warm-up."""
    figures = {name: [] for name, _ in candidates}
    for round_ in range(PAIRS + 1):
        for name, argv in candidates:
            wall, usage = run_usage(argv, stdin_path=input_path)
            if round_ > 0:
                figures[name].append({"wall": wall, "user": usage.ru_utime, "sys": usage.ru_stime,
                                      "rss": usage.ru_maxrss * 1024, "faults": usage.faults})
    return figures


def cachegrind_counts(argv, input_path):
    """Instructions, last-level and first-level data misses, branch misses."""
    with tempfile.TemporaryDirectory() as tmp, open(input_path, "rb") as stdin:
        proc = subprocess.run(["valgrind", "--tool=cachegrind", "--cache-sim=yes", "--branch-sim=yes",
                               f"--cachegrind-out-file={tmp}/out"] + argv,
                              stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    counts = {}
    for line in proc.stderr.splitlines():
        for key, label in (("I   refs:", "instructions"), ("D1  misses:", "D1 misses"),
                           ("LL misses:", "LL misses"), ("Mispredicts:", "branch misses")):
            if key in line:
                counts[label] = int(line.split(key)[1].split()[0].replace(",", ""))
    return counts


def throughput(build, workdir, corpus):
    input_path = workdir / "input.md"
    if corpus and pathlib.Path(corpus).is_dir():
        count = corpus_input(corpus, input_path)
        source = f"{count} files of {corpus}"
    else:
        input_path.write_text(generated_document(32 << 20))
        source = "a generated document"
    size = input_path.stat().st_size
    candidates = [("sitro-md", [str(build / "sitro-md")])]
    md4c = build / "md4c-html-bench"
    if md4c.exists():
        candidates.append(("md4c", [str(md4c)]))
    if shutil.which("cmark"):
        candidates.append(("cmark", ["cmark"]))
    print(f"Converter throughput on {source}, {size / 1e6:.1f} MB from standard input, whole processes,")
    print(f"medians of {PAIRS} rounds that run each converter in turn")
    figures = paired_figures(candidates, input_path)
    median = lambda name, key: statistics.median(run[key] for run in figures[name])
    print(f"  {'':10} {'MB/s':>8} {'wall ms':>8} {'user ms':>8} {'sys ms':>7} {'peak RSS':>10} {'x input':>8}"
          f" {'faults':>7}")
    for name, _ in candidates:
        wall = median(name, "wall")
        rss = max(run["rss"] for run in figures[name])
        print(f"  {name:10} {size / wall / 1e6:8.1f} {wall * 1e3:8.1f} {median(name, 'user') * 1e3:8.1f}"
              f" {median(name, 'sys') * 1e3:7.1f} {rss / 2**20:6.1f} MiB {rss / size:8.2f} {median(name, 'faults'):7.0f}")
    for name, _ in candidates[1:]:
        ratios = [b["wall"] / a["wall"] for a, b in zip(figures["sitro-md"], figures[name])]
        print(f"  sitro-md / {name}: {statistics.median(ratios):.2f}x the throughput"
              f" (per-round ratios {min(ratios):.2f} to {max(ratios):.2f})")
    if os.environ.get("CACHEGRIND") == "1" and shutil.which("valgrind"):
        print("  cachegrind (simulated caches and branch predictor):")
        labels = ("instructions", "D1 misses", "LL misses", "branch misses")
        print(f"  {'':10}" + "".join(f" {label:>15}" for label in labels))
        for name, argv in candidates:
            counts = cachegrind_counts(argv, input_path)
            print(f"  {name:10}" + "".join(f" {counts.get(label, 0):15,}" for label in labels))


def padded_table(build, workdir):
    """A wide table of short rows: 3,000 columns, 3,000 rows of one cell."""
    path = workdir / "padded.md"
    columns = 3000
    path.write_text("|" + "a|" * columns + "\n|" + "---|" * columns + "\n" + "|x|\n" * 3000)
    wall, usage = run_usage([str(build / "sitro-md"), str(path)])
    print(f"Padded table ({path.stat().st_size / 1e3:.0f} kB in, 3,000 x 3,000 cells out): "
          f"{wall * 1e3:.0f} ms, peak RSS {usage.ru_maxrss / 1024:.1f} MiB (target: at most 64 MiB)")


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
        padded_table(build, workdir)
        print()
        site_build(build, workdir)


if __name__ == "__main__":
    main()
