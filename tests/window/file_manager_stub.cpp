/*
 * Registers a ShowItems handler on the session bus connection at the FileManager1 object path,
 * then claims the well-known name and sets `owned` once the bus grants it. Each incoming call is
 * appended to `calls` and answered with an empty reply. The destructor releases the name unless
 * leave() already did.
 */
#include "file_manager_stub.h"

namespace brinvel::testing {

FileManagerStub::FileManagerStub() {
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    static const char* kInterface =
        "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
        "<arg type='as' name='uris' direction='in'/><arg type='s' name='startupId' direction='in'/>"
        "</method></interface></node>";
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
    static const GDBusInterfaceVTable kVTable = {&FileManagerStub::on_call, nullptr, nullptr, {}};
    // The object is registered before the name is requested, so a caller that sees the name
    // already finds the handler.
    object_ = g_dbus_connection_register_object(bus_, "/org/freedesktop/FileManager1", node->interfaces[0], &kVTable,
                                                this, nullptr, nullptr);
    g_dbus_node_info_unref(node);
    owner_ = g_bus_own_name_on_connection(bus_, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE,
                                          +[](GDBusConnection*, const char*, gpointer self) {
                                              // Runs from the main context, so `owned` changes
                                              // only while that loop is iterated.
                                              static_cast<FileManagerStub*>(self)->owned = true;
                                          },
                                          nullptr, this, nullptr);
}

FileManagerStub::~FileManagerStub() {
    if (owner_) g_bus_unown_name(owner_);
    g_dbus_connection_unregister_object(bus_, object_);
    g_object_unref(bus_);
}

void FileManagerStub::leave() {
    g_bus_unown_name(owner_);
    // Zeroing keeps the destructor from releasing the name twice.
    owner_ = 0;
}

void FileManagerStub::on_call(GDBusConnection*, const char*, const char*, const char*, const char*,
                              GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    const gchar** uris = nullptr;
    const gchar* startup = nullptr;
    // "^a&s" gives a new array of pointers into the variant's own strings, so only the array is
    // freed.
    g_variant_get(parameters, "(^a&s&s)", &uris, &startup);
    std::vector<std::string> list;
    for (const gchar** uri = uris; uri && *uri; ++uri) list.emplace_back(*uri);
    g_free(uris);
    static_cast<FileManagerStub*>(self)->calls.emplace_back(list, startup);
    // A null value replies with an empty tuple, as ShowItems has no output arguments.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

}  // namespace brinvel::testing
