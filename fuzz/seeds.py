#!/usr/bin/env python3
"""Writes seed inputs for every fuzz target, one file each, into OUT/NAME:

- convert: the Markdown inputs of the conversion tests (the first string of
  each table row), the example site's posts, the Markdown guide in docs/ and,
  when CORPUS is given, every twentieth file of that folder of Markdown
  documents (their first 8 KB);
- config: the JSON texts of the configuration tests and the example site's;
- template: the example site's templates behind a line naming their keys;
- heading_id: the heading ids of the conversion tests, one list per test file.

The benchmarks' adversarial families are written as seeds by the fuzz
build's `adversarial_seeds DIR`. Seeds only start a corpus: `fuzz/merge.sh`
folds them, with what the fuzzers found, into the kept fuzz/corpus/NAME.

Usage: seeds.py SOURCE_DIR OUT_DIR [CORPUS]
"""
import ast
import pathlib
import re
import sys

ROW = re.compile(r'\{\s*("(?:[^"\\]|\\.)*")(?:sv)?\s*,')
RAW = re.compile(r'R"\((.*?)\)"', re.S)
HEADING_ID = re.compile(rb"\{#([^}\n]*)\}")
PLACEHOLDER = re.compile(rb"\[sitro-[a-z-]+\]")


def c_string_to_bytes(literal):
    # C escapes used in the tests (\n, \t, \r, \\, \", \xNN, \0) read the same in Python.
    return ast.literal_eval("b" + literal)


def test_rows(path):
    for match in ROW.finditer(path.read_text()):
        try:
            yield c_string_to_bytes(match.group(1))
        except (ValueError, SyntaxError):
            continue


def write_all(out, name, inputs):
    folder = out / name
    folder.mkdir(parents=True, exist_ok=True)
    count = 0
    for data in inputs:
        (folder / f"seed{count:05}").write_bytes(data)
        count += 1
    print(f"{count} seeds in {folder}")


def main():
    source, out = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    corpus = pathlib.Path(sys.argv[3]) if len(sys.argv) > 3 else None
    tests, site = source / "tests", source / "example" / "sitro-input"

    markdown = [row for path in sorted((tests / "markdown").glob("*_test.cpp")) for row in test_rows(path)]
    posts = [path.read_bytes() for path in sorted((site / "posts").glob("*.md"))]
    posts += [path.read_bytes() for path in sorted((source / "docs").glob("*.md"))]
    documents = []
    if corpus is not None:
        files = sorted(p for p in corpus.rglob("*") if p.is_file() and p.suffix in (".md", ".markdown"))
        documents = [p.read_bytes()[:8192] for p in files[::20]]
    write_all(out, "convert", markdown + posts + documents)

    config_test = (tests / "programs" / "config_test.cpp").read_text()
    json_texts = [m.group(1).encode() for m in RAW.finditer(config_test) if m.group(1).startswith(("{", "["))]
    json_texts += [(site / "sitro.json").read_bytes()]
    write_all(out, "config", json_texts)

    templates = [path.read_bytes() for path in sorted((site / "templates").glob("*.html"))]
    write_all(out, "template", [b"\t".join(sorted(set(PLACEHOLDER.findall(t)))) + b"\n" + t for t in templates])

    id_lists = []
    for path in sorted((tests / "markdown").glob("*_test.cpp")):
        ids = [m.group(1) for row in test_rows(path) for m in HEADING_ID.finditer(row)]
        if ids:
            id_lists.append(b"\n".join(ids))
    id_lists += [b"intro\nintro\nintro", b"intro-1\nintro\nintro\nintro", b"x-1\nx\nx-1\nx\nx\nx-2"]
    write_all(out, "heading_id", id_lists)


if __name__ == "__main__":
    main()
