#!/usr/bin/env python3
"""Writes the small hand-made PDFs of tests/fixtures/pdf, each named for the
fault it shows. Every file has a correct cross-reference table, so qpdf reads
it cleanly; the reader must read it the same way.

usage: make_pdf_fixtures.py [OUTDIR]   (default: tests/fixtures/pdf)
"""
import os
import shutil
import subprocess
import sys
import tempfile
import zlib


def build(objects, trailer_extra=b""):
    """objects: list of (number, body bytes); returns a whole PDF file."""
    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for number, body in objects:
        offsets[number] = len(out)
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    size = max(offsets) + 1
    xref = len(out)
    out += b"xref\n0 %d\n" % size
    out += b"0000000000 65535 f \n"
    for n in range(1, size):
        if n in offsets:
            out += b"%010d 00000 n \n" % offsets[n]
        else:
            out += b"0000000000 65535 f \n"
    out += b"trailer\n<< /Size %d /Root 2 0 R" % size + trailer_extra + b" >>\n"
    out += b"startxref\n%d\n%%%%EOF\n" % xref
    return bytes(out)


def stream(dictionary, data):
    return b"<< " + dictionary + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"


def keyword_inside_string():
    # The document information names the bank "Upstream Bank" before the page
    # objects; "stream" inside a string must not start a stream body.
    content = zlib.compress(b"BT /F1 12 Tf 72 720 Td (Upstream Bank) Tj ET\n")
    return build([
        (1, b"<< /Producer (Upstream Bank) /Title (\\showstream) >>"),
        (2, b"<< /Type /Catalog /Pages 5 0 R >>"),
        (3, b"<< /Type /Page /Parent 5 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
            b" /Resources << /Font << /F1 6 0 R >> >> >>"),
        (4, stream(b"/Filter /FlateDecode", content)),
        (5, b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
        (6, b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"),
    ], b" /Info 1 0 R")


def inline_image():
    # Image data holding "(" and "%" between ID and EI, then more text.
    content = (b"BT /F1 12 Tf 72 720 Td (before) Tj ET\n"
               b"q 8 0 0 2 72 700 cm BI /W 4 /H 2 /CS /G /BPC 8 ID \x28%\x00\xff(%\x29\x25 EI Q\n"
               b"BT /F1 12 Tf 72 680 Td (after) Tj ET\n")
    return build([
        (2, b"<< /Type /Catalog /Pages 5 0 R >>"),
        (3, b"<< /Type /Page /Parent 5 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
            b" /Resources << /Font << /F1 6 0 R >> >> >>"),
        (4, stream(b"/Filter /FlateDecode", zlib.compress(content))),
        (5, b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
        (6, b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"),
    ])


STATEMENT_PS = b"""%!PS
/Helvetica findfont 11 scalefont setfont
72 760 moveto (Example Bank - Statement of account) show
72 730 moveto (Date) show 160 730 moveto (Details) show 380 730 moveto (Paid out) show 460 730 moveto (Balance) show
72 712 moveto (5 Jan 2024) show 160 712 moveto (Opening balance) show 460 712 moveto (1,000.00) show
72 694 moveto (6 Jan 2024) show 160 694 moveto (Coffee \\(Upstream Cafe\\)) show 380 694 moveto (3.50) show
460 694 moveto (996.50) show
showpage
72 760 moveto (Page 2) show
showpage
"""


def ghostscript_statement():
    # A real producer's file: ghostscript's pdfwrite, with /Length given by
    # reference. Made only where gs is installed.
    if shutil.which("gs") is None:
        return None
    with tempfile.TemporaryDirectory() as tmp:
        source = os.path.join(tmp, "statement.ps")
        target = os.path.join(tmp, "statement.pdf")
        open(source, "wb").write(STATEMENT_PS)
        subprocess.run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-sDEVICE=pdfwrite",
                        f"-sOutputFile={target}", source], check=True)
        return open(target, "rb").read()


FIXTURES = {
    "ghostscript-two-pages.pdf": ghostscript_statement,
    "stream-keyword-inside-string.pdf": keyword_inside_string,
    "inline-image-with-delimiters.pdf": inline_image,
}


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "tests", "fixtures", "pdf")
    os.makedirs(out, exist_ok=True)
    for name, make in FIXTURES.items():
        data = make()
        if data is not None:
            with open(os.path.join(out, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
