/*
 * Turns a PDF standard security dictionary and a password into a file key, then decrypts objects
 * with that key. read_encrypt_dict parses the dictionary. open_security then uses legacy_file_key
 * for revisions below 5, or modern_file_key and hash_r6 for revision 5 and above, and stores the
 * key and method in a CryptState. open_encryption resolves the /Encrypt value against the
 * document's objects and sets either doc.crypt or encrypted_without_key. decrypt_stream uses that
 * state through decrypt_object to replace a stream's bytes in place, and Wiped guards clear each
 * secret buffer on every exit.
 */
#include "security.h"

#include <algorithm>
#include <array>
#include <string>

#include "crypto.h"

namespace brinvel {

CryptState::~CryptState() { wipe(key); }

namespace {

// ISO 32000-1 7.6.3.3, Algorithm 2 step a.
constexpr std::array<std::uint8_t, 32> kPasswordPadding = {
    0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E, 0x56, 0xFF, 0xFA, 0x01, 0x08,
    0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68, 0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

// Revisions below 5 read at most 32 password bytes, 5 and above at most 127.
constexpr std::size_t kMaxLegacyPassword = 32;
constexpr std::size_t kMaxPassword = 127;

// Clears a secret buffer when it goes out of scope, whichever way the
// function leaves.
struct Wiped {
    // Held by reference, so the guard must be declared after its buffer. It is then destroyed
    // first and wipes the buffer's latest contents while the buffer still exists, even after the
    // buffer has been reassigned.
    Bytes& bytes;
    ~Wiped() { wipe(bytes); }
};

void append(Bytes& out, std::span<const std::uint8_t> bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

// Yields at most n bytes rather than failing on short input: a 40-byte password with n = 32 gives
// 32 bytes, and a 6-byte one gives 6.
std::span<const std::uint8_t> first(std::span<const std::uint8_t> bytes, std::size_t n) {
    return bytes.first(std::min(n, bytes.size()));
}

// What the security dictionary says, read in the order the handler needs it.
struct EncryptDict {
    // Set when /V is 4 or more, in which case /StmF, /CF and the filter's /CFM decide the method.
    bool crypt_filters = false;
    std::int64_t revision = 2;
    Bytes owner;
    Bytes user;
    // All bits are set when /P is absent.
    std::uint32_t permissions = 0xFFFFFFFF;
    std::int64_t length_bits = 40;
    bool aes_v2_filter = false;
    CryptMethod method = CryptMethod::Rc4;
    bool encrypt_metadata = true;
};

// Returns nothing unless /Filter is /Standard and both /O and /U are present; every other entry
// falls back to a default.
std::optional<EncryptDict> read_encrypt_dict(std::string_view text) {
    EncryptDict d;
    auto filter = dict_value(text, "/Filter");
    if (!filter || *filter != "/Standard") return std::nullopt;
    d.crypt_filters = whole_entry(text, "/V").value_or(0) >= 4;
    d.revision = whole_entry(text, "/R").value_or(2);
    auto owner = dict_value(text, "/O");
    if (!owner) return std::nullopt;
    d.owner = string_bytes(*owner);
    auto user = dict_value(text, "/U");
    if (!user) return std::nullopt;
    d.user = string_bytes(*user);
    // Only the low 32 bits count, so 4294967292 and -4 are the same value.
    d.permissions = static_cast<std::uint32_t>(static_cast<std::uint64_t>(whole_entry(text, "/P").value_or(-1)));
    d.length_bits = whole_entry(text, "/Length").value_or(40);

    if (d.crypt_filters) {
        const std::string stream_filter = name_value(text, "/StmF").value_or("Identity");
        auto filters = dict_value(text, "/CF");
        std::optional<RawValue> filter_dict;
        // An absent or Identity /StmF, or a /CF with no entry of that name, leaves filter_dict
        // empty and the method None.
        if (stream_filter != "Identity" && filters) filter_dict = dict_value(*filters, "/" + stream_filter);
        if (!filter_dict) {
            d.method = CryptMethod::None;
        } else {
            const std::string cfm = name_value(*filter_dict, "/CFM").value_or("");
            // Any other method (None, a third-party one, or none given)
            // means the data is encrypted in a way we cannot undo; passing
            // it on as plain would hand ciphertext to the filters.
            d.method = cfm == "V2"      ? CryptMethod::Rc4
                       : cfm == "AESV2" ? CryptMethod::AesV2
                       : cfm == "AESV3" ? CryptMethod::AesV3
                                        : CryptMethod::Unsupported;
            d.aes_v2_filter = d.method == CryptMethod::AesV2;
            if (auto length = whole_entry(*filter_dict, "/Length")) {
                // Small values are bytes, larger ones bits; clamp before
                // scaling so that no value can overflow.
                const std::int64_t v = std::max<std::int64_t>(*length, -1024);
                // For example /Length 16 becomes 128 bits and /Length 128 stays 128; after the
                // clamp the smallest possible product is -8192.
                d.length_bits = v < 41 ? v * 8 : v;
            }
        }
    }
    auto metadata = dict_value(text, "/EncryptMetadata");
    // Only the literal false turns metadata encryption off; an absent entry or any other value
    // keeps it on.
    d.encrypt_metadata = !(metadata && *metadata == "false");
    return d;
}

// File key of revisions below 5 (ISO 32000-1 Algorithm 2), checked against
// /U (Algorithms 4 to 6).
std::optional<Bytes> legacy_file_key(const EncryptDict& d, std::span<const std::uint8_t> id,
                                     std::span<const std::uint8_t> password) {
    // Revision 2 keeps a 5-byte key.
    std::size_t n = 5;
    if (d.aes_v2_filter) {
        // AESV2 is AES-128 whatever /Length says; a shorter key could never
        // decrypt a stream.
        n = 16;
    } else if (d.revision != 2) {
        // /Length is in bits, held to 5 to 16 bytes: 128 gives 16 and 40 gives 5.
        n = static_cast<std::size_t>(std::clamp<std::int64_t>(d.length_bits / 8, 5, 16));
    }

    Bytes input;
    Wiped input_guard{input};
    // The input is the padded password (32), /O (32), the permissions (4), the ID, and four
    // optional 0xFF bytes.
    input.reserve(32 + 32 + 4 + id.size() + 4);
    const auto pw = first(password, kMaxLegacyPassword);
    append(input, pw);
    // The password is at most 32 bytes, so the padding makes it exactly 32; a 6-byte password
    // takes 26 padding bytes.
    append(input, std::span<const std::uint8_t>(kPasswordPadding).first(32 - pw.size()));
    append(input, first(d.owner, 32));
    // Permissions go in with the low byte first.
    for (int i = 0; i < 4; ++i) input.push_back(static_cast<std::uint8_t>(d.permissions >> (8 * i)));
    append(input, id);
    if (d.revision == 4 && !d.encrypt_metadata) input.insert(input.end(), 4, 0xFF);

    Bytes digest = md5(input);
    Wiped digest_guard{digest};
    // An MD5 digest is 16 bytes and n is at most 16, so this slice stays in range.
    Bytes key(digest.begin(), digest.begin() + static_cast<std::ptrdiff_t>(n));
    Wiped key_guard{key};
    if (d.revision == 3 || d.revision == 4) {
        // Revisions 3 and 4 rehash the n-byte key 50 times, keeping n bytes after each round.
        for (int i = 0; i < 50; ++i) {
            wipe(digest);
            digest = md5(key);
            std::copy_n(digest.begin(), n, key.begin());
        }
    }

    bool ok = false;
    if (d.revision == 2) {
        // For revision 2, the 32-byte padding encrypted with the key must equal the first 32 bytes
        // of /U.
        auto check = rc4(key, kPasswordPadding);
        ok = check && d.user.size() >= 32 && std::equal(check->begin(), check->end(), d.user.begin());
    } else {
        Bytes seed(kPasswordPadding.begin(), kPasswordPadding.end());
        append(seed, id);
        // Later revisions encrypt the MD5 of padding plus ID, then make 19 more passes with each
        // key byte XORed with the pass number 1 to 19. Only the 16 resulting bytes are compared
        // with /U.
        auto check = rc4(key, md5(seed));
        Bytes round_key(n);
        Wiped round_guard{round_key};
        // A failed rc4 leaves check empty, which ends the loop and makes ok false.
        for (std::uint8_t i = 1; check && i <= 19; ++i) {
            for (std::size_t j = 0; j < n; ++j) round_key[j] = static_cast<std::uint8_t>(key[j] ^ i);
            check = rc4(round_key, *check);
        }
        ok = check && d.user.size() >= 16 && std::equal(check->begin(), check->end(), d.user.begin());
    }
    if (!ok) return std::nullopt;
    // Returns a copy because key_guard wipes key as the function returns.
    return Bytes(key);
}

// File key of revisions 5 and above: the password checked against the /U
// hash, then /UE decrypted with the intermediate key.
std::optional<Bytes> modern_file_key(const EncryptDict& d, std::string_view text, std::span<const std::uint8_t> password) {
    // /U holds a 32-byte hash, an 8-byte validation salt and an 8-byte key salt, so a shorter
    // value cannot be split.
    if (d.user.size() < 48) return std::nullopt;
    const auto pw = first(password, kMaxPassword);
    const std::span<const std::uint8_t> user(d.user);
    const auto hash = user.subspan(0, 32);
    const auto validation_salt = user.subspan(32, 8);
    const auto key_salt = user.subspan(40, 8);

    // Revision 5 uses SHA-256 of password plus salt; other revisions use hash_r6.
    auto r5_hash = [&](std::span<const std::uint8_t> salt) {
        Bytes input;
        Wiped guard{input};
        append(input, pw);
        append(input, salt);
        return sha256(input);
    };
    Bytes check = d.revision == 5 ? r5_hash(validation_salt) : hash_r6(pw, validation_salt);
    Wiped check_guard{check};
    // A mismatch means the password is wrong, and no key is returned.
    if (!std::equal(hash.begin(), hash.end(), check.begin(), check.end())) return std::nullopt;

    auto ue_value = dict_value(text, "/UE");
    if (!ue_value) return std::nullopt;
    const Bytes ue = string_bytes(*ue_value);
    if (ue.size() < 32) return std::nullopt;

    Bytes intermediate = d.revision == 5 ? r5_hash(key_salt) : hash_r6(pw, key_salt);
    Wiped intermediate_guard{intermediate};
    auto schedule = aes_key_schedule(intermediate);
    if (!schedule) return std::nullopt;
    const std::array<std::uint8_t, 16> zero_iv{};
    // The file key is the first 32 bytes of /UE, decrypted with AES-CBC under the intermediate key
    // and a zero IV.
    Bytes key = aes_cbc_decrypt(*schedule, zero_iv, std::span<const std::uint8_t>(ue).first(32));
    wipe(*schedule);
    return key;
}

}  // namespace

// Starts K as SHA-256 of the capped password and the salt. Each round builds K1 from 64 copies of
// password plus K and encrypts it with AES-CBC, using K's first 16 bytes as key and the next 16 as
// IV. The sum of E's first 16 bytes mod 3 picks the next hash. Returns the first 32 bytes of the
// final K, or an empty buffer if a key schedule fails.
Bytes hash_r6(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt) {
    const auto pw = first(password, kMaxPassword);
    Bytes k;
    Wiped k_guard{k};
    {
        Bytes input;
        Wiped guard{input};
        append(input, pw);
        append(input, salt);
        k = sha256(input);
    }
    Bytes k1;
    Wiped k1_guard{k1};
    Bytes e;
    Wiped e_guard{e};
    // At least 64 rounds; then the last byte of E decides. Since that byte
    // is at most 255, the loop ends by round 286 at the latest.
    for (std::uint32_t round = 0;; ++round) {
        wipe(k1);
        k1.reserve(64 * (pw.size() + 64));
        for (int i = 0; i < 64; ++i) {
            append(k1, pw);
            append(k1, k);
        }
        auto schedule = aes_key_schedule(std::span<const std::uint8_t>(k).first(16));
        if (!schedule) return {};
        wipe(e);
        e = aes_cbc_encrypt(*schedule, std::span<const std::uint8_t>(k).subspan(16).first<16>(), k1);
        wipe(*schedule);
        unsigned sum = 0;
        for (std::size_t i = 0; i < 16; ++i) sum += e[i];
        wipe(k);
        // A sum of 301 gives 1 and SHA-384, so K can be 32, 48 or 64 bytes; the next round reads
        // only its first 32.
        switch (sum % 3) {
            case 0: k = sha256(e); break;
            case 1: k = sha384(e); break;
            default: k = sha512(e); break;
        }
        // At round 63, for example, the loop ends when E's last byte is at most 32.
        if (round >= 63 && e.back() <= round - 31) break;
    }
    return Bytes(k.begin(), k.begin() + 32);
}

// Returns nothing when the dictionary is unreadable or the password does not check. Below revision
// 5 the method comes from read_encrypt_dict, which is Rc4 when there are no crypt filters.
std::optional<CryptState> open_security(std::string_view encrypt_dict, std::span<const std::uint8_t> id,
                                        std::span<const std::uint8_t> password) {
    auto d = read_encrypt_dict(encrypt_dict);
    if (!d) return std::nullopt;
    CryptState state;
    state.revision = d->revision;
    if (d->revision >= 5) {
        auto key = modern_file_key(*d, encrypt_dict, password);
        if (!key) return std::nullopt;
        state.key = std::move(*key);
        state.method = CryptMethod::AesV3;
        // From revision 5 the method is AES-256, unless crypt filters give None or Unsupported,
        // which then take its place.
        if (d->crypt_filters && (d->method == CryptMethod::None || d->method == CryptMethod::Unsupported))
            state.method = d->method;
    } else {
        auto key = legacy_file_key(*d, id, password);
        if (!key) return std::nullopt;
        state.key = std::move(*key);
        state.method = d->method;
    }
    return state;
}

// None returns a plain copy and Unsupported returns nothing; the other methods derive a per-object
// key.
std::optional<Bytes> decrypt_object(const CryptState& state, std::uint32_t number, std::uint16_t generation,
                                    std::span<const std::uint8_t> data) {
    switch (state.method) {
        case CryptMethod::None:
            return Bytes(data.begin(), data.end());
        case CryptMethod::AesV3:
            return aes_decrypt_with_iv(state.key, data);
        case CryptMethod::Rc4:
        case CryptMethod::AesV2: {
            Bytes input(state.key);
            Wiped input_guard{input};
            // The object key input is the file key, the low three bytes of the object number and
            // two generation bytes, low byte first, plus sAlT for AESV2.
            for (int i = 0; i < 3; ++i) input.push_back(static_cast<std::uint8_t>(number >> (8 * i)));
            input.push_back(static_cast<std::uint8_t>(generation));
            input.push_back(static_cast<std::uint8_t>(generation >> 8));
            const bool aes = state.method == CryptMethod::AesV2;
            if (aes) input.insert(input.end(), {'s', 'A', 'l', 'T'});
            Bytes object_key = md5(input);
            Wiped key_guard{object_key};
            // Truncated to the file key length plus 5, capped at 16: a 5-byte key gives 10 bytes
            // and a 16-byte key gives 16.
            object_key.resize(std::min<std::size_t>(state.key.size() + 5, 16));
            return aes ? aes_decrypt_with_iv(object_key, data) : rc4(object_key, data);
        }
        case CryptMethod::Unsupported:
            break;
    }
    return std::nullopt;
}

std::string_view crypt_method_debug(CryptMethod method) {
    switch (method) {
        case CryptMethod::None: return "None";
        case CryptMethod::Rc4: return "Rc4";
        case CryptMethod::AesV2: return "AesV2";
        case CryptMethod::AesV3: return "AesV3";
        case CryptMethod::Unsupported: return "Unsupported";
    }
    // Reached only for values outside the enumerators.
    return "Unsupported";
}

// True for an indirect reference, or for a direct dictionary that begins with << after PDF white
// space.
bool is_encrypt_value(RawValue encrypt) {
    if (parse_reference(encrypt)) return true;
    return trim_pdf_white(encrypt).substr(0, 2) == "<<";
}

// Clears the previous state first, so a value that is neither a reference nor a dictionary leaves
// the document unencrypted. A reference to an object missing from doc.objects, or a failed
// open_security, sets encrypted_without_key.
void open_encryption(Document& doc, RawValue encrypt, std::span<const std::uint8_t> id,
                     std::span<const std::uint8_t> password) {
    doc.crypt.reset();
    doc.encrypted_without_key = false;
    std::string_view dict;
    if (auto number = parse_reference(encrypt)) {
        auto object = doc.objects.find(*number);
        if (object == doc.objects.end()) {
            doc.encrypted_without_key = true;
            return;
        }
        dict = object->second;
    } else if (is_encrypt_value(encrypt)) {
        dict = encrypt;
    } else {
        return;
    }
    doc.crypt = open_security(dict, id, password);
    doc.encrypted_without_key = !doc.crypt;
}

// Returns false only when decrypt_object fails, which leaves data unchanged. Otherwise it returns
// true, with data either decrypted in place or left as it was.
bool decrypt_stream(const Document& doc, std::uint32_t number, std::string_view object_text, Bytes& data) {
    // Members of object streams and cross-reference streams keep their bytes as they are.
    if (!doc.crypt || doc.objstm_members.count(number) != 0) return true;
    const auto type = dict_value(object_text, "/Type");
    if (type && *type == "/XRef") return true;
    // A stream may leave itself unencrypted through the Identity crypt filter.
    if (identity_crypt_filter(object_text)) return true;
    const auto generation = doc.generations.find(number);
    // An object with no recorded generation is decrypted as generation 0.
    auto plain = decrypt_object(*doc.crypt, number, generation == doc.generations.end() ? 0 : generation->second, data);
    if (!plain) return false;
    data = std::move(*plain);
    return true;
}

}  // namespace brinvel
