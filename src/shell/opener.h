#pragma once
// The opener facility that the page reaches through opener.js: show a file
// selected in the desktop's file manager, open a link with the desktop's
// handler. Failures are silent: `done` is answered either way.

#include <functional>
#include <string>
#include <string_view>

namespace brinvel {

inline constexpr std::string_view kOpenerReveal = "opener_reveal";
inline constexpr std::string_view kOpenerOpenUrl = "opener_open_url";

class Opener {
public:
    virtual ~Opener() = default;
    // Each answers `done` once on the main thread, unless the Opener is destroyed first.
    virtual void reveal(const std::string& path, std::function<void()> done) = 0;
    // Called only for links that is_openable_url admits.
    virtual void open_url(const std::string& url, std::function<void()> done) = 0;
};

}  // namespace brinvel
