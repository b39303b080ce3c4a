// The page manager's view of encryption.
//
// Pages and the password-check block are encrypted through this interface only;
// the page manager never knows a cipher itself. Its default provider is
// TTesCiphers (Ciphers.h), which knows all eight. TTesCipherProvider::None knows no
// cipher at all: it reports every cipher number unavailable, so that no file is
// created "encrypted" with its bytes in the clear, and it leaves buffers unchanged,
// so that an encrypted file from elsewhere fails its password check instead of
// being misread.
//
// A key (MakeKey) is a cipher set up once for one password: it gives the same
// bytes as EncryptBuffer and DecryptBuffer with that password, without hashing
// the password and expanding the schedule again for every buffer. Whoever holds
// one holds key material: it is wiped when the key is destroyed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace engine {

// The password and cipher a database is created or opened with. Every copy
// wipes its password when it goes.
struct TTesPassword {
  std::string Password;
  uint8_t CipherNo = 0;
  ~TTesPassword();
};

// Overwrites the password's whole buffer and leaves it empty.
void TesWipePassword(std::string& password);

class TTesCipherKey {
 public:
  virtual ~TTesCipherKey() = default;
  // Encrypt or decrypt length bytes in place; false when the cipher failed.
  virtual bool Encrypt(uint8_t* buffer, size_t length) = 0;
  virtual bool Decrypt(uint8_t* buffer, size_t length) = 0;
};

class TTesCipherProvider {
 public:
  virtual ~TTesCipherProvider() = default;

  virtual bool IsAvailable(uint8_t cipherNo) const = 0;
  // Encrypt or decrypt length bytes in place; false when the cipher failed.
  virtual bool EncryptBuffer(uint8_t cipherNo, uint8_t* buffer, size_t length, const std::string& password) const = 0;
  virtual bool DecryptBuffer(uint8_t cipherNo, uint8_t* buffer, size_t length, const std::string& password) const = 0;
  // cipherNo keyed with password. The default keeps a copy of the password and
  // calls the two operations above.
  virtual std::unique_ptr<TTesCipherKey> MakeKey(uint8_t cipherNo, const std::string& password) const;

  static const TTesCipherProvider& None();
};

}  // namespace engine
