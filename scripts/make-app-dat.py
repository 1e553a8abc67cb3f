#!/usr/bin/env python3
"""Writes resources/app.dat (UTF-16LE with byte-order mark, CR LF lines) from
data/app-texts.txt (UTF-8, one key=text per line). Run after editing the texts."""
import pathlib

root = pathlib.Path(__file__).resolve().parent.parent
lines = (root / "data" / "app-texts.txt").read_text(encoding="utf-8").split("\n")
text = "\r\n".join(line for line in lines if line)
(root / "resources" / "app.dat").write_bytes(b"\xff\xfe" + text.encode("utf-16-le"))
