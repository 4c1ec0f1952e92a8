#pragma once
// Embedded TrueType font programs: the text each glyph stands for, read from
// the program's character maps (cmap), glyph names (post) and single
// substitutions (GSUB). A PDF font fills the codes its ToUnicode map leaves
// without text from here (font.h).

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>

namespace brinvel {

// What an embedded TrueType program says about its glyphs.
struct TrueTypeInfo {
    std::unordered_map<std::uint32_t, std::string> glyph_text;  // glyph id -> one character
    std::string summary;  // which tables were read and what each gave, for the font's issues
};

// Reads the character maps, glyph names and single substitutions of a font
// program within the steps left, which it spends: a table read stops where
// they run out. Never fails: damaged data yields fewer texts and says so in
// the summary.
TrueTypeInfo read_truetype(std::span<const std::uint8_t> data, std::uint64_t& steps_left);

}  // namespace brinvel
