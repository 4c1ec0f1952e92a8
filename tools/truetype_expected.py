#!/usr/bin/python3
"""Writes the glyph texts and summary line that the embedded-font reader must
produce for a TrueType file, derived independently through fontTools.

Usage: tools/truetype_expected.py FONT.ttf > FONT.expected.txt
Output: the summary on the first line, then "glyph<TAB>HEX" per glyph with
text (HEX is the code point), by ascending glyph id.
"""
import sys
from fontTools.ttLib import TTFont
from fontTools.ttLib.standardGlyphOrder import standardGlyphOrder

NAMED = {
    "space": 0x20, "exclam": 0x21, "quotedbl": 0x22, "numbersign": 0x23, "dollar": 0x24,
    "percent": 0x25, "ampersand": 0x26, "quotesingle": 0x27, "apostrophe": 0x27,
    "parenleft": 0x28, "parenright": 0x29, "asterisk": 0x2A, "plus": 0x2B, "comma": 0x2C,
    "hyphen": 0x2D, "minus": 0x2D, "period": 0x2E, "slash": 0x2F, "zero": 0x30, "one": 0x31,
    "two": 0x32, "three": 0x33, "four": 0x34, "five": 0x35, "six": 0x36, "seven": 0x37,
    "eight": 0x38, "nine": 0x39, "colon": 0x3A, "semicolon": 0x3B, "equal": 0x3D,
    "question": 0x3F, "at": 0x40, "bracketleft": 0x5B, "bracketright": 0x5D,
    "underscore": 0x5F, "sterling": 0xA3, "endash": 0x2013, "emdash": 0x2014,
    "Euro": 0x20AC, "euro": 0x20AC,
}
HEX = set("0123456789abcdefABCDEF")


def name_text(name):
    while True:
        if len(name) == 1 and name.isascii() and name.isalpha():
            return ord(name)
        if name in NAMED:
            return NAMED[name]
        raw = name.encode("utf-8")
        if len(raw) >= 7 and raw.startswith(b"uni"):
            digits = raw[4:7] if raw[3:4] == b"+" else raw[3:7]
            if not all(chr(b) in HEX for b in digits):
                return None
            v = int(digits, 16)
            return None if 0xD800 <= v <= 0xDFFF else v
        dot = name.find(".")
        if dot <= 0:
            return None
        name = name[:dot]


def rank(sub):
    if sub.platformID == 3 and sub.platEncID == 10:
        return 0
    if sub.platformID == 3 and sub.platEncID == 1:
        return 1
    if sub.platformID == 0:
        return 2
    return 3


def main(path):
    font = TTFont(path)
    gid = font.getGlyphID
    code_by_glyph = {}
    notes = []
    for sub in sorted(font["cmap"].tables, key=rank):
        notes.append("(%d,%d,%d)" % (sub.platformID, sub.platEncID, sub.format))
        if sub.format not in (0, 4, 12):
            continue
        for code in sorted(sub.cmap):
            g = gid(sub.cmap[code])
            if sub.format in (0, 4) and g == 0:
                continue
            if sub.format == 4 and code == 0xFFFF:
                continue
            if 0xD800 <= code <= 0xDFFF or code > 0x10FFFF:
                continue
            code_by_glyph.setdefault(g, code)
    text = dict(code_by_glyph)
    cmap_note = "cmap " + " ".join(notes)

    post = font["post"]
    named = 0
    if post.formatType == 2.0:
        raw = font.getTableData("post")
        num = int.from_bytes(raw[32:34], "big")
        p, strings = 34 + 2 * num, 0
        while p < len(raw):
            p += 1 + raw[p]
            strings += 1
        post_note = "post 2.0 (%d names)" % strings
        order = font.getGlyphOrder()
        for g, name in enumerate(order):
            ps = post.mapping.get(name, name)
            if g in text:
                continue
            t = name_text(ps)
            if t is not None:
                text[g] = t
                named += 1
    elif post.formatType == 1.0:
        post_note = "post 1.0"
        for g, ps in enumerate(standardGlyphOrder):
            if g not in text and name_text(ps) is not None:
                text[g] = name_text(ps)
                named += 1
    else:
        post_note = "post %08X (no names)" % int(post.formatType * 65536)

    base = {}
    visited = 0
    if "GSUB" in font and font["GSUB"].table.LookupList:
        for lookup in font["GSUB"].table.LookupList.Lookup:
            for st in lookup.SubTable:
                if lookup.LookupType == 7:
                    if st.ExtensionLookupType != 1:
                        continue
                    st = st.ExtSubTable
                elif lookup.LookupType != 1:
                    continue
                visited += 1
                for src, dst in st.mapping.items():
                    base.setdefault(gid(dst), gid(src))
        gsub_note = "GSUB single-subst lookups %d, alternates %d" % (visited, len(base))
    else:
        gsub_note = "no GSUB"
    mapped = 0
    for a in sorted(base):
        t, hops = base[a], 0
        while t not in text and t in base and hops < 4:
            t, hops = base[t], hops + 1
        if a not in text and t in text:
            text[a] = text[t]
            mapped += 1

    print("%s; %s, %d from names; %s, %d alternates mapped" % (cmap_note, post_note, named, gsub_note, mapped))
    for g in sorted(text):
        print("%d\t%X" % (g, text[g]))


if __name__ == "__main__":
    main(sys.argv[1])
