#!/usr/bin/python3
"""Makes one small statement drawn in the ways real files draw their pages, in
tests/fixtures/text/:

  statement-plain.pdf                 drawn directly on the page
  statement-form.pdf                  drawn inside a form XObject (reportlab beginForm/doForm)
  statement-overlay.pdf               laid over a blank page with qpdf --overlay (a form of qpdf's)
  statement-nested-forms.pdf          the table's rows in a form inside the page's form, placed by
                                      its /Matrix
  statement-self-calling-forms.pdf    the same, with forms that draw themselves and each other
  statement-rotate-90.pdf             drawn turned on a landscape page that /Rotate 90 shows
                                      upright (set with qpdf --rotate)
  statement-rotate-270.pdf            the same, turned the other way, /Rotate 270

Each reads as the plain statement does. The pdfminer items of those that
pdfminer can read are written beside them with tools/pdfminer_items.py.

usage: tools/make_page_fixtures.py
"""
import os
import re
import subprocess
import sys
import tempfile

from reportlab import rl_config

rl_config.useA85 = 0  # Flate only: the reader decodes no other filter
rl_config.invariant = 1

from reportlab.lib.pagesizes import A4
from reportlab.pdfgen import canvas

top = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
out_dir = os.path.join(top, "tests", "fixtures", "text")

WIDTH, HEIGHT = A4
# The rows' form is drawn this much higher and put back in place by its /Matrix.
ROWS_LIFT = 40

ROWS = [
    ("01/06/2024", "DD", "Council Tax Leeds", 112.00, None),
    ("03/06/2024", "CARD", "Tesco Stores 3141", 46.20, None),
    ("05/06/2024", "BGC", "Salary Acme Widgets Ltd", None, 1650.00),
    ("09/06/2024", "CARD", "Cafe Rouge Bristol", 23.45, None),
    ("12/06/2024", "SO", "Rent Harbour Lettings", 725.00, None),
    ("18/06/2024", "ATM", "ATM Withdrawal York", 60.00, None),
    ("22/06/2024", "BGC", "HMRC Tax Refund", None, 88.10),
    ("28/06/2024", "CARD", "Sainsbury's Leeds", 54.95, None),
    ("30/06/2024", "INT", "Interest Paid Gross", None, 0.72),
]
OPENING = 1032.40


def money(value):
    return "{:,.2f}".format(value)


def draw_header(c):
    paid_in = sum(r[4] or 0 for r in ROWS)
    paid_out = sum(r[3] or 0 for r in ROWS)
    c.setFont("Helvetica-Bold", 13)
    c.drawString(50, 790, "Northgate Savings Bank")
    c.setFont("Helvetica", 9)
    c.drawString(50, 772, "Mr Ivo Sample, 4 Quay Street, Leeds LS1 4AB")
    c.drawString(50, 748, "Statement period: 1 June 2024 to 30 June 2024")
    labels = [("Start balance", OPENING), ("Total paid in", paid_in), ("Total paid out", paid_out),
              ("Closing balance", OPENING + paid_in - paid_out)]
    y = 728
    for label, value in labels:
        c.drawString(50, y, label)
        c.drawRightString(230, y, money(value))
        y -= 13


def draw_rows(c, lift=0):
    c.setFont("Helvetica-Bold", 9)
    y = 640 + lift
    c.drawString(50, y, "Date")
    c.drawString(120, y, "Type")
    c.drawString(170, y, "Description")
    c.drawRightString(400, y, "Paid out")
    c.drawRightString(470, y, "Paid in")
    c.drawRightString(545, y, "Balance")
    c.setFont("Helvetica", 9)
    balance = OPENING
    for date, kind, details, out, paid in ROWS:
        y -= 15
        balance += (paid or 0) - (out or 0)
        c.drawString(50, y, date)
        c.drawString(120, y, kind)
        c.drawString(170, y, details)
        if out is not None:
            c.drawRightString(400, y, money(out))
        if paid is not None:
            c.drawRightString(470, y, money(paid))
        c.drawRightString(545, y, money(balance))
    c.drawString(50, y - 30, "End of transactions")


def draw_statement(c):
    draw_header(c)
    draw_rows(c)


def new_canvas(path, size=A4):
    return canvas.Canvas(path, pagesize=size, pageCompression=1)


def plain(path):
    c = new_canvas(path)
    draw_statement(c)
    c.showPage()
    c.save()


def in_form(path):
    c = new_canvas(path)
    c.beginForm("statement")
    draw_statement(c)
    c.endForm()
    c.doForm("statement")
    c.showPage()
    c.save()


def nested_forms(path):
    c = new_canvas(path)
    c.beginForm("rows")
    draw_rows(c, ROWS_LIFT)
    c.endForm()
    c.beginForm("page")
    draw_header(c)
    c.doForm("rows")
    c.endForm()
    c.doForm("page")
    c.showPage()
    c.save()


