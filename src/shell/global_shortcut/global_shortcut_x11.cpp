// The X11 side of global shortcuts: passive key grabs on the root window of GDK's own X
// connection, whose events GDK's main-loop source already reads; a window filter on the
// root window picks out the grabbed key before GDK sees it.
#include "shell/global_shortcut/global_shortcut.h"

#include <array>
#include <string>

// Last: the X11 headers define macros (Status, None, Bool) that collide with our names.
#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

namespace olto::shell::detail {
namespace {

class X11Binding : public ShortcutBinding {
 public:
  X11Binding(GdkDisplay* display, KeyCode keycode, unsigned modifiers, unsigned numlock, ShortcutEvent on_event)
      : display_(display), keycode_(keycode), modifiers_(modifiers), numlock_(numlock), on_event_(std::move(on_event)) {}

  ~X11Binding() override {
    if (filtering_) gdk_window_remove_filter(gdk_get_default_root_window(), &X11Binding::filter, this);
    if (grabbed_) ungrab();
  }

  // Grabs every lock combination; gives the X error's description when any is refused.
  std::string grab() {
    Display* xdisplay = GDK_DISPLAY_XDISPLAY(display_);
    // A held key then sends presses only, and one release when it comes up, so repeats can
    // be told from new presses.
    XkbSetDetectableAutoRepeat(xdisplay, True, nullptr);
    gdk_x11_display_error_trap_push(display_);
    for (unsigned locks : lock_combinations()) {
      XGrabKey(xdisplay, keycode_, modifiers_ | locks, DefaultRootWindow(xdisplay), False, GrabModeAsync,
               GrabModeAsync);
    }
    int error = gdk_x11_display_error_trap_pop(display_);
    grabbed_ = true;
    if (error != 0) {
      ungrab();
      if (error == BadAccess) return "the key combination is already taken by another program";
      std::array<char, 256> text{};
      XGetErrorText(xdisplay, error, text.data(), static_cast<int>(text.size()));
      return std::string("the X server refused the key grab: ") + text.data();
    }
    gdk_window_add_filter(gdk_get_default_root_window(), &X11Binding::filter, this);
    filtering_ = true;
    return "";
  }

 private:
  std::array<unsigned, 4> lock_combinations() const {
    return {0u, static_cast<unsigned>(LockMask), numlock_, numlock_ | LockMask};
  }

  void ungrab() {
    Display* xdisplay = GDK_DISPLAY_XDISPLAY(display_);
    gdk_x11_display_error_trap_push(display_);
    for (unsigned locks : lock_combinations()) {
      XUngrabKey(xdisplay, keycode_, modifiers_ | locks, DefaultRootWindow(xdisplay));
    }
    gdk_x11_display_error_trap_pop_ignored(display_);
    grabbed_ = false;
  }

  static GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer data) {
    auto& self = *static_cast<X11Binding*>(data);
    auto* event = static_cast<XEvent*>(native);
    if (event->type != KeyPress && event->type != KeyRelease) return GDK_FILTER_CONTINUE;
    if (event->xkey.keycode != self.keycode_) return GDK_FILTER_CONTINUE;
    const unsigned relevant = ControlMask | ShiftMask | Mod1Mask | Mod4Mask | Mod5Mask | Mod3Mask;
    const unsigned held = event->xkey.state & relevant & ~self.numlock_;
    if (event->type == KeyPress) {
      if (held != self.modifiers_) return GDK_FILTER_CONTINUE;
      self.on_event_(ShortcutState::Pressed);
    } else {
      // The modifiers may already be up when the key comes up: the key alone decides.
      self.on_event_(ShortcutState::Released);
    }
    return GDK_FILTER_REMOVE;
  }

  GdkDisplay* display_;
  KeyCode keycode_;
  unsigned modifiers_;
  unsigned numlock_;
  ShortcutEvent on_event_;
  bool grabbed_ = false;
  bool filtering_ = false;
};

unsigned modifier_mask(Display* xdisplay, KeySym keysym, unsigned fallback) {
  unsigned mask = XkbKeysymToModifiers(xdisplay, keysym);
  return mask != 0 ? mask : fallback;
}

}  // namespace

Result<std::unique_ptr<ShortcutBinding>> bind_x11_shortcut(const Accelerator& shortcut, ShortcutEvent on_event) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return make_error("the display is not an X11 display");
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  KeyCode keycode = XKeysymToKeycode(xdisplay, shortcut.keysym);
  if (keycode == 0) return make_error("no key of this keyboard produces it");

  unsigned modifiers = 0;
  if (shortcut.modifiers & kModControl) modifiers |= ControlMask;
  if (shortcut.modifiers & kModShift) modifiers |= ShiftMask;
  if (shortcut.modifiers & kModAlt) modifiers |= modifier_mask(xdisplay, XK_Alt_L, Mod1Mask);
  if (shortcut.modifiers & kModSuper) modifiers |= modifier_mask(xdisplay, XK_Super_L, Mod4Mask);
  unsigned numlock = XkbKeysymToModifiers(xdisplay, XK_Num_Lock);
  // NumLock sharing a modifier with one the shortcut uses cannot be ignored apart from it.
  if (numlock & modifiers) numlock = 0;

  auto binding = std::make_unique<X11Binding>(display, keycode, modifiers, numlock, std::move(on_event));
  if (auto refused = binding->grab(); !refused.empty()) return make_error(refused);
  return std::unique_ptr<ShortcutBinding>(std::move(binding));
}

}  // namespace olto::shell::detail
