// The eight block ciphers, the two key hashes, the key setup and the chaining.
#include <gtest/gtest.h>

#include <crypto++/des.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/storage/Ciphers.h"

namespace engine::testing {
namespace {

// Takes two digits at a time, so "0a1" gives the single byte 0x0a and an odd last digit is
// dropped. Empty text gives no bytes; std::stoul throws on a pair that does not start with a hex
// digit.
std::vector<uint8_t> Hex(const std::string& text) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < text.size(); i += 2)
    bytes.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
  return bytes;
}

// Copies the characters as they are, without the digit decoding of Hex and without a closing zero
// byte.
std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Key, Plain and Cipher are hex text for Hex. The key goes to the cipher as raw bytes, with no
// password hashing, and Plain must be exactly one block long because the test compares its size
// with BlockSize().
struct TBlockVector {
  const char* Source;
  uint8_t CipherNo;
  const char* Key;
  const char* Plain;
  const char* Cipher;
};

// Published known answers of the raw block transforms.
const TBlockVector kBlockVectors[] = {
    {"FIPS-197 appendix C.1 (AES-128)", 0, "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
     "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"FIPS-197 appendix C.3 (AES-256)", 1, "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
    {"FIPS-197 appendix C.1 through the 256-bit number", 1, "000102030405060708090a0b0c0d0e0f",
     "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"J. O. Grabbe, The DES Algorithm Illustrated", 2, "133457799bbcdff1", "0123456789abcdef", "85e813540f0ab405"},
    {"NBS SP 500-20, variable plaintext test, first entry", 2, "0101010101010101", "8000000000000000",
     "95f8a5e5dd31d900"},
    {"B. Schneier / E. Young Blowfish vectors, all zero", 4, "0000000000000000", "0000000000000000",
     "4ef997456198dd78"},
    {"B. Schneier / E. Young Blowfish vectors, all ones", 4, "ffffffffffffffff", "ffffffffffffffff",
     "51866fd5b85ecb8a"},
    {"Twofish paper, ecb_tbl.txt, 128-bit key, I=1", 5, "00000000000000000000000000000000",
     "00000000000000000000000000000000", "9f589f5cf6122c32b6bfec2f2ae8c35a"},
    {"Twofish paper, ecb_tbl.txt, 128-bit key, I=2", 5, "00000000000000000000000000000000",
     "9f589f5cf6122c32b6bfec2f2ae8c35a", "d491db16e7b1c39e86cb086b789f5419"},
    {"Twofish paper, ecb_tbl.txt, 256-bit key, I=1", 6,
     "0000000000000000000000000000000000000000000000000000000000000000", "00000000000000000000000000000000",
     "57ff739d4dc92c1bd7fc01700cc8216f"},
    {"Square reference code test values (as in Crypto++ TestData/squareva.dat)", 7, "000102030405060708090a0b0c0d0e0f",
     "000102030405060708090a0b0c0d0e0f", "7c3491d94994e70f0ec2e7a5ccb5a14f"},
    {"Square reference code test values, all zero", 7, "00000000000000000000000000000000",
     "00000000000000000000000000000000", "3c00428f8abbc0b84f057cc19c26f8cf"},
};

// Checks the bare transform in both directions, with no feedback and no key derivation. The
// chaining tests build their expected bytes from these same transforms, so a failure here explains
// failures there.
TEST(TesCiphers, BlockTransformsGiveThePublishedAnswers) {
  for (const TBlockVector& v : kBlockVectors) {
    SCOPED_TRACE(v.Source);
    std::vector<uint8_t> key = Hex(v.Key), plain = Hex(v.Plain), expected = Hex(v.Cipher);
    auto cipher = TesMakeBlockCipher(v.CipherNo, key.data(), key.size());
    ASSERT_NE(cipher, nullptr);
    ASSERT_EQ(cipher->BlockSize(), plain.size());
    std::vector<uint8_t> out(plain.size());
    cipher->EncryptBlock(plain.data(), out.data());
    EXPECT_EQ(out, expected);
    // Input and output are the same buffer. ChainByHand and the tail test also transform in place,
    // so every cipher must read its block before overwriting it.
    cipher->DecryptBlock(out.data(), out.data());
    EXPECT_EQ(out, plain);
  }
}

// The key setup hashes the password; the key of the 128-bit ciphers is the
// whole RIPEMD-128 digest and that of the 256-bit ones the RIPEMD-256 digest.
struct THashVector {
  // The text is handed to TesDeriveKey as the password; the two digests are hex.
  const char* Message;
  const char* Ripemd128;
  const char* Ripemd256;
};

// H. Dobbertin, A. Bosselaers, B. Preneel, "RIPEMD-160: A Strengthened Version
// of RIPEMD", test values of RIPEMD-128 and RIPEMD-256 from the authors' page.
const THashVector kHashVectors[] = {
    {"", "cdf26213a150dc3ecb610f18f6b38b46", "02ba4c4e5f8ecd1877fc52d64d30e37a2d9774fb1e5d026380ae0168e3c5522d"},
    {"a", "86be7afa339d0fc7cfc785e72f578d33", "f9333e45d857f5d90a91bab70a1eba0cfb1be4b0783c9acfcd883a9134692925"},
    {"abc", "c14a12199c66e4ba84636b0f69144c77", "afbd6e228b9d8cbbcef5ca2d03e6dba10ac0bc7dcbe4680e1e42d2e975459b65"},
    {"message digest", "9e327b3d6e523062afc1132d7df9d1b8",
     "87e971759a1ce47a514d5c914c392c9018c7c46bc14465554afcdf54a5070c0e"},
};

// Derives the key of each cipher number from each message and compares it with the part of the
// digest that cipher takes, in bytes and in length.
TEST(TesCiphers, KeysAreTheRipemdDigestsOfThePassword) {
  for (const THashVector& v : kHashVectors) {
    SCOPED_TRACE(v.Message);
    const std::vector<uint8_t> r128 = Hex(v.Ripemd128), r256 = Hex(v.Ripemd256);
    struct TCase {
      uint8_t CipherNo;
      std::vector<uint8_t> Expected;
    };
    // Single DES uses only the first 8 of the 16 digest bytes.
    std::vector<uint8_t> des(r128.begin(), r128.begin() + 8);
    // Triple DES needs 24 bytes but the digest has 16, so bytes 16 to 23 are filled with zeros.
    std::vector<uint8_t> triple = r128;
    triple.resize(24, 0);
    // The digest follows the key length, not the block length: cipher 4 works on 8-byte blocks yet
    // takes the whole 32-byte digest.
    const TCase cases[] = {{0, r128}, {1, r256}, {2, des}, {3, triple}, {4, r256}, {5, r128}, {6, r256}, {7, r128}};
    for (const TCase& c : cases) {
      uint8_t key[32];
      // The filler makes a byte that the derivation fails to write show up as 0xEE. This matters
      // most for cipher 3, whose zero tail could otherwise pass by luck on a cleared buffer.
      std::memset(key, 0xEE, sizeof key);
      size_t length = TesDeriveKey(c.CipherNo, v.Message, key);
      EXPECT_EQ(std::vector<uint8_t>(key, key + length), c.Expected) << "cipher " << int(c.CipherNo);
      EXPECT_EQ(length, TesCipherInfo(c.CipherNo)->KeySize);
    }
  }
  uint8_t key[32];
  // An unknown cipher number is reported by a key length of 0.
  EXPECT_EQ(TesDeriveKey(8, "abc", key), 0u);
}

TEST(TesCiphers, TheThirdKeyOfTheTripleDesIsAlwaysZero) {
  for (const char* password : {"", "a", "secret", "\xff\xfe\x01 long password of many bytes 0123456789"}) {
    uint8_t key[32];
    std::memset(key, 0xEE, sizeof key);
    ASSERT_EQ(TesDeriveKey(3, password, key), 24u);
    EXPECT_EQ(std::vector<uint8_t>(key + 16, key + 24), std::vector<uint8_t>(8, 0)) << password;
  }
}

// The triple DES written out from three raw DES calls per stage.
std::vector<uint8_t> TripleDesByHand(const std::vector<uint8_t>& key, std::vector<uint8_t> block) {
  // The 24-byte key is cut in three: bytes 0 to 7 encrypt, 8 to 15 decrypt and 16 to 23 encrypt
  // again.
  CryptoPP::DES::Encryption e1(key.data(), 8), e3(key.data() + 16, 8);
  CryptoPP::DES::Decryption d2(key.data() + 8, 8);
  // Exchanges bytes 4 to 7 with bytes 8 to 11, that is the second half of lane 0 with the first
  // half of lane 1. Bytes 16 to 23 stay where they are.
  auto swap = [&] {
    for (int i = 0; i < 4; ++i) std::swap(block[4 + i], block[8 + i]);
  };
  // Each stage runs over all three 8-byte lanes before any exchange. The exchange comes after the
  // first and second stages but not after the third; another order gives other bytes in the first
  // two lanes.
  for (int lane = 0; lane < 3; ++lane) e1.ProcessBlock(block.data() + 8 * lane);
  swap();
  for (int lane = 0; lane < 3; ++lane) d2.ProcessBlock(block.data() + 8 * lane);
  swap();
  for (int lane = 0; lane < 3; ++lane) e3.ProcessBlock(block.data() + 8 * lane);
  return block;
}

TEST(TesCiphers, TripleDesOnTwentyFourByteBlocks) {
  const std::vector<uint8_t> key = Hex("0123456789abcdeffedcba98765432100000000000000000");
  const std::vector<uint8_t> plain = Hex("000102030405060708090a0b0c0d0e0f1011121314151617");
  auto cipher = TesMakeBlockCipher(3, key.data(), key.size());
  ASSERT_NE(cipher, nullptr);
  ASSERT_EQ(cipher->BlockSize(), 24u);
  std::vector<uint8_t> out(24);
  cipher->EncryptBlock(plain.data(), out.data());
  EXPECT_EQ(out, TripleDesByHand(key, plain));
  // The exchanged words never reach the third lane: it is plain DES-EDE3.
  CryptoPP::DES_EDE3::Encryption ede3(key.data(), 24);
  uint8_t lane[8];
  ede3.ProcessBlock(plain.data() + 16, lane);
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + 16, out.end()), std::vector<uint8_t>(lane, lane + 8));
  // The first two lanes are mixed: a change in the second lane reaches the first.
  std::vector<uint8_t> other = plain;
  // Byte 15 is the last of lane 1. The first stage spreads the flipped bit over that lane, and the
  // exchange then carries bytes 8 to 11 into lane 0.
  other[15] ^= 1;
  std::vector<uint8_t> otherOut(24);
  cipher->EncryptBlock(other.data(), otherOut.data());
  EXPECT_NE(std::vector<uint8_t>(otherOut.begin(), otherOut.begin() + 8),
            std::vector<uint8_t>(out.begin(), out.begin() + 8));
  cipher->DecryptBlock(out.data(), out.data());
  EXPECT_EQ(out, plain);
  // There is no two-key form: 16 bytes are refused with a null pointer, so callers must pass the
  // full 24.
  EXPECT_EQ(TesMakeBlockCipher(3, key.data(), 16), nullptr);
}

