#include "ui/SelectAllKey.h"

namespace {

// The Unicode code of the Cyrillic capital ef, Qt's key code for that letter.
constexpr int kCyrillicEf = 0x0424;

// The physical A key: X11 and Wayland keycodes are evdev codes plus 8; on Windows the virtual key
// and the scan code of the A key.
constexpr quint32 kXkbKeycodeA = 38;
constexpr quint32 kWindowsVirtualKeyA = 0x41;
constexpr quint32 kWindowsScanCodeA = 0x1E;

bool IsNativeAKey(const QKeyEvent& event, QStringView platform) {
  if (platform == u"xcb" || platform == u"wayland") return event.nativeScanCode() == kXkbKeycodeA;
  if (platform == u"windows")
    return event.nativeVirtualKey() == kWindowsVirtualKeyA ||
           event.nativeScanCode() == kWindowsScanCodeA;
  return false;
}

}  // namespace

bool IsSelectAllKey(const QKeyEvent& event, QStringView platform) {
  if (!event.modifiers().testFlag(Qt::ControlModifier)) return false;
  return event.key() == Qt::Key_A || event.key() == kCyrillicEf || IsNativeAKey(event, platform);
}
