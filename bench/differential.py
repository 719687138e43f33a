#!/usr/bin/env python3
"""Compares two sitro-md programs byte for byte: every Markdown file of a
corpus folder, every adversarial family (written by sitro-adversarial-bench
--write) and a number of random documents built from the dialect's
constructs. Each document is converted on its own; documents go through the
programs in batches, a marker document between neighbours, and the outputs
are split at the marker's HTML. Definitions are looked for ahead of the
blocks written and memory is dropped block by block, so the corpus files and
the random documents are also joined into documents of a few megabytes each.

Usage: differential.py NEW REFERENCE [--corpus DIR] [--adversarial BENCH]
                       [--random COUNT] [--seed SEED]
Exit status 0 when every document gives the same bytes and exit status.
"""
import argparse
import pathlib
import random
import subprocess
import sys
import tempfile

MARKER = b"sitrodifferentialmarker\n"
MARKER_HTML = b"<p>sitrodifferentialmarker</p>\n"
BATCH = 2000

# Pieces of documents: block starts, inline constructs and the bytes that
# the dialect treats specially, so that random mixtures reach every path.
BLOCK_STARTS = [
    "", "", "", "# ", "## ", "###### ", "####### ", "> ", ">> ", "- ", "* ", "+ ", "1. ", "2) ", "10. ",
    "    ", "\t", "  ", "   ", "```", "```c ", "~~~", "````", ": ", ":\t", "| ", "|", "Table: ", "---", "***",
    "___", "===", "- - -", "<div>", "</div>", "<!-- ", "-->", "<pre>", "</pre>", "<script>", "<?", "?>",
    "<!X", "<![CDATA[", "]]>", "[a]: ", "[b]: /u ", "[A]: <x> 'T'", "  - ", "    - ", "  > ", "1.\t",
    "| a | b |", "|---|:-:|", "---|---", "|:--|--:|", "=|=", "| x ||", "{#id} ", "Term",
]
INLINE = [
    "word", "words here", " ", " ", " ", "  ", "\t", "*", "**", "***", "_", "__", "~", "~~", "`", "``", "```",
    "[", "]", "(", ")", "[a]", "[b]", "[A][]", "[x](/u)", "[x](/u \"t\")", "[x](<a b>)", "![i](/p.png)",
    "![i](/p \"t\")", "[^1]", "^[note]", "<http://a.b/c>", "<a@b.c>", "http://x.y/z", "www.x.y",
    "https://a.b/(c)", "a@b.cd", "<b>", "</b>", "<a href=\"x\">", "<!-- c -->", "<br/>", "&amp;",
    "&copy", "&#169;", "&#x41;", "&nosuch;", "&", "<", ">", "\"", "'", "''", "``x''", "--", "---", "...",
    ". . .", "(c)", "(R)", "(tm)", "1/2", "3/4", "1/23/2005", "don't", "it's", "we're", "\\", "\\*",
    "\\[", "\\|", "|", "||", "{#h}", "{#}", "#", "  \n", "\\\n", "\u00e9", "\u2044", "\xa0", "\u201c",
    "=", "-", ":", "!", "?", "0", "9", "x_y_z", "a*b*c", "**a**", "*a*", "~~d~~", "`c`", "``c``",
    "$", "%", "{", "}",
]


def random_line(rng):
    parts = [rng.choice(BLOCK_STARTS)]
    for _ in range(rng.randint(0, 8)):
        parts.append(rng.choice(INLINE))
    return "".join(parts)


def random_document(rng):
    lines = []
    for _ in range(rng.randint(1, 14)):
        line = random_line(rng)
        # Indentation that continues list items and quotes.
        if rng.random() < 0.2:
            line = rng.choice(["  ", "   ", "    ", "> ", "\t"]) + line
        lines.append(line)
        if rng.random() < 0.25:
            lines.append("")
    text = "\n".join(lines)
    if rng.random() < 0.7:
        text += "\n"
    if rng.random() < 0.05:
        text = text.replace("\n", "\r\n")
    return text.encode("utf-8", "surrogatepass")


