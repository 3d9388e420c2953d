#!/usr/bin/env python3
"""Property lists written by Python's plistlib, the independent reference for our codec.

    make_fixtures.py                write reference.binary.plist and reference.xml.plist beside this script
    make_fixtures.py --check FILE…  exit 0 when every FILE reads equal to the reference table, types included

PropertyListTest.cpp builds the same table; keep the two in step.
"""
import datetime
import math
import pathlib
import plistlib
import sys

# Whole seconds only: the XML form has no fractions. No -0.0: plistlib shares it with 0.0.
REFERENCE = {
    "strings": [
        "",
        "plain ASCII",
        "Ünïcödé ß",
        "日本語のテキスト",
        "astral 😀 𝄞 𠜎",
        "a & b < c > d \"q\" 'a'",
        "tab\tnew\nline",
        "long " * 40,
    ],
    "data": [b"", b"\x00\x01\xfe\xff", bytes(range(256))],
    "dates": [
        datetime.datetime(1, 1, 1),
        datetime.datetime(1900, 1, 1),
        datetime.datetime(1969, 7, 20, 20, 17, 40),
        datetime.datetime(2000, 12, 31, 23, 59, 59),
        datetime.datetime(2001, 1, 1),
        datetime.datetime(2038, 1, 19, 3, 14, 8),
        datetime.datetime(2100, 2, 28, 12, 0, 0),
        datetime.datetime(9999, 12, 31, 23, 59, 59),
    ],
    "integers": [0, 1, -1, 255, 256, 65535, 65536, 2**32 - 1, 2**32, -2**31, 2**63 - 1, -2**63, 2**64 - 1],
    "reals": [0.0, 0.5, -1.25, 0.1, 3.141592653589793, 1e300, -2.5e-300, 5e-324, math.inf, -math.inf],
    "booleans": [True, False],
    "nested": {
        "empty array": [],
        "empty dictionary": {},
        "deep": [[{"k": [1, {"x": "y"}]}]],
        "ключ 😀": "значение",
    },
    "": "empty key",
}


def first_difference(a, b, path="root"):
    if type(a) is not type(b):
        return f"{path}: {type(a).__name__} {a!r} != {type(b).__name__} {b!r}"
    if isinstance(a, dict):
        if a.keys() != b.keys():
            return f"{path}: keys {sorted(a)} != {sorted(b)}"
        for key in a:
            difference = first_difference(a[key], b[key], f"{path}[{key!r}]")
            if difference:
                return difference
        return None
    if isinstance(a, list):
        if len(a) != len(b):
            return f"{path}: {len(a)} elements != {len(b)}"
        for index, (x, y) in enumerate(zip(a, b)):
            difference = first_difference(x, y, f"{path}[{index}]")
            if difference:
                return difference
        return None
    return None if a == b else f"{path}: {a!r} != {b!r}"


def main():
    here = pathlib.Path(__file__).resolve().parent
    if sys.argv[1:2] == ["--check"]:
        failed = False
        for name in sys.argv[2:]:
            with open(name, "rb") as file:
                difference = first_difference(plistlib.load(file), REFERENCE)
            if difference:
                print(f"{name}: {difference}", file=sys.stderr)
                failed = True
        return 1 if failed else 0
    (here / "reference.binary.plist").write_bytes(plistlib.dumps(REFERENCE, fmt=plistlib.FMT_BINARY))
    # Readers ignore the document type; its external identifier is swapped for a neutral one of the same shape.
    xml = plistlib.dumps(REFERENCE, fmt=plistlib.FMT_XML).split(b"\n")
    assert xml[1].startswith(b"<!DOCTYPE plist PUBLIC")
    xml[1] = b'<!DOCTYPE plist PUBLIC "-//Example//DTD PLIST 1.0//EN" "http://example.invalid/PropertyList-1.0.dtd">'
    (here / "reference.xml.plist").write_bytes(b"\n".join(xml))
    return 0


if __name__ == "__main__":
    sys.exit(main())
