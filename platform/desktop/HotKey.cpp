// The hot key as an X11 passive key grab (see HotKey.h).
//
// A passive grab matches its modifiers exactly, and Num Lock and Caps Lock are
// modifiers too, so one choice is grabbed four times: as chosen, with Lock,
// with the Num Lock modifier and with both. All grabs are sent first and their
// replies checked afterwards (one round trip instead of four per root); a
// refusal ungrabs the whole set, which releases only this client's grabs.
//
// The grab is made with owner_events off: every press goes to the root window,
// where the filter, which sees the raw events of Qt's connection before Qt
// does, matches it by window, keycode and the four modifiers of the choice and
// swallows it. The filter belongs to the THotKey and lives as long as it;
// Qt's event filter list drops it when it is destroyed.
#include "platform/desktop/HotKey.h"

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <cstdlib>
#include <map>
#include <optional>
#include <vector>

namespace platform {

namespace {

constexpr uint32_t kKeysymNumLock = 0xff7f;  // XK_Num_Lock
constexpr uint16_t kChoiceModifiers = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

struct TFreeReply {
  void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using TReply = std::unique_ptr<T, TFreeReply>;

xcb_connection_t* X11Connection() {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (app == nullptr) return nullptr;
  auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
  return x11 != nullptr ? x11->connection() : nullptr;
}

std::vector<xcb_window_t> RootWindows(xcb_connection_t* connection) {
  std::vector<xcb_window_t> roots;
  for (auto it = xcb_setup_roots_iterator(xcb_get_setup(connection)); it.rem > 0; xcb_screen_next(&it)) {
    roots.push_back(it.data->root);
  }
  return roots;
}

// The keycodes that produce keysym, those with it on the first level first.
std::vector<xcb_keycode_t> KeycodesOf(xcb_connection_t* connection, uint32_t keysym) {
  const xcb_setup_t* setup = xcb_get_setup(connection);
  const int first = setup->min_keycode;
  const int count = setup->max_keycode - setup->min_keycode + 1;
  TReply<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(
      connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, count), nullptr));
  std::vector<xcb_keycode_t> primary;
  std::vector<xcb_keycode_t> other;
  if (!mapping) return primary;
  const int perKeycode = mapping->keysyms_per_keycode;
  const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
  if (xcb_get_keyboard_mapping_keysyms_length(mapping.get()) < count * perKeycode) return primary;
  for (int i = 0; i < count; ++i) {
    for (int level = 0; level < perKeycode; ++level) {
      if (keysyms[i * perKeycode + level] != keysym) continue;
      (level == 0 ? primary : other).push_back(static_cast<xcb_keycode_t>(first + i));
      break;
    }
  }
  primary.insert(primary.end(), other.begin(), other.end());
  return primary;
}

// The modifier bit that the Num Lock key sets, 0 when no key does.
uint16_t NumLockModifier(xcb_connection_t* connection) {
  const std::vector<xcb_keycode_t> numLock = KeycodesOf(connection, kKeysymNumLock);
  if (numLock.empty()) return 0;
  TReply<xcb_get_modifier_mapping_reply_t> mapping(
      xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr));
  if (!mapping) return 0;
  const int perModifier = mapping->keycodes_per_modifier;
  const xcb_keycode_t* keycodes = xcb_get_modifier_mapping_keycodes(mapping.get());
  for (int modifier = 0; modifier < 8; ++modifier) {
    for (int i = 0; i < perModifier; ++i) {
      const xcb_keycode_t keycode = keycodes[modifier * perModifier + i];
      for (xcb_keycode_t candidate : numLock) {
        if (keycode != 0 && keycode == candidate) return static_cast<uint16_t>(1u << modifier);
      }
    }
  }
  return 0;
}

std::vector<uint16_t> LockVariants(uint16_t numLock) {
  std::vector<uint16_t> variants = {0, XCB_MOD_MASK_LOCK};
  if (numLock != 0 && numLock != XCB_MOD_MASK_LOCK && (numLock & kChoiceModifiers) == 0) {
    variants.push_back(numLock);
    variants.push_back(static_cast<uint16_t>(numLock | XCB_MOD_MASK_LOCK));
  }
  return variants;
}