// The chaining written out from the raw block cipher.
std::vector<uint8_t> ChainByHand(uint8_t cipherNo, const std::string& password, std::vector<uint8_t> data) {
  uint8_t key[32];
  const size_t keyLength = TesDeriveKey(cipherNo, password, key);
  auto cipher = TesMakeBlockCipher(cipherNo, key, keyLength);
  const unsigned b = cipher->BlockSize();
  // f is the feedback, which starts as the initial vector for this block size; c holds the block
  // being worked on.
  std::vector<uint8_t> f(b), c(b);
  TesInitialVector(b, f.data());
  size_t at = 0;
  // Takes whole blocks only. With 16-byte blocks, 4056 bytes make 253 blocks and leave at at 4048,
  // with 8 bytes for the tail.
  for (; at + b <= data.size(); at += b) {
    for (unsigned i = 0; i < b; ++i) c[i] = data[at + i] ^ f[i];
    cipher->EncryptBlock(c.data(), c.data());
    for (unsigned i = 0; i < b; ++i) {
      data[at + i] = c[i];
      // The feedback gathers every cipher block so far by XOR, where plain CBC would keep only the
      // last one. Replacing ^= with = would change the output from the second block on.
      f[i] ^= c[i];
    }
  }
  // The tail is XORed with the encrypted feedback, so the data keeps its length without padding.
  // When the length is a multiple of the block, the loop below does nothing.
  cipher->EncryptBlock(f.data(), c.data());
  for (unsigned i = 0; at + i < data.size(); ++i) data[at + i] ^= c[i];
  return data;
}

