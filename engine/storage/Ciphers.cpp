// The eight ciphers and the buffer chaining (see Ciphers.h).
#include "engine/storage/Ciphers.h"

#include <crypto++/blowfish.h>
#include <crypto++/des.h>
#include <crypto++/rijndael.h>
#include <crypto++/ripemd.h>
#include <crypto++/secblock.h>
#include <crypto++/square.h>
#include <crypto++/twofish.h>

#include <string.h>
#include <array>
#include <cctype>
#include <cstring>
#include <optional>

namespace engine {

namespace {

constexpr unsigned kMostBlock = 24;
constexpr unsigned kMostKey = 32;

const TTesCipherInfo kCiphers[kTesCipherCount] = {
    {"Rijndael_128", 16, 16, false}, {"Rijndael_256", 16, 32, true}, {"DES_Single", 8, 8, false},
    {"DES_Triple", 24, 24, false},   {"Blowfish", 8, 32, true},      {"Twofish_128", 16, 16, false},
    {"Twofish_256", 16, 32, true},   {"Square", 16, 16, false},
};

// A Crypto++ block cipher keyed once; each direction's schedule is expanded
// the first time it is used, since most buffers go one way only. Crypto++
// keeps the schedules in buffers it wipes when they are freed.
template <class Algorithm>
class TLibraryBlock final : public TTesBlockCipher {
 public:
  TLibraryBlock(const uint8_t* key, size_t keyLength) : FKey(key, keyLength) {}
  unsigned BlockSize() const override { return Algorithm::BLOCKSIZE; }
  void EncryptBlock(const uint8_t* in, uint8_t* out) override {
    if (!FEncryption) FEncryption.emplace(FKey.data(), FKey.size());
    FEncryption->ProcessBlock(in, out);
  }
  void DecryptBlock(const uint8_t* in, uint8_t* out) override {
    if (!FDecryption) FDecryption.emplace(FKey.data(), FKey.size());
    FDecryption->ProcessBlock(in, out);
  }

 private:
  CryptoPP::SecByteBlock FKey;
  std::optional<typename Algorithm::Encryption> FEncryption;
  std::optional<typename Algorithm::Decryption> FDecryption;
};

// Triple DES on 24-byte blocks: three 8-byte DES blocks side by side, with the
// 32-bit words at offsets 4 and 8 exchanged between the stages so that the
// three lanes mix.
class TTripleDes final : public TTesBlockCipher {
 public:
  explicit TTripleDes(const uint8_t* key)
      : FE1(key, 8), FD1(key, 8), FE2(key + 8, 8), FD2(key + 8, 8), FE3(key + 16, 8), FD3(key + 16, 8) {}
  unsigned BlockSize() const override { return 24; }
  void EncryptBlock(const uint8_t* in, uint8_t* out) override {
    if (out != in) std::memcpy(out, in, 24);
    Lanes(FE1, out);
    Exchange(out);
    Lanes(FD2, out);
    Exchange(out);
    Lanes(FE3, out);
  }
  void DecryptBlock(const uint8_t* in, uint8_t* out) override {
    if (out != in) std::memcpy(out, in, 24);
    Lanes(FD3, out);
    Exchange(out);
    Lanes(FE2, out);
    Exchange(out);
    Lanes(FD1, out);
  }

