// The shell's work apart from the toolkit: the embedded assets, the content
// policy, the two schemes' answers, the asset scope, the dialog arguments
// and the configuration thread.

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "asset_scope.h"
#include "assets.h"
#include "config.h"
#include "config_thread.h"
#include "content_policy.h"
#include "dialogs.h"
#include "json.h"
#include "run_program.h"
#include "temp_dir.h"
#include "scheme_server.h"
#include "urls.h"

namespace brinvel {

// Linked in from the test build; the tests rely on it returning a table with an /index.html page
// that carries one script hash, plus /vendor/core.js.
AssetTable fixture_page_assets();

namespace {

namespace fs = std::filesystem;
using testing::run_program;
using testing::TempDir;
using testing::slurp;

// The build supplies both paths as macros. The tests compare against the source tree's web folder
// and policy template, and read pages, PDFs and fonts from the fixture folder.
const fs::path kSource = BRINVEL_SOURCE_DIR;
const fs::path kFixtures = BRINVEL_FIXTURES;


// EVP_EncodeBlock writes 4 characters for every started 3 bytes, then a NUL. The buffer is sized
// for both, and the resize drops the NUL. For 5 bytes: 4 * ((5 + 2) / 3) + 1 = 9 bytes reserved, 8
// written. An empty input reserves 1, writes 0 and returns "".
std::string openssl_base64(const std::string& bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(written));
    return out;
}

// Returns the raw 32-byte digest, not hex, so that openssl_base64 of it gives the same form as the
// policy's 'sha256-…' sources.
std::string openssl_sha256(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
    return std::string(reinterpret_cast<const char*>(digest), size);
}

// ---- Embedded assets ----

TEST(EmbeddedAssets, EveryFileOfTheWebFolderIsStoredAsTheBrotliToolWouldWriteIt) {
    TempDir dir;
    std::set<std::string> on_disk;
    // Every file under web becomes a path relative to that folder with a leading slash, the form
    // asset paths take. For example, web/vendor/core.js becomes "/vendor/core.js".
    for (const auto& entry : fs::recursive_directory_iterator(kSource / "web")) {
        if (entry.is_regular_file()) on_disk.insert("/" + fs::relative(entry.path(), kSource / "web").string());
    }
    std::set<std::string> stored;
    for (const EmbeddedAsset& asset : web_assets()) stored.insert(std::string(asset.path));
    // Set equality means no file is missing from the table and the table holds no extra entry.
    EXPECT_EQ(stored, on_disk);
    EXPECT_TRUE(stored.count("/vendor/core.js"));

    for (const EmbeddedAsset& asset : web_assets()) {
        SCOPED_TRACE(std::string(asset.path));
        // substr(1) drops the leading slash. Joining an absolute path with operator/ would replace
        // kSource / "web" instead of extending it.
        const fs::path file = kSource / "web" / std::string(asset.path.substr(1));
        auto served = decompress_asset(asset);
        ASSERT_TRUE(served.ok()) << served.error();
        EXPECT_EQ(*served, slurp(file));
        // Quality 11 with a 22-bit window, exactly as the reference encoder writes it.
        const auto reference = run_program({"/usr/bin/brotli", "-c", "-q", "11", "-w", "22", file.string()});
        ASSERT_EQ(reference.exit_code, 0);
        EXPECT_EQ(std::string(asset.brotli.begin(), asset.brotli.end()), reference.out);
        // The stream header names the window: WBITS 22 is bit 1 then 5.
        ASSERT_FALSE(asset.brotli.empty());
        EXPECT_EQ(asset.brotli[0] & 0x0F, 0x0B);
    }
}

TEST(EmbeddedAssets, DamagedOrMisrecordedStreamsFailInsteadOfServingPart) {
    const EmbeddedAsset* core = find_asset(web_assets(), "/vendor/core.js");
    ASSERT_NE(core, nullptr);
    // Lookup is by exact path: letter case and the leading slash both matter.
    EXPECT_EQ(find_asset(web_assets(), "/vendor/core.JS"), nullptr);
    EXPECT_EQ(find_asset(web_assets(), "vendor/core.js"), nullptr);

    EmbeddedAsset cut = *core;
    // Half of a valid stream decodes to a prefix. The decoder must report the path as damaged
    // rather than return that prefix.
    cut.brotli = cut.brotli.first(cut.brotli.size() / 2);
    EXPECT_EQ(decompress_asset(cut).error(), "the embedded file /vendor/core.js is damaged");
    // The recorded size must match the decompressed length exactly; one byte more or less is an
    // error.
    for (const std::size_t size : {core->size - 1, core->size + 1}) {
        EmbeddedAsset misrecorded = *core;
        misrecorded.size = size;
        EXPECT_FALSE(decompress_asset(misrecorded).ok()) << size;
    }
}

TEST(EmbeddedAssets, ContentTypesByExtension) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/index.html", "text/html; charset=utf-8"},  {"/vendor/core.js", "text/javascript; charset=utf-8"},
        {"/a.mjs", "text/javascript; charset=utf-8"}, {"/a.css", "text/css; charset=utf-8"},
        {"/a.svg", "image/svg+xml"},                  {"/a.png", "image/png"},
        {"/a.woff2", "font/woff2"},                   {"/a.json", "application/json"},
        {"/a.html.bak", "application/octet-stream"},  {"/README", "application/octet-stream"},
    };
    // Only the final extension counts: "/a.html.bak" falls to application/octet-stream, as does a
    // name with no extension at all.
    for (const auto& [path, type] : cases) EXPECT_EQ(asset_content_type(path), type) << path;
}

