/*
 * Provides MD5, SHA-256, SHA-384 and SHA-512, AES in CBC mode, and RC4. The hashes share
 * digest_blocks, which feeds whole blocks and a padded tail to each hash's compression step. AES
 * works from an AesKeySchedule that aes_key_schedule builds from the key, boxes included.
 * Encryption walks that schedule's tables; each decryption either builds an AesInverse from it for
 * the call or, where the processor has AES instructions, uses them instead. aes_decrypt_with_iv
 * splits an IV off the data and strips the padding count. Most working arrays that held key or
 * message words are zeroed through wipe once used.
 */
#include "crypto.h"

#include "crypto_internal.h"

#include <algorithm>
#include <atomic>
#include <cmath>

// The processor's AES instructions, where the compiler can use them: chosen
// at run time, beside the portable tables.
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
// Set only for x86 builds with GCC or Clang, whose target attribute, intrinsics and CPU builtins
// the instruction path needs; elsewhere only the portable tables are compiled.
#define BRINVEL_AES_INSTRUCTIONS 1
#endif

namespace brinvel {

namespace {

// Masking the opposite shift with 31 keeps it below the word width, so a rotation by 0 returns x
// instead of shifting by 32, which the language leaves undefined.
std::uint32_t rotl32(std::uint32_t x, unsigned n) { return (x << n) | (x >> ((32 - n) & 31)); }
std::uint32_t rotr32(std::uint32_t x, unsigned n) { return (x >> n) | (x << ((32 - n) & 31)); }
std::uint64_t rotr64(std::uint64_t x, unsigned n) { return (x >> n) | (x << ((64 - n) & 63)); }

// Little-endian words feed MD5; the big-endian loads and the store serve the SHA family and AES,
// whose words are read most significant byte first.
std::uint32_t load_le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}
std::uint32_t load_be32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           std::uint32_t(p[3]);
}
std::uint64_t load_be64(const std::uint8_t* p) {
    return (std::uint64_t(load_be32(p)) << 32) | load_be32(p + 4);
}
void store_be32(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v >> 24);
    p[1] = std::uint8_t(v >> 16);
    p[2] = std::uint8_t(v >> 8);
    p[3] = std::uint8_t(v);
}

// Zeroes an array of words through the byte wipe, so hash states and key words are cleared the
// same way as byte buffers.
template <typename T, std::size_t N>
void wipe_words(std::array<T, N>& words) {
    wipe(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(words.data()), sizeof(T) * N));
}

// Runs the compression function over the message followed by the MD/SHA
// padding: 0x80, zeros, and the bit length in the last len_bytes of the final
// block. Whole blocks are read in place; only the tail is copied (and wiped,
// since the message may be a password).
template <std::size_t Block, std::size_t LenBytes, bool BigEndian, typename Compress>
void digest_blocks(std::span<const std::uint8_t> data, Compress&& compress) {
    const std::size_t n = data.size();
    const std::size_t full = n / Block * Block;
    for (std::size_t off = 0; off < full; off += Block) compress(data.data() + off);

    std::array<std::uint8_t, 2 * Block> tail{};
    const std::size_t rem = n - full;
    // The 0 to Block-1 leftover bytes go into a zeroed tail two blocks long, so the marker and the
    // length always fit.
    std::copy(data.begin() + static_cast<std::ptrdiff_t>(full), data.end(), tail.begin());
    tail[rem] = 0x80;
    // One padded block is enough when the leftover, the 0x80 marker and the length fit in Block
    // bytes. For SHA-256, 55 leftover bytes give 55 + 1 + 8 = 64, one block; 56 give 65, two
    // blocks.
    const std::size_t total = rem + 1 + LenBytes <= Block ? Block : 2 * Block;
    // The bit count as a 128-bit number: the low word and the bits shifted out.
    const std::uint64_t low = std::uint64_t(n) << 3;
    // n << 3 loses the top three bits of n; shifting right by 61 recovers them as the high word,
    // which only the 16-byte length of the SHA-512 family writes.
    const std::uint64_t high = std::uint64_t(n) >> 61;
    // Big-endian hashes put the low word's least significant byte last; MD5 writes the word
    // little-endian in the last eight bytes. For n = 3 the low word is 24.
    for (std::size_t i = 0; i < 8; ++i) {
        const auto byte = std::uint8_t(low >> (8 * i));
        if (BigEndian)
            tail[total - 1 - i] = byte;
        else
            tail[total - 8 + i] = byte;
    }
    if (LenBytes == 16) {
        // The high word fills the eight bytes just before the low word, most significant first.
        for (std::size_t i = 0; i < 8; ++i) tail[total - 9 - i] = std::uint8_t(high >> (8 * i));
    }
    for (std::size_t off = 0; off < total; off += Block) compress(tail.data() + off);
    wipe(tail);
}

