// The real screen of the POSIX build, through the X Window System: libX11 is
// loaded at run time (nothing is linked), so the module still loads where
// there is no X. The screen is the root window: its pixels as a surface, and
// the window in front (the one with the input focus, or else the topmost
// shown one) with its place and whether it belongs to this process.
#pragma once

#include "platform/platform.h"

// Whether the X route serves the display: DISPLAY is set, a connection to it
// opens, and nothing pinned the stand-in (tests do, through
// PlatformTestDisplay, and TG_STAND_IN_DISPLAY=1 does for a whole process).
// Decided at the first call.
bool X11DisplayChosen();
// DISPLAY names a screen that could not be opened: there is no display
// (the stand-in is not put in its place).
bool X11DisplayRefused();
// Closes the connection and lets libX11 go; the next call decides again.
void X11DisplayClose();
// Pins the stand-in display for the rest of the process.
void X11PinStandIn();

int X11DisplayLock(PlatformSurface* surface);
void X11DisplayUnlock();
// The next lock shows the test line in the surface's first pixels.
void X11DisplayDrawTestLine();
void X11ForegroundWindow(PlatformWindowFacts* out);

// Titles of the screen's shown top-level windows that have one (a window
// manager's frame stands for the client window inside it), from position
// first; -1 when X does not serve the display.
int X11WindowTitles(int first, char (*titles)[256], int most);
