#pragma once

class QWidget;

// Keeps Window out of the desktop's taskbar, pager and window lists: on X11 its window manager
// state says so (_NET_WM_STATE_SKIP_TASKBAR and _NET_WM_STATE_SKIP_PAGER, kept beside the states
// the toolkit sets). Called before every show, while the window is not mapped: a window manager
// may drop the state of a window that it no longer shows. Elsewhere a tool window is out of
// those lists anyway, and this does nothing.
void KeepOutOfWindowLists(QWidget& window);
