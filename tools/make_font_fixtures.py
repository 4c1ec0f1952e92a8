#!/usr/bin/python3
"""Makes the statements of tests/fixtures/text that show how a page's fonts
and dictionaries are read. Each is a corpus statement drawn or written another
way, so it must convert to exactly that statement's CSV:

- s01-differences.pdf: s01 redrawn by reportlab with fonts whose encodings
  (/Differences over WinAnsiEncoding) put every glyph but the space at
  another code.
- s01-base-encoding.pdf: s01 redrawn with a /BaseEncoding of MacRomanEncoding
  (regular) and StandardEncoding (bold, which also draws the apostrophes; its
  encoding is an object of its own), and /Differences that move the digits.
- s05-inline-descendant.pdf: s05 with each Type0 font's descendant font written
  inside the Type0 font, as some print-to-PDF drivers write it (qpdf JSON).
- s01-inline-annotation.pdf: s01 with a text annotation written inside the
  page dictionary, whose /Contents comes before the page's own (qpdf JSON).

Needs python3-reportlab, python3-fonttools and qpdf. Run from anywhere:
    tools/make_font_fixtures.py
"""
import base64
import codecs
import json
import os
import random
import re
import subprocess
import tempfile

from fontTools import agl
from reportlab import rl_config

rl_config.invariant = 1  # no dates or ids that change from run to run
rl_config.useA85 = 0     # Flate only: the reader decodes no other filter

from reportlab.pdfbase import pdfmetrics
from reportlab.pdfgen import canvas

top = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
corpus = os.path.join(top, "tests", "fixtures", "corpus")
out_dir = os.path.join(top, "tests", "fixtures", "text")


def qpdf_json(path):
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "out.json")
        subprocess.run(["qpdf", "--json-output=2", "--json-stream-data=inline", "--decode-level=generalized", path,
                        out], check=True)
        with open(out) as f:
            return json.load(f)


def qpdf_from_json(doc, path):
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "in.json")
        with open(src, "w") as f:
            json.dump(doc, f)
        subprocess.run(["qpdf", "--json-input", "--compress-streams=y", "--deterministic-id", src, path], check=True)
    subprocess.run(["qpdf", "--check", path], check=True, stdout=subprocess.DEVNULL)


def objects(doc):
    return doc["qpdf"][1]


def dictionary(obj):
    return obj["value"] if "value" in obj else obj["stream"]["dict"]


# ---------------------------------------------------------------------------
# s01 redrawn through other encodings

def literal(text):
    """The bytes of a PDF literal string's content, as reportlab escapes it."""
    out = bytearray()
    i = 0
    while i < len(text):
        c = text[i]
        if c != "\\":
            out.append(ord(c))
            i += 1
            continue
        m = re.match(r"[0-7]{1,3}", text[i + 1:])
        if m:
            out.append(int(m.group(0), 8) & 0xFF)
            i += 1 + len(m.group(0))
        else:
            out += {"n": b"\n", "r": b"\r", "t": b"\t", "b": b"\b", "f": b"\f"}.get(text[i + 1], text[i + 1].encode())
            i += 2
    return bytes(out)


def s01_draws():
    """(font resource name, size, x, y, text) of every string s01 shows."""
    doc = qpdf_json(os.path.join(corpus, "s01_R1_reportlab-std.pdf"))
    objs = objects(doc)
    pages = [o["value"] for o in objs.values() if isinstance(o.get("value"), dict) and o["value"].get("/Type") == "/Page"]
    assert len(pages) == 1
    content = base64.b64decode(objs["obj:" + pages[0]["/Contents"]]["stream"]["data"]).decode("latin-1")
    draws = []
    font, size = None, None
    for m in re.finditer(r"/(F\d) ([\d.]+) Tf|1 0 0 1 ([\d.]+) ([\d.]+) Tm \(((?:\\.|[^\\)])*)\) Tj", content):
        if m.group(1):
            font, size = m.group(1), float(m.group(2))
        else:
            text = literal(m.group(5)).decode("cp1252")
            draws.append((font, size, float(m.group(3)), float(m.group(4)), text))
    return draws


def glyph_name(ch):
    return agl.UV2AGL[ord(ch)]


codec_tables = {}


def find_codec(name):
    if name in codec_tables:
        encode_table = codec_tables[name]
        return codecs.CodecInfo(
            name=name,
            encode=lambda s, errors="strict": codecs.charmap_encode(s, errors, encode_table),
            decode=None)
    return None


codecs.register(find_codec)


def register_font(font_name, face, encoding_name, base, code_of_char):
    """A standard font whose encoding puts each character at the code given;
    reportlab writes the codes that differ from `base` as /Differences. The
    encoding's name is also the codec reportlab encodes text with; it must not
    begin like one of reportlab's own (Standard, MacRoman, WinAnsi, ...), which
    reportlab would take instead."""
    encoding = pdfmetrics.Encoding(encoding_name, base)
    for ch, code in code_of_char.items():
        encoding[code] = glyph_name(ch)
    pdfmetrics.registerEncoding(encoding)
    codec_tables[encoding_name.lower()] = {ord(ch): code for ch, code in code_of_char.items()}
    pdfmetrics.registerFont(pdfmetrics.Font(font_name, face, encoding_name))


