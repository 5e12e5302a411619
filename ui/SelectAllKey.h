#pragma once

#include <QKeyEvent>
#include <QStringView>

// True for Ctrl held with the key that types the Latin A, whatever the keyboard layout: the
// Latin key code, the Cyrillic ef that the Russian layout gives the same key, or the key's native
// code on the platforms whose codes are known ("xcb", "wayland", "windows"; Platform is the name
// of the Qt platform plugin).
bool IsSelectAllKey(const QKeyEvent& event, QStringView platform);
