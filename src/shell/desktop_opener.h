#pragma once
// The desktop's opener: shows a file through the FileManager1 D-Bus
// interface on the session bus, opens a link with the desktop's default
// handler. Every failure is silent.

#include <gio/gio.h>

#include "opener.h"

namespace brinvel {

class DesktopOpener : public Opener {
public:
    DesktopOpener();
    // Cancels the calls in flight; their `done` is then not answered.
    ~DesktopOpener() override;

    DesktopOpener(const DesktopOpener&) = delete;
    DesktopOpener& operator=(const DesktopOpener&) = delete;

    void reveal(const std::string& path, std::function<void()> done) override;
    void open_url(const std::string& url, std::function<void()> done) override;

private:
    GCancellable* cancellable_;
};

}  // namespace brinvel
