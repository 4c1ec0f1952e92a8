#!/usr/bin/env python3
"""Writes the hand-edited statements of tests/fixtures/hostile from a corpus
statement: qpdf expands it to editable form, the shown texts are replaced and
qpdf writes a clean, compressed file again, so the result is a real file that
qpdf itself reads.

usage: make_hostile_fixtures.py CORPUS_DIR [OUTDIR]   (default: tests/fixtures/hostile)
"""
import os
import subprocess
import sys
import tempfile

# A payer chooses the reference of a transfer; these texts would run as
# formulas in a spreadsheet. The amounts are untouched, so the statement
# still reconciles.
FORMULA_EDITS = [
    (b"(HMRC Tax Refund) Tj", b'(=HYPERLINK\\("http://x.test","Refund"\\)) Tj'),
    (b"(Uber Trip London) Tj", b"(@SUM\\(A1:A9\\) Uber) Tj"),
    (b"(Odeon Cinemas Bath) Tj", b"(-2+3 Odeon) Tj"),
]
# The type of the third row (the first CARD) becomes a formula too.
TYPE_EDIT = (b"113.4158 575.52 Tm (CARD) Tj", b"113.4158 575.52 Tm (+CARD) Tj")


def formula_statement(corpus, out_path):
    source = os.path.join(corpus, "s01_R1_reportlab-std.pdf")
    with tempfile.TemporaryDirectory() as tmp:
        qdf = os.path.join(tmp, "qdf.pdf")
        subprocess.run(["qpdf", "--qdf", "--object-streams=disable", source, qdf], check=True)
        data = open(qdf, "rb").read()
        for old, new in FORMULA_EDITS + [TYPE_EDIT]:
            if data.count(old) != 1:
                sys.exit("expected one %r in %s" % (old, source))
            data = data.replace(old, new)
        edited = os.path.join(tmp, "edited.pdf")
        fixed = os.path.join(tmp, "fixed.pdf")
        open(edited, "wb").write(data)
        subprocess.run(["fix-qdf", edited], stdout=open(fixed, "wb"), check=True)
        subprocess.run(["qpdf", "--compress-streams=y", "--object-streams=disable", fixed, out_path], check=True)


def main():
    corpus = sys.argv[1]
    out = sys.argv[2] if len(sys.argv) > 2 else "tests/fixtures/hostile"
    os.makedirs(out, exist_ok=True)
    formula_statement(corpus, os.path.join(out, "formula-in-details.pdf"))


if __name__ == "__main__":
    main()
