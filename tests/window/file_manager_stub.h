#pragma once
// A stand-in for the desktop's file manager: owns org.freedesktop.FileManager1
// on the session bus (the tests' private one) and records every ShowItems call.

#include <gio/gio.h>

#include <string>
#include <utility>
#include <vector>

namespace brinvel::testing {

class FileManagerStub {
public:
    FileManagerStub();
    ~FileManagerStub();

    FileManagerStub(const FileManagerStub&) = delete;
    FileManagerStub& operator=(const FileManagerStub&) = delete;

    // Gives up the name, as if no file manager ran.
    void leave();

    bool owned = false;
    // The URIs and the startup id of each call, in order.
    std::vector<std::pair<std::vector<std::string>, std::string>> calls;

private:
    static void on_call(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
                        GDBusMethodInvocation* invocation, gpointer self);

    GDBusConnection* bus_;
    guint object_ = 0;
    guint owner_ = 0;
};

}  // namespace brinvel::testing
