// The operating-system seam. This header is the only place the rest of the
// module learns about the system; platform/win32 and platform/posix each
// implement it once, and the build picks one.
#pragma once

#include <cstdint>
#include <cstdio>

// ---- time -----------------------------------------------------------------

// The 32-bit millisecond tick (GetTickCount; CLOCK_MONOTONIC on POSIX). Every
// timer of the module reads this and nothing else.
uint32_t PlatformTick();

struct PlatformLocalTime {
  int year;   // four digits
  int month;  // 1 to 12
  int day;    // 1 to 31
  int hour;   // 0 to 23
  int minute;
  int second;
};
void PlatformGetLocalTime(PlatformLocalTime* out);
// Seconds since 1970 (the C library's time()).
int64_t PlatformCalendarTime();

// Test seams: replace the tick and the local time. nullptr restores the
// system's own source.
void PlatformSetTickSource(uint32_t (*source)());
void PlatformSetLocalTimeSource(void (*source)(PlatformLocalTime* out));

// The clock the module's work budget is measured on, in microseconds: on
// POSIX the calling thread's own CPU time (CLOCK_THREAD_CPUTIME_ID, read
// with the module's own system call); on Windows the performance counter,
// read only within one call, where it is the thread's CPU time unless the
// thread was preempted (a call then stops early, never late).
uint64_t PlatformWorkClock();
// Test seam: replaces the work clock; nullptr restores the system's.
void PlatformSetWorkClockSource(uint64_t (*source)());

// ---- files and folders ----------------------------------------------------
// Paths use "\" as the separator, as on Windows; the POSIX layer maps it to "/".

// Writes the working directory (at most size - 1 characters). 1 on success.
int PlatformWorkingDirectory(char* buffer, int size);
// 1 when the directory was created, 0 otherwise (it may already exist).
int PlatformCreateDirectory(const char* path);
// 1 when the file was deleted.
int PlatformDeleteFile(const char* path);
// 1 when the read-only attribute is cleared (or there was none).
int PlatformClearReadOnly(const char* path);
// Puts the file from in place of the file to (replacing it when it exists)
// in one step, so that to is either the old file or the new one. 1 on success.
int PlatformReplaceFile(const char* from, const char* to);
// Test seam: when set, asked before each operation on a file (path as the
// module names it); true makes it fail as a full disk or a refused
// permission would. An open for writing or appending, or a creation, gives no
// file; kFileWrite gives a file whose every write fails; a replace or a
// delete leaves everything as it was and gives 0. Reading never fails.
enum PlatformFileOperation { kFileOpen, kFileCreate, kFileWrite, kFileReplace, kFileDelete };
typedef bool (*PlatformFileFaultHook)(PlatformFileOperation operation, const char* path);
void PlatformSetFileFaultHook(PlatformFileFaultHook hook);

// 1 when a file (or folder) of that name exists.
int PlatformFileExists(const char* path);
// What tells whether a file changed without reading it: its size and its
// last write time (in the system's own units). 0 when there is no file.
struct PlatformFileStamp {
  int64_t size;
  int64_t modified;
};
int PlatformGetFileStamp(const char* path, PlatformFileStamp* stamp);
// The C library's fopen on the mapped path.
FILE* PlatformOpenFile(const char* path, const char* mode);
// Creates a new file for binary writing: fails when anything of that name
// exists already (a file, a folder, a link, which is never followed).
FILE* PlatformCreateNewFile(const char* path);

// ---- process facts --------------------------------------------------------

struct PlatformSystemFacts {
  uint32_t process_id;
  uint32_t thread_id;
  uint32_t page_size;
  uintptr_t lowest_address;
  uintptr_t highest_address;
  uint32_t allocation_granularity;
};
void PlatformGetSystemFacts(PlatformSystemFacts* out);

// ---- dynamic libraries ----------------------------------------------------

void* PlatformLoadLibrary(const char* path);               // none on failure
void* PlatformFindEntry(void* library, const char* name);  // none when missing
void PlatformFreeLibrary(void* library);

// ---- UDP sockets ---------------------------------------------------------
// Non-blocking IPv4 datagram sockets. Addresses are dotted-quad texts.

typedef intptr_t PlatformSocket;
const PlatformSocket kNoSocket = -1;

