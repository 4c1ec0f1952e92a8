#!/usr/bin/python3
"""Draws small statements with the geometry that real bank statements have and
generated ones lack, in tests/fixtures/rows/, each with the CSV of the rows it
draws (written from the data here, never from a text extractor):

  bilingual-heading            each page repeats the heading, then a second
                               heading line in another language; page 2 opens
                               with the last row's details carried over
  footer-message-total         a justified page footer, a TOTAL line right under
                               the last row, a message box and a summary box
  one-balance-per-day          several payments under one date, the balance
                               printed only on the day's last line
  right-aligned-dates          day numbers right-aligned under a centred "Date"
  right-aligned-dates-late     the same, the first day having two digits
  dr-cr-cells                  balances followed by a "DR" or "CR" cell of their own
  words-placed-singly          every word placed on its own, no space glyphs
  centred-details              descriptions starting far left of a centred
                               "Description" heading
  standard-font-pieces         Helvetica without /Widths under a scaled, flipped
                               page, each word and figure cut into pieces placed
                               by the font's real metrics
  kerned-heading               headings kerned with TJ: -100 inside words, -400
                               between them
  char-spacing-10, -15         everything drawn with a character spacing of 0.10
                               or 0.15 em, amounts right-aligned with it
  horizontal-scale-80, -120    drawn at 80 % or 120 % horizontal scale, with word
                               spacing
  margin-codes                 a code printed vertically left of the dates and
                               another right of the balances, a glyph on each
                               line of the table

usage: tools/make_row_fixtures.py   (Debian's python3-reportlab)
"""
import os
import re

from reportlab import rl_config

rl_config.useA85 = 0  # Flate only: the reader decodes no other filter
rl_config.invariant = 1

from reportlab.lib.pagesizes import A4
from reportlab.pdfbase import pdfmetrics
from reportlab.pdfbase.ttfonts import TTFont
from reportlab.pdfgen import canvas

top = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
out_dir = os.path.join(top, "tests", "fixtures", "rows")

FONT_DIR = "/usr/share/fonts/truetype/dejavu"
pdfmetrics.registerFont(TTFont("Sans", os.path.join(FONT_DIR, "DejaVuSans.ttf")))
pdfmetrics.registerFont(TTFont("Sans-Bold", os.path.join(FONT_DIR, "DejaVuSans-Bold.ttf")))

WIDTH, HEIGHT = A4
SIZE = 8.5
PITCH = 13.0
MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]


def money(value):
    return "{:,.2f}".format(value)


def csv_amount(value):
    return "" if value is None else "{:.2f}".format(value)


def csv_text(text):
    if any(c in text for c in ",\"\n\r"):
        return '"' + text.replace('"', '""') + '"'
    return text


class Row:
    def __init__(self, day, details, out=None, paid=None, kind=""):
        self.day, self.out, self.paid, self.kind = day, out, paid, kind
        self.lines = [details]  # the details as drawn, one text per printed line
        self.balance = None
        self.shown_balance = True
        self.shown_date = True
        self.carried = 0  # trailing detail lines printed on the next page

    @property
    def details(self):
        return " ".join(self.lines)


def run_balances(rows, opening):
    balance = opening
    for row in rows:
        balance = round(balance + (row.paid or 0) - (row.out or 0), 2)
        row.balance = balance
    return balance


def write_csv(name, rows, month, year):
    lines = ["date,type,details,paid_in,paid_out,balance"]
    for row in rows:
        date = "{} {} {}".format(row.day, MONTHS[month - 1], year)
        balance = row.balance if row.shown_balance else None
        lines.append(",".join([date, csv_text(row.kind), csv_text(row.details), csv_amount(row.paid),
                               csv_amount(row.out), csv_amount(balance)]))
    with open(os.path.join(out_dir, name + ".expected.csv"), "w") as f:
        f.write("\n".join(lines) + "\n")


def new_canvas(name):
    return canvas.Canvas(os.path.join(out_dir, name + ".pdf"), pagesize=A4, pageCompression=1)


