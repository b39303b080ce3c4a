// The page manager's view of encryption.
//
// Pages and the password-check block are encrypted through this interface only;
// the page manager never knows a cipher itself. Its default provider is
// TTesCiphers (Ciphers.h), which knows all eight. TTesCipherProvider::None knows no
// cipher at all: it reports every cipher number unavailable, so that no file is
// created "encrypted" with its bytes in the clear, and it leaves buffers unchanged,
// so that an encrypted file from elsewhere fails its password check instead of
// being misread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace engine {

// The password and cipher a database is created or opened with.
struct TTesPassword {
  std::string Password;
  uint8_t CipherNo = 0;
};

class TTesCipherProvider {
 public:
  virtual ~TTesCipherProvider() = default;

  virtual bool IsAvailable(uint8_t cipherNo) const = 0;
  // Encrypt or decrypt length bytes in place; false when the cipher failed.
  virtual bool EncryptBuffer(uint8_t cipherNo, uint8_t* buffer, size_t length, const std::string& password) const = 0;
  virtual bool DecryptBuffer(uint8_t cipherNo, uint8_t* buffer, size_t length, const std::string& password) const = 0;

  static const TTesCipherProvider& None();
};

}  // namespace engine
