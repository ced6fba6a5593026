#include "platform/posix/display_x11.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

// The calls of libX11 this route makes, found when it is loaded.
struct XLibrary {
  Display* (*OpenDisplay)(const char*);
  int (*GetInputFocus)(Display*, Window*, int*);
  Status (*QueryTree)(Display*, Window, Window*, Window*, Window**, unsigned int*);
  int (*Free)(void*);
  Status (*GetWindowAttributes)(Display*, Window, XWindowAttributes*);
  Bool (*TranslateCoordinates)(Display*, Window, Window, int, int, int*, int*, Window*);
  XImage* (*GetImage)(Display*, Drawable, int, int, unsigned int, unsigned int, unsigned long, int);
  Atom (*InternAtom)(Display*, const char*, Bool);
  int (*GetWindowProperty)(Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*, unsigned long*,
                           unsigned char**);
  XErrorHandler (*SetErrorHandler)(XErrorHandler);
  int (*Sync)(Display*, Bool);
  int (*CloseDisplay)(Display*);
  int (*QueryColors)(Display*, Colormap, XColor*, int);
};

// kRefused: DISPLAY names a screen that could not be opened; there is then
// no display at all, never the stand-in's painted scene.
enum class Choice { kUndecided, kStandIn, kX11, kRefused };
Choice g_choice = Choice::kUndecided;
XLibrary g_x;
void* g_library = nullptr;
Display* g_display = nullptr;
Window g_root = 0;
XImage* g_image = nullptr;
// The screen's pixels in the layout the capture reads (32 bits: blue,
// green, red, unused) when the screen's own layout differs.
uint8_t* g_converted = nullptr;
size_t g_converted_size = 0;
bool g_test_line = false;
int g_x_errors = 0;

template <typename Function>
bool Find(void* library, const char* name, Function* function) {
  void* address = dlsym(library, name);
  if (address == nullptr) return false;
  memcpy(function, &address, sizeof *function);
  return true;
}

bool Load() {
  void* library = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return false;
  g_library = library;
  const bool found =
      Find(library, "XOpenDisplay", &g_x.OpenDisplay) && Find(library, "XGetInputFocus", &g_x.GetInputFocus) &&
      Find(library, "XQueryTree", &g_x.QueryTree) && Find(library, "XFree", &g_x.Free) &&
      Find(library, "XGetWindowAttributes", &g_x.GetWindowAttributes) &&
      Find(library, "XTranslateCoordinates", &g_x.TranslateCoordinates) && Find(library, "XGetImage", &g_x.GetImage) &&
      Find(library, "XInternAtom", &g_x.InternAtom) && Find(library, "XGetWindowProperty", &g_x.GetWindowProperty) &&
      Find(library, "XSetErrorHandler", &g_x.SetErrorHandler) && Find(library, "XSync", &g_x.Sync) &&
      Find(library, "XCloseDisplay", &g_x.CloseDisplay) && Find(library, "XQueryColors", &g_x.QueryColors);
  g_display = found ? g_x.OpenDisplay(nullptr) : nullptr;
  if (g_display == nullptr) {
    dlclose(library);
    g_library = nullptr;
    return false;
  }
  g_root = DefaultRootWindow(g_display);
  return true;
}

// A window may go away between two requests; the error that brings must
// not end the game (libX11's own handler exits). The handler is the
// process's, so it is ours only while our requests are answered.
int CountError(Display*, XErrorEvent*) {
  ++g_x_errors;
  return 0;
}

class ErrorScope {
 public:
  ErrorScope() : previous_(g_x.SetErrorHandler(CountError)), errors_(g_x_errors) {}
  ~ErrorScope() {
    g_x.Sync(g_display, False);
    g_x.SetErrorHandler(previous_);
  }
  bool Failed() {
    g_x.Sync(g_display, False);
    return g_x_errors != errors_;
  }

 private:
  XErrorHandler previous_;
  int errors_;
};

// The child of the root that holds window (the top-level window), or 0.
Window TopLevel(Window window) {
  for (int depth = 0; window != 0 && depth < 64; ++depth) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (g_x.QueryTree(g_display, window, &root, &parent, &children, &count) == 0) return 0;
    if (children != nullptr) g_x.Free(children);
    if (parent == root) return window;
    window = parent;
  }
  return 0;
}

