#pragma once
// Glyph names and encodings: the text a font's glyph names stand for, and the
// standard encodings that give a simple font's codes their characters. Two
// readers use them: an embedded TrueType program's post table names its
// glyphs (truetype.h), a simple font's /Encoding names its codes (font.h).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brinvel {

// --- Glyph names of a TrueType post table

// The 258 glyph names of the standard Macintosh glyph order (TrueType post).
extern const std::string_view standard_glyph_names[258];

// The one-character text of a glyph name in a TrueType post table: the
// letters, the few dozen names of digits, punctuation and currency that
// statements use, and uniXXXX names.
std::optional<std::string> glyph_name_text(std::string_view name);

// --- Glyph names and encodings of a simple PDF font

// The text of a glyph name of a font's encoding (/Differences), by the rules
// of the Adobe Glyph List: a suffix from the first full stop is dropped,
// components joined by "_" each give their text (a ligature), and a component
// is a name of the list (its Latin, Greek, Cyrillic, punctuation and currency
// names, and every name of the list for new fonts), uniXXXX with one or more
// groups of four hex digits, or uXXXX to uXXXXXX. Nothing when any component
// gives nothing.
std::optional<std::string> agl_glyph_text(std::string_view name);

// The standard encodings a simple font may name as its own or as the base of
// its /Differences.
enum class BaseEncoding { WinAnsi, MacRoman, Standard };

// The encoding of a name without its slash ("WinAnsiEncoding", ...).
std::optional<BaseEncoding> base_encoding_named(std::string_view name);

// The character of a code in an encoding; 0 where the encoding has no glyph.
char32_t base_encoding_char(BaseEncoding encoding, std::uint8_t code);

// --- Widths of the standard fonts

// The standard fonts that files use without embedding them or giving their
// widths, each family upright, bold and slanted (the slanted ones as wide as
// the upright).
enum class StandardFont { Helvetica, HelveticaBold, TimesRoman, TimesBold, TimesItalic, TimesBoldItalic, Courier };

// The standard font of a /BaseFont name without its slash ("Helvetica-Oblique", ...).
std::optional<StandardFont> standard_font_named(std::string_view name);

// The width, in 1/1000 em, of the glyph that shows `text` (one character) in
// a standard font, from Adobe's published metrics, as every viewer measures
// such a font; nothing for a character the font has no glyph for.
std::optional<double> standard_font_width(StandardFont font, std::string_view text);

}  // namespace brinvel
