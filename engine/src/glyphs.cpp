/*
 * Turns PDF glyph names into text, maps byte codes through three named base encodings, and gives
 * the width of one character in the standard Helvetica, Times and Courier fonts. All state is
 * constant tables. The glyph list and the width table are kept sorted, which is checked at compile
 * time, so lookups in them are binary searches; the short named list and the font names are
 * scanned in order. glyph_name_text reads a name by a few fixed rules and strips a dot suffix
 * before trying again, while agl_glyph_text splits a name at underscores and needs every part to
 * resolve. Every function is pure and may be called in any order.
 */
#include "glyphs.h"

#include <algorithm>

#include "ascii.h"
#include "pdf.h"
#include "unicode.h"

namespace brinvel {

// Glyph names by index in the standard Macintosh order: 0 is .notdef, 3 is space, and each
// printable ASCII character from space to tilde sits 29 below its code, so A (65) is at 36.
const std::string_view standard_glyph_names[258] = {
    ".notdef", ".null", "nonmarkingreturn", "space", "exclam", "quotedbl", "numbersign", "dollar",
    "percent", "ampersand", "quotesingle", "parenleft", "parenright", "asterisk", "plus", "comma",
    "hyphen", "period", "slash", "zero", "one", "two", "three", "four", "five", "six", "seven",
    "eight", "nine", "colon", "semicolon", "less", "equal", "greater", "question", "at", "A", "B",
    "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U",
    "V", "W", "X", "Y", "Z", "bracketleft", "backslash", "bracketright", "asciicircum",
    "underscore", "grave", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n",
    "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "braceleft", "bar", "braceright",
    "asciitilde", "Adieresis", "Aring", "Ccedilla", "Eacute", "Ntilde", "Odieresis", "Udieresis",
    "aacute", "agrave", "acircumflex", "adieresis", "atilde", "aring", "ccedilla", "eacute",
    "egrave", "ecircumflex", "edieresis", "iacute", "igrave", "icircumflex", "idieresis", "ntilde",
    "oacute", "ograve", "ocircumflex", "odieresis", "otilde", "uacute", "ugrave", "ucircumflex",
    "udieresis", "dagger", "degree", "cent", "sterling", "section", "bullet", "paragraph",
    "germandbls", "registered", "copyright", "trademark", "acute", "dieresis", "notequal", "AE",
    "Oslash", "infinity", "plusminus", "lessequal", "greaterequal", "yen", "mu", "partialdiff",
    "summation", "product", "pi", "integral", "ordfeminine", "ordmasculine", "Omega", "ae",
    "oslash", "questiondown", "exclamdown", "logicalnot", "radical", "florin", "approxequal",
    "Delta", "guillemotleft", "guillemotright", "ellipsis", "nonbreakingspace", "Agrave", "Atilde",
    "Otilde", "OE", "oe", "endash", "emdash", "quotedblleft", "quotedblright", "quoteleft",
    "quoteright", "divide", "lozenge", "ydieresis", "Ydieresis", "fraction", "currency",
    "guilsinglleft", "guilsinglright", "fi", "fl", "daggerdbl", "periodcentered", "quotesinglbase",
    "quotedblbase", "perthousand", "Acircumflex", "Ecircumflex", "Aacute", "Edieresis", "Egrave",
    "Iacute", "Icircumflex", "Idieresis", "Igrave", "Oacute", "Ocircumflex", "apple", "Ograve",
    "Uacute", "Ucircumflex", "Ugrave", "dotlessi", "circumflex", "tilde", "macron", "breve",
    "dotaccent", "ring", "cedilla", "hungarumlaut", "ogonek", "caron", "Lslash", "lslash",
    "Scaron", "scaron", "Zcaron", "zcaron", "brokenbar", "Eth", "eth", "Yacute", "yacute", "Thorn",
    "thorn", "minus", "multiply", "onesuperior", "twosuperior", "threesuperior", "onehalf",
    "onequarter", "threequarters", "franc", "Gbreve", "gbreve", "Idotaccent", "Scedilla",
    "scedilla", "Cacute", "cacute", "Ccaron", "ccaron", "dcroat",
};

namespace {

// A glyph name with its code point; kGlyphList rows are sorted by name so append_component_text
// can binary-search them.
struct GlyphCode {
    std::string_view name;
    char32_t cp;
};

#include "glyph_tables.inc"

// lower_bound in append_component_text relies on this order to find listed names; a misordered
// table fails to compile rather than silently missing names.
static_assert(std::ranges::is_sorted(kGlyphList, {}, &GlyphCode::name));

// One character's widths in the six proportional standard fonts. standard_font_width picks the
// column by the StandardFont value, so the first six enumerators must follow this column order. A
// 0 in a column means that font has no width for the character.
struct StandardWidths {
    char32_t cp;
    std::uint16_t widths[6];  // Helvetica, -Bold, Times-Roman, -Bold, -Italic, -BoldItalic
};

#include "standard_widths.inc"

// lower_bound in standard_font_width relies on rows sorted by code point.
static_assert(std::ranges::is_sorted(kStandardWidths, {}, &StandardWidths::cp));

// Every glyph of the Courier fonts is this wide.
constexpr std::uint16_t kCourierWidth = 600;

struct NamedChar {
    std::string_view name;
    std::uint32_t cp;
};

// A short list for glyph_name_text, scanned in order; names may share a code point, as quotesingle
// and apostrophe, or Euro and euro, do.
constexpr NamedChar kNamedChars[] = {
    {"space", 0x20},      {"exclam", 0x21},      {"quotedbl", 0x22},    {"numbersign", 0x23},
    {"dollar", 0x24},     {"percent", 0x25},     {"ampersand", 0x26},   {"quotesingle", 0x27},
    {"apostrophe", 0x27}, {"parenleft", 0x28},   {"parenright", 0x29},  {"asterisk", 0x2A},
    {"plus", 0x2B},       {"comma", 0x2C},       {"hyphen", 0x2D},      {"minus", 0x2D},
    {"period", 0x2E},     {"slash", 0x2F},       {"zero", 0x30},        {"one", 0x31},
    {"two", 0x32},        {"three", 0x33},       {"four", 0x34},        {"five", 0x35},
    {"six", 0x36},        {"seven", 0x37},       {"eight", 0x38},       {"nine", 0x39},
    {"colon", 0x3A},      {"semicolon", 0x3B},   {"equal", 0x3D},       {"question", 0x3F},
    {"at", 0x40},         {"bracketleft", 0x5B}, {"bracketright", 0x5D}, {"underscore", 0x5F},
    {"sterling", 0xA3},   {"endash", 0x2013},    {"emdash", 0x2014},    {"Euro", 0x20AC},
    {"euro", 0x20AC},
};

// The value of hex digits in either case; absent for any other byte.
std::optional<char32_t> hex_value(std::string_view digits) {
    // Empty digits give 0. Up to eight digits fit char32_t, and the callers pass three to six.
    char32_t value = 0;
    for (const char c : digits) {
        const int h = hex_digit_value(static_cast<std::uint8_t>(c));
        if (h < 0) return std::nullopt;
        value = value * 16 + static_cast<char32_t>(h);
    }
    return value;
}

// Unicode scalar values: at most U+10FFFF and outside the surrogates D800 to DFFF, so uniD800 is
// refused.
bool is_scalar(char32_t cp) { return cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF); }

// One component of a glyph name: a listed name, uni with groups of four hex
// digits, or u with four to six.
bool append_component_text(std::string& out, std::string_view component) {
    // The glyph list is tried first, so a listed name wins over reading it as a uni or u form.
    const auto listed = std::ranges::lower_bound(kGlyphList, component, {}, &GlyphCode::name);
    if (listed != std::end(kGlyphList) && listed->name == component) {
        append_utf8(out, listed->cp);
        return true;
    }
    // Each group of four digits is one character, so uni00410042 gives AB. The groups are built
    // apart and appended only when all are valid, so a bad group leaves out untouched.
    if (component.starts_with("uni") && component.size() > 3 && (component.size() - 3) % 4 == 0) {
        std::string text;
        for (std::size_t at = 3; at < component.size(); at += 4) {
            const auto cp = hex_value(component.substr(at, 4));
            if (!cp || !is_scalar(*cp)) return false;
            append_utf8(text, *cp);
        }
        out += text;
        return true;
    }
    // Reads one code point of four to six digits, as in u1F600. A uni name whose digits are not
    // whole groups is either too long for this branch or fails on its n.
    if (component.starts_with("u") && component.size() >= 5 && component.size() <= 7) {
        const auto cp = hex_value(component.substr(1));
        if (!cp || !is_scalar(*cp)) return false;
        append_utf8(out, *cp);
        return true;
    }
    return false;
}

}  // namespace