// The topmost shown child of the root (children come bottom to top).
Window TopmostShown() {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (g_x.QueryTree(g_display, g_root, &root, &parent, &children, &count) == 0) return 0;
  Window found = 0;
  for (unsigned int i = count; i-- > 0 && found == 0;) {
    XWindowAttributes attributes;
    if (g_x.GetWindowAttributes(g_display, children[i], &attributes) != 0 && attributes.map_state == IsViewable &&
        attributes.c_class == InputOutput)
      found = children[i];
  }
  if (children != nullptr) g_x.Free(children);
  return found;
}

// Whether the window (or the first level below it, where window managers
// put the client's own window) names this process as its owner.
bool NamesThisProcess(Window window, int levels) {
  const Atom pid_atom = g_x.InternAtom(g_display, "_NET_WM_PID", True);
  if (pid_atom == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool ours = false;
  if (g_x.GetWindowProperty(g_display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                            &data) == Success &&
      data != nullptr && format == 32 && count == 1)
    ours = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == getpid();
  if (data != nullptr) g_x.Free(data);
  if (ours || levels == 0) return ours;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int n = 0;
  if (g_x.QueryTree(g_display, window, &root, &parent, &children, &n) == 0) return false;
  for (unsigned int i = 0; i < n && i < 16 && !ours; ++i) ours = NamesThisProcess(children[i], levels - 1);
  if (children != nullptr) g_x.Free(children);
  return ours;
}

// How one pixel value of the screen becomes red, green and blue: through
// the colour map (8 bits and fewer) or through the visual's masks.
struct PixelLayout {
  bool mapped = false;
  uint8_t map[256][3] = {};
  unsigned long mask[3] = {};
  int shift[3] = {}, bits[3] = {};
};

int LowestBit(unsigned long mask) {
  int n = 0;
  while (mask != 0 && (mask & 1) == 0) mask >>= 1, ++n;
  return n;
}
int BitCount(unsigned long mask) {
  int n = 0;
  for (; mask != 0; mask >>= 1) n += static_cast<int>(mask & 1);
  return n;
}

// The channel's bits scaled to 0..255.
uint8_t Scale(unsigned long value, int bits) {
  if (bits >= 8) return static_cast<uint8_t>(value >> (bits - 8));
  const unsigned long top = (1UL << bits) - 1;
  return static_cast<uint8_t>((value * 255 + top / 2) / top);
}

// The layout of the image's pixels; false (with nothing set) for one the
// capture cannot read correctly.
bool ReadLayout(const XImage& image, const XWindowAttributes& screen, PixelLayout* layout) {
  const Visual* visual = screen.visual;
  if (visual == nullptr) return false;
  const int visual_class = visual->c_class;
  if (visual_class == PseudoColor || visual_class == StaticColor || visual_class == GrayScale ||
      visual_class == StaticGray) {
    if (image.depth > 8 || image.bits_per_pixel != 8) return false;
    XColor colours[256];
    const int entries = 1 << image.depth;
    for (int i = 0; i < entries; ++i) colours[i].pixel = static_cast<unsigned long>(i);
    g_x.QueryColors(g_display, screen.colormap, colours, entries);
    for (int i = 0; i < entries; ++i) {
      layout->map[i][0] = static_cast<uint8_t>(colours[i].red >> 8);
      layout->map[i][1] = static_cast<uint8_t>(colours[i].green >> 8);
      layout->map[i][2] = static_cast<uint8_t>(colours[i].blue >> 8);
    }
    layout->mapped = true;
    return true;
  }
  const unsigned long masks[3] = {image.red_mask, image.green_mask, image.blue_mask};
  for (int c = 0; c < 3; ++c) {
    if (masks[c] == 0) return false;
    layout->mask[c] = masks[c];
    layout->shift[c] = LowestBit(masks[c]);
    layout->bits[c] = BitCount(masks[c]);
  }
  return image.bits_per_pixel == 16 || image.bits_per_pixel == 24 || image.bits_per_pixel == 32;
}

bool IsCaptureLayout(const XImage& image) {
  return image.bits_per_pixel == 32 && image.byte_order == LSBFirst && image.red_mask == 0xFF0000 &&
         image.green_mask == 0xFF00 && image.blue_mask == 0xFF;
}

unsigned long PixelAt(const uint8_t* p, int bytes, bool lsb_first) {
  unsigned long value = 0;
  for (int i = 0; i < bytes; ++i) value |= static_cast<unsigned long>(p[lsb_first ? i : bytes - 1 - i]) << (8 * i);
  return value;
}

// The image converted into g_converted, 32 bits a pixel; false when it
// cannot be read or no memory is had.
bool Convert(const XImage& image, const PixelLayout& layout) {
  const size_t size = static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4;
  if (size > g_converted_size) {
    uint8_t* grown = static_cast<uint8_t*>(realloc(g_converted, size));
    if (grown == nullptr) return false;
    g_converted = grown;
    g_converted_size = size;
  }
  const int bytes = image.bits_per_pixel / 8;
  const bool lsb_first = image.byte_order == LSBFirst;
  for (int y = 0; y < image.height; ++y) {
    const uint8_t* in = reinterpret_cast<const uint8_t*>(image.data) + static_cast<size_t>(y) * image.bytes_per_line;
    uint8_t* out = g_converted + static_cast<size_t>(y) * static_cast<size_t>(image.width) * 4;
    for (int x = 0; x < image.width; ++x, in += bytes, out += 4) {
      const unsigned long value = PixelAt(in, bytes, lsb_first);
      uint8_t rgb[3];
      if (layout.mapped) {
        memcpy(rgb, layout.map[value & 0xFF], 3);
      } else {
        for (int c = 0; c < 3; ++c) rgb[c] = Scale((value & layout.mask[c]) >> layout.shift[c], layout.bits[c]);
      }
      out[0] = rgb[2];
      out[1] = rgb[1];
      out[2] = rgb[0];
      out[3] = 0;
    }
  }
  return true;
}

// The connection to the X server and libX11 go when the module's life
// ends: unloaded (the module's static objects end at dlclose) or at the
// process's exit. A game that loads the module again and again would
// otherwise hold one connection per load, until the X server takes no more.
struct XConnectionCloser {
  ~XConnectionCloser() { X11DisplayClose(); }
} g_closer;

void Decide() {
  if (g_choice != Choice::kUndecided) return;
  const char* display = getenv("DISPLAY");
  const char* pinned = getenv("TG_STAND_IN_DISPLAY");
  const bool wanted = display != nullptr && display[0] != '\0' && !(pinned != nullptr && pinned[0] == '1');
  g_choice = !wanted ? Choice::kStandIn : Load() ? Choice::kX11 : Choice::kRefused;
}

}  // namespace

