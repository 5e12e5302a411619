/*
 * Borrows Qt's own X connection, which stays Qt's to close, and asks the server for atoms over it.
 */
#include "ui/X11.h"

#include <QtGui/qguiapplication_platform.h>

#include <QGuiApplication>

xcb_connection_t* X11Connection() {
  if (QGuiApplication::platformName() != u"xcb") return nullptr;
  const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}

xcb_atom_t Atom(xcb_connection_t* connection, std::string_view name, bool onlyIfExists) {
  // Waits for the server's answer. The null error argument drops the details of a failure, which
  // then shows only as a null reply.
  const TXcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      connection,
      xcb_intern_atom(connection, onlyIfExists ? 1 : 0, static_cast<uint16_t>(name.size()),
                      name.data()),
      nullptr));
  return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}
