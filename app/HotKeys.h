// The system-wide hot key: always the letter Z, with the modifiers of the
// user's choice.
//
//   1 CTRL + ALT + Z   2 CTRL + SHIFT + Z   3 ALT + SHIFT + Z
//   4 CTRL + Z         5 ALT + Z            6 WIN + Z
#pragma once

#include <functional>
#include <optional>

namespace platform {
class THotKey;
}

namespace app {

inline constexpr const char* kHotKeyAtom = "zindo_hotkey";

// The platform modifiers of a choice; nullopt for anything but 1..6.
std::optional<unsigned> HotKeyModifiers(int choice);
// Registers the choice's key; false for an unknown choice or a refused grab.
bool RegisterAppHotKey(platform::THotKey& hotKey, int choice);
// Lets the registered key go; false when it is still registered afterwards.
bool UnregisterAppHotKey(platform::THotKey& hotKey);

// For the tests, which run without an X server: while set, RegisterAppHotKey
// asks registrar (choice) instead of the server, and UnregisterAppHotKey asks
// unregistrar; an empty function goes back to the server.
void SetHotKeyRegistrar(std::function<bool(int choice)> registrar, std::function<bool()> unregistrar = {});

}  // namespace app
