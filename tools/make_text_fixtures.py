#!/usr/bin/python3
"""Makes the reportlab-produced PDFs that the page-text tests and benchmark use:
tests/fixtures/text/reportlab-std.pdf (standard fonts, spacing, rise, scale),
tests/fixtures/text/reportlab-ttf.pdf (embedded DejaVu Sans subset) and
bench/statement-30.pdf (a 30-page statement)."""
import os
import random

from reportlab import rl_config

rl_config.useA85 = 0  # Flate only: the reader decodes no other filter
rl_config.invariant = 1

from reportlab.pdfbase import pdfmetrics
from reportlab.pdfbase.ttfonts import TTFont
from reportlab.pdfgen import canvas

top = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
text_dir = os.path.join(top, "tests", "fixtures", "text")
os.makedirs(text_dir, exist_ok=True)


def std():
    c = canvas.Canvas(os.path.join(text_dir, "reportlab-std.pdf"), pageCompression=1)
    c.setFont("Helvetica", 11)
    c.drawString(72, 760, "Plain Helvetica: Statement 01/05/2023 £1,234.56")
    c.setFont("Helvetica-Bold", 14)
    c.drawString(72, 730, "Bold heading – with ‘quotes’ and “more” …")
    t = c.beginText(72, 700)
    t.setFont("Times-Roman", 10)
    t.setCharSpace(1.5)
    t.textLine("Character spacing 1.5")
    t.setCharSpace(0)
    t.setWordSpace(4)
    t.textLine("Word spacing four units wide")
    t.setWordSpace(0)
    t.setHorizScale(80)
    t.textLine("Horizontal scale eighty")
    t.setHorizScale(100)
    t.setRise(3)
    t.textOut("Raised")
    t.setRise(0)
    t.textLine(" and back")
    c.drawText(t)
    c.saveState()
    c.translate(300, 400)
    c.scale(1.5, 1.5)
    c.setFont("Courier", 9)
    c.drawString(0, 0, "Scaled by the CTM: 12.50")
    c.restoreState()
    c.setFont("Helvetica", 8)
    c.drawRightString(540, 380, "Right aligned 9,876.00")
    c.showPage()
    c.setFont("Helvetica", 12)
    c.drawString(100, 500, "Second page")
    c.save()


def ttf():
    pdfmetrics.registerFont(TTFont("DejaVu", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"))
    c = canvas.Canvas(os.path.join(text_dir, "reportlab-ttf.pdf"), pageCompression=1)
    c.setFont("DejaVu", 11)
    c.drawString(72, 760, "Embedded DejaVu Sans: €12.00 – Ωmega ñ ß")
    c.setFont("DejaVu", 9)
    c.drawString(72, 740, "Date 05 Jan 2024   Café Rouge   −45.10   1,204.33")
    c.save()


def statement():
    rnd = random.Random(7)
    c = canvas.Canvas(os.path.join(top, "bench", "statement-30.pdf"), pageCompression=1)
    balance = 1500.00
    for page in range(30):
        c.setFont("Helvetica-Bold", 10)
        c.drawString(42, 800, "Example Bank plc")
        c.drawString(42, 770, "Date")
        c.drawString(110, 770, "Details")
        c.drawRightString(400, 770, "Paid out")
        c.drawRightString(470, 770, "Paid in")
        c.drawRightString(550, 770, "Balance")
        c.setFont("Helvetica", 9)
        y = 752
        for row in range(50):
            amount = round(rnd.uniform(1, 300), 2)
            out = rnd.random() < 0.7
            balance += -amount if out else amount
            day = 1 + (page * 50 + row) // 60
            c.drawString(42, y, "%02d/%02d/2024" % (1 + day % 28, 1 + day // 28))
            c.drawString(110, y, rnd.choice(["Tesco Stores 3141", "Salary Acme Ltd", "Council Tax", "Café Rouge"]))
            c.drawRightString(400 if out else 470, y, "{:,.2f}".format(amount))
            c.drawRightString(550, y, "{:,.2f}".format(balance))
            y -= 14
        c.showPage()
    c.save()


std()
ttf()
os.makedirs(os.path.join(top, "bench"), exist_ok=True)
statement()