def bank_header(c, title, page, pages):
    c.setFont("Sans-Bold", 12)
    c.drawString(40, 800, title)
    c.setFont("Sans", SIZE)
    c.drawRightString(555, 800, "Page {} of {}".format(page, pages))


def heading(c, y, cells, bold=True):
    """cells: (x, text, align) with align 'l', 'r' or 'c' (x is then the right edge or centre)."""
    c.setFont("Sans-Bold" if bold else "Sans", SIZE)
    for x, text, align in cells:
        if align == "r":
            c.drawRightString(x, y, text)
        elif align == "c":
            c.drawCentredString(x, y, text)
        else:
            c.drawString(x, y, text)


def justified(c, x0, x1, y, words):
    """Places each word on its own, spread to fill x0..x1 as justified text does."""
    widths = [pdfmetrics.stringWidth(w, "Sans", SIZE) for w in words]
    gap = (x1 - x0 - sum(widths)) / (len(words) - 1)
    x = x0
    where = {}
    for word, width in zip(words, widths):
        c.drawString(x, y, word)
        where.setdefault(word, x)
        x += width + gap
    return where, gap


# Columns shared by most fixtures: amounts right-aligned under right-aligned headings.
DATE_X, DETAILS_X = 40, 110
OUT_R, IN_R, BAL_R = 380, 460, 555


def amounts_heading(c, y, out="Debit", paid="Credit", balance="Balance"):
    heading(c, y, [(OUT_R, out, "r"), (IN_R, paid, "r"), (BAL_R, balance, "r")])


def draw_amounts(c, y, row):
    c.setFont("Sans", SIZE)
    if row.out is not None:
        c.drawRightString(OUT_R, y, money(row.out))
    if row.paid is not None:
        c.drawRightString(IN_R, y, money(row.paid))
    if row.shown_balance:
        c.drawRightString(BAL_R, y, money(row.balance))


def date_text(row, month, year):
    return "{:02d}/{:02d}/{}".format(row.day, month, year)


def draw_rows(c, rows, y, date, details_x=DETAILS_X, words=None):
    """Draws each row from y down, a line per detail line; `date` draws a
    row's date at a height, `words` (when given) its details."""
    for row in rows:
        y -= PITCH
        c.setFont("Sans", SIZE)
        if row.shown_date:
            date(row, y)
        for k, text in enumerate(row.lines[:len(row.lines) - row.carried]):
            if k > 0:
                y -= PITCH
            if words:
                words(details_x, y, text)
            else:
                c.setFont("Sans", SIZE)
                c.drawString(details_x, y, text)
            if k == 0:
                draw_amounts(c, y, row)
    return y


def finish(c, name, rows, month, year, pages_shown=False):
    if not pages_shown:
        c.showPage()
    c.save()
    write_csv(name, rows, month, year)


def summary_pairs(c, x, y, pairs):
    c.setFont("Sans", SIZE)
    for label, value in pairs:
        c.drawString(x, y, label)
        c.drawRightString(x + 190, y, money(value))
        y -= PITCH
    return y


# ---- bilingual-heading ----

