#pragma once
// The content security policy under which the page runs: the template's
// placeholders filled with the hashes of the page's inline scripts (known
// when the page is embedded) and with a style nonce that is new on every
// serve, and the same nonce put into the page's style element.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brinvel {

inline constexpr std::string_view kScriptHashesPlaceholder = "{script-hashes}";
inline constexpr std::string_view kStyleNoncePlaceholder = "{style-nonce}";
// What the page writes as its style element's nonce attribute.
inline constexpr std::string_view kPageNonceAttribute = "nonce=\"BRINVEL_STYLE_NONCE\"";

std::string base64_encode(std::span<const std::uint8_t> bytes);

// The texts of the inline scripts of an HTML page (script elements without a
// src attribute), exactly as they stand between their tags.
std::vector<std::string_view> inline_scripts(std::string_view html);

// "'sha256-<base64 of the digest>'", the policy's source for one inline script.
std::string script_hash_source(std::string_view script);

// The template with the hashes in place of their placeholder (the
// placeholder and its leading space go when there are none); the nonce
// placeholder stays for the serve.
std::string policy_with_hashes(std::string_view policy_template, std::span<const std::string_view> hashes);

// The policy with "'nonce-<nonce>'" in place of the nonce placeholder.
std::string policy_with_nonce(std::string_view policy, std::string_view nonce);

// 16 random bytes from the system, in base64; nothing when the system has none to give.
std::optional<std::string> new_style_nonce();

// Writes the nonce into the first nonce="BRINVEL_STYLE_NONCE" of the page.
void insert_style_nonce(std::string& html, std::string_view nonce);

}  // namespace brinvel