// ---- Content policy ----

TEST(ContentPolicy, InlineScriptsAreTheTextsBetweenTheTagsOfScriptsWithoutSrc) {
    struct Case {
        std::string html;
        std::vector<std::string> scripts;
    };
    // These cases pin down the tag matching. Tag and attribute names ignore case. A closing tag
    // may hold a space. Only an attribute named exactly src suppresses the text. A quoted '>'
    // inside an attribute does not end the tag. <scripts> and <script-x> are not scripts. An
    // unclosed script yields nothing.
    const std::vector<Case> cases = {
        {"<script type=\"module\">\nimport x from '/a.js';\n</script>", {"\nimport x from '/a.js';\n"}},
        {"<SCRIPT>a</SCRIPT ><script>b</script>", {"a", "b"}},
        {"<script src=\"/vendor/core.js\"></script><script type=module>c</script>", {"c"}},
        {"<script type=\"module\" SRC='/a.js'></script>", {}},
        {"<script data-src=\"x\">d</script>", {"d"}},
        {"<script data-x=\"a>b\" src=x>e</script>", {}},
        {"<script data-x='a>b'>f</script>", {"f"}},
        {"<scripts>g</scripts><script-x>h</script-x>", {}},
        {"<script>unterminated", {}},
        {"<p>no script</p>", {}},
    };
    for (const Case& c : cases) {
        const auto found = inline_scripts(c.html);
        // The found texts are turned into strings so the two sequences compare element by element.
        EXPECT_EQ(std::vector<std::string>(found.begin(), found.end()), c.scripts) << c.html;
    }
}

TEST(ContentPolicy, Base64AndScriptHashesAgreeWithOpenSsl) {
    std::string bytes;
    // Lengths 0 to 69 cover all three remainders modulo 3, so every padding case is checked
    // against OpenSSL.
    for (int length = 0; length < 70; ++length) {
        EXPECT_EQ(base64_encode(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                              bytes.size())),
                  openssl_base64(bytes))
            << length;
        // The byte is appended after the check, so the first pass encodes the empty string. Values
        // wrap through char: length 7 gives 270, stored as 14.
        bytes += static_cast<char>(length * 37 + 11);
    }
    // The empty script and a non-ASCII UTF-8 script show the hash is taken over the script's raw
    // bytes.
    for (const std::string script : {"", "window.a = 1;", "\n  const é = '→';\n"}) {
        EXPECT_EQ(script_hash_source(script), "'sha256-" + openssl_base64(openssl_sha256(script)) + "'");
    }
}

