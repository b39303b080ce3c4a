// The eight ciphers of an encrypted database and the way a buffer is
// encrypted with a password.
//
// The block transforms and the two hashes come from Crypto++; the key setup,
// the chaining, the tail rule and the 24-byte-block triple DES are ours,
// because the file format depends on them bit for bit.
//
//   No  Name            block cipher           B   key hash    key bytes
//   0   Rijndael_128    Rijndael, 10 rounds    16  RIPEMD-128  16
//   1   Rijndael_256    Rijndael, 14 rounds    16  RIPEMD-256  32
//   2   DES_Single      DES                     8  RIPEMD-128   8 (first 8 digest bytes)
//   3   DES_Triple      triple DES, 24 bytes   24  RIPEMD-128  16 + 8 zero bytes
//   4   Blowfish        Blowfish                8  RIPEMD-256  32
//   5   Twofish_128     Twofish                16  RIPEMD-128  16
//   6   Twofish_256     Twofish                16  RIPEMD-256  32
//   7   Square          Square                 16  RIPEMD-128  16
//
// Every call sets the key up afresh from the password: hash, take the first K
// digest bytes, expand the schedule, load the feedback register F with the
// cipher's fixed initial vector. Then, for each whole block:
//   encrypt  C := E(P xor F); F := C xor F
//   decrypt  P := D(C) xor F; F := C xor F
// and a tail of n < B bytes is xor-ed with the first n bytes of E(F) both ways.
// The length never changes. Encryption is one block after the other, since each
// block's F depends on the block before; decryption is not: F before block i is
// the initial vector xor-ed with C0 .. C(i-1), known from the encrypted bytes
// alone, so all the blocks of a buffer go through D in one multi-block call
// (AES-NI runs several side by side) and are then xor-ed with their F. The initial vector is the same for every
// password and every buffer, so equal buffers give equal bytes: the format is made so.
//
// TesMakeCipherKey sets the key up once for a password and keeps it (the page
// manager holds one per cipher number while its file is open); the two buffer
// functions set one up for the call and drop it.
//
// Secrets: the digest, the key, the schedule and the work blocks live in
// buffers that are wiped before they are freed; nothing here writes a password
// or anything derived from it anywhere else.
//
// Threads: every call is independent; the provider holds no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/storage/CipherProvider.h"

namespace engine {

inline constexpr uint8_t kTesCipherCount = 8;

struct TTesCipherInfo {
  const char* Name;
  unsigned BlockSize;  // B
  unsigned KeySize;    // K: key bytes taken from the digest
  bool Ripemd256;      // key hash: RIPEMD-256, else RIPEMD-128
};

// The table above; null for a number outside 0..7.
const TTesCipherInfo* TesCipherInfo(uint8_t cipherNo);
// "Rijndael_128" .. "Square" (any case) or "0".."7"; -1 when unknown.
int TesCipherByName(const std::string& name);

// One keyed block transform, B bytes in and out (in and out may be the same).
class TTesBlockCipher {
 public:
  virtual ~TTesBlockCipher() = default;
  virtual unsigned BlockSize() const = 0;
  virtual void EncryptBlock(const uint8_t* in, uint8_t* out) = 0;
  virtual void DecryptBlock(const uint8_t* in, uint8_t* out) = 0;
  // out := D(in) xor with, block by block, over length bytes (whole blocks);
  // in may be out, with may not. By default one DecryptBlock after the other.
  virtual void DecryptBlocks(const uint8_t* in, const uint8_t* with, uint8_t* out, size_t length);
};

// The raw block cipher of cipherNo keyed with key (keyLength bytes, the size the
// table gives, 24 for the triple DES); null for an unknown number.
std::unique_ptr<TTesBlockCipher> TesMakeBlockCipher(uint8_t cipherNo, const uint8_t* key, size_t keyLength);

// The key of cipherNo for password: the first K digest bytes (plus the triple
// DES's 8 zero bytes). out must hold 32 bytes; returns the key length, 0 for an
// unknown number. The caller wipes out.
size_t TesDeriveKey(uint8_t cipherNo, const std::string& password, uint8_t* out);

// The fixed initial vector of a cipher with blockSize bytes (at most 24).
void TesInitialVector(unsigned blockSize, uint8_t* out);

// cipherNo keyed with password; null for a number outside 0..7.
std::unique_ptr<TTesCipherKey> TesMakeCipherKey(uint8_t cipherNo, const std::string& password);

// The chaining above; a number outside 0..7 leaves the buffer as it is and
// returns true; false when the cipher failed.
bool TesEncryptBuffer(uint8_t cipherNo, uint8_t* buffer, size_t length, const std::string& password);
bool TesDecryptBuffer(uint8_t cipherNo, uint8_t* buffer, size_t length, const std::string& password);

// Overwrites length bytes in a way the compiler may not drop.
void TesWipe(void* buffer, size_t length);

// The provider the page manager uses unless told otherwise: all eight ciphers.
class TTesCiphers final : public TTesCipherProvider {
 public:
  bool IsAvailable(uint8_t cipherNo) const override { return cipherNo < kTesCipherCount; }
  bool EncryptBuffer(uint8_t cipherNo, uint8_t* buffer, size_t length, const std::string& password) const override {
    return TesEncryptBuffer(cipherNo, buffer, length, password);
  }
  bool DecryptBuffer(uint8_t cipherNo, uint8_t* buffer, size_t length, const std::string& password) const override {
    return TesDecryptBuffer(cipherNo, buffer, length, password);
  }
  // A number outside 0..7 gives a key that leaves buffers as they are.
  std::unique_ptr<TTesCipherKey> MakeKey(uint8_t cipherNo, const std::string& password) const override;
  static const TTesCiphers& Standard();
};

}  // namespace engine