def qpdf(*args):
    subprocess.run(["qpdf", *args], check=True)


def edited(source, path, edit):
    """Rewrites `source` through qpdf's editable form: `edit` takes and gives its bytes."""
    with tempfile.TemporaryDirectory() as tmp:
        qdf = os.path.join(tmp, "qdf.pdf")
        qpdf("--qdf", "--object-streams=disable", source, qdf)
        data = edit(open(qdf, "rb").read())
        changed = os.path.join(tmp, "changed.pdf")
        fixed = os.path.join(tmp, "fixed.pdf")
        open(changed, "wb").write(data)
        subprocess.run(["fix-qdf", changed], stdout=open(fixed, "wb"), check=True)
        qpdf("--compress-streams=y", "--object-streams=disable", fixed, path)


def form_objects(data):
    """The qdf object numbers of the forms named FormXob.rows and FormXob.page."""
    numbers = {}
    for name in ("rows", "page"):
        m = re.search(rb"/FormXob\.%s (\d+) 0 R" % name.encode(), data)
        if not m:
            sys.exit("no form %s" % name)
        numbers[name] = int(m.group(1))
    return numbers


def edit_object(data, number, edit):
    start = data.index(b"\n%d 0 obj\n" % number)
    end = data.index(b"endobj", start)
    return data[:start] + edit(data[start:end]) + data[end:]


def placed_by_matrix(data):
    """The rows' form gets the /Matrix that puts its lifted drawing back."""
    identity = re.compile(rb"/Matrix \[\s*1\s+0\s+0\s+1\s+0\s+0\s*\]")
    lowered = b"/Matrix [ 1 0 0 1 0 -%d ]" % ROWS_LIFT
    return edit_object(data, form_objects(data)["rows"], lambda text: identity.sub(lowered, text, count=1))


def calling_themselves(data):
    """Each form also draws itself, and the rows' form draws the page's form
    that draws it."""
    data = placed_by_matrix(data)
    forms = form_objects(data)
    names = b"/FormXob.page %d 0 R /FormXob.rows %d 0 R" % (forms["page"], forms["rows"])

    def add(text, calls):
        if b"/XObject <<" in text:
            text = re.sub(rb"/XObject <<\s*/FormXob\.rows \d+ 0 R", b"/XObject << " + names, text, count=1)
        else:
            text = text.replace(b"/Resources <<", b"/Resources <<\n    /XObject << " + names + b" >>", 1)
        return text.replace(b"\nendstream", b"\n" + calls + b"\nendstream", 1)

    data = edit_object(data, forms["page"], lambda text: add(text, b"/FormXob.page Do"))
    return edit_object(data, forms["rows"], lambda text: add(text, b"/FormXob.rows Do /FormXob.page Do"))


def overlay(plain_path, path):
    with tempfile.TemporaryDirectory() as tmp:
        blank = os.path.join(tmp, "blank.pdf")
        c = new_canvas(blank)
        c.showPage()
        c.save()
        qpdf(blank, "--overlay", plain_path, "--", path)


def turned(path, degrees):
    """Drawn on a landscape page turned so that /Rotate `degrees` shows it upright."""
    with tempfile.TemporaryDirectory() as tmp:
        drawn = os.path.join(tmp, "drawn.pdf")
        c = new_canvas(drawn, (HEIGHT, WIDTH))
        if degrees == 90:
            c.translate(HEIGHT, 0)
            c.rotate(90)
        else:
            c.translate(0, WIDTH)
            c.rotate(-90)
        draw_statement(c)
        c.showPage()
        c.save()
        qpdf(drawn, "--rotate=+%d" % degrees, "--", path)


def pdfminer_items(path):
    items = path[:-len(".pdf")] + ".pdfminer.txt"
    with open(items, "w") as out:
        subprocess.run([os.path.join(top, "tools", "pdfminer_items.py"), path], stdout=out, check=True)


def main():
    os.makedirs(out_dir, exist_ok=True)
    path = lambda name: os.path.join(out_dir, "statement-%s.pdf" % name)
    plain(path("plain"))
    in_form(path("form"))
    overlay(path("plain"), path("overlay"))
    with tempfile.TemporaryDirectory() as tmp:
        nested = os.path.join(tmp, "nested.pdf")
        nested_forms(nested)
        edited(nested, path("nested-forms"), placed_by_matrix)
        edited(nested, path("self-calling-forms"), calling_themselves)
    turned(path("rotate-90"), 90)
    turned(path("rotate-270"), 270)
    # pdfminer does not enter a form inside a form, and enters forms that
    # draw themselves without end.
    for name in ("plain", "form", "overlay", "rotate-90", "rotate-270"):
        pdfminer_items(path(name))


if __name__ == "__main__":
    main()