def bilingual_heading():
    name = "bilingual-heading"
    month, year, opening = 3, 2024, 2450.00
    details = ["Kedai Runcit Ali", "Petronas Jalan Ipoh", "Gaji Syarikat Maju", "Tesco Ampang",
               "Pindahan Dana", "TNB Bil Elektrik", "Astro Langganan", "Grab Food"]
    rows = []
    for i in range(27):
        day = 1 + i
        if i % 5 == 2:
            rows.append(Row(day, details[i % len(details)], paid=round(300 + 17.35 * i, 2)))
        else:
            rows.append(Row(day, details[i % len(details)], out=round(12.40 + 3.15 * i, 2)))
    # Page 1's last row carries its details over to page 2.
    rows[8].lines = ["Pindahan Dana ke Akaun", "Simpanan Encik Ahmad"]
    rows[8].carried = 1
    closing = run_balances(rows, opening)
    c = new_canvas(name)
    per_page = 9
    for page in range(3):
        bank_header(c, "Bank Rakyat Contoh", page + 1, 3)
        c.setFont("Sans", SIZE)
        c.drawString(40, 770, "Statement of account / Penyata akaun")
        if page == 0:
            c.drawString(40, 755, "Closing balance")
            c.drawRightString(230, 755, money(closing))
        y = 700
        heading(c, y, [(DATE_X, "Date", "l"), (DETAILS_X, "Description", "l")])
        amounts_heading(c, y)
        y -= 9.8
        heading(c, y, [(DATE_X, "Tarikh", "l"), (DETAILS_X, "Diskripsi", "l")], bold=False)
        heading(c, y, [(OUT_R, "Debit", "r"), (IN_R, "Kredit", "r"), (BAL_R, "Baki", "r")], bold=False)
        y -= 4
        if page == 1:
            y -= PITCH
            c.setFont("Sans", SIZE)
            c.drawString(DETAILS_X, y, rows[8].lines[-1])
        draw_rows(c, rows[page * per_page:(page + 1) * per_page], y,
                  lambda row, y: c.drawString(DATE_X, y, date_text(row, month, year)))
        c.showPage()
    finish(c, name, rows, month, year, pages_shown=True)


# ---- footer-message-total ----

def footer_message_total():
    name = "footer-message-total"
    month, year, opening = 5, 2024, 1210.55
    spec = [(2, "Direct Debit Water", 42.10, None), (3, "Card Tesco Leeds", 18.75, None),
            (6, "Salary Acme Ltd", None, 1820.00), (8, "Card Boots", 9.99, None),
            (11, "Refund Argos", None, 24.99),
            (12, "Rent Harbour Lettings", 695.00, None), (14, "Card Shell", 55.20, None),
            (15, "Transfer from Savings", None, 150.00),
            (18, "Card Greggs", 4.35, None), (21, "Council Tax", 121.00, None),
            (24, "Card Amazon", 31.48, None), (27, "Interest", None, 1.27)]
    rows = [Row(d, t, out=o, paid=p) for d, t, o, p in spec]
    closing = run_balances(rows, opening)
    total_out = round(sum(r.out or 0 for r in rows), 2)
    total_in = round(sum(r.paid or 0 for r in rows), 2)
    pages = [rows[0:5], rows[5:8], rows[8:]]
    # Every page ends on a credit row, whose empty Debit slot the text
    # under the table could fill.
    assert all(page[-1].paid is not None for page in pages)
    c = new_canvas(name)
    for number, page_rows in enumerate(pages, 1):
        bank_header(c, "Harbour Bank", number, len(pages))
        y = 720
        heading(c, y, [(DATE_X, "Date", "l"), (DETAILS_X, "Description", "l")])
        amounts_heading(c, y)
        y = draw_rows(c, page_rows, y - 4, lambda row, y: c.drawString(DATE_X, y, date_text(row, month, year)))
        c.setFont("Sans", SIZE)
        if number == 2:
            # A message box under the table.
            c.rect(DETAILS_X - 6, y - 64, 420, 40)
            c.drawString(DETAILS_X, y - 38, "From 1 July our overdraft fee will be")
            c.drawRightString(OUT_R, y - 38, "5")
            c.drawString(DETAILS_X, y - 52, "Questions? Call us on 0800 123 456.")
        if number == 3:
            # The totals right under the last row, then the summary box.
            y -= PITCH
            c.setFont("Sans-Bold", SIZE)
            c.drawString(DATE_X, y, "TOTAL")
            c.drawRightString(OUT_R, y, money(total_out))
            c.drawRightString(IN_R, y, money(total_in))
            summary_pairs(c, DETAILS_X, y - 40, [("Opening balance", opening), ("Total debits", total_out),
                                                 ("Total credits", total_in), ("Closing balance", closing)])
        # The page footer: justified, each word placed on its own.
        words = ("Please examine this statement at once and tell us within 14 days "
                 "of any entry you do not recognise.").split()
        where, gap = justified(c, DETAILS_X + 10, 555, 60, words)
        assert gap > 0.25 * SIZE, gap
        # "14" falls under the Debit column.
        assert OUT_R - 35 < where["14"] < OUT_R + 5, where["14"]
        c.showPage()
    finish(c, name, rows, month, year, pages_shown=True)


