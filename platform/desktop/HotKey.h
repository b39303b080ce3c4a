// THotKey: a system-wide hot key on X11.
//
// The identifier is the X atom of a name ("zindo_hotkey"), interned once per
// process. Register grabs the key (a keysym, e.g. kKeysymZ) with the modifiers
// on every root window through Qt's xcb connection, also with the Num Lock and
// Caps Lock variants (the Num Lock modifier is looked up in the server's
// modifier map, not assumed to be Mod2), and checks each grab's reply: a grab
// another client holds (BadAccess) is a failed registration, and every variant
// grabbed is released again. Without X11 (Wayland, offscreen) Register returns
// false. Register on a registered key replaces it (the old grab is released
// first). The grab reports presses to the root window even while one of the
// program's own windows has the focus, so the press never reaches a widget.
//
// A press of the grabbed key emits Pressed(identifier) from a native event
// filter on the user-interface thread; Unregister ungrabs all variants, and so
// does the destructor.
//
// The keycode is looked up when the key is registered; a keyboard mapping
// changed later is not followed.
#pragma once

#include <QObject>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

enum THotKeyModifier : unsigned {
  hkAlt = 1,  // Mod1
  hkControl = 2,
  hkShift = 4,
  hkWindows = 8,  // Mod4
};

constexpr uint32_t kKeysymZ = 0x007a;  // XK_z

class THotKey : public QObject {
  Q_OBJECT
 public:
  explicit THotKey(QObject* parent = nullptr);
  ~THotKey() override;

  // The atom of name (0 without X11); the same number for the process's life.
  uint32_t Identifier(const std::string& name);
  bool Register(uint32_t identifier, unsigned modifiers, uint32_t keysym);
  void Unregister();
  bool Registered() const;

 signals:
  void Pressed(uint32_t identifier);

 private:
  class TFilter;
  std::unique_ptr<TFilter> FFilter;
};

}  // namespace platform
