#pragma once
// The AES block and the SHA-512 family's shared core, behind the public
// functions; visible here for the tests that check them against published
// vectors.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "crypto.h"

namespace brinvel {

// One AES block in place (FIPS 197), behind the CBC functions.
void aes_encrypt_block(const AesKeySchedule& schedule, std::span<std::uint8_t, 16> block);
void aes_decrypt_block(const AesKeySchedule& schedule, std::span<std::uint8_t, 16> block);

// aes_cbc_decrypt uses the processor's AES instructions where it has them,
// and these portable tables elsewhere; both are checked on every machine.
bool aes_instructions_available();
std::vector<std::uint8_t> aes_cbc_decrypt_portable(const AesKeySchedule& schedule,
                                                   std::span<const std::uint8_t, 16> iv,
                                                   std::span<const std::uint8_t> data);

// Initial states of the SHA-512 family (FIPS 180-4, 5.3.4 and 5.3.5).
inline constexpr std::array<std::uint64_t, 8> kSha384Init = {
    0xcbbb9d5dc1059ed8ULL, 0x629a292a367cd507ULL, 0x9159015a3070dd17ULL, 0x152fecd8f70e5939ULL,
    0x67332667ffc00b31ULL, 0x8eb44a8768581511ULL, 0xdb0c2e0d64f98fa7ULL, 0x47b5481dbefa4fa4ULL};
inline constexpr std::array<std::uint64_t, 8> kSha512Init = {
    0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL, 0xa54ff53a5f1d36f1ULL,
    0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL, 0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL};

// The leading out_len bytes (at most 64) of the final state, big-endian,
// after hashing from `initial`.
std::vector<std::uint8_t> sha512_family(std::span<const std::uint8_t> data,
                                        const std::array<std::uint64_t, 8>& initial,
                                        std::size_t out_len);

}  // namespace brinvel
