// The standard security handler. Dictionaries built here with OpenSSL's MD5
// and RC4 pin the revision 2-4 rules; files encrypted by qpdf (every revision,
// right, empty, wrong and owner passwords) must give qpdf's file key and
// qpdf's decoded stream data.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/md5.h>
#include <openssl/rc4.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "crypto.h"
#include "pdf.h"
#include "security.h"

namespace brinvel {
namespace {

namespace fs = std::filesystem;

// Fixture files are named relative to this folder, e.g. kFixtures + "statement.pdf".
const std::string kFixtures = std::string(BRINVEL_FIXTURES) + "/crypto/";

// The 32 bytes that writer_key appends to a short password to fill it to 32 bytes. make_dict also
// encrypts or hashes them to build /U.
constexpr std::array<std::uint8_t, 32> kPadding = {
    0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E, 0x56, 0xFF, 0xFA, 0x01, 0x08,
    0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68, 0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Two lowercase digits per byte, high nibble first, e.g. 0x5a gives "5a". This is the form
// qpdf_key extracts, so keys compare as strings.
std::string to_hex(std::span<const std::uint8_t> bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// A missing file gives an empty string, which the callers check with ASSERT_FALSE(bytes.empty()).
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Wraps text in single quotes for sh, turning each embedded quote into '\'' so it survives. For
// example, it's becomes 'it'\''s'.
std::string quote(std::string_view s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs a shell command and gives its standard output.
std::string run(const std::string& command) {
    std::string out;
    // Standard error is discarded and the exit status is not checked. A command that cannot start
    // gives empty output.
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

class TempDir {
public:
    TempDir() {
        std::random_device rd;
        // Two random_device draws in the name make collisions between concurrent test processes
        // unlikely.
        path_ = fs::temp_directory_path() / ("brinvel-security-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        // Passing the error_code keeps the destructor from throwing if removal fails.
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// When qpdf is absent, run gives empty output, so this returns false and the qpdf tests skip.
bool have_qpdf() { return run("qpdf --version").find("qpdf version") != std::string::npos; }

// --- Revision 2-4 dictionaries built with OpenSSL ----------------------------

struct LegacyDict {
    // Written as /R. writer_key runs its 50 extra MD5 rounds only when this is at least 3, so 0
    // and 2 skip them.
    std::int64_t revision = 3;
    int key_bytes = 16;  // the key the writer used
    // Copied verbatim into the dictionary, including /V. It is not used to size the key, which
    // comes from key_bytes.
    std::string length_entries = "/Length 128";
    std::string filters;  // crypt filter entries (/V 4 ...)
    // The /P text written to the dictionary. The key is built from p instead, so a test can make
    // the two disagree on purpose.
    std::string p_entry = "/P -4";
    std::uint32_t p = 0xFFFFFFFC;
    // Adds FF FF FF FF to the key input and writes /EncryptMetadata false.
    bool metadata_clear = false;
    std::string password;
    // Written as /O and hashed into the key; it is not derived from any owner password.
    Bytes owner = Bytes(32, 0x5a);
    // The first file ID element. It is hashed into the key and, from revision 3 on, into /U.
    Bytes id = bytes_of("0123456789abcdef");
};

Bytes openssl_md5(std::span<const std::uint8_t> data) {
    Bytes out(16);
    MD5(data.data(), data.size(), out.data());
    return out;
}

// RC4 is its own inverse, so this both encrypts and decrypts.
Bytes openssl_rc4(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data) {
    RC4_KEY k;
    RC4_set_key(&k, static_cast<int>(key.size()), key.data());
    Bytes out(data.size());
    RC4(&k, data.size(), data.data(), out.data());
    return out;
}

// The file key a writer derives (ISO 32000-1 Algorithm 2), independently of
// the handler under test.
Bytes writer_key(const LegacyDict& d) {
    // Only the first 32 password bytes are taken.
    Bytes in(d.password.begin(), d.password.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(32, d.password.size())));
    // The padding fills whatever the password left, e.g. "user" takes 4 bytes and 28 padding bytes
    // follow; a 32-byte password takes none.
    in.insert(in.end(), kPadding.begin(), kPadding.begin() + static_cast<std::ptrdiff_t>(32 - in.size()));
    in.insert(in.end(), d.owner.begin(), d.owner.end());
    // P goes in low byte first, so 0xFFFFFFFC contributes FC FF FF FF.
    for (int i = 0; i < 4; ++i) in.push_back(static_cast<std::uint8_t>(d.p >> (8 * i)));
    in.insert(in.end(), d.id.begin(), d.id.end());
    // Added whenever metadata_clear is set, whatever the revision. The revision 3 case in the
    // metadata test relies on this.
    if (d.metadata_clear) in.insert(in.end(), 4, 0xFF);
    Bytes key = openssl_md5(in);
    key.resize(static_cast<std::size_t>(d.key_bytes));
    if (d.revision >= 3)
        for (int i = 0; i < 50; ++i) {
            key = openssl_md5(key);
            // Each round hashes only the truncated key, so a 5-byte key stays 5 bytes through all
            // 50 rounds.
            key.resize(static_cast<std::size_t>(d.key_bytes));
        }
    return key;
}

std::string hex_string(std::span<const std::uint8_t> bytes) { return "<" + to_hex(bytes) + ">"; }

// Builds the encryption dictionary text for d, with /U computed from the writer's key so the right
// password matches it. The text starts with a space and ends with " >>\n", which the metadata test
// counts on when it inserts before the last 4 characters.
std::string make_dict(const LegacyDict& d) {
    const Bytes key = writer_key(d);
    Bytes u;
    if (d.revision == 2) {
        // Revision 2: /U is the padding encrypted with the file key.
        u = openssl_rc4(key, kPadding);
    } else {
        // Revision 3 and above: MD5 of the padding and the ID, encrypted once with the key and
        // then 19 more times with the key XORed by 1 through 19.
        Bytes seed(kPadding.begin(), kPadding.end());
        seed.insert(seed.end(), d.id.begin(), d.id.end());
        u = openssl_rc4(key, openssl_md5(seed));
        for (std::uint8_t i = 1; i <= 19; ++i) {
            Bytes k = key;
            for (auto& b : k) b ^= i;
            u = openssl_rc4(k, u);
        }
        // The 16-byte result is filled to 32 bytes with zeros.
        u.resize(32, 0);
    }
    std::string text = " << /Filter /Standard /R " + std::to_string(d.revision) + " " + d.length_entries + " " +
                       d.filters + " /O " + hex_string(d.owner) + " /U " + hex_string(u) + " " + d.p_entry;
    if (d.metadata_clear) text += " /EncryptMetadata false";
    return text + " >>\n";
}

TEST(OpenSecurity, LegacyKeyLengths) {
    struct Case {
        const char* name;
        std::int64_t revision;
        int writer_bytes;
        std::string length_entries;
        std::string filters;
        std::size_t key_size;
        CryptMethod method;
    };
    const std::string v4 = "/V 4 /StmF /StdCF /CF << /StdCF << ";
    // The cases pin how the key size is chosen. Revision 2 always uses 5 bytes. Revision 3 reads
    // /Length in bits, clamped to 5 to 16 bytes, e.g. 56 gives 7, 30 gives 5 and 200 gives 16; a
    // missing or indirect /Length gives 5. At V 4 the crypt filter's /Length counts as bytes when
    // 16 or less and bits otherwise. The StmF filter decides the method.
    const Case cases[] = {
        {"R2 ignores /Length", 2, 5, "/V 1 /Length 128", "", 5, CryptMethod::Rc4},
        {"R3 /Length 56", 3, 7, "/V 2 /Length 56", "", 7, CryptMethod::Rc4},
        {"R3 /Length 200", 3, 16, "/V 2 /Length 200", "", 16, CryptMethod::Rc4},
        {"R3 /Length 30", 3, 5, "/V 2 /Length 30", "", 5, CryptMethod::Rc4},
        {"R3 no /Length", 3, 5, "/V 2", "", 5, CryptMethod::Rc4},
        {"R3 /Length by reference", 3, 5, "/V 2 /Length 9 0 R", "", 5, CryptMethod::Rc4},
        {"V4 filter /Length 16 is bytes", 4, 16, "/Length 40", v4 + "/CFM /V2 /Length 16 >> >>", 16, CryptMethod::Rc4},
        {"V4 filter /Length 128 is bits", 4, 16, "/Length 40", v4 + "/CFM /V2 /Length 128 >> >>", 16, CryptMethod::Rc4},
        {"V4 filter /Length 5 is bytes", 4, 5, "/Length 128", v4 + "/CFM /V2 /Length 5 >> >>", 5, CryptMethod::Rc4},
        {"AESV2 without any /Length", 4, 16, "", v4 + "/CFM /AESV2 >> >>", 16, CryptMethod::AesV2},
        {"AESV3 filter below R5", 4, 16, "/Length 128", v4 + "/CFM /AESV3 >> >>", 16, CryptMethod::AesV3},
        {"StmF Identity", 4, 16, "/Length 128", "/V 4 /StmF /Identity /CF << /StdCF << /CFM /V2 >> >>", 16, CryptMethod::None},
        {"no StmF", 4, 16, "/Length 128", "/V 4 /CF << /StdCF << /CFM /V2 >> >>", 16, CryptMethod::None},
        {"no CF", 4, 16, "/Length 128", "/V 4 /StmF /StdCF", 16, CryptMethod::None},
        {"StmF not in CF", 4, 16, "/Length 128", "/V 4 /StmF /Other /CF << /StdCF << /CFM /V2 >> >>", 16, CryptMethod::None},
        {"CFM None", 4, 16, "/Length 128", v4 + "/CFM /None >> >>", 16, CryptMethod::Unsupported},
        {"CFM unknown", 4, 16, "/Length 128", v4 + "/CFM /FooCrypt >> >>", 16, CryptMethod::Unsupported},
        {"CFM missing", 4, 16, "/Length 128", v4 + "/Length 16 >> >>", 16, CryptMethod::Unsupported},
        {"R0 takes R3's path without the rounds", 0, 16, "/Length 128", "", 16, CryptMethod::Rc4},
    };
    for (const auto& c : cases) {
        LegacyDict d;
        d.revision = c.revision;
        d.key_bytes = c.writer_bytes;
        d.length_entries = c.length_entries;
        d.filters = c.filters;
        d.password = "user";
        // Every case uses the user password "user", so a correct open proves the handler rebuilt
        // the writer's key.
        const std::string dict = make_dict(d);
        auto state = open_security(dict, d.id, bytes_of("user"));
        ASSERT_TRUE(state) << c.name;
        EXPECT_EQ(to_hex(state->key), to_hex(writer_key(d))) << c.name;
        EXPECT_EQ(state->key.size(), c.key_size) << c.name;
        EXPECT_EQ(state->method, c.method) << c.name;
        EXPECT_EQ(state->revision, c.revision) << c.name;
        // Passwords are compared as bytes, so a case difference fails.
        EXPECT_FALSE(open_security(dict, d.id, bytes_of("User"))) << c.name;
    }
}

TEST(OpenSecurity, KeyInputsPermissionsMetadataAndPasswordLength) {
    LegacyDict d;
    d.password = "p";
    // /P written unsigned is the same 32 bits as -4.
    d.p_entry = "/P 4294967292";
    // make_dict still builds the key from p = 0xFFFFFFFC, so this passes only if the unsigned text
    // reads as the same 32 bits.
    EXPECT_TRUE(open_security(make_dict(d), d.id, bytes_of("p")));
    // /P as a reference counts as -1, so the key no longer matches.
    LegacyDict r = d;
    r.p_entry = "/P 7 0 R";
    EXPECT_FALSE(open_security(make_dict(r), d.id, bytes_of("p")));
    // The writer now hashes FF FF FF FF, matching the -1 the reference is read as, so the key
    // matches again.
    r.p = 0xFFFFFFFF;
    EXPECT_TRUE(open_security(make_dict(r), d.id, bytes_of("p")));

    // Clear metadata adds FF FF FF FF to the key input at revision 4 only.
    LegacyDict m;
    m.revision = 4;
    m.metadata_clear = true;
    m.filters = "/V 4 /StmF /StdCF /CF << /StdCF << /CFM /V2 /Length 16 >> >>";
    m.password = "p";
    EXPECT_TRUE(open_security(make_dict(m), m.id, bytes_of("p")));
    LegacyDict m3 = m;
    m3.revision = 3;
    m3.filters.clear();
    std::string dict3 = make_dict(m3);  // written with the FF bytes: revision 3 must not use them
    EXPECT_FALSE(open_security(dict3, m3.id, bytes_of("p")));
    // The key is now built without the FF bytes while the entry is added by hand, just before "
    // >>\n". Opening shows that revision 3 reads the entry but leaves the key input alone.
    m3.metadata_clear = false;
    dict3 = make_dict(m3) ;
    dict3.insert(dict3.size() - 4, " /EncryptMetadata false");
    EXPECT_TRUE(open_security(dict3, m3.id, bytes_of("p")));

    // Only the first 32 password bytes count below revision 5.
    LegacyDict longpw;
    longpw.password = std::string(32, 'x');
    // Bytes after the 32nd are ignored, so the extra "more" does not matter.
    EXPECT_TRUE(open_security(make_dict(longpw), longpw.id, bytes_of(std::string(32, 'x') + "more")));
    // 31 bytes get one padding byte appended, which changes the key input.
    EXPECT_FALSE(open_security(make_dict(longpw), longpw.id, bytes_of(std::string(31, 'x'))));

    // The empty password opens a file whose user password is empty.
    LegacyDict empty;
    empty.revision = 2;
    empty.key_bytes = 5;
    // An empty Bytes is the empty password; it is padded entirely with kPadding.
    EXPECT_TRUE(open_security(make_dict(empty), empty.id, {}));
    EXPECT_FALSE(open_security(make_dict(empty), empty.id, bytes_of("x")));
}

TEST(OpenSecurity, UnusableDictionaries) {
    LegacyDict d;
    d.password = "";
    const std::string good = make_dict(d);
    ASSERT_TRUE(open_security(good, d.id, {}));
    // Every `from` must occur in good, or the npos position makes replace throw.
    auto replaced = [&](std::string from, std::string to) {
        std::string s = good;
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    EXPECT_FALSE(open_security(replaced("/Filter /Standard", "/Filter /Adobe.PPKLite"), d.id, {}));
    EXPECT_FALSE(open_security(replaced("/O <", "/X <"), d.id, {}));
    EXPECT_FALSE(open_security(replaced("/U <", "/X <"), d.id, {}));
    // A /U too short for its revision.
    const auto u = good.find("/U <") + 4;
    std::string short_u = good;
    // /U has 64 hex digits. Dropping the last 34 keeps 30 digits, and the closing bracket stays.
    short_u.erase(u + 30, 34);  // 15 bytes left
    EXPECT_FALSE(open_security(short_u, d.id, {}));
    EXPECT_FALSE(open_security("", d.id, {}));
    // Revision 6 with one-byte /O and /U is too short to open.
    EXPECT_FALSE(open_security("<< /Filter /Standard /R 6 /O <00> /U <00> >>", d.id, {}));
}

// --- Object keys and decryption --------------------------------------------

TEST(DecryptObject, ObjectKeysAndMethods) {
    const Bytes data = bytes_of("BT /F1 12 Tf (Hello) Tj ET and some more stream data");
    CryptState rc4_state;
    // A 5-byte file key, so the object key below is 5 + 5 = 10 bytes.
    rc4_state.key = bytes_of("\x01\x02\x03\x04\x05");
    rc4_state.method = CryptMethod::Rc4;
    // Object key: MD5(key, low 3 bytes of the number, 2 of the generation), n + 5 bytes.
    Bytes in = rc4_state.key;
    // For 0x01001234 the low three bytes are 34 12 00 and the top byte 01 is dropped. Generation 7
    // gives 07 00.
    for (std::uint8_t b : {0x34, 0x12, 0x00, 0x07, 0x00}) in.push_back(b);
    Bytes object_key = openssl_md5(in);
    object_key.resize(10);
    // The data is encrypted here with OpenSSL, so the handler must rebuild the same object key to
    // recover it.
    auto out = decrypt_object(rc4_state, 0x01001234, 7, openssl_rc4(object_key, data));
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, data);

    CryptState none;
    none.method = CryptMethod::None;
    // With no method the bytes come back unchanged, even without a key.
    EXPECT_EQ(decrypt_object(none, 1, 0, data), data);

    CryptState unsupported;
    unsupported.key = Bytes(16, 1);
    unsupported.method = CryptMethod::Unsupported;
    // Unsupported yields no result even though a key is present.
    EXPECT_FALSE(decrypt_object(unsupported, 1, 0, data));

    // AES with the object key of a 16-byte file key (MD5 with "sAlT").
    CryptState aes;
    aes.key = Bytes(16, 0x11);
    aes.method = CryptMethod::AesV2;
    Bytes aes_in = aes.key;
    // Object 5 gives 05 00 00 and generation 0 gives 00 00; the four salt bytes follow.
    for (std::uint8_t b : {5, 0, 0, 0, 0, 0x73, 0x41, 0x6c, 0x54}) aes_in.push_back(b);
    const Bytes aes_key = openssl_md5(aes_in);
    auto schedule = aes_key_schedule(aes_key);
    ASSERT_TRUE(schedule);
    const Bytes iv(16, 3);
    Bytes padded = data;
    // PKCS#7-style padding. The 52 data bytes leave 4 over 16, so 12 bytes of value 12 follow. A
    // length that is already a multiple of 16 would get a whole block of 16s.
    padded.insert(padded.end(), 16 - data.size() % 16, static_cast<std::uint8_t>(16 - data.size() % 16));
    // The stored form is the IV followed by the ciphertext.
    Bytes stored = iv;
    const Bytes cipher = aes_cbc_encrypt(*schedule, std::span<const std::uint8_t, 16>(iv.data(), 16), padded);
    stored.insert(stored.end(), cipher.begin(), cipher.end());
    EXPECT_EQ(decrypt_object(aes, 5, 0, stored), data);
    EXPECT_FALSE(decrypt_object(aes, 5, 0, iv));  // IV only

    // A 5-byte file key gives a 10-byte AES key: unreadable, not a failure.
    CryptState short_aes = aes;
    short_aes.key = Bytes(5, 0x11);
    // The 10-byte key is not a valid AES key length, so the result is empty.
    EXPECT_FALSE(decrypt_object(short_aes, 5, 0, stored));
    // AESV3 below revision 5 uses the file key itself, which must be an AES key.
    CryptState v3 = aes;
    v3.method = CryptMethod::AesV3;
    // The 16-byte key is used directly, so the object number and generation passed below play no
    // part.
    v3.key = aes_key;
    EXPECT_EQ(decrypt_object(v3, 99, 3, stored), data);
    v3.key.resize(10);
    EXPECT_FALSE(decrypt_object(v3, 99, 3, stored));
}

TEST(DecryptStream, SkipsCrossReferenceStreamsAndObjectStreamMembers) {
    Document doc;
    CryptState state;
    state.key = Bytes(5, 9);
    state.method = CryptMethod::Rc4;
    doc.crypt = state;
    // Object 4 is recorded as sitting inside an object stream.
    doc.objstm_members.insert(4);
    // Object 3's generation 2 has to enter its key, as the decrypt_object comparison below shows.
    doc.generations[3] = 2;
    const Bytes raw = bytes_of("abcdef");

    Bytes xref = raw;
    // Cross-reference streams come back untouched but still count as success.
    EXPECT_TRUE(decrypt_stream(doc, 3, "<< /Type /XRef /Length 6 >>stream\n", xref));
    EXPECT_EQ(xref, raw);
    Bytes member = raw;
    EXPECT_TRUE(decrypt_stream(doc, 4, "<< /Length 6 >>stream\n", member));
    EXPECT_EQ(member, raw);
    Bytes stream = raw;
    // An object stream itself is decrypted like any other stream.
    EXPECT_TRUE(decrypt_stream(doc, 3, "<< /Type /ObjStm /Length 6 >>stream\n", stream));
    EXPECT_EQ(stream, *decrypt_object(state, 3, 2, raw));
    doc.crypt->method = CryptMethod::Unsupported;
    // An Unsupported method makes the call fail rather than leave the bytes as they are.
    EXPECT_FALSE(decrypt_stream(doc, 3, "<< /Length 6 >>stream\n", stream));
    doc.crypt.reset();
    Bytes plain = raw;
    // Without a crypt state, streams pass through unchanged.
    EXPECT_TRUE(decrypt_stream(doc, 3, "<< /Length 6 >>stream\n", plain));
    EXPECT_EQ(plain, raw);
}

TEST(CryptMethodDebug, Names) {
    EXPECT_EQ(crypt_method_debug(CryptMethod::None), "None");
    EXPECT_EQ(crypt_method_debug(CryptMethod::Rc4), "Rc4");
    EXPECT_EQ(crypt_method_debug(CryptMethod::AesV2), "AesV2");
    EXPECT_EQ(crypt_method_debug(CryptMethod::AesV3), "AesV3");
}

// --- Files encrypted by qpdf ----------------------------------------------

Document load(std::string_view file, std::string_view password) { return load_document(file, password); }

// Asks qpdf for the file key. --password-mode=bytes hands the password bytes over as given,
// matching what load receives. Output without the key line, as with a wrong password or no qpdf,
// gives an empty string.
std::string qpdf_key(const fs::path& file, const std::string& password) {
    const std::string out =
        run("qpdf --password-mode=bytes --show-encryption-key --show-encryption --password=" + quote(password) + " " +
            quote(file.string()));
    std::smatch m;
    if (std::regex_search(out, m, std::regex("Encryption key = ([0-9a-f]+)"))) return m[1];
    return "";
}

// Every stream our reader inflates equals qpdf's filtered data for it.
void expect_streams_match_qpdf(const Document& doc, const fs::path& file, const std::string& password,
                               const std::string& label) {
    // Counts compared streams so the final check fails if the loop skipped everything.
    std::size_t compared = 0;
    for (const auto& [number, text] : doc.objects) {
        // Members of object streams are not streams themselves and are skipped.
        if (doc.objstm_members.count(number)) continue;
        const auto filter = dict_value(text, "/Filter");
        const auto type = dict_value(text, "/Type");
        // Only Flate-filtered streams are compared, since --filtered-stream-data prints them
        // decoded.
        if (!filter || filter->find("FlateDecode") == std::string_view::npos) continue;
        if (type && *type == "/XRef") continue;
        const auto ours = stream_bytes(doc, number);
        ASSERT_TRUE(ours) << label << " object " << number;
        // qpdf prints the object's decoded stream data, which must equal our bytes exactly.
        const std::string theirs = run("qpdf --password-mode=bytes --password=" + quote(password) +
                                       " --show-object=" + std::to_string(number) + " --filtered-stream-data " +
                                       quote(file.string()));
        EXPECT_EQ(std::string(ours->begin(), ours->end()), theirs) << label << " object " << number;
        ++compared;
    }
    EXPECT_GT(compared, 0u) << label;
}

// The decoded content streams of every page, in page order: what the page
// text and the analysis read.
std::vector<std::string> page_contents(const Document& doc) {
    std::vector<std::string> pages;
    for (auto page : page_list(doc)) {
        std::string content;
        const auto value = dict_value(*object_bytes(doc, page), "/Contents");
        std::vector<RawValue> refs;
        // /Contents is either one reference or an array of them. Each stream is appended in order.
        if (value && value->starts_with("[")) refs = array_items(*value);
        else if (value) refs.push_back(*value);
        for (auto ref : refs) {
            const auto number = parse_reference(ref);
            const auto data = number ? stream_bytes(doc, *number) : std::nullopt;
            // An unreadable stream leaves a marker, so the comparison with the plain pages fails
            // visibly instead of matching on empty text.
            content += data ? std::string(data->begin(), data->end()) : "<unreadable>";
        }
        pages.push_back(content);
    }
    return pages;
}

struct Matrix {
    const char* name;
    // The key length and options passed to qpdf --encrypt. The closing -- ends the encryption
    // options.
    const char* args;
    std::int64_t revision;
    CryptMethod method;
};

const Matrix kMatrix[] = {
    {"R2", "40 --", 2, CryptMethod::Rc4},
    {"R3", "128 --use-aes=n --", 3, CryptMethod::Rc4},
    {"R4-RC4", "128 --use-aes=n --force-V4 --", 4, CryptMethod::Rc4},
    {"R4-RC4-clear-metadata", "128 --use-aes=n --cleartext-metadata --", 4, CryptMethod::Rc4},
    {"R4-AES", "128 --use-aes=y --", 4, CryptMethod::AesV2},
    {"R4-AES-clear-metadata", "128 --use-aes=y --cleartext-metadata --", 4, CryptMethod::AesV2},
    {"R5", "256 --force-R5 --", 5, CryptMethod::AesV3},
    {"R6", "256 --", 6, CryptMethod::AesV3},
    {"R6-clear-metadata", "256 --cleartext-metadata --", 6, CryptMethod::AesV3},
};

// The empty entry also covers the rule that the empty password opens only a file whose user
// password is empty.
const std::string kPasswords[] = {
    "",
    "s3cret",
    "p\xc3\xa4sswo\xcc\x88rd \xe2\x82\xac",  // non-ASCII, combining mark left unnormalised
    "0123456789abcdefghijABCDEFGHIJ!#$%&()*+,",  // 40 characters
};

TEST(QpdfMatrix, KeysPasswordsAndStreams) {
    if (!have_qpdf()) GTEST_SKIP() << "qpdf not installed";
    TempDir tmp;
    const fs::path source = kFixtures + "statement.pdf";
    // A non-ASCII owner password checks that it is never accepted as the user password.
    const std::string owner = "Owner-\xc3\xb8-pw";
    // The same statement rewritten by qpdf without encryption: its pages are
    // what every encrypted copy must give once decrypted.
    const fs::path plain = tmp.path() / "plain.pdf";
    run("qpdf " + quote(source.string()) + " " + quote(plain.string()));
    const auto plain_pages = page_contents(load(read_file(plain), ""));
    ASSERT_FALSE(plain_pages.empty());
    // The plain copy must be readable, or every later page comparison would be meaningless.
    ASSERT_EQ(plain_pages[0].find("<unreadable>"), std::string::npos);
    for (const auto& m : kMatrix) {
        // "generate" puts most objects into object streams, exercising the member-skipping path in
        // decrypt_stream.
        for (const std::string object_streams : {"preserve", "generate"}) {
            for (const auto& user : kPasswords) {
                const std::string label = std::string(m.name) + " objstm=" + object_streams + " user=" + user;
                const fs::path file = tmp.path() / "out.pdf";
                // Removing the old file first means a failed qpdf run shows up as an empty read
                // instead of reusing the last output.
                fs::remove(file);
                run("qpdf --allow-weak-crypto --password-mode=bytes --object-streams=" + object_streams +
                    " --encrypt " + quote(user) + " " + quote(owner) + " " + m.args + " " + quote(source.string()) +
                    " " + quote(file.string()));
                const std::string bytes = read_file(file);
                ASSERT_FALSE(bytes.empty()) << label;

                const std::string expected_key = qpdf_key(file, user);
                ASSERT_FALSE(expected_key.empty()) << label;
                const Document doc = load(bytes, user);
                ASSERT_TRUE(doc.crypt) << label;
                EXPECT_FALSE(doc.encrypted_without_key) << label;
                EXPECT_EQ(to_hex(doc.crypt->key), expected_key) << label;
                EXPECT_EQ(doc.crypt->revision, m.revision) << label;
                EXPECT_EQ(doc.crypt->method, m.method) << label;
                EXPECT_TRUE(page_contents(doc) == plain_pages) << label;
                expect_streams_match_qpdf(doc, file, user, label);

                // Wrong and owner passwords give no key; so does the empty
                // one unless the user password is empty.
                for (const std::string& other : {std::string("wrong"), owner, std::string()}) {
                    // When the user password is empty, the empty candidate is the right one and is
                    // skipped.
                    if (other == user) continue;
                    const Document no = load(bytes, other);
                    EXPECT_FALSE(no.crypt) << label << " with " << other;
                    EXPECT_TRUE(no.encrypted_without_key) << label << " with " << other;
                }
            }
        }
    }
}

TEST(QpdfMatrix, EncryptDictionaryVariants) {
    if (!have_qpdf()) GTEST_SKIP() << "qpdf not installed";
    TempDir tmp;
    const fs::path source = kFixtures + "statement.pdf";
    // Every variant uses user password pw and owner password owner.
    auto encrypt = [&](const std::string& args) {
        const fs::path file = tmp.path() / "v.pdf";
        fs::remove(file);
        run("qpdf --allow-weak-crypto --encrypt pw owner " + args + " " + quote(source.string()) + " " +
            quote(file.string()));
        return read_file(file);
    };

    // A direct /Encrypt dictionary in the trailer is read as the security dictionary.
    {
        std::string bytes = encrypt("128 --use-aes=y --");
        std::smatch m;
        ASSERT_TRUE(std::regex_search(bytes, m, std::regex("/Encrypt (\\d+) 0 R")));
        const Document indirect = load(bytes, "pw");
        ASSERT_TRUE(indirect.crypt);
        // The text of the indirect encryption dictionary, which is pasted in place of every
        // reference below.
        const std::string dict(*object_bytes(indirect, static_cast<std::uint32_t>(std::stoul(m[1]))));
        const std::string reference = m[0];
        // The pasted text contains no reference, so the loop ends once every occurrence is
        // replaced.
        for (std::size_t at; (at = bytes.find(reference)) != std::string::npos;)
            bytes.replace(at, reference.size(), "/Encrypt " + dict);
        const Document direct = load(bytes, "pw");
        ASSERT_TRUE(direct.crypt);
        EXPECT_EQ(direct.crypt->key, indirect.crypt->key);
        // Inlining keeps the password check: the empty password still gives no key.
        EXPECT_FALSE(load(bytes, "").crypt);
        EXPECT_TRUE(load(bytes, "").encrypted_without_key);
    }
    // An unknown crypt filter method opens the file but no stream reads.
    {
        std::string bytes = encrypt("128 --use-aes=y --");
        const auto at = bytes.find("/AESV2");
        ASSERT_NE(at, std::string::npos);
        // The replacement has the same length, so the byte offsets in the cross-reference data
        // stay valid.
        bytes.replace(at, 6, "/XYZV2");
        const Document doc = load(bytes, "pw");
        ASSERT_TRUE(doc.crypt);
        EXPECT_EQ(doc.crypt->method, CryptMethod::Unsupported);
        for (auto page : page_list(doc)) {
            const auto contents = parse_reference(dict_value(*object_bytes(doc, page), "/Contents").value_or(""));
            ASSERT_TRUE(contents);
            // With an unknown method every page's contents stream fails to read.
            EXPECT_FALSE(stream_bytes(doc, *contents));
        }
    }
    // Revision 6 with /CFM /AESV2 still decrypts with AES-256 and the file key.
    {
        std::string bytes = encrypt("256 --");
        const auto at = bytes.find("/AESV3");
        ASSERT_NE(at, std::string::npos);
        // Same length again, so offsets stay intact. At revision 6 the method stays AesV3 despite
        // the /AESV2 name.
        bytes.replace(at, 6, "/AESV2");
        const Document doc = load(bytes, "pw");
        ASSERT_TRUE(doc.crypt);
        EXPECT_EQ(doc.crypt->method, CryptMethod::AesV3);
        const auto pages = page_list(doc);
        ASSERT_FALSE(pages.empty());
        const auto contents = parse_reference(dict_value(*object_bytes(doc, pages[0]), "/Contents").value_or(""));
        ASSERT_TRUE(contents);
        EXPECT_TRUE(stream_bytes(doc, *contents));
    }
    // A revision 6 /U of 47 bytes gives no key.
    {
        std::string bytes = encrypt("256 --");
        const Document doc = load(bytes, "pw");
        ASSERT_TRUE(doc.crypt);
        std::smatch m;
        ASSERT_TRUE(std::regex_search(bytes, m, std::regex("/Encrypt (\\d+) 0 R")));
        const std::string dict(*object_bytes(doc, static_cast<std::uint32_t>(std::stoul(m[1]))));
        // string_bytes decodes /U from its PDF string form into raw bytes.
        const Bytes u = string_bytes(*dict_value(dict, "/U"));
        ASSERT_GE(u.size(), 48u);
        const std::string u_text(*dict_value(dict, "/U"));
        std::string cut = dict;
        cut.replace(cut.find(u_text), u_text.size(), hex_string(std::span<const std::uint8_t>(u).first(47)));
        // An empty ID is passed, since revision 6 opens without one here, as the 48-byte case
        // shows.
        EXPECT_FALSE(open_security(cut, {}, bytes_of("pw")));
        std::string full = dict;
        full.replace(full.find(u_text), u_text.size(), hex_string(std::span<const std::uint8_t>(u).first(48)));
        EXPECT_TRUE(open_security(full, {}, bytes_of("pw")));
    }
    // An /Encrypt reference to a missing object: encrypted, no key.
    {
        std::string bytes = encrypt("128 --use-aes=y --");
        std::smatch m;
        ASSERT_TRUE(std::regex_search(bytes, m, std::regex("/Encrypt (\\d+) 0 R")));
        const std::string reference = m[0];
        for (std::size_t at; (at = bytes.find(reference)) != std::string::npos;)
            bytes.replace(at, reference.size(), "/Encrypt 999 0 R");
        const Document doc = load(bytes, "pw");
        EXPECT_FALSE(doc.crypt);
        EXPECT_TRUE(doc.encrypted_without_key);
    }
}

// --- Encrypted statements from real producers --------------------------------

TEST(EncryptedStatements, OpenWithTheirPasswords) {
    struct Case {
        const char* file;
        const char* password;
        bool opens;
        std::int64_t revision;
        CryptMethod method;
    };
    // Rows that do not open leave revision and method unchecked.
    const Case cases[] = {
        {"s14_R1_reportlab-std_enc-r4-aes.pdf", "", true, 4, CryptMethod::AesV2},
        {"s15_R3_chromium-table_userpw-r6.pdf", "s3cret", true, 6, CryptMethod::AesV3},
        {"s15_R3_chromium-table_userpw-r6.pdf", "", false, 0, CryptMethod::None},
        {"s16_R3_lo-fodt_userpw-r4-aes_nopw.pdf", "", false, 0, CryptMethod::None},
        {"s16_R3_lo-fodt_userpw-r4-aes_nopw.pdf", "s3cret", true, 4, CryptMethod::AesV2},
        {"s16_R3_lo-fodt_userpw-r4-aes_nopw.pdf", "owner-pw", false, 0, CryptMethod::None},
    };
    for (const auto& c : cases) {
        const fs::path path = kFixtures + c.file;
        const std::string bytes = read_file(path);
        ASSERT_FALSE(bytes.empty()) << c.file;
        const Document doc = load(bytes, c.password);
        const std::string label = std::string(c.file) + " with '" + c.password + "'";
        // A file that fails to open must be flagged as encrypted without a key, and one that opens
        // must not.
        EXPECT_EQ(doc.encrypted_without_key, !c.opens) << label;
        ASSERT_EQ(doc.crypt.has_value(), c.opens) << label;
        if (!c.opens) continue;
        EXPECT_EQ(doc.crypt->revision, c.revision) << label;
        EXPECT_EQ(doc.crypt->method, c.method) << label;
        // The key and stream comparisons need qpdf, while the other checks run without it.
        if (have_qpdf()) {
            EXPECT_EQ(to_hex(doc.crypt->key), qpdf_key(path, c.password)) << label;
            expect_streams_match_qpdf(doc, path, c.password, label);
        }
    }
}

TEST(EncryptedStatements, UnencryptedFileHasNoState) {
    // A password given for an unencrypted file is ignored, and nothing is flagged.
    const Document doc = load(read_file(kFixtures + "statement.pdf"), "anything");
    EXPECT_FALSE(doc.crypt);
    EXPECT_FALSE(doc.encrypted_without_key);
}

}  // namespace
}  // namespace brinvel