// Opens a non-blocking socket bound to port (0: any free port), on the
// loopback address only when loopback_only is set. kNoSocket on failure.
PlatformSocket PlatformUdpOpen(uint16_t port, int loopback_only);
void PlatformUdpClose(PlatformSocket socket);
// The port the socket is bound to, 0 when unknown.
uint16_t PlatformUdpLocalPort(PlatformSocket socket);
// Sends one datagram. 1 when it was handed to the system.
int PlatformUdpSend(PlatformSocket socket, const char* address, uint16_t port, const void* data, int length);
// Takes one waiting datagram: its length, or -1 when none is waiting. The
// sender's address (16 bytes) and port are written when asked for.
int PlatformUdpReceive(PlatformSocket socket, void* buffer, int size, char* from_address, uint16_t* from_port);

// Test seam: when set, asked before each receive, send and bind; true makes
// it fail as the system can: a receive reports an error (as Windows does on
// UDP after a port was unreachable) and takes nothing, a send hands over
// nothing, a bind is refused.
enum PlatformSocketOperation { kSocketReceive, kSocketSend, kSocketBind };
typedef bool (*PlatformSocketFaultHook)(PlatformSocketOperation operation);
void PlatformSetSocketFaultHook(PlatformSocketFaultHook hook);

// The module's own socket: non-blocking, with SO_REUSEADDR set, not bound
// yet. kNoSocket when the system gives none.
PlatformSocket PlatformUdpCreate();
// Binds it to port on every local address. 1 on success.
int PlatformUdpBind(PlatformSocket socket, uint16_t port);

// The one name lookup of a start, which never blocks: PlatformLookupStart
// begins it and a later PlatformLookupPoll takes the answer. A dotted
// address answers at once; an empty name, one in the reserved ".invalid"
// domain (which never resolves) and one the system cannot start looking up
// fail at once; any other name goes to the system's asynchronous lookup
// (getaddrinfo_a on Linux; WSAAsyncGetHostByName to a message-only window
// on Windows, the window polled for its one message) and is pending. One
// lookup at a time; a new start gives up the one before.
enum PlatformLookupResult { kLookupFailed = -1, kLookupPending = 0, kLookupAnswered = 1 };
// The first IPv4 address found is written as a dotted text into address (16
// bytes) with kLookupAnswered; address is empty otherwise.
int PlatformLookupStart(const char* name, char* address);
// While the lookup runs, kLookupPending; then its result, once (later polls
// and polls with no lookup give kLookupFailed).
int PlatformLookupPoll(char* address);
// Gives up a pending lookup: its answer is never written or taken, and
// what it holds is freed once (by the system's side when that still runs).
void PlatformLookupCancel();
// A stand-in for the system's lookup, for tests: start gives 1 when it has
// begun (0: fail at once), poll answers as PlatformLookupPoll does, cancel
// gives it up. Names reach it before the ".invalid" rule. nullptr: the
// system's again.
struct PlatformResolver {
  int (*start)(const char* name);
  int (*poll)(char* address);
  void (*cancel)();
};
void PlatformSetResolver(const PlatformResolver* resolver);
// Readies the system's sockets (Winsock's start-up; nothing on POSIX). 1
// when they can be used.
int PlatformStartSockets();

// ---- display: the primary surface and the game window -------------------
// On Windows DirectDraw (version-7 interface, normal cooperative level, the
// primary surface) and the GDI and window calls; on POSIX a stand-in display
// whose size, pixel format, palette, content and foreground state tests set.

struct PlatformSurface {
  uint8_t* pixels;          // the first byte of the locked surface
  int32_t pitch;            // bytes from one row to the next
  int32_t bits_per_pixel;
  int32_t width, height;    // in pixels
};

// Sets up the display object and its primary surface. 1 when ready.
int PlatformDisplayOpen();
// How the display's pixels are read, for the picture's caption:
// "DirectDraw" on Windows; "X11" or "Stand-in" on POSIX.
const char* PlatformDisplayRoute();
// Releases the surface and the display object.
void PlatformDisplayClose();
// Locks the whole primary surface (waiting while it is busy). 1 on success.
int PlatformDisplayLock(PlatformSurface* surface);
void PlatformDisplayUnlock();
// Draws a solid line of colour 0xF9F9F9, one pixel wide, from (0, 0) to
// (2, 0) on the screen (the surface test of 32-bit surfaces).
void PlatformDisplayDrawTestLine();
// The 256 palette entries (red, green, blue, flags) of an 8-bit surface:
// the surface's own palette, or else the system palette. 1 when read.
int PlatformDisplayPalette(uint8_t entries[256][4]);

struct PlatformWindowFacts {
  int ours;            // the foreground window belongs to this process
  int show_state;      // its placement's show state (odd: shown, not minimised)
  int32_t left, top, right, bottom;  // its normal position
};
// Facts of the window that owns the foreground.
void PlatformForegroundWindow(PlatformWindowFacts* out);