std::optional<std::string> glyph_name_text(std::string_view name) {
    for (;;) {
        if (name.size() == 1) {
            const char c = name[0];
            if (is_ascii_letter(static_cast<std::uint8_t>(c))) return std::string(1, c);
        }
        for (const NamedChar& n : kNamedChars)
            if (n.name == name) return char_text(n.cp);
        // Only the first four digits after uni are read, and three after uni+, so uni00E9ABCD
        // gives just U+00E9. A uni name with bad digits fails here without its dot suffix being
        // stripped.
        if (name.size() >= 7 && name.substr(0, 3) == "uni") {
            const std::string_view digits =
                name[3] == '+' ? name.substr(4, 3) : name.substr(3, 4);
            const auto value = hex_value(digits);
            if (!value || !is_scalar(*value)) return std::nullopt;
            return char_text(*value);
        }
        const std::size_t dot = name.find('.');
        if (dot == std::string_view::npos || dot == 0) return std::nullopt;
        name = name.substr(0, dot);
    }
}

// The whole name before its first dot must resolve. Components split at underscores are appended
// in turn, so u0066_u0069.sc gives fi, and a component that fails discards the text built so far.
// A name starting with a dot is empty and gives nothing.
std::optional<std::string> agl_glyph_text(std::string_view name) {
    name = name.substr(0, name.find('.'));
    if (name.empty()) return std::nullopt;
    std::string text;
    std::size_t start = 0;
    for (;;) {
        // The npos from find is clamped to the size, so the last component runs to the end and
        // ends the loop.
        const std::size_t end = std::min(name.find('_', start), name.size());
        if (!append_component_text(text, name.substr(start, end - start))) return std::nullopt;
        if (end == name.size()) return text;
        start = end + 1;
    }
}

