/*
 * Connects the shell's two URL schemes to a WebKit web context. Each request's method and URI go
 * to the scheme server, and the SchemeResponse it returns becomes a WebKit response with status,
 * content type and headers. The page handler reads a ShellConfig and the asset handler an
 * AssetScope, each reached through the registration's user-data pointer and shared by every
 * request the context serves.
 */
#include "webkit_schemes.h"

#include <gio/gunixinputstream.h>

#include <string>

#include "scheme_server.h"
#include "urls.h"

namespace brinvel {

namespace {

void finish_request(WebKitURISchemeRequest* request, SchemeResponse response) {
    GInputStream* stream = nullptr;
    gint64 length = 0;
    // A file response streams from its descriptor. release() hands the descriptor to the GLib
    // stream, which closes it itself (TRUE), and the length comes from the recorded size, not from
    // the body.
    if (response.file) {
        length = static_cast<gint64>(response.file->size);
        stream = g_unix_input_stream_new(response.file->fd.release(), TRUE);
    } else {
        length = static_cast<gint64>(response.body.size());
        // g_bytes_new copies the body, so the stream does not depend on `response` after this
        // call. The memory stream holds its own reference to the bytes, which is why they are
        // unreffed at once.
        GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
        stream = g_memory_input_stream_new_from_bytes(bytes);
        g_bytes_unref(bytes);
    }
    WebKitURISchemeResponse* reply = webkit_uri_scheme_response_new(stream, length);
    webkit_uri_scheme_response_set_status(reply, response.status, nullptr);
    webkit_uri_scheme_response_set_content_type(reply, response.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", response.content_type.c_str());
    for (const auto& [name, value] : response.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(reply, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, reply);
    g_object_unref(reply);
    g_object_unref(stream);
}

std::string method_of(WebKitURISchemeRequest* request) {
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    // When WebKit reports no method, the request is served as a GET.
    return method ? method : "GET";
}

void on_page_request(WebKitURISchemeRequest* request, gpointer data) {
    const auto& config = *static_cast<const ShellConfig*>(data);
    finish_request(request, serve_page_request(config, method_of(request), webkit_uri_scheme_request_get_uri(request)));
}

void on_asset_request(WebKitURISchemeRequest* request, gpointer data) {
    const auto& scope = *static_cast<const AssetScope*>(data);
    finish_request(request, serve_asset_request(scope, method_of(request), webkit_uri_scheme_request_get_uri(request)));
}

}  // namespace

void register_shell_schemes(WebKitWebContext* context, const ShellConfig& config, const AssetScope& scope) {
    const std::string page(kPageScheme);
    const std::string asset(kAssetScheme);
    // The const_cast only fits the gpointer parameter; each handler casts back to a const
    // reference. No destroy notify is passed, so the context never frees these objects.
    webkit_web_context_register_uri_scheme(context, page.c_str(), on_page_request,
                                           const_cast<ShellConfig*>(&config), nullptr);
    webkit_web_context_register_uri_scheme(context, asset.c_str(), on_asset_request,
                                           const_cast<AssetScope*>(&scope), nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, page.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, page.c_str());
    webkit_security_manager_register_uri_scheme_as_secure(security, asset.c_str());
}

}  // namespace brinvel
