/*
 * Tells whether the page's PDF frame shows a statement by comparing the window, pixel by pixel,
 * with a shot of the same frame showing the statement's blank twin. blank_frame writes the twin
 * and admits it through analyse_statement. It shows the twin in the frame, waits for a still
 * window in which shows_paper finds paper, and keeps that shot as a BlankFrame. The BlankFrame
 * constructor sorts the frame's pixels into paper, viewer and left out. blank_frame then reloads
 * the page, so it must run before the statement is shown, and wait_for_statement needs the frame
 * at the same place.
 */
#include "statement_frame.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string_view>

#include "pdf.h"
#include "run_program.h"

namespace brinvel::testing {

namespace {

namespace fs = std::filesystem;

// Rows lie rowstride bytes apart and pixels n_channels bytes apart: with a rowstride of 4400 and 4
// channels, (2, 1) sits 4408 bytes in. Nothing checks bounds.
const guint8* pixel(GdkPixbuf* pixels, int x, int y) {
    return gdk_pixbuf_read_pixels(pixels) + y * gdk_pixbuf_get_rowstride(pixels) + x * gdk_pixbuf_get_n_channels(pixels);
}

bool is_white(GdkPixbuf* pixels, int x, int y) {
    const guint8* p = pixel(pixels, x, y);
    return p[0] == 255 && p[1] == 255 && p[2] == 255;
}

// Whether the frame in `box` shows a viewer's page: paper (white) takes a
// good part of the frame, and the viewer's own background its sides. A frame
// still loading shows its own background alone; the placeholder, white to the sides.
bool shows_paper(GdkPixbuf* window, Region box) {
    // Narrow, empty or out-of-window boxes never count; the 8-pixel floor keeps the two side
    // probes inside the box.
    if (box.right - box.left < 8 || box.bottom <= box.top || box.right > gdk_pixbuf_get_width(window) ||
        box.bottom > gdk_pixbuf_get_height(window) || box.left < 0 || box.top < 0)
        return false;
    const int middle = (box.top + box.bottom) / 2;
    int paper = 0;
    for (int x = box.left; x < box.right; ++x) paper += is_white(window, x, middle);
    // Half the middle row must be white (300 of 600 pixels), and the pixels 2 in from each side
    // must not be, since the placeholder is white there.
    return paper * 2 >= box.right - box.left && !is_white(window, box.left + 2, middle) &&
           !is_white(window, box.right - 3, middle);
}

Region frame_box(ShellHarness& page) {
    const Json box = page.call("const r = document.getElementById('pdf').getBoundingClientRect();\n"
                               "return [r.left, r.top, r.right, r.bottom].map(Math.round);");
    // Any other reply gives an all-zero region, which shows_paper rejects and which no real frame
    // box equals.
    if (!box.is_array() || box.size() != 4) return Region{0, 0, 0, 0};
    return Region{box[0], box[1], box[2], box[3]};
}

// Left out of the comparison: the paper's edge, since the viewer may place a
// page a pixel or two differently from one load to the next; and the strips
// along the frame's right and bottom edges, where its overlay scroll bars
// show for a moment after each load, over the paper too.
constexpr int kEdge = 3;
constexpr int kScrollBars = 12;

// A PDF of as many pages as `pdf`, each of the same size and turn, with
// nothing on them.
std::string blank_twin(const fs::path& pdf) {
    const Document doc = load_document(slurp(pdf), "");
    // Objects 1 and 2 are the catalogue and the Pages node, which is filled in after the loop, so
    // page objects start at number 3.
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
    std::string kids;
    for (const std::uint32_t number : page_list(doc)) {
        const std::string_view page = object_bytes(doc, number).value_or("");
        std::string entries;
        for (const char* key : {"/MediaBox", "/CropBox", "/Rotate"})
            if (const auto value = own_dict_value(page, key))
                entries += std::string(key) + " " + std::string(*value) + " ";
        EXPECT_NE(entries.find("/MediaBox"), std::string::npos) << "page " << number << " of " << pdf;
        // The number this page gets once pushed: the first page, the third object, is "3 0 R".
        kids += std::to_string(objects.size() + 1) + " 0 R ";
        objects.push_back("<< /Type /Page /Parent 2 0 R " + entries + ">>");
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(objects.size() - 2) + " >>";
    std::string out = "%PDF-1.4\n";
    std::string xref = "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t i = 0; i < objects.size(); ++i) {
        char entry[21];
        // Each entry must be exactly 20 bytes (ten-digit offset, space, five-digit generation,
        // space, "n", space, newline), plus room for snprintf's NUL. The offset is taken before
        // appending, so it points at the object's "N 0 obj" line.
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", out.size());
        xref += entry;
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    // startxref gives the byte offset of the "xref" keyword, which follows the last object.
    const std::size_t xref_at = out.size();
    return out + xref + "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref_at) + "\n%%EOF\n";
}

}  // namespace

BlankFrame::BlankFrame(Shot shot, Region frame) : shot_(std::move(shot)), frame_(frame), box_(frame) {
    if (!shot_) return;
    box_.left = std::max(box_.left, 0);
    box_.top = std::max(box_.top, 0);
    box_.right = std::min(box_.right, gdk_pixbuf_get_width(shot_.get())) - kScrollBars;
    box_.bottom = std::min(box_.bottom, gdk_pixbuf_get_height(shot_.get())) - kScrollBars;
    // A frame smaller than the scroll-bar strips gives a negative extent, clamped to zero; right
    // and bottom are recomputed so width times height matches kinds_.
    const int width = std::max(box_.right - box_.left, 0);
    const int height = std::max(box_.bottom - box_.top, 0);
    box_.right = box_.left + width;
    box_.bottom = box_.top + height;
    // Paper: white, with white all around it within kEdge pixels.
    std::vector<char> white_across(std::size_t(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Pixels within kEdge of either end are never white across, which keeps x + d inside
            // the box.
            bool white = x >= kEdge && x + kEdge < width;
            for (int d = -kEdge; white && d <= kEdge; ++d) white = is_white(shot_.get(), box_.left + x + d, box_.top + y);
            white_across[std::size_t(y) * width + x] = white;
        }
    }
    kinds_.assign(white_across.size(), Kind::Viewer);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Combined with the first pass, paper needs every pixel of the 7 by 7 square around it
            // to be white.
            bool paper = y >= kEdge && y + kEdge < height;
            for (int d = -kEdge; paper && d <= kEdge; ++d) paper = white_across[std::size_t(y + d) * width + x];
            const std::size_t at = std::size_t(y) * width + x;
            if (paper)
                kinds_[at] = Kind::Paper;
            else if (is_white(shot_.get(), box_.left + x, box_.top + y))
                kinds_[at] = Kind::LeftOut;
        }
    }
}