# ---- one-balance-per-day ----

def one_balance_per_day():
    name = "one-balance-per-day"
    month, year, opening = 4, 2024, 1000.00
    days = [(2, [("Tesco Stores", 30.00, None), ("Boots Chemist", 26.40, None), ("Shell Garage", 25.00, None)]),
            (4, [("Salary Acme Ltd", None, 1500.00)]),
            (5, [("Card Greggs", 3.95, None), ("Transfer from Savings", None, 200.00)]),
            (9, [("Rent Harbour Lettings", 650.00, None), ("Council Tax", 98.00, None),
                 ("TV Licence", 13.25, None), ("Card Amazon", 21.99, None)]),
            (12, [("Refund Argos", None, 24.99)])]
    rows = []
    for day, entries in days:
        for k, (text, out, paid) in enumerate(entries):
            row = Row(day, text, out=out, paid=paid)
            row.shown_date = k == 0
            row.shown_balance = k == len(entries) - 1
            rows.append(row)
    closing = run_balances(rows, opening)
    total_out = round(sum(r.out or 0 for r in rows), 2)
    total_in = round(sum(r.paid or 0 for r in rows), 2)
    c = new_canvas(name)
    bank_header(c, "Northgate Bank", 1, 1)
    summary_pairs(c, 40, 770, [("Opening balance", opening), ("Total paid out", total_out),
                               ("Total paid in", total_in), ("Closing balance", closing)])
    y = 690
    heading(c, y, [(DATE_X, "Date", "l"), (DETAILS_X, "Description", "l")])
    amounts_heading(c, y, out="Paid out", paid="Paid in")
    draw_rows(c, rows, y - 4, lambda row, y: c.drawString(DATE_X, y, date_text(row, month, year)))
    finish(c, name, rows, month, year)


# ---- right-aligned-dates ----

def right_aligned_dates(name, first_day):
    month, year, opening = 7, 2024, 3120.00
    rows = []
    for i, day in enumerate(range(first_day, 32, 2)):
        if i % 4 == 3:
            rows.append(Row(day, "Transfer in {}".format(i), paid=round(210 + 11.5 * i, 2)))
        else:
            rows.append(Row(day, "Card purchase {}".format(i), out=round(8.25 + 4.3 * i, 2)))
    rows[1].lines = ["Card purchase 1", "Tesco Extra Leeds"]
    closing = run_balances(rows, opening)
    c = new_canvas(name)
    bank_header(c, "Westmoor Bank", 1, 1)
    summary_pairs(c, 40, 770, [("Opening balance", opening), ("Closing balance", closing)])

    def shown(row):
        return "{} {} {}".format(row.day, MONTHS[month - 1], year)

    date_right = 100
    # "Date" centred over its column, the dates right-aligned in it: a day
    # of one digit starts 4 units left of the heading, one of two digits
    # about a digit further left.
    one_digit = pdfmetrics.stringWidth("1 {} {}".format(MONTHS[month - 1], year), "Sans", SIZE)
    date_x = date_right - one_digit + 4
    y = 700
    heading(c, y, [(date_x, "Date", "l"), (DETAILS_X + 15, "Details", "l")])
    amounts_heading(c, y)
    draw_rows(c, rows, y - 4, lambda row, y: c.drawRightString(date_right, y, shown(row)), details_x=DETAILS_X + 15)
    finish(c, name, rows, month, year)


# ---- dr-cr-cells ----