uint16_t X11Modifiers(unsigned modifiers) {
  uint16_t mask = 0;
  if (modifiers & hkAlt) mask |= XCB_MOD_MASK_1;
  if (modifiers & hkControl) mask |= XCB_MOD_MASK_CONTROL;
  if (modifiers & hkShift) mask |= XCB_MOD_MASK_SHIFT;
  if (modifiers & hkWindows) mask |= XCB_MOD_MASK_4;
  return mask;
}

}  // namespace

class THotKey::TFilter : public QAbstractNativeEventFilter {
 public:
  struct TGrab {
    uint32_t Identifier = 0;
    xcb_keycode_t Keycode = 0;
    uint16_t Modifiers = 0;
    std::vector<uint16_t> Variants;
    std::vector<xcb_window_t> Roots;
  };

  explicit TFilter(THotKey& owner) : FOwner(owner) {}

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
    if (!FGrab || eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_KEY_PRESS) return false;
    const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event);
    if (press->detail != FGrab->Keycode || (press->state & kChoiceModifiers) != FGrab->Modifiers) return false;
    bool atRoot = false;
    for (xcb_window_t root : FGrab->Roots) atRoot = atRoot || press->event == root;
    if (!atRoot) return false;
    emit FOwner.Pressed(FGrab->Identifier);
    return true;
  }

  void Ungrab(xcb_connection_t* connection, const TGrab& grab) {
    for (xcb_window_t root : grab.Roots) {
      for (uint16_t variant : grab.Variants) {
        xcb_ungrab_key(connection, grab.Keycode, root, static_cast<uint16_t>(grab.Modifiers | variant));
      }
    }
    xcb_flush(connection);
  }

  std::optional<TGrab> FGrab;
  bool FInstalled = false;

 private:
  THotKey& FOwner;
};

THotKey::THotKey(QObject* parent) : QObject(parent), FFilter(std::make_unique<TFilter>(*this)) {}

THotKey::~THotKey() { Unregister(); }

uint32_t THotKey::Identifier(const std::string& name) {
  static std::map<std::string, uint32_t> atoms;
  if (auto it = atoms.find(name); it != atoms.end()) return it->second;
  xcb_connection_t* connection = X11Connection();
  if (connection == nullptr) return 0;
  TReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.data()), nullptr));
  if (!reply) return 0;
  atoms[name] = reply->atom;
  return reply->atom;
}

bool THotKey::Register(uint32_t identifier, unsigned modifiers, uint32_t keysym) {
  Unregister();
  if ((modifiers & ~unsigned(hkAlt | hkControl | hkShift | hkWindows)) != 0) return false;
  xcb_connection_t* connection = X11Connection();
  if (connection == nullptr) return false;
  const std::vector<xcb_keycode_t> keycodes = KeycodesOf(connection, keysym);
  if (keycodes.empty()) return false;

  TFilter::TGrab grab;
  grab.Identifier = identifier;
  grab.Keycode = keycodes.front();
  grab.Modifiers = X11Modifiers(modifiers);
  grab.Variants = LockVariants(NumLockModifier(connection));
  grab.Roots = RootWindows(connection);

  std::vector<xcb_void_cookie_t> cookies;
  for (xcb_window_t root : grab.Roots) {
    for (uint16_t variant : grab.Variants) {
      cookies.push_back(xcb_grab_key_checked(connection, 0, root, static_cast<uint16_t>(grab.Modifiers | variant),
                                             grab.Keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    }
  }
  bool refused = false;
  for (xcb_void_cookie_t cookie : cookies) {
    TReply<xcb_generic_error_t> error(xcb_request_check(connection, cookie));
    refused = refused || error != nullptr;
  }
  if (refused) {
    FFilter->Ungrab(connection, grab);
    return false;
  }
  if (!FFilter->FInstalled) {
    QCoreApplication::instance()->installNativeEventFilter(FFilter.get());
    FFilter->FInstalled = true;
  }
  FFilter->FGrab = std::move(grab);
  return true;
}

void THotKey::Unregister() {
  if (!FFilter->FGrab) return;
  if (xcb_connection_t* connection = X11Connection()) FFilter->Ungrab(connection, *FFilter->FGrab);
  FFilter->FGrab.reset();
}

bool THotKey::Registered() const { return FFilter->FGrab.has_value(); }

}  // namespace platform
