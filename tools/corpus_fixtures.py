#!/usr/bin/python3
"""Copies statements from the shared corpus into tests/fixtures/text and writes
statements.txt: file, password and the table's headings (from the manifest
notes, when they name them), one statement per line, tab-separated.

Usage: tools/corpus_fixtures.py CORPUS_DIR NAME...
(The headings in statements.txt were then checked against pdftotext -layout and
completed by hand where the notes do not name them.)
"""
import json
import os
import re
import shutil
import sys

corpus, names = sys.argv[1], sys.argv[2:]
out = os.path.join(os.path.dirname(__file__), "..", "tests", "fixtures", "text")
os.makedirs(out, exist_ok=True)
manifest = json.load(open(os.path.join(corpus, "manifest.json")))
lines = []
for s in manifest["statements"]:
    base = s["file"][:-4]
    if base not in names:
        continue
    shutil.copy(os.path.join(corpus, s["file"]), out)
    shutil.copy(os.path.join(corpus, s["expected_csv"]), out)
    m = re.search(r"([A-Z][A-Za-z ]*(?:\|[A-Z][A-Za-z ]*)+)", s["notes"])
    headings = m.group(1) if m else ""
    lines.append("%s\t%s\t%s" % (base, s["password"], headings))
open(os.path.join(out, "statements.txt"), "w").write("\n".join(lines) + "\n")