constexpr std::array<std::uint32_t, 64> kSha256K = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr std::array<std::uint64_t, 80> kSha512K = {
    0x428a2f98d728ae22ULL, 0x7137449123ef65cdULL, 0xb5c0fbcfec4d3b2fULL, 0xe9b5dba58189dbbcULL,
    0x3956c25bf348b538ULL, 0x59f111f1b605d019ULL, 0x923f82a4af194f9bULL, 0xab1c5ed5da6d8118ULL,
    0xd807aa98a3030242ULL, 0x12835b0145706fbeULL, 0x243185be4ee4b28cULL, 0x550c7dc3d5ffb4e2ULL,
    0x72be5d74f27b896fULL, 0x80deb1fe3b1696b1ULL, 0x9bdc06a725c71235ULL, 0xc19bf174cf692694ULL,
    0xe49b69c19ef14ad2ULL, 0xefbe4786384f25e3ULL, 0x0fc19dc68b8cd5b5ULL, 0x240ca1cc77ac9c65ULL,
    0x2de92c6f592b0275ULL, 0x4a7484aa6ea6e483ULL, 0x5cb0a9dcbd41fbd4ULL, 0x76f988da831153b5ULL,
    0x983e5152ee66dfabULL, 0xa831c66d2db43210ULL, 0xb00327c898fb213fULL, 0xbf597fc7beef0ee4ULL,
    0xc6e00bf33da88fc2ULL, 0xd5a79147930aa725ULL, 0x06ca6351e003826fULL, 0x142929670a0e6e70ULL,
    0x27b70a8546d22ffcULL, 0x2e1b21385c26c926ULL, 0x4d2c6dfc5ac42aedULL, 0x53380d139d95b3dfULL,
    0x650a73548baf63deULL, 0x766a0abb3c77b2a8ULL, 0x81c2c92e47edaee6ULL, 0x92722c851482353bULL,
    0xa2bfe8a14cf10364ULL, 0xa81a664bbc423001ULL, 0xc24b8b70d0f89791ULL, 0xc76c51a30654be30ULL,
    0xd192e819d6ef5218ULL, 0xd69906245565a910ULL, 0xf40e35855771202aULL, 0x106aa07032bbd1b8ULL,
    0x19a4c116b8d2d0c8ULL, 0x1e376c085141ab53ULL, 0x2748774cdf8eeb99ULL, 0x34b0bcb5e19b48a8ULL,
    0x391c0cb3c5c95a63ULL, 0x4ed8aa4ae3418acbULL, 0x5b9cca4f7763e373ULL, 0x682e6ff3d6b2b8a3ULL,
    0x748f82ee5defb2fcULL, 0x78a5636f43172f60ULL, 0x84c87814a1f0ab72ULL, 0x8cc702081a6439ecULL,
    0x90befffa23631e28ULL, 0xa4506cebde82bde9ULL, 0xbef9a3f7b2c67915ULL, 0xc67178f2e372532bULL,
    0xca273eceea26619cULL, 0xd186b8c721c0c207ULL, 0xeada7dd6cde0eb1eULL, 0xf57d4f7fee6ed178ULL,
    0x06f067aa72176fbaULL, 0x0a637dc5a2c898a6ULL, 0x113f9804bef90daeULL, 0x1b710b35131c471bULL,
    0x28db77f523047d84ULL, 0x32caab7b40c72493ULL, 0x3c9ebe0a15c9bebcULL, 0x431d67c49c100d4cULL,
    0x4cc5d4becb3e42b6ULL, 0x597f299cfc657e2aULL, 0x5fcb6fab3ad6faecULL, 0x6c44198c4a475817ULL};

// Multiplies by 2 in the AES field: shift left, and reduce with 0x1b when the top bit falls out.
std::uint8_t xtime(std::uint8_t x) { return std::uint8_t((x << 1) ^ ((x & 0x80) ? 0x1b : 0)); }

}  // namespace