bool X11DisplayChosen() {
  Decide();
  return g_choice == Choice::kX11;
}

bool X11DisplayRefused() {
  Decide();
  return g_choice == Choice::kRefused;
}

void X11DisplayClose() {
  X11DisplayUnlock();
  free(g_converted);
  g_converted = nullptr;
  g_converted_size = 0;
  if (g_display != nullptr) g_x.CloseDisplay(g_display);
  g_display = nullptr;
  if (g_library != nullptr) dlclose(g_library);
  g_library = nullptr;
  if (g_choice == Choice::kX11) g_choice = Choice::kUndecided;
}

void X11PinStandIn() {
  if (g_choice == Choice::kUndecided) g_choice = Choice::kStandIn;
}

int X11DisplayLock(PlatformSurface* surface) {
  X11DisplayUnlock();
  ErrorScope errors;
  XWindowAttributes screen;
  if (g_x.GetWindowAttributes(g_display, g_root, &screen) == 0) return 0;
  g_image = g_x.GetImage(g_display, g_root, 0, 0, static_cast<unsigned>(screen.width),
                         static_cast<unsigned>(screen.height), AllPlanes, ZPixmap);
  if (g_image == nullptr || errors.Failed()) return 0;
  // Screens of other depths and layouts are converted, never read as if
  // they were laid out as the capture expects: a picture in wrong colours
  // is no screenshot. One the capture cannot read is refused.
  uint8_t* pixels = reinterpret_cast<uint8_t*>(g_image->data);
  int32_t pitch = g_image->bytes_per_line;
  if (!IsCaptureLayout(*g_image)) {
    PixelLayout layout;
    if (!ReadLayout(*g_image, screen, &layout) || !Convert(*g_image, layout)) {
      X11DisplayUnlock();
      return 0;
    }
    pixels = g_converted;
    pitch = g_image->width * 4;
  }
  if (g_test_line && g_image->width >= 2) {
    static const uint8_t kLine[8] = {0xF9, 0xF9, 0xF9, 0, 0xF9, 0xF9, 0xF9, 0};
    memcpy(pixels, kLine, sizeof kLine);
  }
  g_test_line = false;
  surface->pixels = pixels;
  surface->pitch = pitch;
  surface->bits_per_pixel = 32;
  surface->width = g_image->width;
  surface->height = g_image->height;
  return 1;
}