TEST(ContentPolicy, FixturePageCarriesTheHashOfItsOneInlineModule) {
    const EmbeddedAsset* page = find_asset(fixture_page_assets(), "/index.html");
    ASSERT_NE(page, nullptr);
    const std::string html = slurp(kFixtures / "shell-page/index.html");
    // 22 is the length of `<script type="module">`, so open points at the first character of the
    // module's text.
    const std::size_t open = html.find("<script type=\"module\">") + 22;
    // The script is the text up to the first </script> after it. This is the same text the
    // embedded page's single hash must cover.
    const std::string script = html.substr(open, html.find("</script>", open) - open);
    ASSERT_EQ(page->script_hashes.size(), 1u);
    EXPECT_EQ(page->script_hashes[0], "'sha256-" + openssl_base64(openssl_sha256(script)) + "'");
    // Only the page is hashed; modules and other assets carry no script hashes.
    for (const EmbeddedAsset& asset : fixture_page_assets()) {
        if (asset.path != "/index.html") {
            EXPECT_TRUE(asset.script_hashes.empty()) << asset.path;
        }
    }
}

TEST(ContentPolicy, TemplateFromItsFileFilledInItsOrder) {
    std::string text = slurp(kSource / "src/shell/content-policy.txt");
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    EXPECT_EQ(content_policy_template(), text);

    const std::string_view hashes[] = {"'sha256-AAA='", "'sha256-BBB='"};
    // Hashes are filled first, then the nonce. The expected text below mirrors that by replacing
    // each placeholder once.
    const std::string policy = policy_with_nonce(policy_with_hashes(text, hashes), "NONCE");
    std::string expected = text;
    // 15 and 13 are the lengths of "{script-hashes}" and "{style-nonce}". Hashes are joined by
    // single spaces, and the nonce is wrapped as 'nonce-…'.
    expected.replace(expected.find("{script-hashes}"), 15, "'sha256-AAA=' 'sha256-BBB='");
    expected.replace(expected.find("{style-nonce}"), 13, "'nonce-NONCE'");
    EXPECT_EQ(policy, expected);
    // Also pins where the template puts each placeholder: the hashes in script-src, the nonce in
    // style-src after 'unsafe-inline'.
    EXPECT_NE(policy.find("script-src 'self' 'sha256-AAA=' 'sha256-BBB='; style-src 'self' 'unsafe-inline' "
                          "'nonce-NONCE'; "),
              std::string::npos);
    // Without inline scripts the placeholder goes with its space.
    const std::string bare = policy_with_hashes(text, {});
    EXPECT_NE(bare.find("script-src 'self'; style-src"), std::string::npos) << bare;
    // "style-src 'self' 'unsafe-inline' " is 33 characters, so the still unfilled {style-nonce}
    // starts at offset 33. Searching from offset 40 skips it and checks that no other placeholder
    // is left after it.
    EXPECT_EQ(bare.find('{', bare.find("style-src") + 40), std::string::npos);
}

TEST(ContentPolicy, NoncesAreFreshSixteenByteBase64) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const auto nonce = new_style_nonce();
        ASSERT_TRUE(nonce.has_value());
        // 16 random bytes encode to 4 * 6 = 24 characters. The one leftover byte (16 = 5 * 3 + 1)
        // gives the two '=' of padding.
        EXPECT_EQ(nonce->size(), 24u);
        EXPECT_EQ(nonce->substr(22), "==");
        EXPECT_EQ(nonce->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
                  std::string::npos);
        seen.insert(*nonce);
    }
    // All 200 nonces must differ, so each page response gets its own.
    EXPECT_EQ(seen.size(), 200u);
}

