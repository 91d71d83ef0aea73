#!/usr/bin/env python3
"""Reads an exported record list as a spreadsheet program would: Python's csv module with the
file's own dialect (';' between fields, double quotes, UTF-8 behind a byte-order mark). Prints
each line's fields as hexadecimal UTF-8 ('-' for an empty field), one line per row, so the test
that wrote the file compares them byte for byte."""
import csv
import sys


def main() -> int:
    with open(sys.argv[1], encoding="utf-8-sig", newline="") as f:
        for row in csv.reader(f, delimiter=";", quotechar='"', doublequote=True, strict=True):
            print(" ".join(field.encode("utf-8").hex() or "-" for field in row))
    return 0


if __name__ == "__main__":
    sys.exit(main())
