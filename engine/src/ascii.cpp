/*
 * Removes each occurrence of a byte string by copying the stretches between matches, scanning left
 * to right.
 */
#include "ascii.h"

namespace brinvel {

std::string remove_all(std::string_view text, std::string_view what) {
    if (what.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (true) {
        const std::size_t hit = text.find(what, pos);
        if (hit == std::string_view::npos) break;
        out.append(text.substr(pos, hit - pos));
        // Resuming past the whole match keeps matches from overlapping: removing "aa" from "aaa"
        // leaves "a".
        pos = hit + what.size();
    }
    out.append(text.substr(pos));
    return out;
}

}  // namespace brinvel