TEST(ContentPolicy, NonceGoesIntoTheFirstPlaceholderOnly) {
    std::string html = "<style nonce=\"BRINVEL_STYLE_NONCE\">a</style><p>nonce=\"BRINVEL_STYLE_NONCE\"</p>";
    // Only the first nonce="BRINVEL_STYLE_NONCE" changes. The nonce goes in verbatim, '+', '/' and
    // '=' included.
    insert_style_nonce(html, "abc+/=");
    EXPECT_EQ(html, "<style nonce=\"abc+/=\">a</style><p>nonce=\"BRINVEL_STYLE_NONCE\"</p>");
    std::string without = "<style>a</style>";
    // HTML without the placeholder is left as it was.
    insert_style_nonce(without, "abc");
    EXPECT_EQ(without, "<style>a</style>");
}

// ---- URLs ----

TEST(ShellUrls, PageAndAssetRequests) {
    EXPECT_EQ(page_url("index.html"), "brinvel://app/index.html");
    const std::vector<std::pair<std::string, std::optional<std::string>>> pages = {
        {"brinvel://app/index.html", "/index.html"},
        {"brinvel://app/vendor/core.js?v=2#x", "/vendor/core.js"},
        {"brinvel://app/", "/"},
        {"brinvel://app", std::nullopt},
        {"brinvel://apple/index.html", std::nullopt},
        {"brinvel://app:80/index.html", std::nullopt},
        {"brinvel-asset://localhost/index.html", std::nullopt},
        {"https://app/index.html", std::nullopt},
    };
    for (const auto& [url, path] : pages) EXPECT_EQ(page_request_path(url), path) << url;

    // Everything after "localhost/" is percent-decoded as one segment, so %2F becomes '/' and %25
    // becomes '%'. A query is dropped. Empty paths, a decoded NUL, bad hex digits and a cut-off
    // escape all give nullopt. An undecorated relative name comes back as is.
    const std::vector<std::pair<std::string, std::optional<std::string>>> assets = {
        {"brinvel-asset://localhost/%2Fhome%2Fa%20b%2FMarch.pdf", "/home/a b/March.pdf"},
        {"brinvel-asset://localhost/%2Ftmp%2Fcaf%C3%A9.pdf?again", "/tmp/caf\xC3\xA9.pdf"},
        {"brinvel-asset://localhost/relative.pdf", "relative.pdf"},
        {"brinvel-asset://localhost/%2Ftmp%2F100%25.pdf", "/tmp/100%.pdf"},
        {"brinvel-asset://localhost/", std::nullopt},
        {"brinvel-asset://localhost/%2Ftmp%2Fa%00.pdf", std::nullopt},
        {"brinvel-asset://localhost/%2Ftmp%2G.pdf", std::nullopt},
        {"brinvel-asset://localhost/%2", std::nullopt},
        {"brinvel-asset://otherhost/%2Ftmp%2Fa.pdf", std::nullopt},
        {"brinvel://app/%2Ftmp%2Fa.pdf", std::nullopt},
    };
    for (const auto& [url, file] : assets) EXPECT_EQ(asset_request_file(url), file) << url;
}

TEST(ShellUrls, OpenableLinksAndAllowedNavigations) {
    // Only mailto, tel, http and https are openable. The scheme ignores case, but it must start
    // the string and end with ':'. A leading space, or a bare word such as "https", is refused.
    for (const char* url : {"mailto:a@example.com", "tel:+44", "http://example.com", "https://example.com/x",
                            "HTTPS://example.com", "Mailto:x"}) {
        EXPECT_TRUE(is_openable_url(url)) << url;
    }
    for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "data:text/html,x", "ftp://x", "smb://x",
                            "", "mailto", "https", "brinvel://app/index.html", " https://x"}) {
        EXPECT_FALSE(is_openable_url(url)) << url;
    }
    // Navigation is allowed to the exact start URL (a query makes it a different URL), to asset
    // URLs on localhost, to blobs of the app origin, and to the PDF viewer's scheme. about:,
    // data:, file:, web and foreign blob URLs are refused.
    const std::string start = "brinvel://app/index.html";
    for (const char* uri : {"brinvel://app/index.html", "brinvel-asset://localhost/%2Fa.pdf",
                            "blob:brinvel://app/0f1e2d", "webkit-pdfjs-viewer://pdfjs/web/viewer.html?file="}) {
        EXPECT_TRUE(is_allowed_navigation(start, uri)) << uri;
    }
    for (const char* uri : {"brinvel://app/index.html?x", "brinvel://app/other.html", "about:blank", "about:srcdoc",
                            "https://example.com/", "file:///etc/hostname", "data:text/html,x",
                            "blob:https://example.com/1", "brinvel-asset://otherhost/%2Fa.pdf"}) {
        EXPECT_FALSE(is_allowed_navigation(start, uri)) << uri;
    }
}