def redraw(path, font_of):
    draws = s01_draws()
    c = canvas.Canvas(path, pagesize=(595.28, 841.89), pageCompression=1)
    c.setTitle("Statement")
    c.setAuthor("Harbour & Vale Building Society")
    for resource, size, x, y, text in draws:
        c.setFont(font_of(resource, text), size)
        c.drawString(x, y, text)
    c.showPage()
    c.save()
    subprocess.run(["qpdf", "--check", path], check=True, stdout=subprocess.DEVNULL)


def chars_of(draws, resources):
    return sorted({ch for resource, _, _, _, text in draws if resource in resources for ch in text})


def differences():
    draws = s01_draws()
    rnd = random.Random(13)
    # Every code but the space's, control codes and high codes included.
    pool = [c for c in range(1, 256) if c != 32]
    for face, resource, name in (("Helvetica", "F1", "Regular"), ("Helvetica-Bold", "F2", "Bold")):
        chars = [ch for ch in chars_of(draws, {resource}) if ch != " "]
        codes = rnd.sample(pool, len(chars))
        code_of_char = dict(zip(chars, codes))
        code_of_char[" "] = 32
        register_font(face + "-Shuffled", face, "FixtureShuffled" + name, "WinAnsiEncoding", code_of_char)
    redraw(os.path.join(out_dir, "s01-differences.pdf"),
           lambda resource, text: ("Helvetica" if resource == "F1" else "Helvetica-Bold") + "-Shuffled")


def base_encoding():
    draws = s01_draws()
    digits = "0123456789"
    mac = {"\u00e9": 0x8E}  # eacute in MacRomanEncoding
    standard = {"'": 0xA9}  # quotesingle in StandardEncoding
    regular_chars = chars_of(draws, {"F1"})
    bold_chars = chars_of(draws, {"F1", "F2"})
    # The digits each move one code up (regular) or down (bold); every other
    # character keeps the code of the base encoding.
    regular = {ch: mac.get(ch, ord(ch)) for ch in regular_chars}
    regular.update({d: ord(digits[(i + 1) % 10]) for i, d in enumerate(digits)})
    bold = {ch: standard.get(ch, ord(ch)) for ch in bold_chars if ch != "\u00e9"}
    bold.update({d: ord(digits[(i - 1) % 10]) for i, d in enumerate(digits)})
    register_font("Helvetica-MacBase", "Helvetica", "FixtureMacBase", "MacRomanEncoding", regular)
    register_font("Helvetica-Bold-StandardBase", "Helvetica-Bold", "FixtureStandardBase", "StandardEncoding", bold)

    def font_of(resource, text):
        if resource == "F2" or "'" in text:
            return "Helvetica-Bold-StandardBase"
        return "Helvetica-MacBase"

    path = os.path.join(out_dir, "s01-base-encoding.pdf")
    redraw(path, font_of)
    # reportlab leaves out a /BaseEncoding of StandardEncoding, the standard
    # fonts' own; it is written out here, in an encoding object of its own.
    doc = qpdf_json(path)
    objs = objects(doc)
    number = doc["qpdf"][0]["maxobjectid"] + 1
    for obj in list(objs.values()):
        d = obj.get("value")
        if isinstance(d, dict) and d.get("/BaseFont") == "/Helvetica-Bold":
            encoding = d["/Encoding"]
            assert "/BaseEncoding" not in encoding
            encoding["/BaseEncoding"] = "/StandardEncoding"
            objs["obj:%d 0 R" % number] = {"value": encoding}
            d["/Encoding"] = "%d 0 R" % number
    assert "obj:%d 0 R" % number in objs
    qpdf_from_json(doc, path)


# ---------------------------------------------------------------------------
# Dictionaries written inside others

def inline_descendants():
    doc = qpdf_json(os.path.join(corpus, "s05_T1_chromium-abs.pdf"))
    objs = objects(doc)
    inlined = set()
    for key, obj in objs.items():
        d = obj.get("value")
        if isinstance(d, dict) and d.get("/Subtype") == "/Type0":
            ref = d["/DescendantFonts"][0]
            d["/DescendantFonts"] = [objs["obj:" + ref]["value"]]
            inlined.add("obj:" + ref)
    assert inlined
    for key in inlined:
        del objs[key]
    qpdf_from_json(doc, os.path.join(out_dir, "s05-inline-descendant.pdf"))


def inline_annotation():
    doc = qpdf_json(os.path.join(corpus, "s01_R1_reportlab-std.pdf"))
    pages = [o["value"] for o in objects(doc).values() if isinstance(o.get("value"), dict)
             and o["value"].get("/Type") == "/Page"]
    assert len(pages) == 1
    pages[0]["/Annots"] = [{"/Type": "/Annot", "/Subtype": "/Text", "/Rect": [520, 780, 540, 800],
                            "/Contents": "u:Checked at the branch"}]
    qpdf_from_json(doc, os.path.join(out_dir, "s01-inline-annotation.pdf"))


differences()
base_encoding()
inline_descendants()
inline_annotation()
