// Digests and ciphers: published vectors, then agreement with OpenSSL on
// random inputs of every length up to a few kilobytes.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/evp.h>
#include <openssl/rc4.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "crypto.h"
#include "crypto_internal.h"

namespace brinvel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads hex two digits at a time, so an odd final digit is dropped: "0a1" gives the single byte
// 0x0a. std::stoi throws on a pair that is not hex.
Bytes from_hex(std::string_view hex) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

// Writes each byte as two lowercase digits, high half first (0xAB gives "ab"), matching the case
// of the expected values below.
std::string to_hex(std::span<const std::uint8_t> bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Each byte is the low 8 bits of one generator output. The fixed seed each test passes makes every
// run draw the same data, so a failing length can be replayed.
Bytes random_bytes(std::mt19937& rng, std::size_t n) {
    Bytes out(n);
    for (auto& b : out) b = static_cast<std::uint8_t>(rng());
    return out;
}

// --- Published vectors -------------------------------------------------------

TEST(Digests, Rfc1321Md5Suite) {
    struct Case { const char* input; const char* digest; };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    // Each MD5 digest is compared as lowercase hex, with the input printed on a mismatch.
    for (const auto& c : cases) EXPECT_EQ(to_hex(md5(text(c.input))), c.digest) << c.input;
}

TEST(Digests, Fips180Sha2Vectors) {
    const Bytes abc = text("abc");
    // 56 bytes: with the 0x80 padding byte and the 8-byte length, the message no longer fits one
    // 64-byte block and padding spills into a second.
    const Bytes two_block = text("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq");
    // 112 bytes: the padding byte and 16-byte length of SHA-384/512 push it past one 128-byte
    // block.
    const Bytes four_block = text(
        "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu");
    EXPECT_EQ(to_hex(sha256({})), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(to_hex(sha256(abc)), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(to_hex(sha256(two_block)), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(to_hex(sha384(abc)),
              "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7");
    EXPECT_EQ(to_hex(sha384(four_block)),
              "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039");
    EXPECT_EQ(to_hex(sha512(abc)),
              "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
              "454d4423643ce80e2a9ac94fa54ca49f");
    EXPECT_EQ(to_hex(sha512(four_block)),
              "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433a"
              "c7d329eeb6dd26545e96e55b874be909");
    // A million bytes is 15625 full 64-byte blocks plus one more for padding, which exercises long
    // inputs.
    const Bytes million(1000000, 'a');
    EXPECT_EQ(to_hex(sha256(million)), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// sha512_family cuts its output to the asked length, but never past the 64-byte state. Asking for
// 20 bytes gives the first 40 hex digits of SHA-512, and asking for 1000 gives 64 bytes.
TEST(Digests, Sha512FamilyCutsTheStateToTheAskedLength) {
    const Bytes abc = text("abc");
    EXPECT_EQ(to_hex(sha512_family(abc, kSha512Init, 20)), to_hex(sha512(abc)).substr(0, 40));
    EXPECT_EQ(sha512_family(abc, kSha512Init, 1000).size(), 64u);
}

TEST(Aes, Fips197BlockVectors) {
    struct Case { const char* key; const char* plain; const char* cipher; };
    const Case cases[] = {
        {"2b3f4c92420bce57e3989dce43c2c7c5", "3243f6a8885a308d313198a2e0370734", "3925841d02dc09fbdc118597196a0b32"},
        {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
         "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "00112233445566778899aabbccddeeff",
         "8ea2b7ca516745bfeafc49904b496089"},
    };
    for (const auto& c : cases) {
        auto schedule = aes_key_schedule(from_hex(c.key));
        ASSERT_TRUE(schedule);
        // The schedule holds one round key per round plus one. Keys of 16, 24 and 32 bytes give
        // 11, 13 and 15, which is the key's 32-bit word count plus seven.
        EXPECT_EQ(schedule->round_keys.size(), from_hex(c.key).size() / 4 + 7);
        Bytes block = from_hex(c.plain);
        // Encryption and decryption work in place on the 16-byte block, so the second check sees
        // decryption undo the first.
        aes_encrypt_block(*schedule, std::span<std::uint8_t, 16>(block.data(), 16));
        EXPECT_EQ(to_hex(block), c.cipher) << c.key;
        aes_decrypt_block(*schedule, std::span<std::uint8_t, 16>(block.data(), 16));
        EXPECT_EQ(to_hex(block), c.plain) << c.key;
    }
}

TEST(Aes, Fips197BoxesAndExpansion) {
    auto schedule = aes_key_schedule(from_hex("2b3f4c92420bce57e3989dce43c2c7c5"));
    ASSERT_TRUE(schedule);
    EXPECT_EQ(schedule->sbox[0x00], 0x63);
    EXPECT_EQ(schedule->sbox[0x53], 0xed);
    EXPECT_EQ(schedule->sbox[0xff], 0x16);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(schedule->inv_sbox[schedule->sbox[i]], i);
    // w[40..43], the last round key of the Appendix A.1 expansion.
    EXPECT_EQ(schedule->round_keys[10][0], 0xd014f9a8u);
    EXPECT_EQ(schedule->round_keys[10][3], 0xb6630ca6u);
}

TEST(Aes, Sp80038aCbcVectors) {
    // The same IV and four-block plaintext are used with every key size, and each case holds the
    // ciphertext for its key.
    const Bytes iv = from_hex("000102030405060708090a0b0c0d0e0f");
    const Bytes plain = from_hex(
        "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e5130c81c46a35ce411e5fbc1191a0a52ef"
        "f69f2445df4f9b17ad2b417be66c3710");
    struct Case { const char* key; const char* cipher; };
    const Case cases[] = {
        {"2b3f4c92420bce57e3989dce43c2c7c5",
         "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b273bed6b8e3c1743b7116e69e22229516"
         "3ff1caa1681fac09120eca307586e1a7"},
        {"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
         "4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a571b242012fb7ae07fa9baac3df102e0"
         "08b0e27988598881d920a9e64f5615cd"},
        {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
         "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d39f23369a9d9bacfa530e26304231461"
         "b2eb05e2c39be9fcda6c19078c6a9d1b"},
    };
    const std::span<const std::uint8_t, 16> iv16(iv.data(), 16);
    for (const auto& c : cases) {
        auto schedule = aes_key_schedule(from_hex(c.key));
        ASSERT_TRUE(schedule);
        EXPECT_EQ(to_hex(aes_cbc_encrypt(*schedule, iv16, plain)), c.cipher) << c.key;
        EXPECT_EQ(aes_cbc_decrypt(*schedule, iv16, from_hex(c.cipher)), plain) << c.key;
        // aes_cbc_decrypt and the portable routine must both give back the same plaintext.
        EXPECT_EQ(aes_cbc_decrypt_portable(*schedule, iv16, from_hex(c.cipher)), plain) << c.key;
    }
}

TEST(Rc4, Rfc6229KeyStreams) {
    struct Case { const char* key; std::size_t offset; const char* stream; };
    const Case cases[] = {
        {"0102030405", 0, "b2396305f03dc027ccc3524a0a1118a8"},
        {"0102030405", 16, "6982944f18fc82d589c403a47a0d0919"},
        {"0102030405", 240, "28cb1132c96ce286421dcaadb8b69eae"},
        {"0102030405060708090a0b0c0d0e0f10", 0, "9ac7cc9a609d1ef7b2932899cde41b97"},
        {"01020304050607", 0, "293f02d47f37c9b633f2af5285feb46b"},
        {"0102030405060708090a0b0c0d0e0f10", 16, "5248c4959014126a6e8a84f11d1a9e1c"},
        {"0102030405060708090a0b0c0d0e0f10", 240, "065902e4b620f6cc36c8589f66432f2b"},
    };
    for (const auto& c : cases) {
        // RC4 on zero bytes returns the key stream itself. offset + 16 bytes are made and the
        // first offset dropped, so offset 240 checks stream bytes 240 to 255.
        const Bytes zeros(c.offset + 16, 0);
        auto stream = rc4(from_hex(c.key), zeros);
        ASSERT_TRUE(stream);
        EXPECT_EQ(to_hex(std::span<const std::uint8_t>(*stream).subspan(c.offset)), c.stream)
            << c.key << " @" << c.offset;
    }
}

// --- Edges -------------------------------------------------------------------

TEST(Aes, DecryptWithIvLengthsAndPadding) {
    const Bytes key(16, 0x42);
    auto schedule = aes_key_schedule(key);
    ASSERT_TRUE(schedule);
    const Bytes iv(16, 7);
    const std::span<const std::uint8_t, 16> iv16(iv.data(), 16);
    // Lays out a plaintext as aes_decrypt_with_iv reads it: the IV, then the CBC ciphertext.
    // aes_cbc_encrypt adds no padding, so a 16-byte plaintext stays one block.
    auto stored = [&](Bytes plain) {
        Bytes out = iv;
        auto c = aes_cbc_encrypt(*schedule, iv16, plain);
        out.insert(out.end(), c.begin(), c.end());
        return out;
    };
    // Rejected inputs are lengths that are not a multiple of 16 (31 and 40), an IV with no
    // ciphertext after it, and nothing at all.
    EXPECT_FALSE(aes_decrypt_with_iv(key, Bytes(31, 0)));
    EXPECT_FALSE(aes_decrypt_with_iv(key, Bytes(40, 0)));
    EXPECT_FALSE(aes_decrypt_with_iv(key, Bytes(16, 0)));  // IV only
    EXPECT_FALSE(aes_decrypt_with_iv(key, Bytes{}));

    struct Case { std::uint8_t last; std::size_t kept; };
    // The last plaintext byte names the padding length: 16 drops the whole block, 1 keeps 15, and
    // 5 keeps 16 - 5 = 11. Values outside 1 to 16 (0, 17 and 255) remove nothing, and all 16 bytes
    // come back.
    const Case cases[] = {{16, 0}, {0, 16}, {17, 16}, {255, 16}, {1, 15}, {5, 11}};
    for (const auto& c : cases) {
        Bytes plain(16, 0xee);  // padding bytes before the last are never compared
        plain[15] = c.last;
        auto out = aes_decrypt_with_iv(key, stored(plain));
        ASSERT_TRUE(out) << int(c.last);
        EXPECT_EQ(*out, Bytes(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(c.kept))) << int(c.last);
    }
}

TEST(Aes, CbcLeavesOutAShortTail) {
    auto schedule = aes_key_schedule(Bytes(32, 1));
    ASSERT_TRUE(schedule);
    const Bytes iv(16, 0);
    // Only whole 16-byte blocks are processed: 40 bytes decrypt to 32 with the last 8 left out,
    // and 15 bytes encrypt to nothing.
    EXPECT_EQ(aes_cbc_decrypt(*schedule, std::span<const std::uint8_t, 16>(iv.data(), 16), Bytes(40, 3)).size(), 32u);
    EXPECT_EQ(aes_cbc_encrypt(*schedule, std::span<const std::uint8_t, 16>(iv.data(), 16), Bytes(15, 3)).size(), 0u);
}

TEST(Aes, KeysOfOtherSizesGiveNoData) {
    // Only 16-, 24- and 32-byte keys make a schedule. Data of valid length (64 bytes) still fails
    // with any other key size, so the key alone decides.
    for (std::size_t n : {0u, 5u, 10u, 15u, 17u, 31u, 33u, 64u}) {
        EXPECT_FALSE(aes_key_schedule(Bytes(n, 1))) << n;
        EXPECT_FALSE(aes_decrypt_with_iv(Bytes(n, 1), Bytes(64, 0))) << n;
    }
}

TEST(Rc4, EmptyKeyGivesNoDataAndTwiceIsIdentity) {
    EXPECT_FALSE(rc4({}, text("data")));
    const Bytes data = text("statement data");
    auto once = rc4(text("Key"), data);
    ASSERT_TRUE(once);
    EXPECT_NE(*once, data);
    // RC4 XORs the data with a key stream that depends only on the key, so a second pass with the
    // same key restores the input.
    EXPECT_EQ(rc4(text("Key"), *once), data);
}

TEST(Wipe, ZeroesAndEmpties) {
    Bytes secret = text("hunter2");
    // The span form zeroes the bytes and keeps their count, the vector form leaves the vector
    // empty, and the schedule form empties its round keys.
    wipe(std::span<std::uint8_t>(secret));
    EXPECT_EQ(secret, Bytes(7, 0));
    secret = text("again");
    wipe(secret);
    EXPECT_TRUE(secret.empty());
    auto schedule = aes_key_schedule(Bytes(16, 9));
    ASSERT_TRUE(schedule);
    wipe(*schedule);
    EXPECT_TRUE(schedule->round_keys.empty());
}

// --- Agreement with OpenSSL --------------------------------------------------

Bytes openssl_digest(const EVP_MD* md, std::span<const std::uint8_t> data) {
    // Sized for the largest digest, then cut to the length OpenSSL reports. EXPECT is used rather
    // than ASSERT because ASSERT works only in functions returning void.
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned len = 0;
    EXPECT_EQ(EVP_Digest(data.data(), data.size(), out.data(), &len, md, nullptr), 1);
    out.resize(len);
    return out;
}

const EVP_CIPHER* cbc_for(std::size_t key_size) {
    // Any size other than 16 or 24 selects AES-256; the callers pass only 16, 24 or 32.
    return key_size == 16 ? EVP_aes_128_cbc() : key_size == 24 ? EVP_aes_192_cbc() : EVP_aes_256_cbc();
}

// Makes one CBC pass through OpenSSL. With padding off, the final call needs whole blocks, so
// callers cut the input first. With padding on, encryption adds 1 to 16 bytes, a full block when
// the input is already aligned (0 bytes give 16), and the 32 spare bytes of the buffer cover this.
Bytes openssl_cbc(bool encrypt, bool padding, std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
                  std::span<const std::uint8_t> data) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EXPECT_EQ(EVP_CipherInit_ex(ctx, cbc_for(key.size()), nullptr, key.data(), iv.data(), encrypt ? 1 : 0), 1);
    EVP_CIPHER_CTX_set_padding(ctx, padding ? 1 : 0);
    Bytes out(data.size() + 32);
    int len = 0, tail = 0;
    EXPECT_EQ(EVP_CipherUpdate(ctx, out.data(), &len, data.data(), static_cast<int>(data.size())), 1);
    EXPECT_EQ(EVP_CipherFinal_ex(ctx, out.data() + len, &tail), 1);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<std::size_t>(len + tail));
    return out;
}

// Each length from 0 to 3000 is tried, crossing many boundaries of the 16-, 64- and 128-byte
// blocks these algorithms work in.
constexpr std::size_t kMaxLength = 3000;

TEST(OpenSslAgreement, DigestsAtEveryLength) {
    std::mt19937 rng(1);
    for (std::size_t n = 0; n <= kMaxLength; ++n) {
        const Bytes data = random_bytes(rng, n);
        ASSERT_EQ(md5(data), openssl_digest(EVP_md5(), data)) << n;
        ASSERT_EQ(sha256(data), openssl_digest(EVP_sha256(), data)) << n;
        ASSERT_EQ(sha384(data), openssl_digest(EVP_sha384(), data)) << n;
        ASSERT_EQ(sha512(data), openssl_digest(EVP_sha512(), data)) << n;
    }
}

TEST(OpenSslAgreement, AesCbcAtEveryLength) {
    std::mt19937 rng(2);
    const std::size_t key_sizes[] = {16, 24, 32};
    for (std::size_t n = 0; n <= kMaxLength; ++n) {
        // The key size rotates with n % 3. Since 3 and 16 share no factor, each key size meets
        // every length modulo 16.
        const std::size_t key_size = key_sizes[n % 3];
        const Bytes key = random_bytes(rng, key_size);
        const Bytes iv = random_bytes(rng, 16);
        const Bytes data = random_bytes(rng, n);
        const std::span<const std::uint8_t, 16> iv16(iv.data(), 16);
        auto schedule = aes_key_schedule(key);
        ASSERT_TRUE(schedule);
        // Cut down to whole blocks, as OpenSSL without padding needs them and the CBC routines
        // here leave a short tail out: n = 40 compares 32 bytes.
        const std::span<const std::uint8_t> whole(data.data(), n / 16 * 16);
        ASSERT_EQ(aes_cbc_encrypt(*schedule, iv16, data), openssl_cbc(true, false, key, iv, whole)) << n;
        ASSERT_EQ(aes_cbc_decrypt(*schedule, iv16, data), openssl_cbc(false, false, key, iv, whole)) << n;

        // A stream as PDF stores it: IV, then the PKCS#7-padded ciphertext.
        Bytes stored = iv;
        // OpenSSL pads the full data. aes_decrypt_with_iv must strip that padding and return
        // exactly n bytes, even for n = 0, where the stream is the IV and one block of padding.
        const Bytes padded = openssl_cbc(true, true, key, iv, data);
        stored.insert(stored.end(), padded.begin(), padded.end());
        auto plain = aes_decrypt_with_iv(key, stored);
        ASSERT_TRUE(plain) << n;
        ASSERT_EQ(*plain, data) << n;
    }
}

TEST(OpenSslAgreement, Rc4AtEveryLength) {
    std::mt19937 rng(3);
    for (std::size_t n = 0; n <= kMaxLength; ++n) {
        // Key lengths cycle through 1 to 256 bytes as n grows, so no key is empty, which rc4 would
        // refuse.
        const Bytes key = random_bytes(rng, 1 + n % 256);
        const Bytes data = random_bytes(rng, n);
        RC4_KEY state;
        // Uses OpenSSL's older RC4 interface; the define at the top of the file keeps its
        // deprecation warnings quiet.
        RC4_set_key(&state, static_cast<int>(key.size()), key.data());
        Bytes expected(n);
        RC4(&state, n, data.data(), expected.data());
        auto ours = rc4(key, data);
        ASSERT_TRUE(ours);
        ASSERT_EQ(*ours, expected) << n;
    }
}

// Decryption runs on the processor's AES instructions where it has them;
// the portable tables beside them must give the same plaintext on every
// machine: the published vectors (in Sp80038aCbcVectors), then OpenSSL on
// streams up to a few hundred kilobytes, which cross every block count the
// instructions group.
TEST(Aes, PortableDecryptionAgreesWithOpenSsl) {
    std::mt19937 rng(4);
    // Counts run from single blocks to far beyond them. 16385 blocks, about 256 KiB, is one more
    // than 16384, and every count is tried with all three key sizes.
    for (const std::size_t blocks : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 1000u, 16385u}) {
        for (const std::size_t key_size : {16u, 24u, 32u}) {
            const Bytes key = random_bytes(rng, key_size);
            const Bytes chain = random_bytes(rng, 16);
            const Bytes data = random_bytes(rng, 16 * blocks);
            auto schedule = aes_key_schedule(key);
            ASSERT_TRUE(schedule);
            const Bytes expected = openssl_cbc(false, false, key, chain, data);
            const std::span<const std::uint8_t, 16> chain16(chain.data(), 16);
            // chain serves as the IV. Decryption alone is compared, so random data needs no valid
            // padding, and both routines must match OpenSSL's unpadded result.
            ASSERT_EQ(aes_cbc_decrypt_portable(*schedule, chain16, data), expected) << blocks << " " << key_size;
            ASSERT_EQ(aes_cbc_decrypt(*schedule, chain16, data), expected) << blocks << " " << key_size;
        }
    }
}

}  // namespace
}  // namespace brinvel