// ---- Asset scope and the files it serves ----

TEST(AssetScope, AdmitsExactPathsForGoodFromManyThreads) {
    AssetScope scope;
    EXPECT_FALSE(scope.is_admitted("/a/b.pdf"));
    // allow_asset_file returns an optional error: nullopt means admitted, and a value means
    // refused.
    EXPECT_EQ(scope.allow_asset_file("/a/b.pdf"), std::nullopt);
    EXPECT_TRUE(scope.is_admitted("/a/b.pdf"));
    // Admission compares strings exactly. Dot segments, doubled slashes, case and a trailing slash
    // are not normalised, so each counts as a different file.
    for (const char* other : {"/a/./b.pdf", "/a//b.pdf", "/a/b.PDF", "a/b.pdf", "/a/b.pdf/"})
        EXPECT_FALSE(scope.is_admitted(other)) << other;
    EXPECT_TRUE(scope.allow_asset_file("").has_value());
    EXPECT_TRUE(scope.allow_asset_file(std::string("/a\0b", 4)).has_value());

    // Eight threads add 500 paths each at once, so the scope must take concurrent writers.
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&scope, t] {
            for (int i = 0; i < 500; ++i) scope.allow_asset_file("/t" + std::to_string(t) + "/" + std::to_string(i));
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < 8; ++t) {
        // Each thread's paths are sampled at i = 0, 97, 194, 291, 388 and 485.
        for (int i = 0; i < 500; i += 97) {
            EXPECT_TRUE(scope.is_admitted("/t" + std::to_string(t) + "/" + std::to_string(i)));
        }
    }
}

TEST(AssetScope, ServesOnlyRegularFilesWithAPdfHeaderInTheirFirstKilobyte) {
    TempDir dir;
    // Writes the bytes into the test's folder and returns the file's full path for open_pdf_file.
    const auto write = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return (dir / name).string();
    };
    const std::string real = (kFixtures / "corpus/s01_R1_reportlab-std.pdf").string();
    struct Case {
        std::string path;
        bool served;
    };
    // "%PDF-" is 5 bytes, so it must end within the first 1024 bytes. After 1019 spaces it ends at
    // byte 1024 and is served; after 1020 it ends at 1025 and is refused. The match is
    // case-sensitive, and directories, missing files and paths with NUL are refused.
    const std::vector<Case> cases = {
        {real, true},
        // A real statement behind a mail gateway's junk, as the reader takes it too.
        {write("junk first.pdf", "Content-Type: application/pdf\r\n\r\n" + slurp(real)), true},
        {write("late.pdf", std::string(1019, ' ') + "%PDF-1.4\n"), true},
        {write("too-late.pdf", std::string(1020, ' ') + "%PDF-1.4\n"), false},
        {write("beyond.pdf", std::string(1024, ' ') + slurp(real)), false},
        {write("text.pdf", "<html><script>alert(1)</script></html>"), false},
        {write("empty.pdf", ""), false},
        {write("lower.pdf", "%pdf-1.4"), false},
        {[&] { fs::create_directory(dir / "folder.pdf"); return (dir / "folder.pdf").string(); }(), false},
        {(dir / "missing.pdf").string(), false},
        {std::string("/a\0b", 4), false},
    };
    for (const Case& c : cases) {
        const auto file = open_pdf_file(c.path);
        EXPECT_EQ(file.has_value(), c.served) << c.path;
        if (file) {
            // The returned size is the whole file's size, not the bytes scanned for the header.
            EXPECT_EQ(file->size, fs::file_size(c.path));
            char first = 0;
            ASSERT_EQ(::read(file->fd.get(), &first, 1), 1);  // positioned at the start
        }
    }
    // A link to a PDF is followed; a FIFO is refused without waiting for a writer.
    fs::create_symlink(real, dir / "link.pdf");
    EXPECT_TRUE(open_pdf_file((dir / "link.pdf").string()).has_value());
    ASSERT_EQ(::mkfifo((dir / "fifo.pdf").c_str(), 0600), 0);
    EXPECT_FALSE(open_pdf_file((dir / "fifo.pdf").string()).has_value());
}

