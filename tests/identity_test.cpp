// Brinvel's identity outside the window: the Windows resources as mingw-w64's
// windres compiles them, the desktop entry and AppStream metainfo as the
// desktop's own validators read them, and what `cmake --install` puts where.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <variant>
#include <vector>

#include "run_program.h"
#include "temp_dir.h"

namespace brinvel {
namespace {

namespace fs = std::filesystem;
using testing::run_program;
using testing::TempDir;
using testing::slurp;

// The build defines these macros, so the tests read from the source tree and the generated-files
// directory of the build they belong to. The app id also names the desktop entry, the metainfo
// file and every icon file.
const fs::path kSource = BRINVEL_SOURCE_DIR;
const fs::path kGenerated = BRINVEL_GENERATED;
const std::string kAppId = "com.quenmoor.brinvel";


// ---- The compiled resource file (.res), read field by field ----

constexpr std::uint16_t kRtIcon = 3;
// Standard Win32 resource type numbers, compared against the numeric type of each parsed entry.
constexpr std::uint16_t kRtGroupIcon = 14;
constexpr std::uint16_t kRtVersion = 16;
constexpr std::uint16_t kRtManifest = 24;

// Reads little-endian integers and slices from a byte string. Every read is bounds-checked first.
// It only borrows the string, so the string must outlive the Reader.
class Reader {
public:
    explicit Reader(const std::string& bytes) : bytes_(bytes) {}
    // The comma operator runs the bounds check before the load. The low byte comes first: bytes
    // 0x34 0x12 give 0x1234.
    std::uint16_t u16(std::size_t at) const { return check(at, 2), static_cast<std::uint16_t>(byte(at) | byte(at + 1) << 8); }
    // Two 16-bit halves, low half first, so bytes 78 56 34 12 give 0x12345678.
    std::uint32_t u32(std::size_t at) const { return u16(at) | static_cast<std::uint32_t>(u16(at + 2)) << 16; }
    // A NUL-terminated UTF-16 text of ASCII characters; `at` moves past it.
    std::string text(std::size_t& at) const {
        std::string out;
        // Each UTF-16 unit at or above 128 becomes '?'. A missing terminator makes u16 throw once
        // the read runs past the end.
        for (std::uint16_t c; (c = u16(at)) != 0; at += 2) out += c < 128 ? static_cast<char>(c) : '?';
        // Steps over the terminating zero unit so `at` lands on the next field.
        at += 2;
        return out;
    }
    std::size_t size() const { return bytes_.size(); }
    std::string slice(std::size_t at, std::size_t length) const { return check(at, length), bytes_.substr(at, length); }

private:
    unsigned byte(std::size_t at) const { return static_cast<unsigned char>(bytes_[at]); }
    void check(std::size_t at, std::size_t length) const {
        // The exception escapes the test body, so gtest reports a malformed resource as a failure
        // instead of reading past the buffer.
        if (at + length > bytes_.size()) throw std::out_of_range("read past the end of the resource data");
    }
    const std::string& bytes_;
};

// Rounds up to the next multiple of four; 13 becomes 16, and 16 stays 16.
std::size_t align4(std::size_t at) { return (at + 3) & ~std::size_t{3}; }

using ResourceId = std::variant<std::uint16_t, std::string>;

// One entry of a .res file: its type and name, each numeric or textual, its language and its raw
// data.
struct Resource {
    ResourceId type;
    ResourceId name;
    std::uint16_t language = 0;
    std::string data;
};

// A leading 0xFFFF unit means a 16-bit numeric id follows, four bytes in all. Anything else is a
// zero-terminated UTF-16 name.
ResourceId read_id(const Reader& in, std::size_t& at) {
    if (in.u16(at) == 0xFFFF) {
        const std::uint16_t id = in.u16(at + 2);
        at += 4;
        return id;
    }
    return in.text(at);
}

// Walks the .res entries in order. Each starts with its data size and header size. Then come type,
// name and padding to four bytes, and the language as the 16-bit field six bytes past that
// padding. The data begins header_size bytes after the entry start.
std::vector<Resource> read_res(const std::string& bytes) {
    const Reader in(bytes);
    std::vector<Resource> resources;
    for (std::size_t entry = 0; entry < in.size();) {
        const std::uint32_t data_size = in.u32(entry);
        const std::uint32_t header_size = in.u32(entry + 4);
        std::size_t at = entry + 8;
        Resource resource;
        resource.type = read_id(in, at);
        resource.name = read_id(in, at);
        at = align4(at);
        resource.language = in.u16(at + 6);
        resource.data = in.slice(entry + header_size, data_size);
        if (data_size > 0) resources.push_back(std::move(resource));  // the first entry is an empty marker
        // The next entry starts at the next four-byte boundary after this entry's data.
        entry = align4(entry + header_size + data_size);
    }
    return resources;
}

// Returns the first entry with this numeric type and name, or null. The pointer points into the
// vector, so it stays valid only while the vector is unchanged.
const Resource* find(const std::vector<Resource>& resources, std::uint16_t type, ResourceId name) {
    for (const Resource& resource : resources)
        if (resource.type == ResourceId(type) && resource.name == name) return &resource;
    return nullptr;
}

// One node of a version resource: key, the value's raw bytes, children.
struct VersionNode {
    std::string key;
    std::uint16_t type = 0;  // 1: text
    // Raw value bytes; for text nodes these are UTF-16 little-endian.
    std::string value;
    std::vector<VersionNode> children;