// The same length and seed give the same bytes, which lets a test rebuild its plain text. The i *
// 7 term alone would repeat every 256 bytes; i >> 5 shifts it, so with seed 3 byte 0 is 3 and byte
// 256 is 11.
std::vector<uint8_t> Pattern(size_t length, uint8_t seed) {
  std::vector<uint8_t> data(length);
  for (size_t i = 0; i < length; ++i) data[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 5));
  return data;
}

TEST(TesCiphers, EveryCipherChainsAndRoundTripsBuffersOfAnyLength) {
  for (uint8_t no = 0; no < kTesCipherCount; ++no) {
    const unsigned b = TesCipherInfo(no)->BlockSize;
    // Lengths on both sides of one block, then larger ones. 4056 is a multiple of 8 and of 24 but
    // leaves 8 bytes over with 16-byte blocks, while 256 leaves 16 over with 24-byte blocks, so
    // long buffers run with and without a tail.
    for (size_t length : {size_t{0}, size_t{1}, size_t{b - 1}, size_t{b}, size_t{b + 1}, size_t{256}, size_t{4056}}) {
      SCOPED_TRACE(std::string(TesCipherInfo(no)->Name) + " length " + std::to_string(length));
      const std::vector<uint8_t> plain = Pattern(length, no);
      std::vector<uint8_t> data = plain;
      ASSERT_TRUE(TesEncryptBuffer(no, data.data(), data.size(), "pass word"));
      EXPECT_EQ(data, ChainByHand(no, "pass word", plain));
      // An empty buffer cannot change, and one of a few bytes could encrypt to itself by chance,
      // so a difference is asked for only from 8 bytes on.
      if (length >= 8) {
        EXPECT_NE(data, plain);
      }
      ASSERT_TRUE(TesDecryptBuffer(no, data.data(), data.size(), "pass word"));
      EXPECT_EQ(data, plain);
    }
  }
}