def dr_cr_cells():
    name = "dr-cr-cells"
    month, year, opening = 9, 2024, 120.00
    spec = [(1, "Rent", 400.00, None), (3, "Card Coles", 35.93, None), (6, "Salary", None, 310.00),
            (8, "Card Woolworths", 61.20, None), (12, "Transfer in", None, 150.00), (15, "Card Bunnings", 44.80, None),
            (19, "Card Myer", 90.00, None)]
    rows = [Row(d, t, out=o, paid=p) for d, t, o, p in spec]
    closing = run_balances(rows, opening)
    c = new_canvas(name)
    bank_header(c, "Southern Cross Bank", 1, 1)

    def with_mark(x_right, y, value):
        c.drawRightString(x_right, y, "${:,.2f}".format(abs(value)))
        c.drawString(x_right + 0.6 * SIZE, y, "DR" if value < 0 else "CR")

    c.setFont("Sans", SIZE)
    c.drawString(40, 770, "Opening balance")
    with_mark(200, 770, opening)
    c.drawString(40, 757, "Closing balance")
    with_mark(200, 757, closing)
    y = 700
    heading(c, y, [(DATE_X, "Date", "l"), (DETAILS_X, "Transaction details", "l")])
    heading(c, y, [(OUT_R - 20, "Debit", "r"), (IN_R - 20, "Credit", "r"), (BAL_R - 30, "Balance", "r")])
    y -= 4
    for row in rows:
        y -= PITCH
        c.setFont("Sans", SIZE)
        c.drawString(DATE_X, y, date_text(row, month, year))
        c.drawString(DETAILS_X, y, row.details)
        if row.out is not None:
            c.drawRightString(OUT_R - 20, y, "${:,.2f}".format(row.out))
        if row.paid is not None:
            c.drawRightString(IN_R - 20, y, "${:,.2f}".format(row.paid))
        with_mark(BAL_R - 30, y, row.balance)
    finish(c, name, rows, month, year)


# ---- words-placed-singly ----

def words_placed_singly():
    name = "words-placed-singly"
    month, year, opening = 10, 2024, 845.10
    spec = [(1, "Bayaran kad Kedai Buku Ilmu", 23.50, None), (4, "Gaji bulanan Syarikat Maju Jaya", None, 2100.00),
            (9, "Pindahan dana ke akaun simpanan", 500.00, None), (17, "Bil air Syarikat Air Selangor", 31.90, None)]
    rows = [Row(d, t, out=o, paid=p) for d, t, o, p in spec]
    closing = run_balances(rows, opening)
    c = new_canvas(name)

    def words(x, y, text, font="Sans"):
        c.setFont(font, SIZE)
        space = 0.2 * SIZE
        for word in text.split():
            c.drawString(x, y, word)
            x += pdfmetrics.stringWidth(word, font, SIZE) + space

    bank_header(c, "Bank Contoh Berhad", 1, 1)
    words(40, 770, "Penyata akaun ini adalah dianggap betul")
    words(40, 757, "Opening balance")
    c.drawRightString(230, 757, money(opening))
    words(40, 744, "Closing balance")
    c.drawRightString(230, 744, money(closing))
    y = 700
    heading(c, y, [(DATE_X, "Date", "l"), (DETAILS_X, "Description", "l")])
    amounts_heading(c, y, out="Paid out", paid="Paid in")
    draw_rows(c, rows, y - 4, lambda row, y: c.drawString(DATE_X, y, date_text(row, month, year)), words=words)
    finish(c, name, rows, month, year)


# ---- centred-details ----

def centred_details():
    name = "centred-details"
    month, year, opening = 11, 2024, 560.00
    spec = [(2, "Card Waitrose Bath", 48.30, None), (5, "Salary Acme Widgets", None, 1750.00),
            (7, "Standing order Rent", 725.00, None), (13, "Card Pret A Manger", 6.45, None),
            (20, "Transfer from J Smith", None, 60.00)]
    rows = [Row(d, t, out=o, paid=p) for d, t, o, p in spec]
    rows[2].lines.append("Harbour Lettings")
    closing = run_balances(rows, opening)
    c = new_canvas(name)
    bank_header(c, "Northgate Bank", 1, 1)
    summary_pairs(c, 40, 770, [("Opening balance", opening), ("Closing balance", closing)])
    y = 700
    # "Description" centred over a wide column whose texts start at its left.
    heading(c, y, [(DATE_X, "Date", "l"), (200, "Description", "c")])
    amounts_heading(c, y, out="Paid out", paid="Paid in")
    draw_rows(c, rows, y - 4, lambda row, y: c.drawString(DATE_X, y, date_text(row, month, year)))
    finish(c, name, rows, month, year)


