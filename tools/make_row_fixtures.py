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
  heading-then-note            a page with no rows: its heading, a remark at the
                               date column, then a note with a figure under
                               Paid out
  time-at-date-column          a row whose second line starts at the date column
                               with a time and carries the amounts
  two-line-blocks              two-line blocks, lines 10 apart inside a block
                               and 20 between blocks, then a footer far below
  mid-day-subtotal             a subtotal at the date column between payments
                               of one day, the balance on the day's last line
  reference-and-footer-figures a reference number left of Paid out under a row;
                               a TOTAL line and right under it a footer whose
                               "14" stands under Paid out
  dated-footer                 right-aligned dates, and a dated footer at the
                               left margin far under the table
  closing-alone-pages-lost     the first two pages of three, the closing balance
                               stated alone on page 1
  totals-under-rows            the table's totals under each page's rows: a
                               TOTAL line, an "(RM)" line, a box of counts and sums
  counts-in-totals             a line of counts under a dated C/F row; stated
                               totals that follow their count
  footer-day-under-balance     a footer whose "14" (days) stands under Balance
  forward-and-closing-lines    balance brought forward, closing balance and the
                               period's totals printed as lines of the table
  summary-box-left-of-dates    a summary box after the table, left of the dates
  same-day-repeat              two equal payments under one balance (two rows)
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
  summary-box-own-page         rows newest first; a last page holding only the
                               heading, the closing balance and a box of counts
                               and sums, the sums under their columns
  summary-box-own-page-column  a last page holding only the heading and a box
                               whose figures all stand under Debit
  total-under-one-row          a page of one row, then its TOTAL line (count
                               and sum, that row's amount again) and a monthly
                               average under Balance
  total-with-unread-charges    charges printed ".10" and ".20", which the reader
                               does not take for money, counted in the TOTAL
                               line's debit sum
  dated-closing-summary        opening and closing lines whose date and label
                               are one text, then a summary of labels over
                               figures with CR and DR cells
  footers-by-pitch             blocks of 7 pt lines, each page's furniture
                               within the widest step and a half of the last
                               row, but further under it than a block's pitch
  blocks-carried-over          blocks of three lines, a row's last line carried
                               to page 2, a footer under page 1's rows
  same-day-equal-payments      two equal payments under one balance, and a
                               TOTAL line after a day of a single credit

usage: tools/make_row_fixtures.py   (Debian's python3-reportlab)
"""
import os
import re

from reportlab import rl_config

rl_config.useA85 = 0  # Flate only: the reader decodes no other filter
rl_config.invariant = 1

from reportlab.lib.pagesizes import A4
from reportlab.lib.utils import simpleSplit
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
        # A statement that prints no year in its rows gives none.
        date = "{} {}".format(row.day, MONTHS[month - 1]) + ("" if year is None else " {}".format(year))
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


def justified(c, x0, x1, y, words, size=SIZE):
    """Places each word on its own, spread to fill x0..x1 as justified text
    does; the font of `size` is the canvas's current one."""
    widths = [pdfmetrics.stringWidth(w, "Sans", size) for w in words]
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


def draw_amounts(c, y, row, size=SIZE):
    c.setFont("Sans", size)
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


def day_rows(days):
    """days: (day, [(details, out, paid), ...]); the date is shown on each
    day's first row and the balance on its last, as one balance per day."""
    rows = []
    for day, entries in days:
        for k, (text, out, paid) in enumerate(entries):
            row = Row(day, text, out=out, paid=paid)
            row.shown_date = k == 0
            row.shown_balance = k == len(entries) - 1
            rows.append(row)
    return rows


def northgate_page(name, rows, opening, closing):
    """A one-page statement's canvas with the bank's header, the summary box
    and the table's heading; returns it with the heading's y."""
    total_out = round(sum(r.out or 0 for r in rows), 2)
    total_in = round(sum(r.paid or 0 for r in rows), 2)
    c = new_canvas(name)
    bank_header(c, "Northgate Bank", 1, 1)
    summary_pairs(c, 40, 770, [("Opening balance", opening), ("Total paid out", total_out),
                               ("Total paid in", total_in), ("Closing balance", closing)])
    y = 690
    heading(c, y, [(DATE_X, "Date", "l"), (DETAILS_X, "Description", "l")])
    amounts_heading(c, y, out="Paid out", paid="Paid in")
    return c, y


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
    rows = day_rows(days)
    closing = run_balances(rows, opening)
    c, y = northgate_page(name, rows, opening, closing)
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
    right_aligned_table(c, rows, month, year, 700)
    finish(c, name, rows, month, year)


def right_aligned_table(c, rows, month, year, y):
    """"Date" centred over its column, the dates right-aligned in it: a day
    of one digit starts 4 units left of the heading, one of two digits
    about a digit further left. Returns the last row's y."""
    def shown(row):
        return "{} {} {}".format(row.day, MONTHS[month - 1], year)

    date_right = 100
    one_digit = pdfmetrics.stringWidth("1 {} {}".format(MONTHS[month - 1], year), "Sans", SIZE)
    date_x = date_right - one_digit + 4
    heading(c, y, [(date_x, "Date", "l"), (DETAILS_X + 15, "Details", "l")])
    amounts_heading(c, y)
    return draw_rows(c, rows, y - 4, lambda row, y: c.drawRightString(date_right, y, shown(row)),
                     details_x=DETAILS_X + 15)


# ---- dr-cr-cells ----

def with_mark(c, x_right, y, value, size=SIZE):
    """A dollar figure right-aligned at x_right, then its "DR" or "CR" as a
    cell of its own; the font of `size` is the canvas's current one."""
    c.drawRightString(x_right, y, "${:,.2f}".format(abs(value)))
    c.drawString(x_right + 0.6 * size, y, "DR" if value < 0 else "CR")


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
    c.setFont("Sans", SIZE)
    c.drawString(40, 770, "Opening balance")
    with_mark(c, 200, 770, opening)
    c.drawString(40, 757, "Closing balance")
    with_mark(c, 200, 757, closing)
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
        with_mark(c, BAL_R - 30, y, row.balance)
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


# ---- heading-then-note ----

def heading_then_note():
    name = "heading-then-note"
    month, year, opening = 2, 2024, 640.00
    drawn = [(1, "Card Tesco", 22.15, None), (3, "Salary Acme Ltd", None, 1400.00), (6, "Card Boots", 7.49, None),
            (9, "Rent Harbour Lettings", 600.00, None), (12, "Card Shell", 41.30, None)]
    rows = [Row(d, t, out=o, paid=p) for d, t, o, p in drawn]
    run_balances(rows, opening)
    c = new_canvas(name)
    for page in (1, 2):
        bank_header(c, "Harbour Bank", page, 2)
        y = 700
        heading(c, y, [(DATE_X, "Date", "l"), (DETAILS_X, "Description", "l")])
        amounts_heading(c, y, out="Paid out", paid="Paid in")
        if page == 1:
            draw_rows(c, rows, y - 4, lambda row, y: c.drawString(DATE_X, y, date_text(row, month, year)))
        else:
            # No rows on this page: a remark at the date column, then a note
            # whose figure stands under Paid out.
            c.setFont("Sans", SIZE)
            c.drawString(DATE_X, y - 17, "No further transactions")
            c.drawString(100, y - 40, "Deposits are protected up to")
            c.drawRightString(OUT_R, y - 40, "85,000")
        c.showPage()
    finish(c, name, rows, month, year, pages_shown=True)


# ---- time-at-date-column ----

def time_at_date_column():
    name = "time-at-date-column"
    month, year, opening = 3, 2024, 100.00
    drawn = [(4, "Card Tesco", 12.50, None), (5, "Transfer from Savings", None, 40.00), (8, "Card Greggs", 3.95, None)]
    rows = [Row(d, t, out=o, paid=p) for d, t, o, p in drawn]
    rows[0].lines.append("Ref 4471")
    run_balances(rows, opening)
    c = new_canvas(name)
    bank_header(c, "Harbour Bank", 1, 1)
    y = 700
    heading(c, y, [(DATE_X, "Date", "l"), (DETAILS_X, "Description", "l")])
    amounts_heading(c, y, out="Paid out", paid="Paid in")
    y -= 4
    c.setFont("Sans", SIZE)
    # The card payment: its date and merchant, then at the date column the
    # time with the amounts, then the reference.
    y -= PITCH
    c.drawString(DATE_X, y, date_text(rows[0], month, year))
    c.drawString(DETAILS_X, y, rows[0].lines[0])
    y -= PITCH
    c.drawString(DATE_X, y, "14:32")
    draw_amounts(c, y, rows[0])
    y -= PITCH
    c.setFont("Sans", SIZE)
    c.drawString(DETAILS_X, y, rows[0].lines[1])
    draw_rows(c, rows[1:], y, lambda row, y: c.drawString(DATE_X, y, date_text(row, month, year)))
    finish(c, name, rows, month, year)


# ---- two-line-blocks ----

def two_line_blocks():
    name = "two-line-blocks"
    month, year, opening = 6, 2024, 1000.00
    days = [(3, [("Card Tesco", 12.00, None), ("Card Boots", 5.00, None)]),
            (4, [("Salary Acme Ltd", None, 1250.00)]),
            (7, [("Card Shell", 38.60, None), ("Refund Argos", None, 14.99), ("Card Greggs", 2.85, None)])]
    rows = []
    for day, entries in days:
        for k, (text, out, paid) in enumerate(entries):
            row = Row(day, text, out=out, paid=paid)
            row.lines.append("Ref {}".format(1001 + len(rows)))
            row.shown_date = k == 0
            rows.append(row)
    run_balances(rows, opening)
    c = new_canvas(name)
    bank_header(c, "Harbour Bank", 1, 1)
    y = 700
    heading(c, y, [(DATE_X, "Date", "l"), (DETAILS_X, "Description", "l")])
    amounts_heading(c, y, out="Paid out", paid="Paid in")
    # Each payment is a block of two lines 10 apart; 20 between blocks.
    y -= 12
    for row in rows:
        c.setFont("Sans", SIZE)
        if row.shown_date:
            c.drawString(DATE_X, y, date_text(row, month, year))
        c.drawString(DETAILS_X, y, row.lines[0])
        draw_amounts(c, y, row)
        c.setFont("Sans", SIZE)
        c.drawString(DETAILS_X, y - 10, row.lines[1])
        y -= 30
    # A footer far under the table.
    c.drawString(DETAILS_X, 60, "Harbour Bank plc is registered in England")
    finish(c, name, rows, month, year)


# ---- mid-day-subtotal ----

def mid_day_subtotal():
    name = "mid-day-subtotal"
    month, year, opening = 4, 2024, 1000.00
    days = [(2, [("Tesco Stores", 30.00, None), ("Boots Chemist", 26.40, None), ("Shell Garage", 25.00, None)]),
            (4, [("Salary Acme Ltd", None, 1500.00)]),
            (9, [("Rent Harbour Lettings", 650.00, None), ("Council Tax", 98.00, None)])]
    rows = day_rows(days)
    closing = run_balances(rows, opening)
    c, y = northgate_page(name, rows, opening, closing)
    y -= 4
    for row in rows:
        y -= PITCH
        c.setFont("Sans", SIZE)
        if row.shown_date:
            c.drawString(DATE_X, y, date_text(row, month, year))
        c.drawString(DETAILS_X, y, row.details)
        draw_amounts(c, y, row)
        if row is rows[0]:
            # The day's subtotal so far, at the date column.
            y -= PITCH
            c.setFont("Sans", SIZE)
            c.drawString(DATE_X, y, "Subtotal")
            c.drawRightString(OUT_R, y, money(row.out))
    finish(c, name, rows, month, year)


# ---- reference-and-footer-figures ----

def reference_and_footer_figures():
    name = "reference-and-footer-figures"
    month, year, opening = 8, 2024, 900.00
    drawn = [(1, "Card Tesco", 12.50, None), (2, "Salary Acme Ltd", None, 1100.00), (5, "Card Boots", 6.20, None),
            (9, "Refund Argos", None, 19.99)]
    rows = [Row(d, t, out=o, paid=p) for d, t, o, p in drawn]
    closing = run_balances(rows, opening)
    total_out = round(sum(r.out or 0 for r in rows), 2)
    total_in = round(sum(r.paid or 0 for r in rows), 2)
    c = new_canvas(name)
    bank_header(c, "Harbour Bank", 1, 1)
    summary_pairs(c, 40, 770, [("Opening balance", opening), ("Closing balance", closing)])
    y = 700
    heading(c, y, [(DATE_X, "Date", "l"), (DETAILS_X, "Description", "l")])
    amounts_heading(c, y, out="Paid out", paid="Paid in")
    paid_out_x = OUT_R - pdfmetrics.stringWidth("Paid out", "Sans-Bold", SIZE)
    y -= 4
    for row in rows:
        y -= PITCH
        c.setFont("Sans", SIZE)
        c.drawString(DATE_X, y, date_text(row, month, year))
        c.drawString(DETAILS_X, y, row.details)
        draw_amounts(c, y, row)
        if row is rows[0]:
            # The card payment's reference, ending 14 left of Paid out.
            y -= PITCH
            c.setFont("Sans", SIZE)
            c.drawRightString(paid_out_x - 14, y, "0117")
    # The totals right under the last row, and the footer right under them.
    y -= PITCH
    c.setFont("Sans-Bold", SIZE)
    c.drawString(DATE_X, y, "TOTAL")
    c.drawRightString(OUT_R, y, money(total_out))
    c.drawRightString(IN_R, y, money(total_in))
    y -= PITCH
    c.setFont("Sans", SIZE)
    c.drawString(DETAILS_X, y, "Please tell us within")
    c.drawRightString(OUT_R - 20, y, "14")
    c.drawString(OUT_R - 14, y, "days")
    finish(c, name, rows, month, year)


# ---- dated-footer ----

def dated_footer():
    name = "dated-footer"
    month, year, opening = 1, 2024, 2000.00
    drawn = [(3, "Card Tesco", 45.10, None), (8, "Salary Acme Ltd", None, 1500.00), (15, "Card Shell", 60.00, None),
            (22, "Rent Harbour Lettings", 800.00, None)]
    rows = [Row(d, t, out=o, paid=p) for d, t, o, p in drawn]
    run_balances(rows, opening)
    c = new_canvas(name)
    bank_header(c, "Westmoor Bank", 1, 1)
    last = right_aligned_table(c, rows, month, year, 760)
    # A dated footer at the left margin, far under the table.
    c.setFont("Sans", SIZE)
    c.drawString(20, last - 628, "5 Feb 2024")
    c.drawString(90, last - 628, "Printed by the branch")
    finish(c, name, rows, month, year)


# ---- closing-alone-pages-lost ----

def closing_alone_pages_lost():
    name = "closing-alone-pages-lost"
    month, year, opening = 5, 2024, 1500.00
    rows = []
    for i in range(15):
        if i % 5 == 1:
            rows.append(Row(1 + 2 * i, "Transfer in {}".format(i), paid=round(120 + 9.5 * i, 2)))
        else:
            rows.append(Row(1 + 2 * i, "Card purchase {}".format(i), out=round(14.20 + 2.35 * i, 2)))
    closing = run_balances(rows, opening)
    # The file holds only the first two pages of three: page 3's rows are lost.
    kept = rows[:10]
    c = new_canvas(name)
    for page in (1, 2):
        bank_header(c, "Harbour Bank", page, 3)
        if page == 1:
            summary_pairs(c, 40, 770, [("Closing balance", closing)])
        y = 700
        heading(c, y, [(DATE_X, "Date", "l"), (DETAILS_X, "Description", "l")])
        amounts_heading(c, y, out="Paid out", paid="Paid in")
        draw_rows(c, kept[(page - 1) * 5:page * 5], y - 4,
                  lambda row, y: c.drawString(DATE_X, y, date_text(row, month, year)))
        c.showPage()
    finish(c, name, kept, month, year, pages_shown=True)


# ---- lines that are no transactions: totals, counts, stated figures ----

def money_rows(spec):
    """spec: (day, details, out, paid); a details text of None draws a row
    that states only its balance (a balance carried or brought forward)."""
    return [Row(d, t, out=o, paid=p) for d, t, o, p in spec]


def table_columns(out_r, in_r, bal_r, out="Debit", paid="Credit", balance="Balance"):
    """The left x of each amount heading, right-aligned at out_r, in_r, bal_r."""
    width = lambda text: pdfmetrics.stringWidth(text, "Sans-Bold", SIZE)
    return out_r - width(out), in_r - width(paid), bal_r - width(balance)


def draw_table(c, rows, y, month, year, out_r=OUT_R, in_r=IN_R, bal_r=BAL_R, out="Debit", paid="Credit",
               balance="Balance", first_step=4 + PITCH, date_x=DATE_X, details_x=DETAILS_X):
    """The heading at y and the rows under it, first_step below the heading;
    returns the y of the last row."""
    heading(c, y, [(date_x, "Date", "l"), (details_x, "Description", "l"), (out_r, out, "r"), (in_r, paid, "r"),
                   (bal_r, balance, "r")])
    y -= first_step - PITCH
    for row in rows:
        y -= PITCH
        c.setFont("Sans", SIZE)
        if row.shown_date:
            c.drawString(date_x, y, date_text(row, month, year))
        c.drawString(details_x, y, row.details)
        if row.out is not None:
            c.drawRightString(out_r, y, money(row.out))
        if row.paid is not None:
            c.drawRightString(in_r, y, money(row.paid))
        if row.shown_balance:
            c.drawRightString(bal_r, y, money(row.balance))
    return y


def sums(rows):
    return round(sum(r.out or 0 for r in rows), 2), round(sum(r.paid or 0 for r in rows), 2)


def totals_under_rows():
    """Each page ends with the table's totals, which are the sums of the rows
    above them: "TOTAL" 6.5 under the last row at the details column (page
    1, the page's sums), "(RM)" (page 2, the sums so far), and a box of two
    counts, then withdrawals and deposits (page 3), the deposits nearer the
    Balance heading (29) than the Deposits heading (48)."""
    name = "totals-under-rows"
    month, year, opening = 2, 2024, 5120.40
    spec = [(1, "Card Giant Klang", 85.40, None), (2, "Salary Maju Sdn Bhd", None, 4200.00),
            (3, "Petronas Shah Alam", 60.00, None), (5, "TNB Bill", 132.55, None),
            (6, "Astro", 99.00, None), (7, "Unifi", 149.00, None),
            (9, "Transfer from Ali", None, 350.00), (11, "Card Mydin", 42.75, None),
            (12, "Rent Taman Jaya", 1400.00, None), (14, "Card Watsons", 23.90, None),
            (16, "Shopee", 67.30, None), (17, "Refund Lazada", None, 45.90),
            (19, "Card Tesco", 118.20, None), (21, "Grab", 16.50, None),
            (22, "Insurance Etiqa", 210.00, None), (24, "Transfer from Siti", None, 120.00),
            (25, "Card Aeon", 74.10, None), (26, "Water Air Selangor", 28.60, None),
            (27, "Petronas Klang", 55.00, None), (28, "Card Guardian", 31.45, None)]
    rows = money_rows(spec)
    closing = run_balances(rows, opening)
    pages = [rows[0:7], rows[7:14], rows[14:]]
    out_r, in_r = 330, 420
    out_x, in_x, _ = table_columns(out_r, in_r, 0, out="Withdrawals", paid="Deposits")
    # The Balance heading 77 right of the Deposits heading: a figure 48
    # right of Deposits is 29 from Balance.
    bal_r = in_x + 77 + pdfmetrics.stringWidth("Balance", "Sans-Bold", SIZE)
    c = new_canvas(name)
    for number, page_rows in enumerate(pages, 1):
        bank_header(c, "Bank Contoh Berhad", number, len(pages))
        if number == 1:
            summary_pairs(c, 40, 770, [("Opening balance", opening), ("Closing balance", closing)])
        y = draw_table(c, page_rows, 700, month, year, out_r, in_r, bal_r, out="Withdrawals", paid="Deposits")
        c.setFont("Sans-Bold", SIZE)
        if number == 1:
            out_total, in_total = sums(page_rows)
            y -= 6.5
            c.drawString(DETAILS_X, y, "TOTAL")
            c.drawRightString(out_r, y, money(out_total))
            c.drawRightString(in_r, y, money(in_total))
        elif number == 2:
            out_total, in_total = sums(rows[:14])
            y -= PITCH
            c.drawString(DETAILS_X, y, "(RM)")
            c.drawRightString(out_r, y, money(out_total))
            c.drawRightString(in_r, y, money(in_total))
        else:
            out_total, in_total = sums(rows)
            # The box within the widest step and a half of the table's lines.
            y -= PITCH + 5
            c.setFont("Sans", SIZE)
            c.rect(DETAILS_X - 6, y - 4, bal_r - DETAILS_X + 10, 14)
            c.drawString(DETAILS_X + 40, y, str(sum(1 for r in rows if r.out is not None)))
            c.drawString(DETAILS_X + 100, y, str(sum(1 for r in rows if r.paid is not None)))
            c.drawRightString(out_r, y, money(out_total))
            c.drawString(in_x + 48, y, money(in_total))
        c.showPage()
    finish(c, name, rows, month, year, pages_shown=True)


def counts_in_totals():
    """A dated "C/F BALANCE" row ends page 1, with the page's counts of
    debits and credits under their columns on the line below it; page 2
    opens with a dated "B/F BALANCE" row. Above the table, each stated total
    follows its count on the same line."""
    name = "counts-in-totals"
    month, year, opening = 6, 2024, 910.25
    spec = [(3, "Kedai Buku Ilmu", 23.50, None), (4, "Gaji Syarikat Maju", None, 2100.00),
            (5, "Petronas Ipoh", 45.00, None), (7, "Pindahan dari Ahmad", None, 150.00),
            (8, "TNB Bil Elektrik", 88.15, None), (10, "Tesco Ampang", 64.30, None),
            (11, "Pulangan wang", None, 12.90), (12, "Astro Langganan", 99.00, None),
            (12, "C/F BALANCE", None, None),
            (13, "B/F BALANCE", None, None),
            (14, "Grab Food", 27.40, None), (17, "Pindahan dari Siti", None, 300.00),
            (20, "Sewa rumah", 850.00, None), (24, "Air Selangor", 31.90, None),
            (27, "Faedah", None, 1.27)]
    rows = money_rows(spec)
    closing = run_balances(rows, opening)
    out_total, in_total = sums(rows)
    out_count = sum(1 for r in rows if r.out is not None)
    in_count = sum(1 for r in rows if r.paid is not None)
    c = new_canvas(name)
    for number, page_rows in enumerate([rows[0:9], rows[9:]], 1):
        bank_header(c, "Bank Rakyat Contoh", number, 2)
        if number == 1:
            c.setFont("Sans", SIZE)
            for y, label, count, value in [(770, "OPENING BALANCE / BAKI PEMBUKAAN", None, opening),
                                           (757, "TOTAL DEBITS / JUMLAH DEBIT", out_count, out_total),
                                           (744, "TOTAL CREDITS / JUMLAH KREDIT", in_count, in_total),
                                           (731, "CLOSING BALANCE / BAKI PENUTUP", None, closing)]:
                c.drawString(40, y, label)
                if count is not None:
                    c.drawRightString(250, y, str(count))
                c.drawRightString(330, y, money(value))
        y = draw_table(c, page_rows, 700, month, year)
        if number == 1:
            y -= PITCH
            c.setFont("Sans", SIZE)
            c.drawString(DETAILS_X, y, "Total Count")
            c.drawRightString(OUT_R, y, str(sum(1 for r in page_rows if r.out is not None)))
            c.drawRightString(IN_R, y, str(sum(1 for r in page_rows if r.paid is not None)))
        c.showPage()
    finish(c, name, rows, month, year, pages_shown=True)


def footer_day_under_balance():
    """A footer at the left margin whose "14" (days) stands 27 right of the
    Balance heading, 47 under the last row; the first row stands 34 under
    the heading, so the footer is within the table's widest step and a half."""
    name = "footer-day-under-balance"
    month, year, opening = 8, 2024, 640.00
    spec = [(1, "Kedai Runcit Ali", 18.20, None), (5, "Gaji Syarikat Maju", None, 1950.00),
            (9, "Petronas Jalan Ipoh", 52.00, None), (15, "Pindahan Dana", 400.00, None),
            (22, "TNB Bil Elektrik", 76.45, None), (29, "Grab Food", 33.10, None)]
    rows = money_rows(spec)
    closing = run_balances(rows, opening)
    _, _, bal_x = table_columns(OUT_R, IN_R, BAL_R)
    c = new_canvas(name)
    bank_header(c, "Bank Contoh Berhad", 1, 1)
    summary_pairs(c, 40, 770, [("Opening balance", opening), ("Closing balance", closing)])
    y = draw_table(c, rows, 700, month, year, first_step=34)
    y -= 47
    c.setFont("Sans", SIZE)
    before = "Sila semak penyata ini dan maklumkan kepada kami sebarang kesilapan dalam tempoh masa"
    assert DATE_X + pdfmetrics.stringWidth(before, "Sans", SIZE) < bal_x + 27 - SIZE
    c.drawString(DATE_X, y, before)
    c.drawString(bal_x + 27, y, "14")
    c.drawString(bal_x + 27 + pdfmetrics.stringWidth("14 ", "Sans", SIZE), y, "hari.")
    c.showPage()
    finish(c, name, rows, month, year, pages_shown=True)


def forward_and_closing_lines():
    """Page 2 opens with "BALANCE BROUGHT FORWARD $..." whose figure starts
    left of the Balance column but nearest it; under the last row a closing
    balance at the details column, then the period's totals with a "Hold
    Amount 0.00" under Balance."""
    name = "forward-and-closing-lines"
    month, year, opening = 3, 2024, 1875.60
    spec = [(1, "Cheque 100234", 420.00, None), (4, "Transfer from Tan", None, 1200.00),
            (6, "Card Cold Storage", 87.35, None), (8, "GIRO SP Services", 143.80, None),
            (11, "Card NTUC FairPrice", 61.05, None), (15, "Salary Acme Pte Ltd", None, 3800.00),
            (18, "Rent Orchard Lettings", 2100.00, None), (22, "Card Grab", 24.60, None),
            (25, "Interest", None, 0.86), (28, "Card Guardian", 19.90, None)]
    rows = money_rows(spec)
    closing = run_balances(rows, opening)
    out_total, in_total = sums(rows)
    c = new_canvas(name)
    for number, page_rows in enumerate([rows[0:5], rows[5:]], 1):
        bank_header(c, "Straits Bank", number, 2)
        c.setFont("Sans", SIZE)
        if number == 1:
            c.drawString(40, 770, "Opening balance")
            c.drawRightString(230, 770, money(opening))
            y = draw_table(c, page_rows, 700, month, year)
        else:
            heading_y = 700
            c.drawString(DETAILS_X, heading_y - 4 - PITCH, "BALANCE BROUGHT FORWARD")
            c.drawRightString(BAL_R - 25, heading_y - 4 - PITCH, "${:,.2f}".format(rows[4].balance))
            y = draw_table(c, page_rows, heading_y, month, year, first_step=4 + 2 * PITCH)
            c.setFont("Sans", SIZE)
            y -= PITCH
            c.drawString(DETAILS_X, y, "CLOSING BALANCE / BAKI PENUTUP")
            c.drawRightString(BAL_R, y, money(closing))
            y -= PITCH
            c.drawString(DETAILS_X, y, "Total Withdrawals")
            c.drawRightString(250, y, money(out_total))
            c.drawString(260, y, "Total Deposits")
            c.drawRightString(IN_R - 30, y, money(in_total))
            c.drawString(IN_R - 20, y, "Hold Amount")
            c.drawRightString(BAL_R, y, "0.00")
        c.showPage()
    finish(c, name, rows, month, year, pages_shown=True)


def summary_box_left_of_dates():
    """A summary box after the table whose lines start 14 left of the date
    column: total debit after the count of debits, total credit after the
    count of credits, the closing balance."""
    name = "summary-box-left-of-dates"
    month, year, opening = 10, 2024, 2210.00
    spec = [(1, "Card Aeon Big", 56.20, None), (2, "Transfer from Lim", None, 500.00),
            (4, "Petron Kepong", 70.00, None), (8, "Salary Acme Sdn Bhd", None, 3650.00),
            (9, "Rent Taman Desa", 1300.00, None), (13, "Card Uniqlo", 129.90, None),
            (17, "Maxis Bill", 98.00, None), (20, "Refund Shopee", None, 35.50),
            (23, "Card Popular", 44.80, None), (27, "TNG eWallet", 100.00, None)]
    rows = money_rows(spec)
    closing = run_balances(rows, opening)
    out_total, in_total = sums(rows)
    c = new_canvas(name)
    bank_header(c, "Bank Contoh Berhad", 1, 1)
    c.setFont("Sans", SIZE)
    c.drawString(40, 770, "Opening balance")
    c.drawRightString(230, 770, money(opening))
    y = draw_table(c, rows, 700, month, year)
    x = DATE_X - 14
    y -= PITCH + 4
    c.rect(x - 4, y - 2 * PITCH - 4, BAL_R - x + 8, 3 * PITCH + 2)
    for label, count, value, right in [("TOTAL DEBIT", sum(1 for r in rows if r.out is not None), out_total, OUT_R),
                                       ("TOTAL CREDIT", sum(1 for r in rows if r.paid is not None), in_total, IN_R),
                                       ("CLOSING BALANCE", None, closing, BAL_R)]:
        c.drawString(x, y, label)
        if count is not None:
            c.drawRightString(250, y, str(count))
        c.drawRightString(right, y, money(value))
        y -= PITCH
    c.showPage()
    finish(c, name, rows, month, year, pages_shown=True)


def same_day_repeat():
    """Counterexample: two equal payments of 50.00 under one balance are
    two rows, in the middle of page 1 and as the only day of page 2 (there
    with a third payment, the balance on the day's last line), followed on
    page 2 by the page's totals."""
    name = "same-day-repeat"
    month, year, opening = 11, 2024, 800.00
    days = [(2, [("Card Sainsburys", 12.40, None)]),
            (4, [("Card Tesco", 50.00, None), ("Card Tesco", 50.00, None)]),
            (6, [("Salary Acme Ltd", None, 1600.00)]),
            (9, [("Council Tax", 120.00, None)]),
            (13, [("Card Tesco", 50.00, None), ("Card Tesco", 50.00, None), ("Card Boots", 20.00, None)])]
    rows = day_rows(days)
    run_balances(rows, opening)
    out_total, in_total = sums(rows)
    c = new_canvas(name)
    for number, page_rows in enumerate([rows[0:5], rows[5:]], 1):
        bank_header(c, "Northgate Bank", number, 2)
        if number == 1:
            summary_pairs(c, 40, 770, [("Total paid out", out_total), ("Total paid in", in_total)])
        y = draw_table(c, page_rows, 700, month, year, out="Paid out", paid="Paid in")
        if number == 2:
            page_out, page_in = sums(page_rows)
            y -= PITCH
            c.setFont("Sans-Bold", SIZE)
            c.drawString(DETAILS_X, y, "Total")
            c.drawRightString(OUT_R, y, money(page_out))
            c.drawRightString(IN_R, y, money(page_in))
        c.showPage()
    finish(c, name, rows, month, year, pages_shown=True)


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
    rows = day_rows(days)
    closing = run_balances(rows, opening)
    c, y = northgate_page(name, rows, opening, closing)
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


# ---- summary boxes and totals under the rows ----

def heading_right(x, text):
    """The right edge of a bold heading whose left edge is x, for figures
    right-aligned under it."""
    return x + pdfmetrics.stringWidth(text, "Sans-Bold", SIZE)


def summary_box_own_page():
    """Rows newest first on pages 1 and 2. Page 3 holds only the heading,
    the closing balance under Balance, and a box: two lines of labels, then
    the counts of withdrawals and deposits in the date and details columns
    and their sums under Withdrawal and Deposit."""
    name = "summary-box-own-page"
    month, year, opening = 3, 2024, 1480.25
    spec = [(1, "Kedai Runcit Ali", 23.40, None), (3, "Gaji Syarikat Maju", None, 3850.00),
            (5, "Petronas Jalan Ipoh", 80.00, None), (7, "TNB Bil Elektrik", 142.35, None),
            (9, "Pindahan dari Aminah", None, 250.00), (11, "Sewa rumah Taman Desa", 1200.00, None),
            (14, "Tesco Ampang", 96.70, None), (16, "Astro Langganan", 99.00, None),
            (19, "Pulangan Lazada", None, 38.90), (22, "Grab Food", 27.60, None),
            (25, "Air Selangor", 31.90, None), (28, "Unifi", 129.00, None)]
    rows = money_rows(spec)
    closing = run_balances(rows, opening)
    out_total, in_total = sums(rows)
    out_count = sum(1 for r in rows if r.out is not None)
    in_count = sum(1 for r in rows if r.paid is not None)
    # Printed newest first: the closing balance heads page 1.
    rows.reverse()
    details_x = 158
    out_r, in_r, bal_r = heading_right(348, "Withdrawal"), heading_right(423, "Deposit"), heading_right(500, "Balance")
    c = new_canvas(name)
    for number, page_rows in enumerate([rows[0:6], rows[6:], []], 1):
        bank_header(c, "Bank Contoh Berhad", number, 3)
        if number == 1:
            summary_pairs(c, 40, 770, [("Opening balance", opening)])
        draw_table(c, page_rows, 700, month, year, out_r, in_r, bal_r, out="Withdrawal", paid="Deposit",
                   first_step=31, date_x=62, details_x=details_x)
        if number == 3:
            c.setFont("Sans", SIZE)
            y = 700 - 31
            c.drawString(details_x, y, "CLOSING BALANCE")
            c.drawRightString(bal_r, y, money(closing))
            y -= PITCH
            c.drawString(100.8, y, "No of Withdrawal")
            c.drawString(347, y, "Total Withdrawal")
            y -= 11
            c.drawString(234.1, y, "No of Deposits")
            c.drawString(471, y, "Total Deposits")
            y -= 12
            c.drawString(100.8, y, str(out_count))
            c.drawString(234.1, y, str(in_count))
            c.drawString(347.0, y, money(out_total))
            c.drawString(471.0, y, money(in_total))
            y -= 2 * PITCH
            c.drawCentredString(WIDTH / 2, y, "*** End of Statement / Penyata Tamat ***")
        c.showPage()
    finish(c, name, rows, month, year, pages_shown=True)


def summary_box_own_page_column():
    """Page 2 holds only the heading and, under it, a box of four labels
    whose figures all stand under Debit: the totals both ways, an average
    balance and the closing balance. The first row stands two pitches
    under its heading, as the box does on its page."""
    name = "summary-box-own-page-column"
    month, year, opening = 4, 2024, 2105.80
    spec = [(1, "Card Sainsburys Leeds", 42.15, None), (2, "Salary Acme Ltd", None, 1875.00),
            (4, "Rent Harbour Lettings", 725.00, None), (8, "Card Boots", 12.49, None),
            (11, "Direct Debit Water", 38.60, None), (15, "Transfer from Savings", None, 200.00),
            (18, "Card Shell", 61.20, None), (22, "Council Tax", 124.00, None),
            (25, "Refund Argos", None, 19.99), (29, "Card Greggs", 4.35, None)]
    rows = money_rows(spec)
    closing = run_balances(rows, opening)
    out_total, in_total = sums(rows)
    average = round(sum(r.balance for r in rows) / len(rows), 2)
    c = new_canvas(name)
    for number, page_rows in enumerate([rows, []], 1):
        bank_header(c, "Harbour Bank", number, 2)
        if number == 1:
            summary_pairs(c, 40, 770, [("Opening balance", opening)])
        draw_table(c, page_rows, 700, month, year, first_step=2 * PITCH)
        if number == 2:
            c.setFont("Sans", SIZE)
            y = 700 - 30
            for label, value in [("Total Withdrawal", out_total), ("Total Deposit", in_total),
                                 ("Average Balance", average), ("Closing Balance", closing)]:
                c.drawString(DETAILS_X, y, label)
                c.drawRightString(OUT_R, y, money(value))
                y -= PITCH
        c.showPage()
    finish(c, name, rows, month, year, pages_shown=True)


def total_under_one_row():
    """Page 2's only row, a debit of 10.00, with the page's totals under it:
    "TOTAL" left of the date column, "DEBIT", the count 1 clear of the
    amount columns and the sum 10.00, which is that row's amount again;
    then the monthly average balance under Balance."""
    name = "total-under-one-row"
    month, year, opening = 5, 2024, 12.45
    spec = [(2, "Transfer from Savings", None, 40.00), (4, "Card Greggs", 4.35, None),
            (7, "Card Tesco", 18.60, None), (11, "Direct Debit EE", 15.00, None),
            (15, "Card Boots", 6.99, None), (20, "Transfer from Savings", None, 20.00),
            (24, "Card Costa", 3.10, None), (28, "Card Sainsburys", 10.00, None)]
    rows = money_rows(spec)
    closing = run_balances(rows, opening)
    c = new_canvas(name)
    for number, page_rows in enumerate([rows[:-1], rows[-1:]], 1):
        bank_header(c, "Northgate Bank", number, 2)
        if number == 1:
            summary_pairs(c, 40, 770, [("Opening balance", opening), ("Closing balance", closing)])
        y = draw_table(c, page_rows, 700, month, year)
        if number == 2:
            page_out, _ = sums(page_rows)
            c.setFont("Sans", SIZE)
            y -= PITCH
            c.drawString(DATE_X - 13.7, y, "TOTAL")
            c.drawString(DETAILS_X, y, "DEBIT")
            c.drawRightString(OUT_R - 60, y, str(len(page_rows)))
            c.drawRightString(OUT_R, y, money(page_out))
            y -= PITCH
            c.drawString(DETAILS_X, y, "MONTHLY AVERAGE")
            c.drawRightString(BAL_R, y, "19.81")
        c.showPage()
    finish(c, name, rows, month, year, pages_shown=True)


def total_with_unread_charges():
    """Two charges printed ".10" and ".20", with no digit before the point,
    which the reader does not take for money: their rows keep only the
    balance, which the charge is taken from. The TOTAL line under the last
    row, at the start of the details column, sums every debit, charges
    included."""
    name = "total-with-unread-charges"
    month, year, opening = 6, 2024, 1312.60
    spec = [(1, "Kedai Buku Ilmu", 23.50, None), (3, "Gaji Syarikat Maju", None, 2650.00),
            (4, "SMS ALERT CHARGE", 0.10, None), (6, "Petronas Ipoh", 50.00, None),
            (9, "TNB Bil Elektrik", 88.15, None), (12, "Pindahan dari Ahmad", None, 150.00),
            (14, "Tesco Ampang", 64.30, None), (17, "SERVICE CHARGE", 0.20, None),
            (19, "Astro Langganan", 99.00, None), (22, "Grab Food", 27.40, None),
            (25, "Sewa rumah", 850.00, None), (28, "Air Selangor", 31.90, None)]
    rows = money_rows(spec)
    closing = run_balances(rows, opening)
    out_total, in_total = sums(rows)
    charges = {}
    for k, row in enumerate(rows):
        if row.out is not None and row.out < 1:
            charges[k] = "{:.2f}".format(row.out)[1:]
            row.out = None
    c = new_canvas(name)
    bank_header(c, "Bank Contoh Berhad", 1, 1)
    summary_pairs(c, 40, 770, [("Opening balance", opening), ("Closing balance", closing)])
    y = draw_table(c, rows, 700, month, year, details_x=140)
    # Each charge on its row's line, draw_table's first row 4 + PITCH under the heading.
    c.setFont("Sans", SIZE)
    for k, text in charges.items():
        c.drawRightString(OUT_R, 700 - 4 - PITCH * (k + 1), text)
    y -= PITCH
    c.drawString(145.9, y, "TOTAL")
    c.drawRightString(OUT_R, y, money(out_total))
    c.drawRightString(IN_R, y, money(in_total))
    finish(c, name, rows, month, year)


def dated_closing_summary():
    """Dollar amounts, each balance followed by a "CR" or "DR" cell. The
    opening and closing lines print their date and label as one text, so
    no date is read from them; the closing line's balance stands as its
    own row. Under it, the period's summary: a line of labels, then their
    figures, the opening and closing balances marked like the table's."""
    name = "dated-closing-summary"
    month, year, opening = 8, 2010, 1637.33
    spec = [(2, "Transfer to NetBank Saver", 1250.00, None), (5, "Woolworths Bondi Junction", 86.45, None),
            (9, "Transfer from J Citizen", None, 350.00), (12, "Origin Energy", 214.60, None),
            (16, "Caltex Woolloomooloo", 62.10, None), (19, "Medicare Benefit", None, 38.55),
            (23, "Telstra Bill", 129.00, None), (27, "Rent Ray White Realty", 903.57, None)]
    rows = money_rows(spec)
    closing = run_balances(rows, opening)
    out_total, in_total = sums(rows)
    assert closing == -619.84
    size = 7.5
    date_x, details_x = 56.6, 87.8
    # Headings placed by their left edges. Amounts are right-aligned so that
    # the widest start at their heading; a balance's mark, 0.6 em right of
    # the balance, stands at 525.1.
    out_r = 362.9 + pdfmetrics.stringWidth("$1,250.00", "Sans", size)
    in_r = 412.1 + pdfmetrics.stringWidth("$1,250.00", "Sans", size)
    bal_r = 525.1 - 0.6 * size
    # A balance of four digits would start further left of the Balance
    # heading than an amount's lead of 15, under Credit.
    assert all(abs(r.balance) < 1000 for r in rows)
    # The rows' dates give day and month only, the year standing in the
    # opening and closing lines: "02 Aug" ends a space's width before the
    # details.
    def shown(day):
        return "{:02d} {}".format(day, MONTHS[month - 1])

    space = pdfmetrics.stringWidth(" ", "Sans", size)
    assert date_x + pdfmetrics.stringWidth(shown(27), "Sans", size) + space < details_x

    c = new_canvas(name)
    bank_header(c, "Commonwealth Savings Bank", 1, 1)
    y = 700
    heading(c, y, [(date_x, "Date", "l"), (details_x, "Transaction details", "l"), (362.9, "Debit", "l"),
                   (412.1, "Credit", "l"), (501.1, "Balance", "l")])
    y -= 4 + PITCH
    c.setFont("Sans", size)
    c.drawString(date_x, y, "1 Aug 2010 OPENING BALANCE")
    with_mark(c, bal_r, y, opening, size)
    for row in rows:
        y -= PITCH
        c.drawString(date_x, y, shown(row.day))
        c.drawString(details_x, y, row.details)
        if row.out is not None:
            c.drawRightString(out_r, y, "${:,.2f}".format(row.out))
        if row.paid is not None:
            c.drawRightString(in_r, y, "${:,.2f}".format(row.paid))
        with_mark(c, bal_r, y, row.balance, size)
    y -= PITCH
    c.drawString(date_x, y, "31 Aug 2010 CLOSING BALANCE")
    with_mark(c, bal_r, y, closing, size)
    y -= 26
    for x, text in [(157.9, "Opening balance"), (247.0, "-"), (270.0, "Total debits"), (343.0, "+"),
                    (368.0, "Total credits"), (446.0, "="), (469.7, "Closing balance")]:
        c.drawString(x, y, text)
    y -= 19
    with_mark(c, 174 + pdfmetrics.stringWidth("${:,.2f}".format(opening), "Sans", size), y, opening, size)
    c.drawString(282.7, y, "${:,.2f}".format(out_total))
    c.drawString(379.7, y, "${:,.2f}".format(in_total))
    with_mark(c, bal_r, y, closing, size)
    # The closing line is a row of its own: the balance alone, under the
    # last transaction's date.
    closing_row = Row(rows[-1].day, "")
    closing_row.balance = closing
    finish(c, name, rows + [closing_row], month, None)


# ---- rows printed as blocks of lines ----

def draw_blocks(c, rows, y, month, year, size, line_gap, row_gap, first_step):
    """Draws each row as a block under the line at y: its first line holds
    the date, the first detail line and the amounts, each further detail
    line stands line_gap under the one above, and row_gap parts one block's
    last line from the next one's first (first_step for the first block).
    A row's carried lines are left for the next page. Returns the y of the
    last line drawn."""
    y -= first_step - row_gap
    for row in rows:
        y -= row_gap
        c.setFont("Sans", size)
        if row.shown_date:
            c.drawString(DATE_X, y, date_text(row, month, year))
        draw_amounts(c, y, row, size)
        c.setFont("Sans", size)
        for k, text in enumerate(row.lines[:len(row.lines) - row.carried]):
            if k > 0:
                y -= line_gap
            c.drawString(DETAILS_X, y, text)
    return y


def block_rows(spec):
    """spec: (day, [detail lines], out, paid)."""
    rows = []
    for day, lines, out, paid in spec:
        row = Row(day, lines[0], out=out, paid=paid)
        row.lines = list(lines)
        rows.append(row)
    return rows


def footers_by_pitch():
    """Rows in 7 pt blocks of one to four lines, 9.4 apart inside a block
    and 13.4 between blocks. Under each page's last row, nearer than one
    and a half of the widest step but further than a block's own pitch,
    stands the page's furniture: a continuation note in the details' type
    (page 1), a justified advert and the base lending rate in 9 pt starting
    left of the dates (page 2), a profit box's labels and a privacy notice
    (page 3)."""
    name = "footers-by-pitch"
    month, year, opening = 7, 2024, 1245.30
    size, line_gap, row_gap = 7, 9.4, 13.4
    spec = [[(1, ["SALARY CREDIT", "SYARIKAT MAJU JAYA SDN BHD"], None, 4850.00),
             (2, ["DEBIT CARD PURCHASE"], 45.60, None),
             (4, ["INTERBANK GIRO", "TO SITI AMINAH BT YUSOF", "RENT JULY", "CIMB BANK"], 1350.00, None),
             (6, ["FPX PAYMENT", "TENAGA NASIONAL BERHAD", "ACC 220014578812", "BILL JUNE 2024"], 187.45, None),
             (8, ["ATM WITHDRAWAL", "KL SENTRAL"], 300.00, None),
             (9, ["DUITNOW TRANSFER", "FROM AHMAD BIN ISMAIL", "DINNER SHARE"], None, 85.00)],
            [(10, ["DEBIT CARD PURCHASE", "TESCO AMPANG"], 132.80, None),
             (12, ["PETRONAS JALAN IPOH"], 80.00, None),
             (13, ["JOMPAY", "ASTRO", "REF 88120045"], 99.00, None),
             (15, ["SERVICE CHARGE"], 1.00, None),
             (17, ["INTERBANK GIRO", "FROM LIM KAH WAI", "REFUND DEPOSIT", "PUBLIC BANK"], None, 500.00)],
            [(19, ["ATM WITHDRAWAL", "MID VALLEY"], 200.00, None),
             (21, ["FPX PAYMENT", "UNIFI TM", "ACC 1045587"], 129.00, None),
             (24, ["DEBIT CARD PURCHASE"], 27.40, None),
             (26, ["TAKAFUL CONTRIBUTION", "ETIQA FAMILY TAKAFUL", "POLICY 5521008"], 210.00, None),
             (29, ["PROFIT PAID"], None, 3.12),
             (31, ["DUITNOW TRANSFER", "TO AIR SELANGOR", "ACC 3301225"], 31.90, None)]]
    pages = [block_rows(page) for page in spec]
    rows = [row for page in pages for row in page]
    closing = run_balances(rows, opening)
    # The widest step: from a block's first line to the next block's last.
    widest = max(row_gap + line_gap * (len(a.lines) - 1 + len(b.lines) - 1) for a, b in zip(rows, rows[1:]))
    c = new_canvas(name)
    for number, page_rows in enumerate(pages, 1):
        bank_header(c, "Bank Contoh Islamic Berhad", number, len(pages))
        if number == 1:
            summary_pairs(c, 40, 770, [("Opening balance", opening), ("Closing balance", closing)])
        heading(c, 700, [(DATE_X, "Date", "l"), (DETAILS_X, "Description", "l")])
        amounts_heading(c, 700)
        last = draw_blocks(c, page_rows, 700, month, year, size, line_gap, row_gap, first_step=14)
        # The furniture's first line: further under the last row than a
        # block's own pitch.
        top = last - {1: 12.6, 2: 25, 3: 30}[number]
        assert top < last - 1.3 * line_gap
        y = top
        if number == 1:
            c.setFont("Sans", size)
            c.drawString(DETAILS_X, y, "CONTINUE NEXT PAGE.... For enquiries during public holidays or email us at")
            y -= line_gap
            c.drawString(DETAILS_X, y, "customercare@bankcontoh.com.my or call our Contact Centre at 03-2612 3600")
        elif number == 2:
            c.setFont("Sans", 9)
            text = ("Enjoy up to 5% cashback on groceries and petrol with the Contoh Visa Platinum debit card. "
                    "Apply today at any of our branches or through Contoh Online Banking. Terms and conditions "
                    "apply.")
            lines = simpleSplit(text, "Sans", 9, 555 - (DATE_X - 20))
            for k, line in enumerate(lines):
                if k + 1 < len(lines):
                    justified(c, DATE_X - 20, 555, y, line.split(), size=9)
                else:
                    c.drawString(DATE_X - 20, y, line)
                y -= 11
            c.drawString(DATE_X - 20, y, "BASE LENDING RATE 6.76% p.a.")
        else:
            c.setFont("Sans-Bold", SIZE)
            c.drawString(DETAILS_X, y, "PROFIT CHARGED")
            c.setFont("Sans", SIZE)
            y -= 12
            for k, label in enumerate(["Debit / Debit", "Kredit / Credit", "Bil / No.", "Jumlah / Total"]):
                c.drawString(DETAILS_X + 90 * k, y, label)
            c.setFont("Sans", 10)
            y -= 16
            c.drawString(DATE_X - 20, y, "Notis Privasi: Sila layari www.bankcontoh.com.my untuk Notis Privasi kami.")
            y -= 12.5
            c.drawString(DATE_X - 20, y, "Privacy Notice: Please visit www.bankcontoh.com.my for our Privacy Notice.")
        # All of it within one and a half of the table's widest step.
        assert y > last - 1.5 * widest, (number, y)
        c.showPage()
    finish(c, name, rows, month, year, pages_shown=True)


def blocks_carried_over():
    """Rows in 8 pt blocks of three lines, 9 apart inside a block and 14
    between blocks. Page 1's last row prints its third line at the top of
    page 2, where a first row would stand; page 1 ends with a footer two
    lines' pitch under that row."""
    name = "blocks-carried-over"
    month, year, opening = 8, 2024, 1860.40
    size, line_gap, row_gap, first_step = 8, 9, 14, 16
    spec = [(1, ["Card payment", "TESCO STORES 3041", "LEEDS GB"], 42.18, None),
            (2, ["Faster payment", "FROM J SMITH", "REF RENT SHARE"], None, 400.00),
            (5, ["Direct debit", "YORKSHIRE WATER", "REF 7712004"], 38.60, None),
            (7, ["Card payment", "BOOTS 1123", "HARROGATE GB"], 12.49, None),
            (9, ["Standing order", "HARBOUR LETTINGS", "REF FLAT 2 RENT"], 725.00, None),
            (12, ["Bill payment", "LEEDS CITY COUNCIL", "REF 55100271"], 124.00, None),
            (15, ["Card payment", "SHELL HEADINGLEY", "LEEDS GB"], 58.30, None),
            (19, ["Faster payment", "FROM ACME LTD", "REF SALARY AUG"], None, 1890.00),
            (23, ["Card payment", "GREGGS 0912", "YORK GB"], 4.35, None),
            (27, ["Direct debit", "EE LIMITED", "REF 33019822"], 21.00, None)]
    rows = block_rows(spec)
    closing = run_balances(rows, opening)
    rows[5].carried = 1
    c = new_canvas(name)
    for number, page_rows in enumerate([rows[:6], rows[6:]], 1):
        bank_header(c, "Harbour Bank", number, 2)
        heading(c, 700, [(DATE_X, "Date", "l"), (DETAILS_X, "Description", "l")])
        amounts_heading(c, 700, out="Paid out", paid="Paid in")
        y = 700
        if number == 1:
            summary_pairs(c, 40, 770, [("Opening balance", opening), ("Closing balance", closing)])
        else:
            y -= first_step
            c.setFont("Sans", size)
            c.drawString(DETAILS_X, y, rows[5].lines[-1])
        last = draw_blocks(c, page_rows, y, month, year, size, line_gap, row_gap,
                           first_step if number == 1 else row_gap)
        if number == 1:
            c.setFont("Sans", size)
            c.drawString(DETAILS_X, last - 2 * line_gap,
                         "Please check this statement and report any discrepancy within 14 days")
        c.showPage()
    finish(c, name, rows, month, year, pages_shown=True)


# ---- same-day-equal-payments ----

def same_day_equal_payments():
    """One balance per day. Page 1 ends with a day of one credit, then a
    line of the page's credits: "TOTAL" left of the date column, "CREDIT",
    the count 1 and the sum, that credit's amount again. Page 2 is one day
    of three payments, two of them equal, then its debits' totals."""
    name = "same-day-equal-payments"
    month, year, opening = 12, 2024, 640.00
    days = [(3, [("Card Sainsburys", 14.20, None)]),
            (5, [("Direct Debit EE", 32.00, None), ("Card Greggs", 3.60, None)]),
            (9, [("Council Tax", 118.00, None)]),
            (12, [("Card Shell", 45.30, None)]),
            (16, [("Interest", None, 1.27)]),
            (19, [("Card Tesco", 50.00, None), ("Card Tesco", 50.00, None), ("Card Boots", 20.00, None)])]
    rows = day_rows(days)
    closing = run_balances(rows, opening)
    c = new_canvas(name)
    for number, page_rows in enumerate([rows[:-3], rows[-3:]], 1):
        bank_header(c, "Northgate Bank", number, 2)
        if number == 1:
            summary_pairs(c, 40, 770, [("Opening balance", opening), ("Closing balance", closing)])
        y = draw_table(c, page_rows, 700, month, year)
        page_out, page_in = sums(page_rows)
        label, count, right, value = ("CREDIT", sum(1 for r in page_rows if r.paid is not None), IN_R, page_in) \
            if number == 1 else ("DEBIT", sum(1 for r in page_rows if r.out is not None), OUT_R, page_out)
        c.setFont("Sans", SIZE)
        y -= PITCH
        c.drawString(DATE_X - 13.7, y, "TOTAL")
        c.drawString(DETAILS_X, y, label)
        c.drawRightString(OUT_R - 60, y, str(count))
        c.drawRightString(right, y, money(value))
        c.showPage()
    finish(c, name, rows, month, year, pages_shown=True)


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
    heading_then_note()
    time_at_date_column()
    two_line_blocks()
    mid_day_subtotal()
    reference_and_footer_figures()
    dated_footer()
    closing_alone_pages_lost()
    totals_under_rows()
    counts_in_totals()
    footer_day_under_balance()
    forward_and_closing_lines()
    summary_box_left_of_dates()
    same_day_repeat()
    standard_font_pieces()
    kerned_heading()
    char_spacing("char-spacing-10", 0.10)
    char_spacing("char-spacing-15", 0.15)
    horizontal_scale("horizontal-scale-80", 80)
    horizontal_scale("horizontal-scale-120", 120)
    margin_codes()
    summary_box_own_page()
    summary_box_own_page_column()
    total_under_one_row()
    total_with_unread_charges()
    dated_closing_summary()
    footers_by_pitch()
    blocks_carried_over()
    same_day_equal_payments()


if __name__ == "__main__":
    main()