def convert(program, paths):
    argv = [program]
    for i, path in enumerate(paths):
        if i:
            argv.append(MARKER_PATH)
        argv.append(str(path))
    proc = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return proc.returncode, proc.stdout.split(MARKER_HTML), proc.stderr


def compare(new, reference, paths, label, failures):
    for start in range(0, len(paths), BATCH):
        batch = paths[start:start + BATCH]
        a = convert(new, batch)
        b = convert(reference, batch)
        if a[0] != b[0]:
            failures.append(f"{label}: exit status {a[0]} against {b[0]} in batch from {batch[0]}")
        if len(a[1]) != len(b[1]):
            failures.append(f"{label}: {len(a[1])} fragments against {len(b[1])} in batch from {batch[0]}")
            continue
        for path, x, y in zip(batch, a[1], b[1]):
            if x != y:
                failures.append(f"{label}: {path} differs")
    return len(paths)


def join_files(files, folder, size=3 << 20):
    """Joins the files in order into documents of about `size` bytes."""
    folder.mkdir(exist_ok=True)
    joined, parts, total = [], [], 0
    for path in files:
        data = path.read_bytes()
        parts.append(data + b"\n")
        total += len(data) + 1
        if total >= size or path == files[-1]:
            out = folder / f"j{len(joined)}.md"
            out.write_bytes(b"".join(parts))
            joined.append(out)
            parts, total = [], 0
    return joined


def main():
    global MARKER_PATH
    parser = argparse.ArgumentParser()
    parser.add_argument("new")
    parser.add_argument("reference")
    parser.add_argument("--corpus")
    parser.add_argument("--adversarial", help="a sitro-adversarial-bench program")
    parser.add_argument("--random", type=int, default=0)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    failures = []
    with tempfile.TemporaryDirectory(prefix="sitro-differential-") as tmp:
        work = pathlib.Path(tmp)
        MARKER_PATH = str(work / "marker.md")
        (work / "marker.md").write_bytes(MARKER)
        if args.corpus:
            files = sorted(p for p in pathlib.Path(args.corpus).rglob("*") if p.is_file() and p.suffix == ".md")
            n = compare(args.new, args.reference, files, "corpus", failures)
            print(f"corpus: {n} files")
            joined = join_files(files, work / "joined-corpus")
            compare(args.new, args.reference, joined, "joined corpus", failures)
            print(f"joined corpus: {len(joined)} documents")
        if args.adversarial:
            folder = work / "adversarial"
            folder.mkdir()
            for size in (1, 2, 3, 10, 100, 1000, 20000, 100000):
                subprocess.run([args.adversarial, "--write", str(folder), str(size)], check=True)
            files = sorted(folder.iterdir())
            n = compare(args.new, args.reference, files, "adversarial", failures)
            print(f"adversarial: {n} inputs")
        if args.random:
            rng = random.Random(args.seed)
            folder = work / "random"
            folder.mkdir()
            done = 0
            while done < args.random:
                count = min(BATCH * 5, args.random - done)
                files = []
                for i in range(count):
                    path = folder / f"r{done + i}.md"
                    path.write_bytes(random_document(rng))
                    files.append(path)
                compare(args.new, args.reference, files, "random", failures)
                joined = join_files(files, folder / "joined")
                compare(args.new, args.reference, joined, "joined random", failures)
                for path in files + joined:
                    if not any(str(path) in f for f in failures):
                        path.unlink()
                    else:
                        keep = pathlib.Path(tempfile.gettempdir()) / "sitro-differential-failures"
                        keep.mkdir(exist_ok=True)
                        (keep / path.name).write_bytes(path.read_bytes())
                done += count
            print(f"random: {done} documents (seed {args.seed})")
    for failure in failures[:50]:
        print("DIFFERENT", failure)
    print(f"{len(failures)} differences")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
