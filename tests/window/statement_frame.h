#pragma once
// Whether the page's statement frame (the element with id "pdf") shows the
// statement, whatever fonts the machine has: the window is compared with the
// same window showing the statement's blank twin (the same pages with nothing
// on them). Only the statement's text then tells the two apart, and the font
// that the PDF viewer draws it in changes how many pixels it takes, never
// whether it takes any.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "shell_harness.h"

namespace brinvel::testing {

// A box in the window, in pixels.
struct Region {
    int left, top, right, bottom;
    bool operator==(const Region&) const = default;
};

// How a frame differs from the same frame showing a blank twin: on the
// paper, and around it (the viewer's toolbar and background).
struct FrameDifference {
    int paper = 0;
    int ink = 0;  // paper pixels changed
    int around = 0;
    int around_changed = 0;

    // Text on a statement's page changes far more than 1% of its pixels in
    // any font, yet leaves most of them white; a blank page changes none,
    // and a viewer that shows no page at all changes all of them. Around
    // the paper the viewer stays as it was, but for a toolbar item that
    // moves a little; the placeholder in the frame's place changes it all.
    bool shows_statement() const {
        return paper > 0 && ink * 100 >= paper && ink * 2 <= paper && around_changed * 2 <= around;
    }
};

// The window with a blank twin in the frame at `frame`.
class BlankFrame {
public:
    BlankFrame(Shot shot, Region frame);

    explicit operator bool() const { return shot_ != nullptr; }
    // Where the frame was in the window.
    const Region& frame() const { return frame_; }
    FrameDifference compare(GdkPixbuf* window) const;

private:
    enum class Kind : std::uint8_t { Paper, Viewer, LeftOut };

    Shot shot_;
    Region frame_;
    Region box_;  // the part compared
    std::vector<Kind> kinds_;
};

// Shows a blank twin of `pdf` (written into `folder`) in the page's frame as
// the page shows a statement, and returns the still window with it. Then it
// loads the page afresh, so that the page goes on as if the twin had never
// been there.
BlankFrame blank_frame(ShellHarness& page, const std::filesystem::path& pdf, const std::filesystem::path& folder);

// Waits until the window is still and its frame shows the statement whose
// blank twin `blank` shows: the viewer as with the twin, with text on its paper.
::testing::AssertionResult wait_for_statement(ShellHarness& page, const BlankFrame& blank);

}  // namespace brinvel::testing
