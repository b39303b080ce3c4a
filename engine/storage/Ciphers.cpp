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
#include <vector>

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
  void EncryptBlock(const uint8_t* in, uint8_t* out) override { Encryption().ProcessBlock(in, out); }
  void DecryptBlock(const uint8_t* in, uint8_t* out) override { Decryption().ProcessBlock(in, out); }
  void DecryptBlocks(const uint8_t* in, const uint8_t* with, uint8_t* out, size_t length) override {
    // The blocks are independent: the library may run them side by side.
    Decryption().AdvancedProcessBlocks(in, with, out, length, CryptoPP::BlockTransformation::BT_AllowParallel);
  }

 private:
  typename Algorithm::Encryption& Encryption() {
    if (!FEncryption) FEncryption.emplace(FKey.data(), FKey.size());
    return *FEncryption;
  }
  typename Algorithm::Decryption& Decryption() {
    if (!FDecryption) FDecryption.emplace(FKey.data(), FKey.size());
    return *FDecryption;
  }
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
    Lanes(FE1, out, 24);
    Exchange(out, 24);
    Lanes(FD2, out, 24);
    Exchange(out, 24);
    Lanes(FE3, out, 24);
  }
  void DecryptBlock(const uint8_t* in, uint8_t* out) override { DecryptBlocks(in, nullptr, out, 24); }
  // Each stage over every lane of every block before the next stage.
  void DecryptBlocks(const uint8_t* in, const uint8_t* with, uint8_t* out, size_t length) override {
    if (out != in) std::memmove(out, in, length);
    Lanes(FD3, out, length);
    Exchange(out, length);
    Lanes(FE2, out, length);
    Exchange(out, length);
    Lanes(FD1, out, length);
    if (with) {
      for (size_t i = 0; i < length; ++i) out[i] ^= with[i];
    }
  }

 private:
  static void Lanes(CryptoPP::BlockTransformation& des, uint8_t* blocks, size_t length) {
    des.AdvancedProcessBlocks(blocks, nullptr, blocks, length, CryptoPP::BlockTransformation::BT_AllowParallel);
  }
  static void Exchange(uint8_t* blocks, size_t length) {
    for (size_t at = 0; at + 24 <= length; at += 24) {
      uint8_t word[4];
      std::memcpy(word, blocks + at + 4, 4);
      std::memcpy(blocks + at + 4, blocks + at + 8, 4);
      std::memcpy(blocks + at + 8, word, 4);
    }
  }
  CryptoPP::DES::Encryption FE1;
  CryptoPP::DES::Decryption FD1;
  CryptoPP::DES::Encryption FE2;
  CryptoPP::DES::Decryption FD2;
  CryptoPP::DES::Encryption FE3;
  CryptoPP::DES::Decryption FD3;
};

// Every block size is a multiple of 8: xor a word at a time.
void XorInto(uint8_t* target, const uint8_t* with, size_t count) {
  for (size_t i = 0; i < count; i += 8) {
    uint64_t a, b;
    std::memcpy(&a, target + i, 8);
    std::memcpy(&b, with + i, 8);
    a ^= b;
    std::memcpy(target + i, &a, 8);
  }
}

// One cipher keyed with one password, with its work blocks: the feedback
// register, a scratch block and, for decryption, the F of every block.
class TKey final : public TTesCipherKey {
 public:
  explicit TKey(std::unique_ptr<TTesBlockCipher> cipher) : FCipher(std::move(cipher)), FBlock(FCipher->BlockSize()) {
    TesInitialVector(FBlock, FVector.data());
  }
  ~TKey() override {
    TesWipe(FFeedback.data(), FFeedback.size());
    TesWipe(FScratch.data(), FScratch.size());
    TesWipe(FChain.data(), FChain.size());
  }

  bool Encrypt(uint8_t* buffer, size_t length) override {
    try {
      const unsigned b = FBlock;
      uint8_t* f = FFeedback.data();
      std::memcpy(f, FVector.data(), b);
      size_t at = 0;
      for (; at + b <= length; at += b) {
        uint8_t* block = buffer + at;
        XorInto(block, f, b);
        FCipher->EncryptBlock(block, block);
        XorInto(f, block, b);
      }
      Tail(buffer + at, length - at);
      return true;
    } catch (...) {
      return false;
    }
  }

