/*
 * Produces the page's content security policy and the script texts it must hash. inline_scripts
 * scans the HTML for script elements without src, and script_hash_source turns each one into a
 * policy source. policy_with_hashes fills those sources into the template when the page is
 * embedded. Each time the page is served, new_style_nonce, policy_with_nonce and
 * insert_style_nonce put one fresh nonce into both the policy and the page. The HTML scan works on
 * raw text: tag names match in any case, and quoted attribute values are stepped over.
 */
#include "content_policy.h"

#include "ascii.h"

#include <sys/random.h>

#include <array>
#include <cctype>
#include <cerrno>

#include "crypto.h"

namespace brinvel {

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Four characters for each started group of three bytes, so 16 bytes reserve (18/3)*4 = 24.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t group = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        out += kDigits[(group >> 18) & 63];
        out += kDigits[(group >> 12) & 63];
        out += kDigits[(group >> 6) & 63];
        out += kDigits[group & 63];
    }
    const std::size_t rest = bytes.size() - i;
    // One leftover byte 0xFF gives group 0xFF0000 and digits 63 and 48, so "/w=="; two leftover
    // bytes give three digits and one "=".
    if (rest > 0) {
        std::uint32_t group = std::uint32_t{bytes[i]} << 16;
        if (rest == 2) group |= std::uint32_t{bytes[i + 1]} << 8;
        out += kDigits[(group >> 18) & 63];
        out += kDigits[(group >> 12) & 63];
        out += rest == 2 ? kDigits[(group >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

namespace {

// Position of `needle` in `text` from `from`, ignoring ASCII case; npos when absent.
std::size_t find_ignoring_case(std::string_view text, std::string_view needle, std::size_t from) {
    if (needle.size() > text.size()) return std::string_view::npos;
    for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
        std::size_t k = 0;
        while (k < needle.size() && ascii_lower(text[i + k]) == ascii_lower(needle[k])) ++k;
        if (k == needle.size()) return i;
    }
    return std::string_view::npos;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// True when the attributes of a start tag (the text between its name and
// its ">") name a src attribute.
bool has_src_attribute(std::string_view attributes) {
    // Each pass skips spaces and slashes, reads one attribute name, lowercases it and skips its
    // value, quoted or bare, so a value such as alt="src" is not taken for the attribute.
    std::size_t i = 0;
    while (i < attributes.size()) {
        while (i < attributes.size() && (is_space(attributes[i]) || attributes[i] == '/')) ++i;
        const std::size_t name_start = i;
        while (i < attributes.size() && !is_space(attributes[i]) && attributes[i] != '=' && attributes[i] != '/') ++i;
        std::string name(attributes.substr(name_start, i - name_start));
        for (char& c : name) c = ascii_lower(c);
        if (name == "src") return true;
        while (i < attributes.size() && is_space(attributes[i])) ++i;
        if (i < attributes.size() && attributes[i] == '=') {
            ++i;
            while (i < attributes.size() && is_space(attributes[i])) ++i;
            if (i < attributes.size() && (attributes[i] == '"' || attributes[i] == '\'')) {
                const char quote = attributes[i++];
                while (i < attributes.size() && attributes[i] != quote) ++i;
                if (i < attributes.size()) ++i;
            } else {
                while (i < attributes.size() && !is_space(attributes[i])) ++i;
            }
        }
        if (i == name_start) ++i;  // a stray character: step over it
    }
    return false;
}

// Finds the ">" that ends a start tag, skipping quoted attribute values.
std::size_t tag_end(std::string_view html, std::size_t from) {
    // A ">" inside quotes does not end the tag, so <script data-x="a>b"> ends at its last ">".
    char quote = 0;
    for (std::size_t i = from; i < html.size(); ++i) {
        const char c = html[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i;
        }
    }
    return std::string_view::npos;
}

void replace_placeholder(std::string& text, std::string_view placeholder, std::string_view value) {
    const std::size_t at = text.find(placeholder);
    if (at == std::string::npos) return;
    // Only the first occurrence is replaced; with an empty value the placeholder goes along with
    // one space just before it, so "'self' {script-hashes}" becomes "'self'".
    if (!value.empty()) {
        text.replace(at, placeholder.size(), value);
    } else if (at > 0 && text[at - 1] == ' ') {
        text.erase(at - 1, placeholder.size() + 1);
    } else {
        text.erase(at, placeholder.size());
    }
}

}  // namespace

std::vector<std::string_view> inline_scripts(std::string_view html) {
    std::vector<std::string_view> scripts;
    std::size_t pos = 0;
    while ((pos = find_ignoring_case(html, "<script", pos)) != std::string_view::npos) {
        // 7 is the length of "<script", and the 8 below is the length of "</script".
        const std::size_t name_end = pos + 7;
        // "<scripts>" or "<script-x>" is another element.
        if (name_end < html.size() && !is_space(html[name_end]) && html[name_end] != '>' && html[name_end] != '/') {
            pos = name_end;
            continue;
        }
        const std::size_t close = tag_end(html, name_end);
        // A start tag or element that is never closed ends the scan; scripts found before it are
        // kept.
        if (close == std::string_view::npos) break;
        const std::size_t content_start = close + 1;
        const std::size_t end = find_ignoring_case(html, "</script", content_start);
        if (end == std::string_view::npos) break;
        if (!has_src_attribute(html.substr(name_end, close - name_end))) {
            scripts.push_back(html.substr(content_start, end - content_start));
        }
        pos = end + 8;
    }
    return scripts;
}

std::string script_hash_source(std::string_view script) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(script.data());
    // The digest covers the script's exact bytes as they stand between the tags, whitespace
    // included.
    const std::vector<std::uint8_t> digest = sha256(std::span<const std::uint8_t>(data, script.size()));
    return "'sha256-" + base64_encode(digest) + "'";
}

std::string policy_with_hashes(std::string_view policy_template, std::span<const std::string_view> hashes) {
    std::string sources;
    for (std::string_view hash : hashes) {
        if (!sources.empty()) sources += ' ';
        sources += hash;
    }
    std::string policy(policy_template);
    replace_placeholder(policy, kScriptHashesPlaceholder, sources);
    return policy;
}

std::string policy_with_nonce(std::string_view policy, std::string_view nonce) {
    std::string out(policy);
    // The nonce is wrapped as 'nonce-…'; a policy without the placeholder comes back unchanged.
    replace_placeholder(out, kStyleNoncePlaceholder, "'nonce-" + std::string(nonce) + "'");
    return out;
}

std::optional<std::string> new_style_nonce() {
    std::array<std::uint8_t, 16> bytes{};
    std::size_t filled = 0;
    // getrandom may return fewer bytes than asked for, so the loop asks again for the rest; an
    // interrupted call is retried, and any other failure gives no nonce.
    while (filled < bytes.size()) {
        const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        filled += static_cast<std::size_t>(got);
    }
    // 16 bytes encode to 24 characters that end in "==".
    return base64_encode(bytes);
}

void insert_style_nonce(std::string& html, std::string_view nonce) {
    const std::size_t at = html.find(kPageNonceAttribute);
    // Only the first such attribute is rewritten, and a page without one is left as it is.
    if (at == std::string::npos) return;
    html.replace(at, kPageNonceAttribute.size(), "nonce=\"" + std::string(nonce) + "\"");
}

}  // namespace brinvel
