#include "ui/Compositing.h"

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <QByteArray>
#include <QGuiApplication>
#include <cstdlib>
#include <memory>

namespace {

struct TFreeReply {
  void operator()(void* reply) const { std::free(reply); }
};

// The number of the X screen that DISPLAY names (":0.1" is screen 1), 0 when it names none.
int XScreenNumber() {
  const QByteArray display = qgetenv("DISPLAY");
  const qsizetype dot = display.lastIndexOf('.');
  const qsizetype colon = display.lastIndexOf(':');
  if (dot <= colon) return 0;
  bool number = false;
  const int screen = display.mid(dot + 1).toInt(&number);
  return number ? screen : 0;
}

}  // namespace

bool DesktopComposites() {
  if (QGuiApplication::platformName() != u"xcb") return true;
  const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  if (!connection) return true;
  // A compositing manager owns the selection _NET_WM_CM_Sn of the screen it composites.
  const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(XScreenNumber());
  const std::unique_ptr<xcb_intern_atom_reply_t, TFreeReply> atom(xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 1, name.size(), name.constData()), nullptr));
  if (!atom || atom->atom == XCB_ATOM_NONE) return false;
  const std::unique_ptr<xcb_get_selection_owner_reply_t, TFreeReply> owner(
      xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom),
                                    nullptr));
  return owner && owner->owner != XCB_WINDOW_NONE;
}
