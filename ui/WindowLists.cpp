/*
 * Adds two states to the window's _NET_WM_STATE property by reading the list it holds, appending
 * what is missing and writing the whole list back.
 */
#include "ui/WindowLists.h"

#include <QWidget>
#include <algorithm>
#include <string_view>
#include <vector>

#include "ui/X11.h"

void KeepOutOfWindowLists(QWidget& window) {
  xcb_connection_t* connection = X11Connection();
  if (!connection) return;
  const auto id = static_cast<xcb_window_t>(window.winId());
  const xcb_atom_t state = Atom(connection, "_NET_WM_STATE");
  std::vector<xcb_atom_t> states;
  const TXcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, id, state, XCB_ATOM_ATOM, 0, 1024), nullptr));
  // A property that is not set, or has another type or format, leaves states empty, so the two
  // atoms then become the whole list. The value's length is in bytes, hence the division below.
  if (reply && reply->type == XCB_ATOM_ATOM && reply->format == 32) {
    const auto* held = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    states.assign(held, held + xcb_get_property_value_length(reply.get()) / sizeof(xcb_atom_t));
  }
  for (const std::string_view name : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}) {
    const xcb_atom_t skip = Atom(connection, name);
    if (std::find(states.begin(), states.end(), skip) == states.end()) states.push_back(skip);
  }
  // Replace mode overwrites the property, which is why the states read above have to be in the
  // list too.
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                      static_cast<uint32_t>(states.size()), states.data());
  // xcb only queues the change; the flush sends it before the caller goes on to show the window.
  xcb_flush(connection);
}