    // First child with that key, or null if there is none.
    const VersionNode* child(const std::string& name) const {
        for (const VersionNode& node : children)
            if (node.key == name) return &node;
        return nullptr;
    }
    // Decodes UTF-16 little-endian up to the first zero unit or the end. A trailing odd byte is
    // dropped, and units above 255 are truncated to one char.
    std::string text() const {
        std::string out;
        for (std::size_t i = 0; i + 1 < value.size(); i += 2) {
            const int c = static_cast<unsigned char>(value[i]) | static_cast<unsigned char>(value[i + 1]) << 8;
            if (c == 0) break;
            out += static_cast<char>(c);
        }
        return out;
    }
};

// Each node holds its total length, its value length, its type and its key, padded to four bytes,
// then its value, padded again. Children follow until the total length is used up.
VersionNode read_version_node(const Reader& in, std::size_t at) {
    const std::size_t start = at;
    const std::uint16_t length = in.u16(at);
    const std::uint16_t value_length = in.u16(at + 2);
    VersionNode node;
    node.type = in.u16(at + 4);
    at += 6;
    node.key = in.text(at);
    at = align4(at);
    // For text nodes the value length counts UTF-16 units, not bytes: a length of 6 means 12
    // bytes.
    const std::size_t value_bytes = node.type == 1 ? value_length * 2u : value_length;
    node.value = in.slice(at, value_bytes);
    at = align4(at + value_bytes);
    // A child needs at least its six header bytes inside the parent's length to be read.
    while (at + 6 <= start + length) {
        node.children.push_back(read_version_node(in, at));
        // Each child begins with its own length, so the next sibling starts at that length rounded
        // up to four.
        at = align4(at + in.u16(at));
    }
    return node;
}

// Returns an empty string for an 8-bit RGBA PNG and a short reason otherwise. Width and height
// come from the big-endian IHDR fields at offsets 16 and 20. Bit depth sits at 24 and colour type
// at 25, where 6 means RGB with alpha.
std::string png_of_size(const std::string& data, unsigned& width, unsigned& height) {
    if (data.size() < 24 || data.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return "not a PNG";
    const Reader in(data);
    auto be32 = [&](std::size_t at) {
        return static_cast<unsigned>(static_cast<unsigned char>(data[at]) << 24 |
                                     static_cast<unsigned char>(data[at + 1]) << 16 |
                                     static_cast<unsigned char>(data[at + 2]) << 8 | static_cast<unsigned char>(data[at + 3]));
    };
    width = be32(16);
    height = be32(20);
    if (data[24] != 8 || data[25] != 6) return "not 8-bit RGBA";
    return "";
}

// Compiles the generated .rc with mingw-w64 windres into a .res file and parses that file. Every
// resource must be in language 1033, US English.
TEST(WindowsResources, VersionIconGroupAndManifestAsWindresCompilesThem) {
    TempDir dir;
    const fs::path res = dir.path() / "brinvel.res";
    const auto compiled = run_program({"/usr/bin/x86_64-w64-mingw32-windres", "--preprocessor=cpp", "-O", "res", "-o",
                                       res.string(), (kGenerated / "brinvel.rc").string()});
    ASSERT_EQ(compiled.exit_code, 0) << compiled.err;
    const std::vector<Resource> resources = read_res(slurp(res));
    for (const Resource& resource : resources) EXPECT_EQ(resource.language, 1033);

    // The version: fixed part, then one string table in language neutral with code page 1200.
    const Resource* version = find(resources, kRtVersion, std::uint16_t{1});
    ASSERT_NE(version, nullptr);
    const Reader in(version->data);
    // The version resource's data is a single root node starting at offset 0.
    const VersionNode root = read_version_node(in, 0);
    EXPECT_EQ(root.key, "VS_VERSION_INFO");
    // The root value is the fixed file info, thirteen 32-bit fields starting with its signature.
    ASSERT_EQ(root.value.size(), 52u);
    const Reader fixed(root.value);
    EXPECT_EQ(fixed.u32(0), 0xFEEF04BDu);
    EXPECT_EQ(fixed.u32(8), 0x00000001u) << "file version 0.1";
    EXPECT_EQ(fixed.u32(12), 0x00030000u) << "file version .3.0";
    EXPECT_EQ(fixed.u32(16), 0x00000001u) << "product version 0.1";
    EXPECT_EQ(fixed.u32(20), 0x00030000u) << "product version .3.0";
    EXPECT_EQ(fixed.u32(32), 0x00040004u) << "Windows NT, 32-bit and above";
    EXPECT_EQ(fixed.u32(36), 0x1u) << "an application";

    const VersionNode* strings = root.child("StringFileInfo");
    ASSERT_NE(strings, nullptr);
    ASSERT_EQ(strings->children.size(), 1u);
    // The key is the language in four hex digits, then the code page: 04B0 is 1200, UTF-16.
    EXPECT_EQ(strings->children[0].key, "000004B0");
    std::map<std::string, std::string> fields;
    // A duplicate key keeps its last value, so an extra field still shows up as a map mismatch.
    for (const VersionNode& field : strings->children[0].children) fields[field.key] = field.text();
    EXPECT_EQ(fields, (std::map<std::string, std::string>{{"CompanyName", "quenmoor"},
                                                          {"FileDescription", "Brinvel"},
                                                          {"FileVersion", "0.1.3"},
                                                          {"ProductName", "Brinvel"},
                                                          {"ProductVersion", "0.1.3"}}));
    const VersionNode* vars = root.child("VarFileInfo");
    ASSERT_NE(vars, nullptr);
    const VersionNode* translation = vars->child("Translation");
    ASSERT_NE(translation, nullptr);
    ASSERT_EQ(translation->value.size(), 4u);
    // The translation pairs language 0 with code page 1200, matching the string table key.
    EXPECT_EQ(Reader(translation->value).u16(0), 0x0000);
    EXPECT_EQ(Reader(translation->value).u16(2), 1200);

    // The icon group: six 32-bit images, largest first, each an icon resource of its size.
    const Resource* group = find(resources, kRtGroupIcon, std::uint16_t{1});
    ASSERT_NE(group, nullptr);
    // The group data starts with a reserved word, then type 1 for icons, then the image count.
    // Fourteen-byte entries follow, each holding the width byte, the bit count at +6, the byte
    // size at +8 and the icon id at +12.
    const Reader icons(group->data);
    EXPECT_EQ(icons.u16(2), 1);
    ASSERT_EQ(icons.u16(4), 6);
    std::vector<unsigned> sizes;
    for (std::size_t i = 0; i < 6; ++i) {
        const std::size_t at = 6 + 14 * i;
        // A width byte of 0 stands for 256 pixels.
        const unsigned size = static_cast<unsigned char>(group->data[at]) == 0 ? 256u : static_cast<unsigned char>(group->data[at]);
        sizes.push_back(size);
        EXPECT_EQ(icons.u16(at + 6), 32) << size;
        const Resource* image = find(resources, kRtIcon, icons.u16(at + 12));
        ASSERT_NE(image, nullptr) << size;
        // The size recorded in the group must equal the length of the icon resource it names.
        EXPECT_EQ(icons.u32(at + 8), image->data.size());
        unsigned width = 0;
        unsigned height = 0;
        EXPECT_EQ(png_of_size(image->data, width, height), "") << size;
        EXPECT_EQ(width, size);
        EXPECT_EQ(height, size);
    }
    EXPECT_EQ(sizes, (std::vector<unsigned>{256, 128, 64, 48, 32, 16}));

    // The manifest asks for version 6 of the common controls, for any processor.
    const Resource* manifest = find(resources, kRtManifest, std::uint16_t{1});
    ASSERT_NE(manifest, nullptr);
    std::smatch identity;
    // Takes the attribute text of the first assemblyIdentity wrapped directly in a
    // dependentAssembly.
    ASSERT_TRUE(std::regex_search(manifest->data, identity,
                                  std::regex("<dependentAssembly>\\s*<assemblyIdentity([^>]*)/>\\s*</dependentAssembly>")));
    std::map<std::string, std::string> attributes;
    const std::string text = identity[1];
    // Matches each name="value" pair; a repeated name keeps its last value.
    const std::regex attribute("(\\w+)=\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), attribute); it != std::sregex_iterator(); ++it)
        attributes[(*it)[1]] = (*it)[2];
    EXPECT_EQ(attributes, (std::map<std::string, std::string>{{"type", "win32"},
                                                              {"name", "Microsoft.Windows.Common-Controls"},
                                                              {"version", "6.0.0.0"},
                                                              {"processorArchitecture", "*"},
                                                              {"publicKeyToken", "6595b64144ccf1df"},
                                                              {"language", "*"}}));
}

// ---- Desktop entry and metainfo ----

TEST(DesktopIdentity, EntryAndMetainfoPassTheDesktopsValidators) {
    // The desktop entry is checked as written in the source tree, but the metainfo is checked as
    // generated by the build.
    const fs::path desktop = kSource / "packaging" / (kAppId + ".desktop");
    const auto entry = run_program({"/usr/bin/desktop-file-validate", desktop.string()});
    EXPECT_EQ(entry.exit_code, 0) << entry.out << entry.err;
    // Besides the exit code, the validator must print nothing on stdout.
    EXPECT_EQ(entry.out, "");
    const std::string text = slurp(desktop);
    // Each needle carries a newline on both sides so it matches only a whole line, never a longer
    // value.
    for (const char* line : {"\nName=Brinvel\n", "\nExec=brinvel\n", "\nIcon=com.quenmoor.brinvel\n",
                             "\nStartupWMClass=com.quenmoor.brinvel\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }

    const fs::path metainfo = kGenerated / (kAppId + ".metainfo.xml");
    // --no-net keeps the check offline, and --pedantic turns on appstreamcli's strictest checks.
    const auto checked =
        run_program({"/usr/bin/appstreamcli", "validate", "--no-net", "--pedantic", metainfo.string()});
    EXPECT_EQ(checked.exit_code, 0) << checked.out << checked.err;
    const std::string meta = slurp(metainfo);
    EXPECT_NE(meta.find("<id>com.quenmoor.brinvel</id>"), std::string::npos);
    EXPECT_NE(meta.find("<release version=\"0.1.3\""), std::string::npos);
    EXPECT_NE(meta.find("<launchable type=\"desktop-id\">com.quenmoor.brinvel.desktop</launchable>"),
              std::string::npos);
}

// Installs the configured build into a temporary prefix. The desktop entry and metainfo must be
// byte-identical to their sources, and each icon must land in its hicolor size folder.
TEST(DesktopIdentity, InstallPutsProgramEntryMetainfoAndIconsWhereTheDesktopLooks) {
    TempDir prefix;
    const auto installed =
        run_program({CMAKE_COMMAND, "--install", BRINVEL_BUILD_DIR, "--prefix", prefix.path().string()});
    ASSERT_EQ(installed.exit_code, 0) << installed.out << installed.err;
    const fs::path share = prefix.path() / "share";
    EXPECT_TRUE(fs::is_regular_file(prefix.path() / "bin/brinvel"));
    EXPECT_EQ(slurp(share / "applications" / (kAppId + ".desktop")),
              slurp(kSource / "packaging" / (kAppId + ".desktop")));
    EXPECT_EQ(slurp(share / "metainfo" / (kAppId + ".metainfo.xml")), slurp(kGenerated / (kAppId + ".metainfo.xml")));
    // Each PNG must sit in its NxN folder and measure exactly N by N.
    for (const unsigned size : {16u, 32u, 48u, 64u, 128u, 256u}) {
        const std::string folder = std::to_string(size) + "x" + std::to_string(size);
        const std::string png = slurp(share / "icons/hicolor" / folder / "apps" / (kAppId + ".png"));
        unsigned width = 0;
        unsigned height = 0;
        EXPECT_EQ(png_of_size(png, width, height), "") << folder;
        EXPECT_EQ(width, size);
        EXPECT_EQ(height, size);
    }
    // Only the scalable SVG's presence is checked, not its content.
    EXPECT_TRUE(fs::is_regular_file(share / "icons/hicolor/scalable/apps" / (kAppId + ".svg")));
}

}  // namespace
}  // namespace brinvel