FrameDifference BlankFrame::compare(GdkPixbuf* window) const {
    FrameDifference difference;
    // Zero paper makes shows_statement false, so a missing shot or a resized window never passes.
    if (!shot_ || gdk_pixbuf_get_width(window) != gdk_pixbuf_get_width(shot_.get()) ||
        gdk_pixbuf_get_height(window) != gdk_pixbuf_get_height(shot_.get()))
        return difference;
    const int width = box_.right - box_.left;
    for (std::size_t at = 0; at < kinds_.size(); ++at) {
        // kinds_ is row-major over the box, width pixels per row.
        const int x = box_.left + int(at % width);
        const int y = box_.top + int(at / width);
        const guint8* was = pixel(shot_.get(), x, y);
        const bool changed = !std::equal(was, was + 3, pixel(window, x, y));
        if (kinds_[at] == Kind::Paper) {
            ++difference.paper;
            difference.ink += changed;
        } else if (kinds_[at] == Kind::Viewer) {
            ++difference.around;
            difference.around_changed += changed;
        }
    }
    return difference;
}

BlankFrame blank_frame(ShellHarness& page, const fs::path& pdf, const fs::path& folder) {
    const fs::path twin = folder / ("blank twin of " + pdf.filename().string());
    std::ofstream(twin, std::ios::binary) << blank_twin(pdf);
    // Analysing the file admits it to the asset scheme, though no statement is read from it.
    page.invoke("analyse_statement", {{"path", twin.string()}, {"password", ""}});
    page.call("const { assetUrl } = await import('/vendor/core.js');\n"
              "const frame = document.getElementById('pdf');\n"
              "frame.src = assetUrl(" + Json(twin.string()).dump() + ");\n"
              "frame.hidden = false;\n"
              "const empty = document.getElementById('pdfEmpty');\n"
              "if (empty) empty.hidden = true;");
    const Region box = frame_box(page);
    BlankFrame blank(page.still_window([&](GdkPixbuf* window) { return shows_paper(window, box); }), box);
    EXPECT_TRUE(blank) << "the frame never showed the blank twin's paper";
    page.load_page();
    return blank;
}

::testing::AssertionResult wait_for_statement(ShellHarness& page, const BlankFrame& blank) {
    if (!blank) return ::testing::AssertionFailure() << "no blank twin to compare with";
    // compare works by window coordinates, so a moved frame would be compared against the wrong
    // pixels.
    if (frame_box(page) != blank.frame()) return ::testing::AssertionFailure() << "the frame moved";
    FrameDifference seen;
    // seen keeps the last comparison for the failure message.
    const Shot shot = page.still_window([&](GdkPixbuf* window) {
        seen = blank.compare(window);
        return seen.shows_statement();
    });
    if (shot) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the window kept changing or its frame shows no statement: " << seen.ink
                                         << " of " << seen.paper << " pixels of paper changed, "
                                         << seen.around_changed << " of " << seen.around << " around it";
}

}  // namespace brinvel::testing