// The page manager keeps one key per cipher for a whole open file: buffer after
// buffer, long and short, it must give the bytes of the chaining written out by
// hand and take them back, each buffer starting again from the vector.
TEST(TesCiphers, AKeyKeptForManyBuffersChainsEachFromTheStart) {
  for (uint8_t no = 0; no < kTesCipherCount; ++no) {
    const unsigned b = TesCipherInfo(no)->BlockSize;
    std::unique_ptr<TTesCipherKey> key = TTesCiphers::Standard().MakeKey(no, "kept key");
    ASSERT_NE(key, nullptr);
    uint8_t seed = 0;
    // Long and short buffers alternate on one key object. Feedback left over from one buffer, or
    // from the Decrypt in between, would make the next differ from ChainByHand, which derives its
    // key and vector afresh.
    for (size_t length :
         {size_t{4056}, size_t{5}, size_t{4056}, size_t{3 * b + 1}, size_t{256}, size_t{0}, size_t{4056}}) {
      SCOPED_TRACE(std::string(TesCipherInfo(no)->Name) + " length " + std::to_string(length));
      const std::vector<uint8_t> plain = Pattern(length, ++seed);
      std::vector<uint8_t> data = plain;
      ASSERT_TRUE(key->Encrypt(data.data(), data.size()));
      EXPECT_EQ(data, ChainByHand(no, "kept key", plain));
      ASSERT_TRUE(key->Decrypt(data.data(), data.size()));
      EXPECT_EQ(data, plain);
    }
  }
  // A number outside 0..7 gives a key that leaves the bytes alone.
  std::unique_ptr<TTesCipherKey> none = TTesCiphers::Standard().MakeKey(8, "x");
  std::vector<uint8_t> data = Pattern(40, 9);
  ASSERT_TRUE(none->Encrypt(data.data(), data.size()));
  ASSERT_TRUE(none->Decrypt(data.data(), data.size()));
  EXPECT_EQ(data, Pattern(40, 9));
}