std::optional<BaseEncoding> base_encoding_named(std::string_view name) {
    if (name == "WinAnsiEncoding") return BaseEncoding::WinAnsi;
    if (name == "MacRomanEncoding") return BaseEncoding::MacRoman;
    if (name == "StandardEncoding") return BaseEncoding::Standard;
    return std::nullopt;
}

// Each table is indexed by the byte itself. A value outside the three enumerators falls out of the
// switch and gives 0.
char32_t base_encoding_char(BaseEncoding encoding, std::uint8_t code) {
    switch (encoding) {
        case BaseEncoding::WinAnsi: return kWinAnsiEncoding[code];
        case BaseEncoding::MacRoman: return kMacRomanEncoding[code];
        case BaseEncoding::Standard: return kStandardEncoding[code];
    }
    return 0;
}

// Only exact names match. The Oblique variants share their upright font's widths, every Courier
// style maps to one entry, and other names, such as Symbol, give nothing.
std::optional<StandardFont> standard_font_named(std::string_view name) {
    struct Named {
        std::string_view name;
        StandardFont font;
    };
    static constexpr Named kNames[] = {
        {"Helvetica", StandardFont::Helvetica},
        {"Helvetica-Oblique", StandardFont::Helvetica},
        {"Helvetica-Bold", StandardFont::HelveticaBold},
        {"Helvetica-BoldOblique", StandardFont::HelveticaBold},
        {"Times-Roman", StandardFont::TimesRoman},
        {"Times-Bold", StandardFont::TimesBold},
        {"Times-Italic", StandardFont::TimesItalic},
        {"Times-BoldItalic", StandardFont::TimesBoldItalic},
        {"Courier", StandardFont::Courier},
        {"Courier-Oblique", StandardFont::Courier},
        {"Courier-Bold", StandardFont::Courier},
        {"Courier-BoldOblique", StandardFont::Courier},
    };
    for (const Named& named : kNames)
        if (named.name == name) return named.font;
    return std::nullopt;
}

std::optional<double> standard_font_width(StandardFont font, std::string_view text) {
    // Only text of exactly one code point has a width: empty text gives nothing, and so does AB,
    // whose first character leaves pos at 1 of 2.
    if (text.empty()) return std::nullopt;
    std::size_t pos = 0;
    const char32_t cp = next_code_point(text, pos);
    if (pos != text.size()) return std::nullopt;
    const auto row = std::ranges::lower_bound(kStandardWidths, cp, {}, &StandardWidths::cp);
    // A character missing from the table has no width, even in Courier.
    if (row == std::end(kStandardWidths) || row->cp != cp) return std::nullopt;
    // The Courier fonts have the glyphs of the others, all of one width.
    const std::uint16_t width =
        font == StandardFont::Courier ? kCourierWidth : row->widths[static_cast<std::size_t>(font)];
    // Zero in the chosen column is read as no width rather than a width of 0.
    if (width == 0) return std::nullopt;
    return width;
}

}  // namespace brinvel