# ---- standard-font-pieces ----

def standard_font_pieces():
    """Helvetica without /Widths at 7 pt, drawn as 116.667 pt text under a
    0.06 page scale that flips the page, each text flipped back by its Tm.
    Words and figures are cut into pieces, each placed by its own Tj where
    Helvetica's real metrics put it."""
    name = "standard-font-pieces"
    month, year, opening = 2, 2024, 208734.61
    spec = [(1, "TRANSFER TO SAVINGS", 1500.00, None), (3, "CARD PAYMENT TESCO", 86.37, None),
            (8, "SALARY ACME LTD", None, 4210.55), (14, "DIRECT DEBIT COUNCIL", 131.00, None),
            (20, "TRANSFER FROM J SMITH", None, 250.00), (27, "CARD PAYMENT SHELL", 45.08, None)]
    rows = [Row(d, t, out=o, paid=p) for d, t, o, p in spec]
    closing = run_balances(rows, opening)
    scale, size, font = 0.06, 7.0, "Helvetica"
    c = new_canvas(name)
    c.saveState()
    c.transform(scale, 0, 0, -scale, 0, HEIGHT)

    def cut(text):
        """Where a figure's point and a word's second letter fall, as the
        pieces of real statements do: "210,844" "." "09", "TR" "ANSFER"."""
        if text[:1].isdigit():
            whole, _, cents = text.partition(".")
            return [whole, ".", cents] if cents else [text]
        pieces, start = [], 0
        for word in re.finditer(r"\S+", text):
            if len(word.group()) > 3:
                pieces.append(text[start:word.start() + 2])
                start = word.start() + 2
        return pieces + [text[start:]]

    def draw(x, y, text, align="l"):
        if align == "r":
            x -= pdfmetrics.stringWidth(text, font, size)
        t = c.beginText()
        t.setFont(font, size / scale)
        for piece in cut(text):
            t.setTextTransform(1, 0, 0, -1, x / scale, (HEIGHT - y) / scale)
            t.textOut(piece)
            x += pdfmetrics.stringWidth(piece, font, size)
        c.drawText(t)

    draw(40, 800, "NORTHGATE CURRENT ACCOUNT")
    draw(40, 770, "Opening balance")
    draw(230, 770, money(opening), "r")
    draw(40, 757, "Closing balance")
    draw(230, 757, money(closing), "r")
    y = 700
    for x, text, align in [(DATE_X, "Date", "l"), (DETAILS_X, "Description", "l"), (OUT_R, "Paid out", "r"),
                           (IN_R, "Paid in", "r"), (BAL_R, "Balance", "r")]:
        draw(x, y, text, align)
    for row in rows:
        y -= PITCH
        draw(DATE_X, y, date_text(row, month, year))
        draw(DETAILS_X, y, row.details)
        for right, value in [(OUT_R, row.out), (IN_R, row.paid), (BAL_R, row.balance)]:
            if value is not None:
                draw(right, y, money(value), "r")
    c.restoreState()
    finish(c, name, rows, month, year)


# ---- kerned-heading ----

def kerned(c, x, y, parts, font="Sans-Bold", align="l"):
    """Shows `parts` (texts and TJ adjustments, in thousandths of an em) with
    one TJ; align "r" puts its end at x."""
    size = SIZE
    width = sum(pdfmetrics.stringWidth(p, font, size) if isinstance(p, str) else -p * size / 1000 for p in parts)
    if align == "r":
        x -= width
    ttf = pdfmetrics.getFont(font)
    items = []
    for p in parts:
        if isinstance(p, str):
            [(subset, data)] = ttf.splitString(p, c._doc)
            assert subset == 0
            items.append("(%s)" % c._escape(data))
        else:
            items.append(str(p))
    t = c.beginText(x, y)
    t.setFont(font, size)
    t._code.append("%s %s Tf [%s] TJ" % (ttf.getSubsetInternalName(0, c._doc), size, " ".join(items)))
    c.drawText(t)