TEST(TesCiphers, ABufferShorterThanABlockIsTheTailRuleAlone) {
  for (uint8_t no = 0; no < kTesCipherCount; ++no) {
    SCOPED_TRACE(TesCipherInfo(no)->Name);
    const unsigned b = TesCipherInfo(no)->BlockSize;
    uint8_t key[32];
    // TesDeriveKey runs while the arguments are evaluated, so key is filled before
    // TesMakeBlockCipher reads it.
    auto cipher = TesMakeBlockCipher(no, key, TesDeriveKey(no, "short", key));
    std::vector<uint8_t> t(b);
    TesInitialVector(b, t.data());
    cipher->EncryptBlock(t.data(), t.data());
    // Seven bytes are fewer than even the 8-byte blocks of DES and Blowfish, so no whole block is
    // chained and the feedback is still the initial vector.
    const std::vector<uint8_t> plain = Bytes("ABCDEFG").size() < b ? Bytes("ABCDEFG") : Bytes("ABC");
    std::vector<uint8_t> data = plain, expected = plain;
    for (size_t i = 0; i < plain.size(); ++i) expected[i] ^= t[i];
    ASSERT_TRUE(TesEncryptBuffer(no, data.data(), data.size(), "short"));
    EXPECT_EQ(data, expected);
    ASSERT_TRUE(TesDecryptBuffer(no, data.data(), data.size(), "short"));
    EXPECT_EQ(data, plain);
  }
}

TEST(TesCiphers, EqualStartsGiveEqualBytesAndOtherPasswordsOtherBytes) {
  for (uint8_t no = 0; no < kTesCipherCount; ++no) {
    SCOPED_TRACE(TesCipherInfo(no)->Name);
    const unsigned b = TesCipherInfo(no)->BlockSize;
    std::vector<uint8_t> one = Pattern(4056, 3), two = one, three = one, four = one;
    // With 16-byte blocks this is byte 49, in the block that spans 48 to 63.
    two[3 * b + 1] ^= 0x40;  // differs from the fourth block on
    TesEncryptBuffer(no, one.data(), one.size(), "k");
    TesEncryptBuffer(no, two.data(), two.size(), "k");
    TesEncryptBuffer(no, three.data(), three.size(), "k");
    TesEncryptBuffer(no, four.data(), four.size(), "K");
    EXPECT_EQ(one, three);
    // Feedback only runs forward, so blocks before the change stay equal. The changed block must
    // differ, since a block cipher maps different inputs under one key to different outputs.
    EXPECT_TRUE(std::equal(one.begin(), one.begin() + 3 * b, two.begin()));
    EXPECT_FALSE(std::equal(one.begin() + 3 * b, one.begin() + 4 * b, two.begin() + 3 * b));
    EXPECT_NE(one, four);
  }
}

TEST(TesCiphers, UnknownNumbersLeaveTheBufferAndNamesAreFound) {
  std::vector<uint8_t> data = Pattern(100, 1), plain = data;
  // True here does not mean that anything was encrypted: the call succeeds and the bytes stay as
  // they were. IsAvailable is what tells a known number from an unknown one.
  EXPECT_TRUE(TesEncryptBuffer(8, data.data(), data.size(), "x"));
  EXPECT_TRUE(TesDecryptBuffer(255, data.data(), data.size(), "x"));
  EXPECT_EQ(data, plain);
  EXPECT_FALSE(TTesCiphers::Standard().IsAvailable(8));
  EXPECT_TRUE(TTesCiphers::Standard().IsAvailable(7));
  // The lookup takes names in varying letter case and also a number written as text, within 0 to
  // 7. "8", a name not in the table and empty text all give -1.
  const std::pair<const char*, int> names[] = {{"Rijndael_128", 0}, {"rijndael_256", 1}, {"DES_Single", 2},
                                               {"des_triple", 3},   {"BLOWFISH", 4},     {"Twofish_128", 5},
                                               {"Twofish_256", 6},  {"Square", 7},       {"5", 5},
                                               {"8", -1},           {"AES", -1},         {"", -1}};
  for (const auto& [name, number] : names) EXPECT_EQ(TesCipherByName(name), number) << name;
}

}  // namespace
}  // namespace engine::testing
