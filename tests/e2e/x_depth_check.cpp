// The POSIX module reads X screens of every depth in true colours: 8 bits
// (through the colour map), 15, 16, 24 and 30. Run on a virtual X screen
// of the depth given (xvfb-run -s "-screen 0 64x48xDEPTH"): rectangles of
// known colours are painted on the root window, then read through the
// platform's display as the capture reads it.
//   x_depth_check DEPTH
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"

namespace {

struct Colour {
  int red, green, blue;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || getenv("DISPLAY") == nullptr) {
    fprintf(stderr, "usage: x_depth_check DEPTH (on an X display)\n");
    return 2;
  }
  const int depth = atoi(argv[1]);
  unsetenv("TG_STAND_IN_DISPLAY");
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 2;
  const int screen = DefaultScreen(display);
  if (DefaultDepth(display, screen) != depth) {
    fprintf(stderr, "FAIL: the screen is %d bits deep, not %d\n", DefaultDepth(display, screen), depth);
    return 1;
  }
  const Window root = RootWindow(display, screen);
  const Colour wanted[] = {{200, 120, 40}, {10, 250, 130}, {255, 0, 0}, {0, 0, 255}, {255, 255, 255}, {0, 0, 0}};
  const int count = static_cast<int>(sizeof wanted / sizeof wanted[0]);
  Colour shown[count];
  GC gc = XCreateGC(display, root, 0, nullptr);
  for (int i = 0; i < count; ++i) {
    XColor colour = {};
    colour.red = static_cast<unsigned short>(wanted[i].red * 257);
    colour.green = static_cast<unsigned short>(wanted[i].green * 257);
    colour.blue = static_cast<unsigned short>(wanted[i].blue * 257);
    colour.flags = DoRed | DoGreen | DoBlue;
    if (XAllocColor(display, DefaultColormap(display, screen), &colour) == 0) {
      fprintf(stderr, "FAIL: no colour cell for colour %d\n", i);
      return 1;
    }
    // What the screen holds for it (the nearest colour it can show).
    shown[i] = {colour.red >> 8, colour.green >> 8, colour.blue >> 8};
    XSetForeground(display, gc, colour.pixel);
    XFillRectangle(display, root, gc, i * 10, 0, 10, 10);
  }
  XSync(display, False);

  if (PlatformDisplayOpen() != 1) {
    fprintf(stderr, "FAIL: the display did not open\n");
    return 1;
  }
  PlatformSurface surface;
  if (PlatformDisplayLock(&surface) != 1) {
    fprintf(stderr, "FAIL: the screen could not be read at depth %d\n", depth);
    return 1;
  }
  int failures = 0;
  if (surface.bits_per_pixel != 32) {
    fprintf(stderr, "FAIL: the surface has %d bits a pixel, not 32\n", surface.bits_per_pixel);
    ++failures;
  }
  for (int i = 0; i < count && failures == 0; ++i) {
    const uint8_t* p = surface.pixels + 5 * surface.pitch + (i * 10 + 5) * 4;
    const Colour read = {p[2], p[1], p[0]};
    // The screen's channels have fewer bits than 8 at 15 and 16 bits; the
    // colour map's values and ours may round apart by one.
    if (abs(read.red - shown[i].red) > 1 || abs(read.green - shown[i].green) > 1 || abs(read.blue - shown[i].blue) > 1) {
      fprintf(stderr, "FAIL: depth %d colour %d (%d,%d,%d) shows as %d,%d,%d and reads %d,%d,%d\n", depth, i,
              wanted[i].red, wanted[i].green, wanted[i].blue, shown[i].red, shown[i].green, shown[i].blue, read.red,
              read.green, read.blue);
      ++failures;
    }
  }
  PlatformDisplayUnlock();
  PlatformDisplayClose();
  XFreeGC(display, gc);
  XCloseDisplay(display);
  if (failures > 0) return 1;
  printf("PASS: depth %d, %d colours read as the screen shows them\n", depth, count);
  return 0;
}