def kerned_heading():
    name = "kerned-heading"
    month, year, opening = 6, 2024, 932.18
    spec = [(3, "Card Waitrose Bath", 54.20, None), (6, "Salary Acme Widgets", None, 1980.00),
            (10, "Standing order Rent", 750.00, None), (17, "Card Pret A Manger", 7.85, None),
            (24, "Transfer from J Smith", None, 40.00), (28, "Council Tax", 118.00, None)]
    rows = [Row(d, t, out=o, paid=p) for d, t, o, p in spec]
    closing = run_balances(rows, opening)
    c = new_canvas(name)
    kerned(c, 40, 800, ["Tr", -30, "ust", -400, "Sa", -20, "vin", -10, "gs", -400, "Ba", -40, "nk"])
    summary_pairs(c, 40, 770, [("Opening balance", opening), ("Closing balance", closing)])
    y = 700
    kerned(c, DATE_X, y, ["D", -40, "a", -100, "t", 20, "e"])
    kerned(c, DETAILS_X, y, ["Desc", -100, "ri", -30, "ption"])
    kerned(c, OUT_R, y, ["P", 11, "a", -62, "i", -22, "d", -400, "o", -100, "u", -44, "t"], align="r")
    kerned(c, IN_R, y, ["P", 11, "a", -62, "i", -22, "d", -400, "i", -100, "n"], align="r")
    kerned(c, BAL_R, y, ["B", -100, "ala", -60, "n", -100, "ce"], align="r")
    draw_rows(c, rows, y - 4, lambda row, y: c.drawString(DATE_X, y, date_text(row, month, year)))
    finish(c, name, rows, month, year)


# ---- char-spacing-10, -15, horizontal-scale-80, -120 ----

def spaced(c, x, y, text, font="Sans", align="l", char_space=0.0, scale=100, word_space=0.0):
    """Shows text with character spacing, horizontal scale and word
    spacing; align "r" puts the end of its advance at x, as a producer
    that counts the spacing aligns it."""
    size = SIZE
    advance = (pdfmetrics.stringWidth(text, font, size) + char_space * len(text) +
               word_space * text.count(" ")) * scale / 100
    if align == "r":
        x -= advance
    t = c.beginText(x, y)
    t.setFont(font, size)
    t.setCharSpace(char_space)
    t.setWordSpace(word_space)
    t.setHorizScale(scale)
    t.textOut(text)
    c.drawText(t)


def spaced_statement(c, rows, month, year, opening, closing, y, **style):
    def text(x, y, s, align="l", font="Sans"):
        spaced(c, x, y, s, font, align, **style)

    for label, value in [("Opening balance", opening), ("Closing balance", closing)]:
        text(40, y, label)
        text(230, y, money(value), "r")
        y -= PITCH
    y -= 40
    # Dates drawn wider need a wider column.
    details_x = DETAILS_X + 30
    for x, s, align in [(DATE_X, "Date", "l"), (details_x, "Description", "l"), (OUT_R, "Paid out", "r"),
                        (IN_R, "Paid in", "r"), (BAL_R, "Balance", "r")]:
        text(x, y, s, align, "Sans-Bold")
    y -= 4
    for row in rows:
        y -= PITCH
        text(DATE_X, y, "{} {} {}".format(row.day, MONTHS[month - 1], year))
        text(details_x, y, row.details)
        for right, value in [(OUT_R, row.out), (IN_R, row.paid), (BAL_R, row.balance)]:
            if value is not None:
                text(right, y, money(value), "r")


def char_spacing(name, ems):
    month, year, opening = 8, 2024, 1410.25
    spec = [(1, "Direct Debit Water", 42.10, None), (5, "Card Tesco Leeds", 18.75, None),
            (9, "Salary Acme Ltd", None, 1820.00), (12, "Card Boots", 9.99, None),
            (19, "Rent Harbour Lettings", 695.00, None), (26, "Interest", None, 1.27)]
    rows = [Row(d, t, out=o, paid=p) for d, t, o, p in spec]
    closing = run_balances(rows, opening)
    c = new_canvas(name)
    spaced(c, 40, 800, "Harbour Bank", "Sans-Bold", char_space=ems * SIZE)
    spaced_statement(c, rows, month, year, opening, closing, 770, char_space=ems * SIZE)
    finish(c, name, rows, month, year)