// ---- What the schemes answer ----

TEST(SchemeServer, PageSchemeServesExactPathsAndTheMissingPageIsPlainlyNotFound) {
    // Built from the fixture table, so only /index.html has a policy.
    const ShellConfig config = build_shell_config(fixture_page_assets());
    const SchemeResponse page = serve_page_request(config, "GET", "brinvel://app/index.html");
    EXPECT_EQ(page.status, 200u);
    EXPECT_EQ(page.content_type, "text/html; charset=utf-8");
    ASSERT_NE(page.header("Content-Security-Policy"), nullptr);
    // 14 is the length of `<style nonce="`, so the nonce is read back from the served body.
    const std::size_t at = page.body.find("<style nonce=\"") + 14;
    const std::string nonce = page.body.substr(at, page.body.find('"', at) - at);
    // The header is the page's stored policy filled with that same nonce, so the body and the
    // header share one nonce per response.
    EXPECT_EQ(*page.header("Content-Security-Policy"), policy_with_nonce(*config.policy_for("/index.html"), nonce));
    EXPECT_EQ(*page.header("X-Content-Type-Options"), "nosniff");

    const SchemeResponse module = serve_page_request(config, "GET", "brinvel://app/vendor/core.js");
    EXPECT_EQ(module.status, 200u);
    // Modules are served without a Content-Security-Policy header; only pages with a policy get
    // one.
    EXPECT_EQ(module.header("Content-Security-Policy"), nullptr);
    EXPECT_EQ(module.body, slurp(kSource / "web/vendor/core.js"));

    // An empty path and "../" segments are not resolved, so each answers the same plain 404.
    for (const char* url : {"brinvel://app/nope.js", "brinvel://app/", "brinvel://other/index.html",
                            "brinvel://app/vendor/../index.html"}) {
        const SchemeResponse missing = serve_page_request(config, "GET", url);
        EXPECT_EQ(missing.status, 404u) << url;
        EXPECT_EQ(missing.body, "Not found");
        EXPECT_EQ(missing.content_type, "text/plain; charset=utf-8");
    }
    // Only GET is answered; other methods get 405.
    EXPECT_EQ(serve_page_request(config, "POST", "brinvel://app/index.html").status, 405u);

    // A table without the page (the modules alone) answers the start page with a plain not-found.
    static const EmbeddedAsset kModulesOnly[] = {*find_asset(fixture_page_assets(), "/vendor/core.js")};
    const ShellConfig no_page = build_shell_config(kModulesOnly);
    EXPECT_TRUE(no_page.policies.empty());
    EXPECT_EQ(serve_page_request(no_page, "GET", no_page.start_url()).status, 404u);

    // A damaged stream is an error, never a partial page.
    static const std::uint8_t kGarbage[] = {1, 2, 3, 4};
    // Four garbage bytes recorded as 100 fail to decompress. The response is a 500 without any
    // policy header.
    static const EmbeddedAsset kDamaged[] = {{"/index.html", kGarbage, 100, {}}};
    const SchemeResponse damaged = serve_page_request(build_shell_config(kDamaged), "GET", "brinvel://app/index.html");
    EXPECT_EQ(damaged.status, 500u);
    EXPECT_EQ(damaged.header("Content-Security-Policy"), nullptr);
}