// The writes go through a volatile pointer and are followed by a signal fence, so the compiler
// cannot drop them as dead stores before the memory is freed or reused.
void wipe(std::span<std::uint8_t> bytes) {
    volatile std::uint8_t* p = bytes.data();
    for (std::size_t i = 0; i < bytes.size(); ++i) p[i] = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

// Every element is zeroed before clearing, because clear alone would leave the bytes in the
// allocation; the capacity is kept.
void wipe(std::vector<std::uint8_t>& bytes) {
    wipe(std::span<std::uint8_t>(bytes));
    bytes.clear();
}

// Zeroes and drops the round keys. With fewer than two round keys, the block routines return at
// once and portable CBC decryption yields zeros.
void wipe(AesKeySchedule& schedule) {
    for (auto& key : schedule.round_keys) wipe_words(key);
    schedule.round_keys.clear();
}

std::vector<std::uint8_t> md5(std::span<const std::uint8_t> data) {
    // The additive constants are floor(|sin(i)| * 2^32), i = 1..64 radians.
    std::array<std::uint32_t, 64> k{};
    // The 64 constants are computed on every call rather than stored.
    for (std::size_t i = 0; i < 64; ++i)
        k[i] = static_cast<std::uint32_t>(std::floor(std::fabs(std::sin(double(i + 1))) * 4294967296.0));
    static constexpr unsigned kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

    std::array<std::uint32_t, 4> h = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    std::array<std::uint32_t, 16> m{};
    digest_blocks<64, 8, false>(data, [&](const std::uint8_t* block) {
        for (std::size_t i = 0; i < 16; ++i) m[i] = load_le32(block + 4 * i);
        std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
        for (std::size_t i = 0; i < 64; ++i) {
            std::uint32_t f;
            std::size_t g;
            // Each quarter of the 64 steps has its own mixing function and its own order g of
            // message words.
            switch (i / 16) {
                case 0: f = (b & c) | (~b & d); g = i; break;
                case 1: f = (d & b) | (~d & c); g = (5 * i + 1) % 16; break;
                case 2: f = b ^ c ^ d; g = (3 * i + 5) % 16; break;
                default: f = c ^ (b | ~d); g = (7 * i) % 16; break;
            }
            // Rotates the four words: only b takes a newly mixed value, and the others move one
            // place.
            const std::uint32_t t = d;
            d = c;
            c = b;
            b = b + rotl32(a + f + k[i] + m[g], kShift[i / 16][i % 4]);
            a = t;
        }
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
    });
    wipe_words(m);
    std::vector<std::uint8_t> out(16);
    // The digest is the state words in little-endian byte order.
    for (std::size_t i = 0; i < 4; ++i)
        for (std::size_t j = 0; j < 4; ++j) out[4 * i + j] = std::uint8_t(h[i] >> (8 * j));
    wipe_words(h);
    return out;
}

std::vector<std::uint8_t> sha256(std::span<const std::uint8_t> data) {
    std::array<std::uint32_t, 8> h = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                      0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::array<std::uint32_t, 64> w{};
    digest_blocks<64, 8, true>(data, [&](const std::uint8_t* block) {
        for (std::size_t i = 0; i < 16; ++i) w[i] = load_be32(block + 4 * i);
        // Expands the 16 block words to 64, each one made from four earlier words.
        for (std::size_t i = 16; i < 64; ++i) {
            const std::uint32_t s0 = rotr32(w[i - 15], 7) ^ rotr32(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const std::uint32_t s1 = rotr32(w[i - 2], 17) ^ rotr32(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
        for (std::size_t i = 0; i < 64; ++i) {
            const std::uint32_t t1 = hh + (rotr32(e, 6) ^ rotr32(e, 11) ^ rotr32(e, 25)) +
                                     ((e & f) ^ (~e & g)) + kSha256K[i] + w[i];
            const std::uint32_t t2 = (rotr32(a, 2) ^ rotr32(a, 13) ^ rotr32(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            hh = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        // Adds the block's result to the running state, which carries from block to block through
        // digest_blocks.
        h[0] += a; h[1] += b; h[2] += c; h[3] += d;
        h[4] += e; h[5] += f; h[6] += g; h[7] += hh;
    });
    wipe_words(w);
    std::vector<std::uint8_t> out(32);
    // The digest is the eight state words, big-endian.
    for (std::size_t i = 0; i < 8; ++i) store_be32(out.data() + 4 * i, h[i]);
    wipe_words(h);
    return out;
}

// Runs the 64-bit compression shared by SHA-384 and SHA-512; only the initial state and the output
// length differ.
std::vector<std::uint8_t> sha512_family(std::span<const std::uint8_t> data,
                                        const std::array<std::uint64_t, 8>& initial,
                                        std::size_t out_len) {
    std::array<std::uint64_t, 8> h = initial;
    std::array<std::uint64_t, 80> w{};
    digest_blocks<128, 16, true>(data, [&](const std::uint8_t* block) {
        for (std::size_t i = 0; i < 16; ++i) w[i] = load_be64(block + 8 * i);
        for (std::size_t i = 16; i < 80; ++i) {
            const std::uint64_t s0 = rotr64(w[i - 15], 1) ^ rotr64(w[i - 15], 8) ^ (w[i - 15] >> 7);
            const std::uint64_t s1 = rotr64(w[i - 2], 19) ^ rotr64(w[i - 2], 61) ^ (w[i - 2] >> 6);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        std::uint64_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
        for (std::size_t i = 0; i < 80; ++i) {
            const std::uint64_t t1 = hh + (rotr64(e, 14) ^ rotr64(e, 18) ^ rotr64(e, 41)) +
                                     ((e & f) ^ (~e & g)) + kSha512K[i] + w[i];
            const std::uint64_t t2 = (rotr64(a, 28) ^ rotr64(a, 34) ^ rotr64(a, 39)) + ((a & b) ^ (a & c) ^ (b & c));
            hh = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        h[0] += a; h[1] += b; h[2] += c; h[3] += d;
        h[4] += e; h[5] += f; h[6] += g; h[7] += hh;
    });
    wipe_words(w);
    // out_len is capped at the 64 bytes of state. Bytes are taken most significant first across
    // the words, so a length of 48 drops the last two words.
    const std::size_t len = std::min<std::size_t>(out_len, 64);
    std::vector<std::uint8_t> out(len);
    for (std::size_t i = 0; i < len; ++i) out[i] = std::uint8_t(h[i / 8] >> (56 - 8 * (i % 8)));
    wipe_words(h);
    return out;
}

std::vector<std::uint8_t> sha384(std::span<const std::uint8_t> data) {
    return sha512_family(data, kSha384Init, 48);
}

std::vector<std::uint8_t> sha512(std::span<const std::uint8_t> data) {
    return sha512_family(data, kSha512Init, 64);
}

// Builds the whole schedule from the key alone: the boxes and the encryption table are computed
// afresh on each call, then the key is expanded into round keys. Keys of 16, 24 or 32 bytes give
// 4, 6 or 8 words, 10, 12 or 14 rounds, and 44, 52 or 60 schedule words; any other size gives
// nullopt.
std::optional<AesKeySchedule> aes_key_schedule(std::span<const std::uint8_t> key) {
    if (key.size() != 16 && key.size() != 24 && key.size() != 32) return std::nullopt;
    AesKeySchedule s;

    // The box from the multiplicative inverse in GF(2^8) and the FIPS 197
    // affine transform: p walks the powers of the generator 3 while q walks
    // the powers of its inverse, so q is always p's inverse.
    std::uint8_t p = 1, q = 1;
    // The loop visits every nonzero byte once before p comes back to 1, filling every entry except
    // 0.
    do {
        p = std::uint8_t(p ^ (p << 1) ^ ((p & 0x80) ? 0x1b : 0));
        q = std::uint8_t(q ^ (q << 1));
        q = std::uint8_t(q ^ (q << 2));
        q = std::uint8_t(q ^ (q << 4));
        if (q & 0x80) q ^= 0x09;
        const unsigned x = q;
        const unsigned affine = x ^ ((x << 1) | (x >> 7)) ^ ((x << 2) | (x >> 6)) ^ ((x << 3) | (x >> 5)) ^
                                ((x << 4) | (x >> 4));
        s.sbox[p] = std::uint8_t((affine ^ 0x63) & 0xff);
    } while (p != 1);
    // 0 has no inverse, so its entry is set on its own.
    s.sbox[0] = 0x63;
    for (std::size_t i = 0; i < 256; ++i) {
        const std::uint8_t v = s.sbox[i];
        // The inverse box is filled in the same pass.
        s.inv_sbox[v] = std::uint8_t(i);
        const std::uint8_t v2 = xtime(v);
        // Each table entry is the box value's MixColumns column: twice the value, the value, the
        // value, and three times it (v2 ^ v), most significant byte first.
        s.enc_table[i] = (std::uint32_t(v2) << 24) | (std::uint32_t(v) << 16) | (std::uint32_t(v) << 8) |
                         std::uint32_t(v2 ^ v);
    }

    const std::size_t nk = key.size() / 4;
    const std::size_t rounds = nk + 6;
    const std::size_t words = 4 * (rounds + 1);
    std::vector<std::uint32_t> w(words);
    for (std::size_t i = 0; i < nk; ++i) w[i] = load_be32(key.data() + 4 * i);
    auto sub_word = [&](std::uint32_t x) {
        return (std::uint32_t(s.sbox[x >> 24]) << 24) | (std::uint32_t(s.sbox[(x >> 16) & 0xff]) << 16) |
               (std::uint32_t(s.sbox[(x >> 8) & 0xff]) << 8) | std::uint32_t(s.sbox[x & 0xff]);
    };
    // rcon starts at 1 and is doubled in the field after each use, once every nk words.
    std::uint8_t rcon = 1;
    for (std::size_t i = nk; i < words; ++i) {
        std::uint32_t t = w[i - 1];
        // Every nk-th word is rotated, put through the box and has rcon added; 32-byte keys also
        // put the word halfway through each group through the box.
        if (i % nk == 0) {
            t = sub_word(rotl32(t, 8)) ^ (std::uint32_t(rcon) << 24);
            rcon = xtime(rcon);
        } else if (nk > 6 && i % nk == 4) {
            t = sub_word(t);
        }
        w[i] = w[i - nk] ^ t;
    }
    s.round_keys.resize(rounds + 1);
    for (std::size_t r = 0; r <= rounds; ++r)
        for (std::size_t c = 0; c < 4; ++c) s.round_keys[r][c] = w[4 * r + c];
    // The expanded words are zeroed once they are copied into round_keys.
    wipe(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(w.data()), w.size() * 4));
    return s;
}

void aes_encrypt_block(const AesKeySchedule& schedule, std::span<std::uint8_t, 16> block) {
    const auto& rk = schedule.round_keys;
    const auto& te = schedule.enc_table;
    const auto& sb = schedule.sbox;
    // A schedule with fewer than two round keys, such as one cleared by wipe, leaves the block
    // unchanged.
    if (rk.size() < 2) return;
    const std::size_t rounds = rk.size() - 1;
    std::uint32_t s0 = load_be32(&block[0]) ^ rk[0][0];
    std::uint32_t s1 = load_be32(&block[4]) ^ rk[0][1];
    std::uint32_t s2 = load_be32(&block[8]) ^ rk[0][2];
    std::uint32_t s3 = load_be32(&block[12]) ^ rk[0][3];
    // The other three tables are byte rotations of the first.
    auto t = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t k) {
        return te[a >> 24] ^ rotr32(te[(b >> 16) & 0xff], 8) ^ rotr32(te[(c >> 8) & 0xff], 16) ^
               rotr32(te[d & 0xff], 24) ^ k;
    };
    for (std::size_t r = 1; r < rounds; ++r) {
        const std::uint32_t t0 = t(s0, s1, s2, s3, rk[r][0]);
        const std::uint32_t t1 = t(s1, s2, s3, s0, rk[r][1]);
        const std::uint32_t t2 = t(s2, s3, s0, s1, rk[r][2]);
        const std::uint32_t t3 = t(s3, s0, s1, s2, rk[r][3]);
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    // The last round has no MixColumns, so it reads the box directly.
    auto last = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t k) {
        return ((std::uint32_t(sb[a >> 24]) << 24) | (std::uint32_t(sb[(b >> 16) & 0xff]) << 16) |
                (std::uint32_t(sb[(c >> 8) & 0xff]) << 8) | std::uint32_t(sb[d & 0xff])) ^
               k;
    };
    store_be32(&block[0], last(s0, s1, s2, s3, rk[rounds][0]));
    store_be32(&block[4], last(s1, s2, s3, s0, rk[rounds][1]));
    store_be32(&block[8], last(s2, s3, s0, s1, rk[rounds][2]));
    store_be32(&block[12], last(s3, s0, s1, s2, rk[rounds][3]));
}

namespace {

// The inverse cipher as table walks (FIPS 197, 5.3.5, the equivalent inverse
// cipher): four tables of InvSubBytes followed by InvMixColumns, one per
// byte of a column, and the round keys in reverse with InvMixColumns applied
// to the inner ones. Made from a schedule's boxes for each decryption, so no
// table is stored as a constant and nothing outlives the call.
struct AesInverse {
    // table[t] is table[0] rotated right by 8t bits, one table per byte position of a column.
    std::array<std::array<std::uint32_t, 256>, 4> table;
    std::vector<std::array<std::uint32_t, 4>> round_keys;  // in the order they are used
    const std::array<std::uint8_t, 256>* inv_sbox = nullptr;

    // e, n, d and b are 14, 9, 13 and 11 times the inverse box value, traced through the xtime
    // chain.
    explicit AesInverse(const AesKeySchedule& schedule) : inv_sbox(&schedule.inv_sbox) {
        for (std::size_t i = 0; i < 256; ++i) {
            const std::uint8_t s = schedule.inv_sbox[i];
            const std::uint8_t s2 = xtime(s), s4 = xtime(s2), s8 = xtime(s4);
            const std::uint8_t e = std::uint8_t(s8 ^ s4 ^ s2), n = std::uint8_t(s8 ^ s);
            const std::uint8_t d = std::uint8_t(s8 ^ s4 ^ s), b = std::uint8_t(s8 ^ s2 ^ s);
            const std::uint32_t word =
                (std::uint32_t(e) << 24) | (std::uint32_t(n) << 16) | (std::uint32_t(d) << 8) | std::uint32_t(b);
            for (std::size_t t = 0; t < 4; ++t) table[t][i] = rotr32(word, unsigned(8 * t));
        }
        const auto& rk = schedule.round_keys;
        round_keys.assign(rk.rbegin(), rk.rend());
        // InvMixColumns of a word: the table of each byte's box image.
        const auto& sb = schedule.sbox;
        // Only the inner round keys change. table[t][sb[x]] cancels the inverse box built into the
        // table, which leaves InvMixColumns of the key byte; the first and last keys are used as
        // they are.
        for (std::size_t r = 1; r + 1 < round_keys.size(); ++r) {
            for (std::uint32_t& w : round_keys[r]) {
                w = table[0][sb[w >> 24]] ^ table[1][sb[(w >> 16) & 0xff]] ^ table[2][sb[(w >> 8) & 0xff]] ^
                    table[3][sb[w & 0xff]];
            }
        }
    }
    // The transformed round keys are zeroed on every exit, and copying is deleted so no unwiped
    // copy can exist.
    ~AesInverse() {
        for (auto& key : round_keys) wipe_words(key);
    }
    AesInverse(const AesInverse&) = delete;
    AesInverse& operator=(const AesInverse&) = delete;

    // One block from `in` to `out` (which may be the same), combined by
    // exclusive-or with `chain` (the block before it in CBC) when given.
    void decrypt(const std::uint8_t* in, const std::uint8_t* chain, std::uint8_t* out) const {
        const auto& rk = round_keys;
        if (rk.size() < 2) return;
        const std::size_t rounds = rk.size() - 1;
        const auto& t0 = table[0];
        const auto& t1 = table[1];
        const auto& t2 = table[2];
        const auto& t3 = table[3];
        // Every input word is loaded here, and the chain words before the stores, so out may be
        // the same buffer as in.
        std::uint32_t s0 = load_be32(in) ^ rk[0][0];
        std::uint32_t s1 = load_be32(in + 4) ^ rk[0][1];
        std::uint32_t s2 = load_be32(in + 8) ^ rk[0][2];
        std::uint32_t s3 = load_be32(in + 12) ^ rk[0][3];
        const std::uint32_t* key = rk[1].data();
        for (std::size_t r = 1; r < rounds; ++r, key += 4) {
            // Taking the later bytes from s3, s2 and s1 in turn performs InvShiftRows.
            const std::uint32_t u0 = t0[s0 >> 24] ^ t1[(s3 >> 16) & 0xff] ^ t2[(s2 >> 8) & 0xff] ^ t3[s1 & 0xff] ^ key[0];
            const std::uint32_t u1 = t0[s1 >> 24] ^ t1[(s0 >> 16) & 0xff] ^ t2[(s3 >> 8) & 0xff] ^ t3[s2 & 0xff] ^ key[1];
            const std::uint32_t u2 = t0[s2 >> 24] ^ t1[(s1 >> 16) & 0xff] ^ t2[(s0 >> 8) & 0xff] ^ t3[s3 & 0xff] ^ key[2];
            const std::uint32_t u3 = t0[s3 >> 24] ^ t1[(s2 >> 16) & 0xff] ^ t2[(s1 >> 8) & 0xff] ^ t3[s0 & 0xff] ^ key[3];
            s0 = u0;
            s1 = u1;
            s2 = u2;
            s3 = u3;
        }
        const auto& inv = *inv_sbox;
        const auto last = [&inv](std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t k) {
            return ((std::uint32_t(inv[a >> 24]) << 24) | (std::uint32_t(inv[(b >> 16) & 0xff]) << 16) |
                    (std::uint32_t(inv[(c >> 8) & 0xff]) << 8) | std::uint32_t(inv[d & 0xff])) ^
                   k;
        };
        const auto& k = rk[rounds];
        std::uint32_t c0 = 0, c1 = 0, c2 = 0, c3 = 0;
        // With no chain the CBC exclusive-or is left out, as a single-block decryption needs.
        if (chain) {
            c0 = load_be32(chain);
            c1 = load_be32(chain + 4);
            c2 = load_be32(chain + 8);
            c3 = load_be32(chain + 12);
        }
        const std::uint32_t o0 = last(s0, s3, s2, s1, k[0]) ^ c0;
        const std::uint32_t o1 = last(s1, s0, s3, s2, k[1]) ^ c1;
        const std::uint32_t o2 = last(s2, s1, s0, s3, k[2]) ^ c2;
        const std::uint32_t o3 = last(s3, s2, s1, s0, k[3]) ^ c3;
        store_be32(out, o0);
        store_be32(out + 4, o1);
        store_be32(out + 8, o2);
        store_be32(out + 12, o3);
    }
};

#ifdef BRINVEL_AES_INSTRUCTIONS
// CBC decryption with AESDEC, four blocks in flight: each block depends only
// on the ciphertext, so the instructions' latency overlaps.
__attribute__((target("aes,sse2"))) void cbc_decrypt_instructions(const AesKeySchedule& schedule,
                                                                  const std::uint8_t* iv, const std::uint8_t* in,
                                                                  std::uint8_t* out, std::size_t blocks) {
    const auto& rk = schedule.round_keys;
    const std::size_t rounds = rk.size() - 1;
    // Room for 15 round keys, the 14 rounds of a 32-byte key; aes_cbc_decrypt checks that the
    // schedule fits before calling.
    __m128i keys[15];
    {
        std::array<std::uint8_t, 16> bytes;
        for (std::size_t r = 0; r <= rounds; ++r) {
            // Each round key word is stored big-endian, so the register's bytes run in the same
            // order as the block's bytes.
            for (std::size_t c = 0; c < 4; ++c) store_be32(bytes.data() + 4 * c, rk[r][c]);
            const __m128i key = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data()));
            // The inverse cipher's keys: in reverse, the inner ones through InvMixColumns.
            keys[rounds - r] = r == 0 || r == rounds ? key : _mm_aesimc_si128(key);
        }
        wipe(bytes);
    }
    const auto load = [](const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    const auto store = [](std::uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); };
    __m128i chain = load(iv);
    std::size_t i = 0;
    // Four blocks go through each round together. A block's chain is the ciphertext before it,
    // which is already loaded, so nothing waits on the previous plaintext.
    for (; i + 4 <= blocks; i += 4) {
        const std::uint8_t* at = in + 16 * i;
        const __m128i c0 = load(at), c1 = load(at + 16), c2 = load(at + 32), c3 = load(at + 48);
        __m128i b0 = _mm_xor_si128(c0, keys[0]), b1 = _mm_xor_si128(c1, keys[0]);
        __m128i b2 = _mm_xor_si128(c2, keys[0]), b3 = _mm_xor_si128(c3, keys[0]);
        for (std::size_t r = 1; r < rounds; ++r) {
            b0 = _mm_aesdec_si128(b0, keys[r]);
            b1 = _mm_aesdec_si128(b1, keys[r]);
            b2 = _mm_aesdec_si128(b2, keys[r]);
            b3 = _mm_aesdec_si128(b3, keys[r]);
        }
        b0 = _mm_aesdeclast_si128(b0, keys[rounds]);
        b1 = _mm_aesdeclast_si128(b1, keys[rounds]);
        b2 = _mm_aesdeclast_si128(b2, keys[rounds]);
        b3 = _mm_aesdeclast_si128(b3, keys[rounds]);
        std::uint8_t* to = out + 16 * i;
        store(to, _mm_xor_si128(b0, chain));
        store(to + 16, _mm_xor_si128(b1, c0));
        store(to + 32, _mm_xor_si128(b2, c1));
        store(to + 48, _mm_xor_si128(b3, c2));
        // The last ciphertext of this group chains into the next one.
        chain = c3;
    }
    // The leftover 0 to 3 blocks go one at a time.
    for (; i < blocks; ++i) {
        const __m128i c = load(in + 16 * i);
        __m128i b = _mm_xor_si128(c, keys[0]);
        for (std::size_t r = 1; r < rounds; ++r) b = _mm_aesdec_si128(b, keys[r]);
        b = _mm_aesdeclast_si128(b, keys[rounds]);
        store(out + 16 * i, _mm_xor_si128(b, chain));
        chain = c;
    }
    wipe(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(keys), sizeof keys));
}
#endif

}  // namespace

bool aes_instructions_available() {
#ifdef BRINVEL_AES_INSTRUCTIONS
    // Checked once: the function-local static is initialised on the first call only, and C++ makes
    // that initialisation thread-safe.
    static const bool available = __builtin_cpu_supports("aes") && __builtin_cpu_supports("sse2");
    return available;
#else
    return false;
#endif
}

std::vector<std::uint8_t> aes_cbc_decrypt_portable(const AesKeySchedule& schedule,
                                                   std::span<const std::uint8_t, 16> iv,
                                                   std::span<const std::uint8_t> data) {
    // Bytes past the last whole block are dropped. A schedule too short to use gives all-zero
    // output of the same length.
    const std::size_t blocks = data.size() / 16;
    std::vector<std::uint8_t> out(blocks * 16);
    if (schedule.round_keys.size() < 2) return out;
    const AesInverse inverse(schedule);
    for (std::size_t i = 0; i < blocks; ++i) {
        // The chain for each block is the ciphertext before it, or the IV for the first; out is a
        // new buffer, so that ciphertext stays intact.
        const std::uint8_t* chain = i == 0 ? iv.data() : data.data() + 16 * (i - 1);
        inverse.decrypt(data.data() + 16 * i, chain, out.data() + 16 * i);
    }
    return out;
}

void aes_decrypt_block(const AesKeySchedule& schedule, std::span<std::uint8_t, 16> block) {
    // The inverse tables are built afresh on each call, so a caller decrypting many blocks pays
    // that cost every time.
    const AesInverse inverse(schedule);
    inverse.decrypt(block.data(), nullptr, block.data());
}

std::vector<std::uint8_t> aes_cbc_decrypt(const AesKeySchedule& schedule,
                                          std::span<const std::uint8_t, 16> iv,
                                          std::span<const std::uint8_t> data) {
#ifdef BRINVEL_AES_INSTRUCTIONS
    // The instruction path is taken only when the processor supports it and the schedule has
    // between 2 and 15 round keys, the room its key array has.
    if (aes_instructions_available() && schedule.round_keys.size() >= 2 && schedule.round_keys.size() <= 15) {
        const std::size_t blocks = data.size() / 16;
        std::vector<std::uint8_t> out(blocks * 16);
        cbc_decrypt_instructions(schedule, iv.data(), data.data(), out.data(), blocks);
        return out;
    }
#endif
    return aes_cbc_decrypt_portable(schedule, iv, data);
}

std::vector<std::uint8_t> aes_cbc_encrypt(const AesKeySchedule& schedule,
                                          std::span<const std::uint8_t, 16> iv,
                                          std::span<const std::uint8_t> data) {
    // Each block is exclusive-ored with the previous ciphertext, already in out, then encrypted in
    // place. No padding is added, and a partial last block is dropped.
    const std::size_t blocks = data.size() / 16;
    std::vector<std::uint8_t> out(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(blocks * 16));
    for (std::size_t i = 0; i < blocks; ++i) {
        const std::uint8_t* prev = i == 0 ? iv.data() : out.data() + 16 * (i - 1);
        for (std::size_t j = 0; j < 16; ++j) out[16 * i + j] ^= prev[j];
        aes_encrypt_block(schedule, std::span<std::uint8_t, 16>(out.data() + 16 * i, 16));
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> aes_decrypt_with_iv(std::span<const std::uint8_t> key,
                                                             std::span<const std::uint8_t> data) {
    // The first 16 bytes are the IV and at least one whole block must follow it; a length off the
    // block size is refused.
    if (data.size() < 32 || data.size() % 16 != 0) return std::nullopt;
    auto schedule = aes_key_schedule(key);
    if (!schedule) return std::nullopt;
    auto out = aes_cbc_decrypt(*schedule, data.first<16>(), data.subspan(16));
    // The schedule is zeroed as soon as the data is decrypted.
    wipe(*schedule);
    // Only the count byte is read; the other padding bytes are not checked.
    const std::uint8_t pad = out.back();
    // A count of 1 to 16 strips that many bytes; a last byte of 4, for example, leaves 12 bytes of
    // the final block. A count of 0 or above 16 keeps the output whole.
    if (pad >= 1 && pad <= 16) out.resize(out.size() - pad);
    return out;
}

std::optional<std::vector<std::uint8_t>> rc4(std::span<const std::uint8_t> key,
                                             std::span<const std::uint8_t> data) {
    // An empty key is refused because the key scheduling takes the index modulo the key's length.
    if (key.empty()) return std::nullopt;
    std::array<std::uint8_t, 256> s;
    for (std::size_t i = 0; i < 256; ++i) s[i] = std::uint8_t(i);
    std::uint8_t j = 0;
    for (std::size_t i = 0; i < 256; ++i) {
        // uint8_t arithmetic wraps, which gives the modulo 256 that both loops need.
        j = std::uint8_t(j + s[i] + key[i % key.size()]);
        std::swap(s[i], s[j]);
    }
    std::vector<std::uint8_t> out(data.begin(), data.end());
    std::uint8_t x = 0, y = 0;
    for (auto& byte : out) {
        x = std::uint8_t(x + 1);
        y = std::uint8_t(y + s[x]);
        std::swap(s[x], s[y]);
        // Each data byte is exclusive-ored with the next keystream byte, so the same call both
        // encrypts and decrypts.
        byte ^= s[std::uint8_t(s[x] + s[y])];
    }
    wipe(s);
    return out;
}

}  // namespace brinvel
