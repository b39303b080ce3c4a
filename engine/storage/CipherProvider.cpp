/*
 * Provides a provider without ciphers, a default key that forwards to its provider, and the wiping
 * of passwords. MakeKey ties a provider, a cipher number and a copy of the password together, and
 * the key passes them back on each call.
 */
#include "engine/storage/CipherProvider.h"

#include <string.h>

namespace engine {

namespace {

class TTesNoCiphers final : public TTesCipherProvider {
 public:
  bool IsAvailable(uint8_t) const override { return false; }
  bool EncryptBuffer(uint8_t, uint8_t*, size_t, const std::string&) const override { return true; }
  bool DecryptBuffer(uint8_t, uint8_t*, size_t, const std::string&) const override { return true; }
};

class TForwardingKey final : public TTesCipherKey {
 public:
  TForwardingKey(const TTesCipherProvider& provider, uint8_t cipherNo, const std::string& password)
      : FProvider(provider), FCipherNo(cipherNo), FPassword(password) {}
  ~TForwardingKey() override { TesWipePassword(FPassword); }
  bool Encrypt(uint8_t* buffer, size_t length) override {
    return FProvider.EncryptBuffer(FCipherNo, buffer, length, FPassword);
  }
  bool Decrypt(uint8_t* buffer, size_t length) override {
    return FProvider.DecryptBuffer(FCipherNo, buffer, length, FPassword);
  }

 private:
  // Held by reference, so the provider must outlive each key made from it.
  const TTesCipherProvider& FProvider;
  uint8_t FCipherNo;
  std::string FPassword;
};

}  // namespace

TTesPassword::~TTesPassword() { TesWipePassword(Password); }

void TesWipePassword(std::string& password) {
  // The whole buffer, not only the current length: a shorter password assigned
  // over a longer one leaves the longer one's tail behind.
  if (password.capacity() > 0) explicit_bzero(password.data(), password.capacity());
  // Without this the string would keep its old length, filled with zero bytes.
  password.clear();
}

std::unique_ptr<TTesCipherKey> TTesCipherProvider::MakeKey(uint8_t cipherNo, const std::string& password) const {
  return std::make_unique<TForwardingKey>(*this, cipherNo, password);
}

const TTesCipherProvider& TTesCipherProvider::None() {
  // Built on the first call and shared from then on, so keys made from it can keep their
  // reference.
  static const TTesNoCiphers none;
  return none;
}

}  // namespace engine
