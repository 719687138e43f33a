#!/usr/bin/env python3
"""Counts the instructions of converting a corpus one process per file:
sitro-md FILE beside md4c-html-bench <FILE, the same bytes, output to
/dev/null, each under cachegrind without cache simulation (Ir only). Sums
each program's count over the whole corpus and per sub-collection (the
corpus's top-level folders), with and without each program's start-up cost
(its count for an empty input). Also takes every file's peak RSS under
sitro-md and md4c (GNU time's %M) and reports the worst against the file's
size and against the bound of 8 times its size with a floor of 4 MiB.

Usage: per_file_counts.py BUILD_DIR [--corpus DIR] [--sample N] [--jobs J]
                          [--table FILE]
BUILD_DIR holds sitro-md and md4c-html-bench (a build with -DSITRO_BENCH=ON).
--sample N takes every Nth file of the sorted list (the first, the N+1th,
...); --jobs runs that many files at once (default and most: 4); --table
writes one tab-separated line per file.
Exit status 1 when a program failed on a file or its count was not found.
"""
import argparse
import concurrent.futures
import os
import pathlib
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from compare import run_usage  # noqa: E402

FLOOR = 4 << 20
MAX_JOBS = 4
REFS = re.compile(r"I\s+refs:\s+([\d,]+)")
TOP_LEVEL = "(top level)"


def instructions(argv, stdin_path):
    """The Ir count of one process, or None when it failed."""
    with open(stdin_path, "rb") as stdin:
        proc = subprocess.run(["valgrind", "--tool=cachegrind", "--cache-sim=no",
                               "--cachegrind-out-file=/dev/null"] + argv,
                              stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    found = REFS.search(proc.stderr.decode(errors="replace"))
    if proc.returncode != 0 or not found:
        return None
    return int(found.group(1).replace(",", ""))


def peak_rss(argv, stdin_path):
    """Peak RSS in bytes of one process, as compare.py takes it."""
    _, usage = run_usage(argv, stdin_path)
    return usage.ru_maxrss * 1024


def measure(programs, path):
    sitro_md, md4c = programs
    return {
        "sitro_ir": instructions([sitro_md, str(path)], os.devnull),
        "md4c_ir": instructions([md4c], path),
        "sitro_rss": peak_rss([sitro_md, str(path)], None),
        "md4c_rss": peak_rss([md4c], path),
    }


def collection(corpus, path):
    parts = path.relative_to(corpus).parts
    return parts[0] if len(parts) > 1 else TOP_LEVEL


def bound(size):
    """The memory a file may take: 8 times its size, and never less than 4 MiB."""
    return max(8 * size, FLOOR)


def print_counts(groups, start):
    print(f"  {'':24} {'files':>6} {'MB':>7} {'sitro-md Ir':>15} {'md4c Ir':>15} {'ratio':>6}"
          f" {'sitro-md - starts':>18} {'md4c - starts':>15} {'ratio':>6}")
    for name, g in groups:
        net_s = g["sitro_ir"] - g["files"] * start["sitro_ir"]
        net_m = g["md4c_ir"] - g["files"] * start["md4c_ir"]
        print(f"  {name:24} {g['files']:6} {g['bytes'] / 1e6:7.2f} {g['sitro_ir']:15,} {g['md4c_ir']:15,}"
              f" {g['sitro_ir'] / g['md4c_ir']:6.3f} {net_s:18,} {net_m:15,} {net_s / net_m if net_m else 0:6.3f}")


def print_memory(rows, key, label):
    def describe(r):
        return f"{r['name']}, {r['size']:,} bytes, peak {r[key] / 2**20:.2f} MiB"
    highest = max(rows, key=lambda r: r[key])
    by_size = max(rows, key=lambda r: r[key] / max(r["size"], 1))
    by_bound = max(rows, key=lambda r: r[key] / bound(r["size"]))
    over = sum(r[key] > bound(r["size"]) for r in rows)
    print(f"  {label}: highest peak ({describe(highest)})")
    print(f"    worst peak / size {by_size[key] / max(by_size['size'], 1):.1f} ({describe(by_size)})")
    print(f"    worst peak / max(8 x size, 4 MiB) {by_bound[key] / bound(by_bound['size']):.3f}"
          f" ({describe(by_bound)}); {over} files over that bound")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--corpus", default=str(pathlib.Path(__file__).resolve().parents[2] / "shared" / "corpus"))
    parser.add_argument("--sample", type=int, default=1)
    parser.add_argument("--jobs", type=int, default=MAX_JOBS)
    parser.add_argument("--table")
    args = parser.parse_args()
    if args.sample < 1 or not 1 <= args.jobs <= MAX_JOBS:
        parser.error(f"--sample must be at least 1 and --jobs from 1 to {MAX_JOBS}")
    build = pathlib.Path(args.build).resolve()
    programs = (str(build / "sitro-md"), str(build / "md4c-html-bench"))
    for program in programs:
        if not os.access(program, os.X_OK):
            sys.exit(f"per_file_counts.py: {program}: not found (build with -DSITRO_BENCH=ON and libmd4c-dev)")
    corpus = pathlib.Path(args.corpus).resolve()
    files = sorted(p for p in corpus.rglob("*.md") if p.is_file())[::args.sample]
    if not files:
        sys.exit(f"per_file_counts.py: {corpus}: no .md files")

    with tempfile.NamedTemporaryFile() as empty:
        start = measure(programs, pathlib.Path(empty.name))
    if None in start.values():
        sys.exit("per_file_counts.py: a program failed on an empty input")

    rows, failures = [], []
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for done, (path, figures) in enumerate(zip(files, pool.map(lambda p: measure(programs, p), files)), 1):
            name = str(path.relative_to(corpus))
            if None in figures.values():
                failures.append(name)
            else:
                rows.append(dict(figures, name=name, size=path.stat().st_size, group=collection(corpus, path)))
            if done % 500 == 0:
                print(f"  {done} of {len(files)} files", file=sys.stderr, flush=True)

    if args.table:
        with open(args.table, "w") as table:
            table.write("file\tbytes\tsitro-md Ir\tmd4c Ir\tsitro-md peak RSS\tmd4c peak RSS\n")
            for r in rows:
                table.write(f"{r['name']}\t{r['size']}\t{r['sitro_ir']}\t{r['md4c_ir']}\t{r['sitro_rss']}\t{r['md4c_rss']}\n")

    sample = f", every {args.sample}th" if args.sample > 1 else ""
    print(f"One process per file over {corpus}{sample}: {len(rows)} files measured, {len(failures)} failed")
    print("Instructions (cachegrind Ir, sitro-md FILE and md4c-html-bench <FILE, output to /dev/null)")
    print(f"  start-up (empty input): sitro-md {start['sitro_ir']:,}, md4c {start['md4c_ir']:,}")
    names = sorted({r["group"] for r in rows})
    groups = []
    for name in names + ["all"]:
        members = [r for r in rows if name in ("all", r["group"])]
        groups.append((name, {"files": len(members), "bytes": sum(r["size"] for r in members),
                              "sitro_ir": sum(r["sitro_ir"] for r in members),
                              "md4c_ir": sum(r["md4c_ir"] for r in members)}))
    print_counts(groups, start)
    print("Peak RSS (GNU time %M)")
    print(f"  start-up (empty input): sitro-md {start['sitro_rss'] / 2**20:.2f} MiB, md4c {start['md4c_rss'] / 2**20:.2f} MiB")
    print_memory(rows, "sitro_rss", "sitro-md")
    print_memory(rows, "md4c_rss", "md4c")
    for name in failures:
        print(f"  failed: {name}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