TEST(SchemeServer, AssetSchemeServesAdmittedPdfsAsPdfNeverSniffed) {
    TempDir dir;
    const fs::path pdf = dir / "a b.pdf";
    fs::copy_file(kFixtures / "corpus/s01_R1_reportlab-std.pdf", pdf);
    // As encodeURIComponent writes it.
    std::string url(kAssetUrlPrefix);
    for (const char c : pdf.string()) {
        if (c == '/') {
            url += "%2F";
        } else if (c == ' ') {
            url += "%20";
        } else {
            url += c;
        }
    }
    AssetScope scope;
    // An unadmitted file answers 404, even though it exists and is a PDF.
    EXPECT_EQ(serve_asset_request(scope, "GET", url).status, 404u);
    scope.allow_asset_file(pdf.string());
    const SchemeResponse served = serve_asset_request(scope, "GET", url);
    EXPECT_EQ(served.status, 200u);
    EXPECT_EQ(served.content_type, "application/pdf");
    ASSERT_NE(served.header("X-Content-Type-Options"), nullptr);
    EXPECT_EQ(*served.header("X-Content-Type-Options"), "nosniff");
    // The PDF comes back as an open file with its size, not copied into the body.
    ASSERT_TRUE(served.file.has_value());
    EXPECT_EQ(served.file->size, fs::file_size(pdf));
    EXPECT_EQ(serve_asset_request(scope, "HEAD", url).status, 405u);

    // Still admitted, but no longer a PDF: refused.
    std::ofstream(pdf, std::ios::trunc) << "<html><script>alert(1)</script></html>";
    const SchemeResponse refused = serve_asset_request(scope, "GET", url);
    EXPECT_EQ(refused.status, 404u);
    EXPECT_FALSE(refused.file.has_value());
}

// ---- Dialog arguments ----

TEST(DialogArguments, DecodedKeyByKeyWithDefaultsAndTheFirstFault) {
    // value() assumes well-formed JSON; every input below parses.
    const auto parse = [](const std::string& json) { return parse_json(json).value(); };
    auto open = decode_open_options(parse(
        R"({"directory":false,"multiple":true,"title":"T","defaultPath":"/home","filters":[{"name":"PDF statements","extensions":["pdf","PDF"]}]})"));
    ASSERT_TRUE(open.ok()) << open.error();
    EXPECT_TRUE(open->multiple);
    EXPECT_EQ(open->title, "T");
    EXPECT_EQ(open->default_path, "/home");
    ASSERT_EQ(open->filters.size(), 1u);
    EXPECT_EQ(open->filters[0].extensions, (std::vector<std::string>{"pdf", "PDF"}));

    auto defaults = decode_open_options(parse("{}"));
    ASSERT_TRUE(defaults.ok());
    EXPECT_FALSE(defaults->directory);
    EXPECT_TRUE(defaults->filters.empty());

    // Only the first fault is reported. In {"multiple":1,"title":2} the error names multiple, not
    // title. A filters object, a filter without extensions and a non-string extension all give the
    // same filters message.
    const std::vector<std::pair<std::string, std::string>> faults = {
        {R"({"directory":"yes"})", "invalid args `directory` for command `dialog_open`: expected a boolean"},
        {R"({"multiple":1,"title":2})", "invalid args `multiple` for command `dialog_open`: expected a boolean"},
        {R"({"filters":{}})", "invalid args `filters` for command `dialog_open`: expected a list of {name, extensions}"},
        {R"({"filters":[{"name":"x"}]})",
         "invalid args `filters` for command `dialog_open`: expected a list of {name, extensions}"},
        {R"({"filters":[{"name":"x","extensions":[1]}]})",
         "invalid args `filters` for command `dialog_open`: expected a list of {name, extensions}"},
    };
    for (const auto& [json, error] : faults) EXPECT_EQ(decode_open_options(parse(json)).error(), error) << json;

    EXPECT_EQ(decode_save_options(parse(R"({"defaultPath":7})")).error(),
              "invalid args `defaultPath` for command `dialog_save`: expected a string");
    auto message = decode_message_options(parse(R"({"message":"m","kind":"error"})"));
    ASSERT_TRUE(message.ok());
    EXPECT_EQ(message->kind, MessageKind::Error);
    EXPECT_EQ(decode_message_options(parse(R"({"message":"m","kind":"loud"})")).error(),
              "invalid args `kind` for command `dialog_message`: expected info, warning or error");
    // message is required, unlike the open dialog's keys, which fall back to defaults.
    EXPECT_EQ(decode_message_options(parse("{}")).error(),
              "invalid args `message` for command `dialog_message`: missing required key message");
}

