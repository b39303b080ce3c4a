/*
 * Backs the interface's fallback with one stateless object, built on first use by the language's
 * thread-safe static initialisation, whose buffer calls return true without touching a byte.
 */
#include "engine/storage/CipherProvider.h"

namespace engine {

namespace {

class TTesNoCiphers final : public TTesCipherProvider {
 public:
  bool IsAvailable(uint8_t) const override { return false; }
  bool EncryptBuffer(uint8_t, uint8_t*, size_t, const std::string&) const override { return true; }
  bool DecryptBuffer(uint8_t, uint8_t*, size_t, const std::string&) const override { return true; }
};

}  // namespace

const TTesCipherProvider& TTesCipherProvider::None() {
  static const TTesNoCiphers none;
  return none;
}

}  // namespace engine