 private:
  static void Lanes(CryptoPP::BlockTransformation& des, uint8_t* block) {
    for (int lane = 0; lane < 3; ++lane) des.ProcessBlock(block + 8 * lane);
  }
  static void Exchange(uint8_t* block) {
    uint8_t word[4];
    std::memcpy(word, block + 4, 4);
    std::memcpy(block + 4, block + 8, 4);
    std::memcpy(block + 8, word, 4);
  }
  CryptoPP::DES::Encryption FE1;
  CryptoPP::DES::Decryption FD1;
  CryptoPP::DES::Encryption FE2;
  CryptoPP::DES::Decryption FD2;
  CryptoPP::DES::Encryption FE3;
  CryptoPP::DES::Decryption FD3;
};

// The work blocks of one call: the key, the feedback register and a scratch
// block, wiped however the call ends.
struct TWork {
  std::array<uint8_t, kMostKey> Key{};
  std::array<uint8_t, kMostBlock> Feedback{};
  std::array<uint8_t, kMostBlock> Scratch{};
  ~TWork() {
    TesWipe(Key.data(), Key.size());
    TesWipe(Feedback.data(), Feedback.size());
    TesWipe(Scratch.data(), Scratch.size());
  }
};

void XorInto(uint8_t* target, const uint8_t* with, size_t count) {
  for (size_t i = 0; i < count; ++i) target[i] ^= with[i];
}

bool Run(bool encrypt, uint8_t cipherNo, uint8_t* buffer, size_t length, const std::string& password) {
  const TTesCipherInfo* info = TesCipherInfo(cipherNo);
  if (!info) return true;
  try {
    TWork work;
    const size_t keyLength = TesDeriveKey(cipherNo, password, work.Key.data());
    std::unique_ptr<TTesBlockCipher> cipher = TesMakeBlockCipher(cipherNo, work.Key.data(), keyLength);
    if (!cipher) return false;
    const unsigned b = info->BlockSize;
    uint8_t* f = work.Feedback.data();
    uint8_t* t = work.Scratch.data();
    TesInitialVector(b, f);
    size_t at = 0;
    for (; at + b <= length; at += b) {
      uint8_t* block = buffer + at;
      if (encrypt) {
        XorInto(block, f, b);
        cipher->EncryptBlock(block, block);
        XorInto(f, block, b);
      } else {
        std::memcpy(t, block, b);
        cipher->DecryptBlock(block, block);
        XorInto(block, f, b);
        XorInto(f, t, b);
      }
    }
    if (at < length) {
      cipher->EncryptBlock(f, t);
      XorInto(buffer + at, t, length - at);
    }
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

const TTesCipherInfo* TesCipherInfo(uint8_t cipherNo) {
  return cipherNo < kTesCipherCount ? &kCiphers[cipherNo] : nullptr;
}

int TesCipherByName(const std::string& name) {
  if (name.size() == 1 && name[0] >= '0' && name[0] < '0' + kTesCipherCount) return name[0] - '0';
  for (int i = 0; i < kTesCipherCount; ++i) {
    const char* known = kCiphers[i].Name;
    if (name.size() != std::strlen(known)) continue;
    bool same = true;
    for (size_t j = 0; j < name.size() && same; ++j) {
      same = std::tolower(static_cast<unsigned char>(name[j])) == std::tolower(static_cast<unsigned char>(known[j]));
    }
    if (same) return i;
  }
  return -1;
}

std::unique_ptr<TTesBlockCipher> TesMakeBlockCipher(uint8_t cipherNo, const uint8_t* key, size_t keyLength) {
  switch (cipherNo) {
    case 0:
    case 1: return std::make_unique<TLibraryBlock<CryptoPP::Rijndael>>(key, keyLength);
    case 2: return std::make_unique<TLibraryBlock<CryptoPP::DES>>(key, keyLength);
    case 3:
      if (keyLength != 24) return nullptr;
      return std::make_unique<TTripleDes>(key);
    case 4: return std::make_unique<TLibraryBlock<CryptoPP::Blowfish>>(key, keyLength);
    case 5:
    case 6: return std::make_unique<TLibraryBlock<CryptoPP::Twofish>>(key, keyLength);
    case 7: return std::make_unique<TLibraryBlock<CryptoPP::Square>>(key, keyLength);
    default: return nullptr;
  }
}

size_t TesDeriveKey(uint8_t cipherNo, const std::string& password, uint8_t* out) {
  const TTesCipherInfo* info = TesCipherInfo(cipherNo);
  if (!info) return 0;
  CryptoPP::SecByteBlock digest(kMostKey);
  const auto* bytes = reinterpret_cast<const CryptoPP::byte*>(password.data());
  size_t digestSize;
  if (info->Ripemd256) {
    CryptoPP::RIPEMD256 hash;
    hash.CalculateDigest(digest.data(), bytes, password.size());
    digestSize = CryptoPP::RIPEMD256::DIGESTSIZE;
  } else {
    CryptoPP::RIPEMD128 hash;
    hash.CalculateDigest(digest.data(), bytes, password.size());
    digestSize = CryptoPP::RIPEMD128::DIGESTSIZE;
  }
  // The triple DES takes a fixed 24-byte key: the 16 digest bytes, then zeros.
  const size_t taken = info->KeySize < digestSize ? info->KeySize : digestSize;
  std::memset(out, 0, info->KeySize);
  std::memcpy(out, digest.data(), taken);
  return info->KeySize;
}

void TesInitialVector(unsigned blockSize, uint8_t* out) {
  // A constant fill, the same for every password, buffer and page.
  uint8_t value = 0xA7;
  for (unsigned i = 0; i < blockSize; ++i) {
    out[i] = value;
    value = static_cast<uint8_t>(value * 5 + 0x3B);
  }
}

bool TesEncryptBuffer(uint8_t cipherNo, uint8_t* buffer, size_t length, const std::string& password) {
  return Run(true, cipherNo, buffer, length, password);
}

bool TesDecryptBuffer(uint8_t cipherNo, uint8_t* buffer, size_t length, const std::string& password) {
  return Run(false, cipherNo, buffer, length, password);
}

void TesWipe(void* buffer, size_t length) { explicit_bzero(buffer, length); }

const TTesCiphers& TTesCiphers::Standard() {
  static const TTesCiphers ciphers;
  return ciphers;
}

}  // namespace engine