void X11DisplayUnlock() {
  if (g_image != nullptr) XDestroyImage(g_image);
  g_image = nullptr;
}

void X11DisplayDrawTestLine() { g_test_line = true; }

void X11ForegroundWindow(PlatformWindowFacts* out) {
  *out = PlatformWindowFacts{0, 0, 0, 0, 0, 0};
  ErrorScope errors;
  Window focus = 0;
  int revert = 0;
  g_x.GetInputFocus(g_display, &focus, &revert);
  Window front = focus == None || focus == PointerRoot || focus == g_root ? TopmostShown() : TopLevel(focus);
  XWindowAttributes attributes;
  if (front == 0 || g_x.GetWindowAttributes(g_display, front, &attributes) == 0) return;
  int left = 0, top = 0;
  Window child = 0;
  g_x.TranslateCoordinates(g_display, front, g_root, 0, 0, &left, &top, &child);
  const bool ours = NamesThisProcess(front, 2);
  if (errors.Failed()) return;  // it went away on the way
  out->ours = ours ? 1 : 0;
  out->show_state = attributes.map_state == IsViewable ? 1 : 2;  // shown, or minimised
  out->left = left;
  out->top = top;
  out->right = left + attributes.width;
  out->bottom = top + attributes.height;
}

namespace {

// The window's title: _NET_WM_NAME (UTF-8), else WM_NAME. False when it has
// neither.
bool WindowTitle(Window window, char* out, size_t size) {
  static const char* const kNames[] = {"_NET_WM_NAME", "WM_NAME"};
  for (const char* property : kNames) {
    const Atom atom = g_x.InternAtom(g_display, property, True);
    if (atom == None) continue;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool read = g_x.GetWindowProperty(g_display, window, atom, 0, static_cast<long>(size / 4), False,
                                            AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
                      data != nullptr && format == 8 && count > 0;
    if (read) {
      const size_t n = count < size - 1 ? count : size - 1;
      memcpy(out, data, n);
      out[n] = '\0';
    }
    if (data != nullptr) g_x.Free(data);
    if (read) return true;
  }
  return false;
}

}  // namespace

int X11WindowTitles(int first, char (*titles)[256], int most) {
  if (!X11DisplayChosen()) return -1;
  ErrorScope errors;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (g_x.QueryTree(g_display, g_root, &root, &parent, &children, &count) == 0) return -1;
  int n = 0;
  for (unsigned int i = static_cast<unsigned int>(first); i < count && n < most; ++i, ++n) {
    char* title = titles[n];
    title[0] = '\0';
    XWindowAttributes attributes;
    if (g_x.GetWindowAttributes(g_display, children[i], &attributes) == 0 || attributes.map_state != IsViewable)
      continue;
    if (WindowTitle(children[i], title, sizeof titles[n])) continue;
    // A window manager's frame: the client's own window is inside it.
    Window inner_root = 0, inner_parent = 0, *inner = nullptr;
    unsigned int inner_count = 0;
    if (g_x.QueryTree(g_display, children[i], &inner_root, &inner_parent, &inner, &inner_count) != 0) {
      for (unsigned int k = 0; k < inner_count && k < 4 && title[0] == '\0'; ++k)
        WindowTitle(inner[k], title, sizeof titles[n]);
      if (inner != nullptr) g_x.Free(inner);
    }
  }
  if (children != nullptr) g_x.Free(children);
  return n;  // a window that went away on the way has an empty title
}
