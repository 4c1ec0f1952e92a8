#pragma once
// Internals of page text that its tests reach; callers use page_text.h.

#include <cstdint>
#include <span>

#include "font.h"
#include "matrix.h"
#include "page_text.h"
#include "pdf.h"

namespace brinvel {

// The interpreter's graphics and text state as far as text needs it. q and Q
// save and restore all of it but the text and line matrices.
struct TextState {
    Matrix ctm;
    Matrix text_matrix;
    Matrix line_matrix;
    std::uint32_t font = 0;  // object number of the font selected by Tf
    bool font_set = false;   // false: no font, or one not in the resources
    double font_size = 0.0;
    double char_spacing = 0.0;
    double word_spacing = 0.0;
    double horizontal_scale = 1.0;
    double leading = 0.0;
    double rise = 0.0;
};

// Whether a cut of this kind leaves the later pages unread.
bool ends_document(ReadLimit limit);

// Shows one string with the state's font: appends an item per code (and an
// unmapped record per code without text) and advances the state's text
// matrix past each code; a code whose position is not a finite number gets
// neither. Shows nothing when no font is set. Unlike the interpreter it
// spends no reading limits.
void show_text(const Document& doc, FontCache& cache, TextState& state, std::span<const std::uint8_t> string,
               PageText& page);

}  // namespace brinvel
