#!/usr/bin/env python3
"""Writes a seed corpus for the converter's fuzzer: every Markdown input of
the conversion tests (the first string of each table row), one file each.

Usage: seeds.py TESTS_DIR OUT_DIR
"""
import ast
import pathlib
import re
import sys

ROW = re.compile(r'\{\s*("(?:[^"\\]|\\.)*")(?:sv)?\s*,')


def c_string_to_bytes(literal):
    # C escapes used in the tests (\n, \t, \r, \\, \", \xNN, \0) read the same in Python.
    return ast.literal_eval("b" + literal)


def main():
    tests, out = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    out.mkdir(parents=True, exist_ok=True)
    count = 0
    for path in sorted(tests.glob("markdown_*_test.cpp")):
        for match in ROW.finditer(path.read_text()):
            try:
                data = c_string_to_bytes(match.group(1))
            except (ValueError, SyntaxError):
                continue
            (out / f"seed{count:05}").write_bytes(data)
            count += 1
    print(f"{count} seeds in {out}")


if __name__ == "__main__":
    main()
