#!/usr/bin/python3
"""Writes the characters pdfminer finds on each page of a PDF, in content
order, as "page<TAB>x<TAB>y<TAB>size<TAB>text" lines: x and y are the glyph
origin (the e and f of the character's matrix) and size is LTChar.size.
Characters drawn by form XObjects (pdfminer's figures) are listed where the
form draws them.

Usage: tools/pdfminer_items.py FILE.pdf > FILE.pdfminer.txt
"""
import sys

from pdfminer.converter import PDFPageAggregator
from pdfminer.layout import LTChar, LTFigure
from pdfminer.pdfinterp import PDFPageInterpreter, PDFResourceManager
from pdfminer.pdfpage import PDFPage

rsrc = PDFResourceManager()
device = PDFPageAggregator(rsrc, laparams=None)
interp = PDFPageInterpreter(rsrc, device)
with open(sys.argv[1], "rb") as f:
    for n, page in enumerate(PDFPage.get_pages(f)):
        interp.process_page(page)
        pending = list(device.get_result())
        while pending:
            item = pending.pop(0)
            if isinstance(item, LTFigure):
                pending[0:0] = list(item)
            elif isinstance(item, LTChar):
                text = item.get_text().replace("\t", " ").replace("\n", " ")
                print("%d\t%.4f\t%.4f\t%.4f\t%s" % (n, item.matrix[4], item.matrix[5], item.size, text))
