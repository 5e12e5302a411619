#pragma once

// Whether the desktop blends translucent windows with what lies under them. An X11 desktop does
// only while a compositing manager runs; other window systems always do.
bool DesktopComposites();
