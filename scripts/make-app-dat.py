#!/usr/bin/env python3
"""Writes resources/app.dat (UTF-16LE with byte-order mark, CR LF lines) from
data/app-texts.txt (UTF-8, one key=text per line). Run after editing the texts.

With --check it writes nothing and fails when app.dat differs from what the
texts make (a merge that took one side's app.dat and the other's texts)."""
import pathlib
import sys

root = pathlib.Path(__file__).resolve().parent.parent
lines = (root / "data" / "app-texts.txt").read_text(encoding="utf-8").split("\n")
text = "\r\n".join(line for line in lines if line)
made = b"\xff\xfe" + text.encode("utf-16-le")
target = root / "resources" / "app.dat"
if sys.argv[1:] == ["--check"]:
    if target.read_bytes() != made:
        sys.exit("resources/app.dat is not made from data/app-texts.txt: run scripts/make-app-dat.py")
else:
    target.write_bytes(made)