  bool Decrypt(uint8_t* buffer, size_t length) override {
    try {
      const unsigned b = FBlock;
      const size_t whole = length / b * b;
      uint8_t* f = FFeedback.data();
      std::memcpy(f, FVector.data(), b);
      if (whole > 0) {
        // FChain holds the F of each block: the vector, then each F xor the
        // encrypted block before it.
        if (FChain.size() < whole) {
          TesWipe(FChain.data(), FChain.size());
          FChain.assign(whole, 0);
        }
        switch (b / 8) {
          case 1: Chain<1>(buffer, whole); break;
          case 2: Chain<2>(buffer, whole); break;
          default: Chain<3>(buffer, whole); break;
        }
        FCipher->DecryptBlocks(buffer, FChain.data(), buffer, whole);
      }
      Tail(buffer + whole, length - whole);
      return true;
    } catch (...) {
      return false;
    }
  }

 private:
  // Fills FChain with the F of each of the whole blocks in encrypted (Words
  // 64-bit words each) and leaves the F after the last one in FFeedback; F
  // stays in registers from block to block.
  template <unsigned Words>
  void Chain(const uint8_t* encrypted, size_t whole) {
    uint64_t f[Words];
    std::memcpy(f, FVector.data(), sizeof f);
    uint8_t* chain = FChain.data();
    for (size_t at = 0; at < whole; at += sizeof f) {
      std::memcpy(chain + at, f, sizeof f);
      for (unsigned w = 0; w < Words; ++w) {
        uint64_t c;
        std::memcpy(&c, encrypted + at + 8 * w, 8);
        f[w] ^= c;
      }
    }
    std::memcpy(FFeedback.data(), f, sizeof f);
  }

  // The n < B last bytes, xor-ed with E(F) both ways.
  void Tail(uint8_t* bytes, size_t n) {
    if (n == 0) return;
    uint8_t* t = FScratch.data();
    FCipher->EncryptBlock(FFeedback.data(), t);
    for (size_t i = 0; i < n; ++i) bytes[i] ^= t[i];
  }

  std::unique_ptr<TTesBlockCipher> FCipher;
  unsigned FBlock;
  std::array<uint8_t, kMostBlock> FVector{};
  std::array<uint8_t, kMostBlock> FFeedback{};
  std::array<uint8_t, kMostBlock> FScratch{};
  std::vector<uint8_t> FChain;
};

// A number outside 0..7: buffers stay as they are.
class TClearKey final : public TTesCipherKey {
 public:
  bool Encrypt(uint8_t*, size_t) override { return true; }
  bool Decrypt(uint8_t*, size_t) override { return true; }
};

bool Run(bool encrypt, uint8_t cipherNo, uint8_t* buffer, size_t length, const std::string& password) {
  if (!TesCipherInfo(cipherNo)) return true;
  try {
    std::unique_ptr<TTesCipherKey> key = TesMakeCipherKey(cipherNo, password);
    if (!key) return false;
    return encrypt ? key->Encrypt(buffer, length) : key->Decrypt(buffer, length);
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

void TesWipe(void* buffer, size_t length) {
  if (buffer != nullptr && length > 0) explicit_bzero(buffer, length);
}

void TTesBlockCipher::DecryptBlocks(const uint8_t* in, const uint8_t* with, uint8_t* out, size_t length) {
  const unsigned b = BlockSize();
  for (size_t at = 0; at + b <= length; at += b) {
    DecryptBlock(in + at, out + at);
    if (with) XorInto(out + at, with + at, b);
  }
}

std::unique_ptr<TTesCipherKey> TesMakeCipherKey(uint8_t cipherNo, const std::string& password) {
  if (!TesCipherInfo(cipherNo)) return nullptr;
  std::array<uint8_t, kMostKey> key{};
  struct TWipe {
    std::array<uint8_t, kMostKey>& Key;
    ~TWipe() { TesWipe(Key.data(), Key.size()); }
  } wipe{key};
  try {
    const size_t keyLength = TesDeriveKey(cipherNo, password, key.data());
    std::unique_ptr<TTesBlockCipher> cipher = TesMakeBlockCipher(cipherNo, key.data(), keyLength);
    if (!cipher) return nullptr;
    return std::make_unique<TKey>(std::move(cipher));
  } catch (...) {
    return nullptr;  // the library refused the key
  }
}

std::unique_ptr<TTesCipherKey> TTesCiphers::MakeKey(uint8_t cipherNo, const std::string& password) const {
  if (!TesCipherInfo(cipherNo)) return std::make_unique<TClearKey>();
  return TesMakeCipherKey(cipherNo, password);
}

const TTesCiphers& TTesCiphers::Standard() {
  static const TTesCiphers ciphers;
  return ciphers;
}

}  // namespace engine