def horizontal_scale(name, scale):
    month, year, opening = 9, 2024, 2210.40
    spec = [(2, "Card Sainsbury's Leeds", 61.35, None), (4, "Salary Acme Ltd", None, 1905.00),
            (7, "Standing order Rent", 825.00, None), (15, "Card Costa Coffee", 3.10, None),
            (21, "Transfer from J Smith", None, 75.00), (29, "Council Tax", 131.00, None)]
    rows = [Row(d, t, out=o, paid=p) for d, t, o, p in spec]
    closing = run_balances(rows, opening)
    c = new_canvas(name)
    # Word spacing of 3 units, a third of an em.
    spaced(c, 40, 800, "Westmoor Bank", "Sans-Bold", scale=scale, word_space=3)
    spaced_statement(c, rows, month, year, opening, closing, 770, scale=scale, word_space=3)
    finish(c, name, rows, month, year)


# ---- margin-codes ----

def margin_codes():
    """A code printed upwards in the left margin and another in the right,
    one glyph on each line of the table, as real statements print form
    and sheet numbers."""
    name = "margin-codes"
    month, year, opening = 10, 2024, 640.00
    days = [(1, [("Tesco Stores", 30.00, None), ("Boots Chemist", 26.40, None)]),
            (4, [("Salary Acme Ltd", None, 1500.00)]),
            (6, [("Card Greggs", 3.95, None), ("Transfer from Savings", None, 200.00), ("Shell Garage", 41.00, None)]),
            (11, [("Rent Harbour Lettings", 650.00, None), ("Council Tax", 98.00, None)]),
            (15, [("Refund Argos", None, 24.99)])]
    rows = []
    for day, entries in days:
        for k, (text, out, paid) in enumerate(entries):
            row = Row(day, text, out=out, paid=paid)
            row.shown_date = k == 0
            row.shown_balance = k == len(entries) - 1
            rows.append(row)
    closing = run_balances(rows, opening)
    total_out = round(sum(r.out or 0 for r in rows), 2)
    total_in = round(sum(r.paid or 0 for r in rows), 2)
    c = new_canvas(name)
    bank_header(c, "Northgate Bank", 1, 1)
    summary_pairs(c, 40, 770, [("Opening balance", opening), ("Total paid out", total_out),
                               ("Total paid in", total_in), ("Closing balance", closing)])
    y = 690
    heading(c, y, [(DATE_X, "Date", "l"), (DETAILS_X, "Description", "l")])
    amounts_heading(c, y, out="Paid out", paid="Paid in")
    draw_rows(c, rows, y - 4, lambda row, y: c.drawString(DATE_X, y, date_text(row, month, year)))
    # Heading and rows: one glyph of each code on each line, read upwards.
    baselines = [y - 4 - PITCH * (i + 1) for i in range(len(rows))][::-1] + [y]
    for x, code in [(14, "0412793018AB"), (575, "3095162488070")]:
        for glyph, base in zip(code, baselines):
            t = c.beginText()
            t.setFont("Sans", 6)
            t.setTextTransform(0, 1, -1, 0, x, base)
            t.textOut(glyph)
            c.drawText(t)
    finish(c, name, rows, month, year)


def main():
    os.makedirs(out_dir, exist_ok=True)
    bilingual_heading()
    footer_message_total()
    one_balance_per_day()
    right_aligned_dates("right-aligned-dates", 1)
    right_aligned_dates("right-aligned-dates-late", 12)
    dr_cr_cells()
    words_placed_singly()
    centred_details()
    standard_font_pieces()
    kerned_heading()
    char_spacing("char-spacing-10", 0.10)
    char_spacing("char-spacing-15", 0.15)
    horizontal_scale("horizontal-scale-80", 80)
    horizontal_scale("horizontal-scale-120", 120)
    margin_codes()


if __name__ == "__main__":
    main()
