#include "ui/Compositing.h"

#include <QByteArray>

#include "ui/X11.h"

namespace {

// The number of the X screen that DISPLAY names (":0.1" is screen 1), 0 when it names none.
int XScreenNumber() {
  const QByteArray display = qgetenv("DISPLAY");
  const qsizetype dot = display.lastIndexOf('.');
  const qsizetype colon = display.lastIndexOf(':');
  // A dot counts only after the last colon: in "host.example:0" it belongs to the host, so the
  // screen is 0.
  if (dot <= colon) return 0;
  bool number = false;
  const int screen = display.mid(dot + 1).toInt(&number);
  return number ? screen : 0;
}

}  // namespace

bool DesktopComposites() {
  xcb_connection_t* connection = X11Connection();
  if (!connection) return true;
  // A compositing manager owns the selection _NET_WM_CM_Sn of the screen it composites.
  const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(XScreenNumber());
  const xcb_atom_t atom = Atom(connection, name.toStdString(), true);
  if (atom == XCB_ATOM_NONE) return false;
  const TXcbReply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
      connection, xcb_get_selection_owner(connection, atom), nullptr));
  return owner && owner->owner != XCB_WINDOW_NONE;
}
