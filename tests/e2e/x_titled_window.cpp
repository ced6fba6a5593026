// Shows a top-level X window with the title given, as a cheat's own window
// would be, until it is ended or 300 s have passed; prints "shown" once the
// window is up.
//   x_titled_window TITLE
#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 77;
  const Window window =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 10, 10, 200, 100, 0, 0, WhitePixel(display, 0));
  XStoreName(display, window, argv[1]);
  XMapWindow(display, window);
  XSync(display, False);
  printf("shown\n");
  fflush(stdout);
  sleep(300);
  XCloseDisplay(display);
  return 0;
}
