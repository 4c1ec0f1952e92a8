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

// Initial states of the SHA-512 family (FIPS 180-4, 5.3.4 and 5.3.5).
inline constexpr std::array<std::uint64_t, 8> kSha384Init = {
    0xcbbb9d5dc1059ed8ULL, 0x629a292a367cd507ULL, 0x9159015a3070dd17ULL, 0x152fecd8f70e5939ULL,
    0x67332667ffc00b31ULL, 0x8eb44a8768581511ULL, 0xdb0c2e0d64f98fa7ULL, 0x47b5481dbefa4fa4ULL};
inline constexpr std::array<std::uint64_t, 8> kSha512Init = {
    0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL, 0xa54ff53a5f1d36f1ULL,
    0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL, 0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL};

// 16 bytes, RFC 1321.
std::vector<std::uint8_t> md5(std::span<const std::uint8_t> data);
// 32 bytes, FIPS 180-4.
std::vector<std::uint8_t> sha256(std::span<const std::uint8_t> data);
// SHA-384 (kSha384Init, 48) or SHA-512 (kSha512Init, 64): the leading
// out_len bytes (at most 64) of the final state, big-endian.
std::vector<std::uint8_t> sha512_family(std::span<const std::uint8_t> data,
                                        const std::array<std::uint64_t, 8>& initial,
                                        std::size_t out_len);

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
void aes_encrypt_block(const AesKeySchedule& schedule, std::span<std::uint8_t, 16> block);
void aes_decrypt_block(const AesKeySchedule& schedule, std::span<std::uint8_t, 16> block);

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