TEST(DialogArguments, ExtensionPatternsMatchAnyLetterCase) {
    // Each letter becomes a [Xx] pair, while digits and dots stay as they are. A '*' is bracketed
    // so it matches only itself. An empty extension leaves just "*.".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"pdf", "*.[Pp][Dd][Ff]"}, {"CSV", "*.[Cc][Ss][Vv]"}, {"tar.gz", "*.[Tt][Aa][Rr].[Gg][Zz]"},
        {"7z", "*.7[Zz]"},         {"a*", "*.[Aa][*]"},       {"", "*."},
    };
    for (const auto& [extension, pattern] : cases) EXPECT_EQ(extension_pattern(extension), pattern) << extension;
}

// ---- Configuration ----

TEST(ShellConfiguration, IdentityWindowAndOnePolicyPerPage) {
    const ShellConfig config = build_shell_config(fixture_page_assets());
    EXPECT_EQ(config.identity.product_name, "Brinvel");
    EXPECT_EQ(config.identity.version, "0.1.3");
    EXPECT_EQ(config.identity.identifier, "com.quenmoor.brinvel");
    EXPECT_EQ(config.window.title, "Brinvel");
    EXPECT_EQ(config.window.width, 1100);
    EXPECT_EQ(config.window.height, 720);
    EXPECT_EQ(config.window.min_width, 820);
    EXPECT_EQ(config.window.min_height, 540);
    EXPECT_EQ(config.start_url(), "brinvel://app/index.html");
    ASSERT_EQ(config.policies.size(), 1u);
    EXPECT_EQ(config.policies[0].path, "/index.html");
    EXPECT_EQ(config.policy_for("/vendor/core.js"), nullptr);
    // For the real web folder, an asset gets a policy exactly when is_html_asset holds for its
    // path.
    const ShellConfig real = build_shell_config(web_assets());
    for (const EmbeddedAsset& asset : web_assets())
        EXPECT_EQ(real.policy_for(asset.path) != nullptr, is_html_asset(asset.path)) << asset.path;
}

TEST(ShellConfiguration, BuiltOnAThreadOfItsOwnWithAnEightMiBStack) {
    std::size_t stack = 0;
    std::thread::id where;
    // The callback runs on the configuration thread. It records that thread's stack size and id
    // through the glibc pthread_getattr_np call before building.
    auto built = build_config_on_thread(fixture_page_assets(), [&](AssetTable assets) {
        pthread_attr_t attr;
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
        where = std::this_thread::get_id();
        return build_shell_config(assets);
    });
    ASSERT_TRUE(built.ok()) << built.error();
    // 8 << 20 is 8,388,608 bytes and 9 << 20 is 9,437,184, so the stack must be at least 8 MiB and
    // under 9 MiB.
    EXPECT_GE(stack, std::size_t{8} << 20);
    EXPECT_LT(stack, std::size_t{9} << 20);
    EXPECT_NE(where, std::this_thread::get_id());
    EXPECT_EQ(built->policies.size(), 1u);

    // An exception thrown while building comes back as an error carrying its message after a fixed
    // prefix, not as a crash.
    auto failed = build_config_on_thread(fixture_page_assets(), [](AssetTable) -> ShellConfig {
        throw std::runtime_error("no policy");
    });
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "the generated shell configuration failed during its creation: no policy");
}

}  // namespace
}  // namespace brinvel