// The stand-in display of the POSIX build, for tests; none on Windows.
// Until a test sets its content, it shows a painted scene (sky, sun, ground)
// on a 1024 x 768 window, so screenshots of the POSIX build show something.
struct PlatformStandInDisplay {
  int available = 1;          // the display object can be set up
  int content_set = 0;        // a test has set the pixels: no scene is painted
  int32_t width = 1024, height = 768, bits_per_pixel = 32;
  int32_t pitch = 0;          // 0: width times bytes per pixel
  int packed_32 = 0;          // a 32-bit surface whose pixels are 3 bytes apart
  uint8_t pixels[1 << 24];    // the surface's bytes (up to 2560 x 1440 at 32 bits)
  uint8_t palette[256][4] = {};
  PlatformWindowFacts window = {1, 1, 0, 0, 1024, 768};
};
PlatformStandInDisplay* PlatformTestDisplay();

// ---- what the checks look at: the game's files -----------------------------
// Read through the system's own calls: on POSIX the module's own system
// calls, which no library preloaded into the game can stand in for.

// What tells one file from another and from itself changed.
struct PlatformFileIdentity {
  int64_t size;
  int64_t modified;           // in the system's own units
  uint64_t volume, index;     // the file itself (device and inode)
};
// 1 when path names a regular file (links followed), with its identity;
// 0 for none, a folder, a device or a pipe.
int PlatformIdentifyFile(const char* path, PlatformFileIdentity* out);
// Reads length bytes from offset of the file at path into out, when it is
// still the file expected names.
enum PlatformFileRead { kFileReadDone, kFileReadChanged, kFileReadFailed };
PlatformFileRead PlatformReadFileAt(const char* path, const PlatformFileIdentity& expected, int64_t offset,
                                    uint8_t* out, int32_t length);

// ---- what the checks look at: loaded images and their regions -----------
// An image is a program or library mapped into this process. Its code and
// read-only data are given as the image's file holds them, so one clean
// file serves every load: on POSIX the executable load segment and the
// read-only one after it; on Windows the code and read-only sections, read
// with the loader's relocations undone when the image is not at its
// preferred base.

struct PlatformRange {
  uintptr_t address;  // 0: the image has no such region
  uint32_t length;
};
// Which of the system's two lists of images have an image: the memory map
// (the kernel's map on POSIX, VirtualQuery's image regions on Windows) and
// the loader's list (dl_iterate_phdr, the process's module list). A library
// that takes itself off the loader's list is still in the map; an entry
// only the loader has maps no file.
enum PlatformImageLists { kListedByBoth = 0, kListedInMemoryOnly = 1, kListedByLoaderOnly = 2 };
struct PlatformImage {
  char name[64];      // base name of the file the system mapped (the loader's
                      // name for an image only the loader lists)
  char path[260];     // the absolute path of the file the system mapped, cut
                      // to fit; "" when there is none (never leaves the machine)
  uintptr_t base;     // load address
  uintptr_t bias;     // what the image's own addresses are moved by
  uint32_t size;      // bytes mapped from base
  PlatformRange code;
  PlatformRange rodata;
  int lists;          // PlatformImageLists
};
// Fills out with up to most images of the process from position first on,
// from one look at the lists: the memory map's images in address order,
// then those only the loader lists; gives how many. The lists can change
// between calls.
int PlatformListImages(int first, PlatformImage* out, int most);
// The image whose base name is name (letter case ignored on Windows), or the
// image that holds address when name is none. 0 when there is none.
int PlatformFindImage(const char* name, uintptr_t address, PlatformImage* out);
// 1 when path lies in one of the system's library folders (on Windows its
// system and Windows folders; on POSIX /lib, /usr/lib and their 32- and
// 64-bit kin), or is the kernel's map's name of the kernel's own image.
int PlatformIsSystemLibrary(const char* path);

// What a range of this process's memory is, for a read of it that must not
// fault: readable and not writable, or why not.
enum PlatformRegionState { kRegionReadable, kRegionUnmapped, kRegionWritable, kRegionUnreadable };
PlatformRegionState PlatformCheckRegion(uintptr_t address, uint32_t length);
// What each step of an image's digest asks before it reads: whether image
// is still loaded as it was found (the same image at the same base, else
// kRegionUnmapped) and the range of it is still readable and not writable.
// Cheap enough for every step: on POSIX it answers from the last look at
// the map (below); on Windows from a few VirtualQuery calls.
PlatformRegionState PlatformCheckImageRange(const PlatformImage& image, uintptr_t address, uint32_t length);
// On POSIX the images and regions above are answered from one look at the
// kernel's map, taken again only when the loader's counts of loads and
// unloads have changed since, or after this call: each check begins with a
// fresh look (which also sees what was mapped or protected without the
// loader) and reads the map once however many images and steps it takes.
// Also gives back the look's memory. Nothing on Windows, which asks the
// system each time.
void PlatformForgetImageLook();
// How many times the whole of the process's memory was looked at for its
// images (the map read on POSIX, the regions walked on Windows), for tests
// and benchmarks.
int PlatformImageLooks();
// Copies length bytes of image's memory from address into out as its file
// holds them (Windows: relocations undone). The caller has checked the range.
// 0 when they cannot be given so: a moved image whose preferred base can be
// read neither from its file nor from its headers.
int PlatformReadImage(const PlatformImage& image, uintptr_t address, uint8_t* out, int32_t length);

