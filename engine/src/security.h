#pragma once
// The PDF standard security handler, for reading only: derives the file key
// from the user password (revisions 2 to 6), checks it against /U, and
// decrypts stream data with per-object keys. Only the user password is tried;
// nothing here reports why a file did not open.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "pdf.h"

namespace brinvel {

// The state for a security dictionary (the text of its object, or a direct
// dictionary's text), the first /ID string and the password bytes as typed.
// Nothing when the dictionary is not a usable standard-handler one or the
// password does not open the file.
std::optional<CryptState> open_security(std::string_view encrypt_dict, std::span<const std::uint8_t> id,
                                        std::span<const std::uint8_t> password);

// Decrypts one object's data with its object key. Nothing when the data
// cannot be decrypted (wrong AES key or data size, an unknown cipher).
std::optional<Bytes> decrypt_object(const CryptState& state, std::uint32_t number, std::uint16_t generation,
                                    std::span<const std::uint8_t> data);

// Revision 6 password hash (ISO 32000-2 Algorithm 2.B, no user-key data):
// at most 127 password bytes and an 8-byte salt give 32 bytes.
Bytes hash_r6(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt);

std::string_view crypt_method_debug(CryptMethod method);

// The loader's encryption stage. `encrypt` is the trailer's /Encrypt value:
// an indirect reference into the scanned objects or a direct dictionary.
// Sets `crypt`, or `encrypted_without_key` when no key is obtained.
void open_encryption(Document& doc, RawValue encrypt, std::span<const std::uint8_t> id,
                     std::span<const std::uint8_t> password);

// Whether a trailer's /Encrypt value names a security dictionary at all
// (a reference or a direct dictionary); other values count as none.
bool is_encrypt_value(RawValue encrypt);

// The decryption step of stream data: `data` (cut out of stream object
// `number`, whose text is `object_text`) is replaced with its decrypted bytes
// when the document is encrypted and the object is neither an object-stream
// member nor a cross-reference stream, nor a stream that the Identity crypt
// filter leaves as it stands. False when it cannot be decrypted.
bool decrypt_stream(const Document& doc, std::uint32_t number, std::string_view object_text, Bytes& data);

}  // namespace brinvel
