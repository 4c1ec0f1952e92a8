#!/usr/bin/python3
"""Writes the characters pdfminer finds on each page of a PDF, in content
order, as "page<TAB>x<TAB>y<TAB>size<TAB>text" lines: x and y are the glyph
origin (the e and f of the character's matrix) and size is LTChar.size.
Characters inside form XObjects are left out, as the page-text reader does
not enter them.

Usage: tools/pdfminer_items.py FILE.pdf > FILE.pdfminer.txt
"""
import sys

from pdfminer.converter import PDFPageAggregator
from pdfminer.layout import LTChar
from pdfminer.pdfinterp import PDFPageInterpreter, PDFResourceManager
from pdfminer.pdfpage import PDFPage

rsrc = PDFResourceManager()
device = PDFPageAggregator(rsrc, laparams=None)
interp = PDFPageInterpreter(rsrc, device)
with open(sys.argv[1], "rb") as f:
    for n, page in enumerate(PDFPage.get_pages(f)):
        interp.process_page(page)
        for item in device.get_result():
            if isinstance(item, LTChar):
                text = item.get_text().replace("\t", " ").replace("\n", " ")
                print("%d\t%.4f\t%.4f\t%.4f\t%s" % (n, item.matrix[4], item.matrix[5], item.size, text))
