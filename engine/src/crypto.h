#pragma once
// Digests and ciphers for opening password-protected PDF files: MD5, SHA-256,
// SHA-384/512, AES (CBC, no padding) and RC4. Small own implementations, used
// only to read files, never to protect anything. Every operation works on
// whole byte strings in memory and keeps no state between calls.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace brinvel {

// 16 bytes, RFC 1321.
std::vector<std::uint8_t> md5(std::span<const std::uint8_t> data);
// 32 bytes, FIPS 180-4.
std::vector<std::uint8_t> sha256(std::span<const std::uint8_t> data);
// 48 bytes, FIPS 180-4.
std::vector<std::uint8_t> sha384(std::span<const std::uint8_t> data);
// 64 bytes, FIPS 180-4.
std::vector<std::uint8_t> sha512(std::span<const std::uint8_t> data);

// The expanded key of one AES key.
struct AesKeySchedule {
    // 11, 13 or 15 round keys of four big-endian words each.
    std::vector<std::array<std::uint32_t, 4>> round_keys;
    std::array<std::uint8_t, 256> sbox{};
    std::array<std::uint8_t, 256> inv_sbox{};
    // SubBytes and MixColumns of one byte as a column word, derived from the
    // box alongside it, so that encryption (the hot path of revision 6
    // password hashing) is a table walk.
    std::array<std::uint32_t, 256> enc_table{};
};

// FIPS 197 key expansion. Nothing for a key that is not 16, 24 or 32 bytes.
std::optional<AesKeySchedule> aes_key_schedule(std::span<const std::uint8_t> key);

// CBC over whole 16-byte blocks; a shorter tail is left out, no padding.
std::vector<std::uint8_t> aes_cbc_decrypt(const AesKeySchedule& schedule,
                                          std::span<const std::uint8_t, 16> iv,
                                          std::span<const std::uint8_t> data);
std::vector<std::uint8_t> aes_cbc_encrypt(const AesKeySchedule& schedule,
                                          std::span<const std::uint8_t, 16> iv,
                                          std::span<const std::uint8_t> data);

// PDF's form of AES-encrypted data: the IV in the first 16 bytes, then CBC.
// Nothing for data shorter than 32 bytes or not a multiple of 16, and for a
// key that is not 16, 24 or 32 bytes. A last byte p of 1 to 16 removes p bytes.
std::optional<std::vector<std::uint8_t>> aes_decrypt_with_iv(std::span<const std::uint8_t> key,
                                                             std::span<const std::uint8_t> data);

// RC4 key stream combined with the data (encryption and decryption alike).
// Nothing for an empty key.
std::optional<std::vector<std::uint8_t>> rc4(std::span<const std::uint8_t> key,
                                             std::span<const std::uint8_t> data);

// Overwrites the bytes with zeros through volatile stores, so the compiler
// cannot drop the writes as dead before the memory is freed.
void wipe(std::span<std::uint8_t> bytes);
// Zeroes the bytes and empties the vector.
void wipe(std::vector<std::uint8_t>& bytes);
void wipe(AesKeySchedule& schedule);

}  // namespace brinvel
