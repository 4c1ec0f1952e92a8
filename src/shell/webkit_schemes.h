#pragma once
// Registers the page scheme and the local asset scheme on a web context and
// hands every request to the scheme server.

#include <webkit2/webkit2.h>

#include "asset_scope.h"
#include "config.h"

namespace brinvel {

// `config` and `scope` must outlive `context`. The page scheme is secure and
// CORS-enabled (module scripts load from it); the asset scheme is secure, so
// that the page may frame it.
void register_shell_schemes(WebKitWebContext* context, const ShellConfig& config, const AssetScope& scope);

}  // namespace brinvel
