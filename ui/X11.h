#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string_view>

// The X server of the application, where it runs on X11.

// The connection to the X server on the xcb platform; none on any other.
xcb_connection_t* X11Connection();

struct TFreeXcbReply {
  void operator()(void* reply) const { std::free(reply); }
};
// A reply of the X server, freed at the end of its scope.
template <class TReply>
using TXcbReply = std::unique_ptr<TReply, TFreeXcbReply>;

// The atom Name, made when no client has made it yet unless OnlyIfExists; XCB_ATOM_NONE when the
// server gives none.
xcb_atom_t Atom(xcb_connection_t* connection, std::string_view name, bool onlyIfExists = false);