// A stand-in image list for tests: when set, PlatformListImages and
// PlatformFindImage give these images (by name or by the range that holds
// address) instead of the system's, and PlatformCheckRegion and
// PlatformReadImage still look at real memory. nullptr: the system's again.
struct PlatformImageList {
  int count;
  const PlatformImage* images;
};
void PlatformSetImageList(const PlatformImageList* list);

// ---- what the checks look at: the module's own calls into the system ------
// Each function the module's image calls in another library, found through
// the image's own tables (on POSIX its relocations, whose symbol versions
// name the library that should hold each function; on Windows its import
// table), with where the call really goes. A library preloaded into the
// game, or an import entry rewritten, sends a call elsewhere.

struct PlatformCall {
  char function[64];   // the function's name, cut to fit ("#N" for an ordinal)
  char library[64];    // the library that should hold it, as the module names it
  char reached[64];    // base name of the image the call reaches; "" when no
                       // image holds the address
  int expected;        // 1 when the call reaches the function in that library
};
// Up to most of the module's calls from position first on; gives how many
// (0 after the last).
int PlatformListCalls(int first, PlatformCall* out, int most);

// ---- what the checks look at: running programs and windows ---------------

// Up to most running programs from position first on, in the system's
// order: each one's executable file name without its folder (64 bytes, cut
// to fit; empty for one that went away meanwhile). Gives how many, or -1
// when the system gives no list. A first of
// 0 takes a fresh look; later positions continue that look where the system
// keeps one (Windows), or look again (POSIX: /proc, in process-id order).
int PlatformListPrograms(int first, char (*names)[64], int most);
// Up to most titles of shown top-level windows from position first on (256
// bytes each, cut to fit; empty for a window without a title). Gives how
// many, or -1 when there is no window list (POSIX without an X display).
// First 0 takes a fresh look.
int PlatformListWindows(int first, char (*titles)[256], int most);
// Stand-in lists for tests; nullptr: the system's again.
struct PlatformNameList {
  int count;  // -1: no list
  const char* const* names;
};
void PlatformSetProgramList(const PlatformNameList* list);
void PlatformSetWindowList(const PlatformNameList* list);

// ---- fault guard ----------------------------------------------------------

// Runs body(context) with processor faults on this thread caught (access
// violations, illegal instructions, arithmetic faults). Gives 0 when body ran
// to its end and 1 when a fault ended it. The handlers exist only while body
// runs; faults on other threads are left to whoever handled them before.
// Not reentrant: body must not call PlatformRunGuarded.
int PlatformRunGuarded(void (*body)(void* context), void* context);

// For fuzzing: with the guard off (0), PlatformRunGuarded runs body with no
// handlers of its own, so that a fault reaches the sanitizer and the fuzzer
// records it as a crash instead of the module reporting it and going on.
void PlatformSetFaultGuard(int on);

// ---- for tools only (the module never sleeps) -----------------------------

void PlatformSleep(uint32_t milliseconds);
// The harness's game window: shown in front and painted with a scene (sky,
// sun, ground), so that screenshots through the real display have a game to
// show. Nothing on POSIX, whose stand-in display paints its own scene.
void PlatformOpenGameWindow(int width, int height);
// Handles the game window's messages; once per frame.
void PlatformPumpGameWindow();
// Reads width x height pixels of the game window from (x, y) of its client
// area into out as R, G, B, rows packed, bottom row first (the way a game
// reads its own frame). false when there is no game window to read.
int PlatformReadGameWindow(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* out);
// Writes one byte of this process's code at address (the page made
// writable for the write and given its protection back), as a cheat that
// patches a game in memory does. 1 when written.
int PlatformPatchCode(void* address, uint8_t value);
// Takes what has arrived on standard input without waiting: the count of
// bytes copied into buffer (0 when nothing waits), or -1 once the input has
// ended and everything was taken.
int PlatformReadInput(char* buffer, int size);
