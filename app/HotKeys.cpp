/*
 * Turns the user's numbered choice into modifiers and grabs or releases the key through THotKey,
 * unless a pair of replacement functions, kept for the whole process, has been set.
 */
#include "app/HotKeys.h"

#include "platform/desktop/HotKey.h"

namespace app {
namespace {

std::function<bool(int)>& Registrar() {
  static std::function<bool(int)> registrar;
  return registrar;
}
std::function<bool()>& Unregistrar() {
  static std::function<bool()> unregistrar;
  return unregistrar;
}

}  // namespace

// The two are replaced together, so leaving out the second argument also clears an earlier
// unregistrar.
void SetHotKeyRegistrar(std::function<bool(int choice)> registrar, std::function<bool()> unregistrar) {
  Registrar() = std::move(registrar);
  Unregistrar() = std::move(unregistrar);
}

std::optional<unsigned> HotKeyModifiers(int choice) {
  using namespace platform;
  switch (choice) {
    case 1: return hkAlt | hkControl;
    case 2: return hkControl | hkShift;
    case 3: return hkAlt | hkShift;
    case 4: return hkControl;
    case 5: return hkAlt;
    case 6: return hkWindows;
    default: return std::nullopt;
  }
}

bool RegisterAppHotKey(platform::THotKey& hotKey, int choice) {
  const uint32_t identifier = hotKey.Identifier(kHotKeyAtom);
  const std::optional<unsigned> modifiers = HotKeyModifiers(choice);
  // Tested before the registrar is asked, so choice 0 or 7 fails with or without a replacement.
  if (!modifiers) return false;
  if (Registrar()) return Registrar()(choice);
  return hotKey.Register(identifier, *modifiers, platform::kKeysymZ);
}

bool UnregisterAppHotKey(platform::THotKey& hotKey) {
  if (Unregistrar()) return Unregistrar()();
  hotKey.Unregister();
  return !hotKey.Registered();
}

}  // namespace app
