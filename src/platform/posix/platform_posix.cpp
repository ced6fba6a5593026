// POSIX stand-in for the Windows platform.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "platform/faults.h"
#include "platform/platform.h"
#include "platform/posix/direct_calls.h"
#include "platform/posix/map_path.h"

namespace {

// Test hooks: when one is set, the matching clock answers from it; null means the system clock.
uint32_t (*g_tick_source)() = nullptr;
void (*g_local_time_source)(PlatformLocalTime*) = nullptr;
uint64_t (*g_work_clock_source)() = nullptr;

}  // namespace

uint32_t PlatformTick() {
  if (g_tick_source != nullptr) return g_tick_source();
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Milliseconds of the monotonic clock, cut to 32 bits, so the tick wraps after 2^32 ms, about
  // 49.7 days.
  uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

void PlatformGetLocalTime(PlatformLocalTime* out) {
  if (g_local_time_source != nullptr) {
    g_local_time_source(out);
    return;
  }
  time_t now = time(nullptr);
  tm parts;
  localtime_r(&now, &parts);
  // tm_year counts from 1900 and tm_mon from 0, so both are shifted to a plain year and a month
  // from 1 to 12.
  out->year = parts.tm_year + 1900;
  out->month = parts.tm_mon + 1;
  out->day = parts.tm_mday;
  out->hour = parts.tm_hour;
  out->minute = parts.tm_min;
  out->second = parts.tm_sec;
}

int64_t PlatformCalendarTime() { return static_cast<int64_t>(time(nullptr)); }

void PlatformSetTickSource(uint32_t (*source)()) { g_tick_source = source; }

// Answers from direct::ThreadCpuMicros unless a work clock source has been set.
uint64_t PlatformWorkClock() { return g_work_clock_source != nullptr ? g_work_clock_source() : direct::ThreadCpuMicros(); }
void PlatformSetWorkClockSource(uint64_t (*source)()) { g_work_clock_source = source; }
void PlatformSetLocalTimeSource(void (*source)(PlatformLocalTime*)) { g_local_time_source = source; }

int PlatformWorkingDirectory(char* buffer, int size) {
  // A size of zero or less leaves no room even for the terminator, so the buffer is not touched.
  if (size <= 0) return 0;
  if (getcwd(buffer, static_cast<size_t>(size)) == nullptr) {
    // On failure the buffer holds an empty string rather than whatever getcwd left.
    buffer[0] = '\0';
    return 0;
  }
  return 1;
}

int PlatformCreateDirectory(const char* path) {
  char mapped[1024];
  MapPath(path, mapped, sizeof mapped);
  // The mode 0755 is still reduced by the process's umask.
  return mkdir(mapped, 0755) == 0 ? 1 : 0;
}

int PlatformDeleteFile(const char* path) {
  // When FileFaultWanted answers yes for this path, the call fails before the disk is touched.
  if (FileFaultWanted(kFileDelete, path)) return 0;
  char mapped[1024];
  MapPath(path, mapped, sizeof mapped);
  return unlink(mapped) == 0 ? 1 : 0;
}

int PlatformClearReadOnly(const char* path) {
  char mapped[1024];
  MapPath(path, mapped, sizeof mapped);
  struct stat st;
  if (stat(mapped, &st) != 0) return 0;
  // Adds the owner's write bit and keeps every other bit of the current mode.
  return chmod(mapped, st.st_mode | S_IWUSR) == 0 ? 1 : 0;
}

int PlatformReplaceFile(const char* from, const char* to) {
  if (FileFaultWanted(kFileReplace, to)) return 0;
  char mapped_from[1024], mapped_to[1024];
  MapPath(from, mapped_from, sizeof mapped_from);
  MapPath(to, mapped_to, sizeof mapped_to);
  // rename replaces an existing target in one step, so readers see either the old file or the new
  // one.
  return rename(mapped_from, mapped_to) == 0 ? 1 : 0;
}

int PlatformFileExists(const char* path) {
  char mapped[1024];
  MapPath(path, mapped, sizeof mapped);
  struct stat st;
  return stat(mapped, &st) == 0 ? 1 : 0;
}

int PlatformGetFileStamp(const char* path, PlatformFileStamp* stamp) {
  char mapped[1024];
  MapPath(path, mapped, sizeof mapped);
  struct stat st;
  if (stat(mapped, &st) != 0) return 0;
  stamp->size = static_cast<int64_t>(st.st_size);
  // Seconds and nanoseconds are joined into nanoseconds; for example, 2 s and 500 ns give
  // 2000000500.
  stamp->modified = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return 1;
}

FILE* PlatformOpenFile(const char* path, const char* mode) {
  // Only opens that write go through fault injection and MaybeUnwritable; a read open returns
  // fopen's result directly.
  const bool writes = WritesTo(mode);
  if (writes && FileFaultWanted(kFileOpen, path)) return nullptr;
  char mapped[1024];
  MapPath(path, mapped, sizeof mapped);
  FILE* file = fopen(mapped, mode);
  return writes ? MaybeUnwritable(file, path, mapped) : file;
}

FILE* PlatformCreateNewFile(const char* path) {
  if (FileFaultWanted(kFileCreate, path)) return nullptr;
  char mapped[1024];
  MapPath(path, mapped, sizeof mapped);
  // O_EXCL fails when the path already exists and O_NOFOLLOW refuses a final symbolic link, so
  // only a freshly made file is written.
  const int fd = open(mapped, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  FILE* file = fdopen(fd, "wb");
  // The descriptor is closed when fdopen fails, so nothing leaks; MaybeUnwritable then receives
  // nullptr.
  if (file == nullptr) close(fd);
  return MaybeUnwritable(file, path, mapped);
}

void PlatformGetSystemFacts(PlatformSystemFacts* out) {
  long page = sysconf(_SC_PAGESIZE);
  out->process_id = static_cast<uint32_t>(getpid());
  out->thread_id = static_cast<uint32_t>(syscall(SYS_gettid));
  out->page_size = page > 0 ? static_cast<uint32_t>(page) : 0;
  // The lowest usable address is taken as 16 pages; with 4096-byte pages that is 65536. The
  // highest is half of the address space.
  out->lowest_address = static_cast<uintptr_t>(out->page_size) * 16;
  out->highest_address = ~static_cast<uintptr_t>(0) >> 1;
  out->allocation_granularity = out->page_size;
}

void* PlatformLoadLibrary(const char* path) {
  char mapped[1024];
  MapPath(path, mapped, sizeof mapped);
  // RTLD_NOW resolves every symbol at load, so a missing one fails here; RTLD_LOCAL keeps the
  // library's symbols from resolving later loads.
  return dlopen(mapped, RTLD_NOW | RTLD_LOCAL);
}

void* PlatformFindEntry(void* library, const char* name) { return library != nullptr ? dlsym(library, name) : nullptr; }

void PlatformFreeLibrary(void* library) {
  if (library != nullptr) dlclose(library);
}

// ---- UDP sockets ----------------------------------------------------------

namespace {

// Binds to port on the loopback address or on every local address.
bool BindPort(int fd, uint16_t port, bool loopback_only) {
  sockaddr_in local;
  memset(&local, 0, sizeof local);
  local.sin_family = AF_INET;
  local.sin_port = htons(port);
  // Port 0 lets the kernel choose a port, which PlatformUdpLocalPort reads back.
  local.sin_addr.s_addr = htonl(loopback_only ? INADDR_LOOPBACK : INADDR_ANY);
  return bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
}

}  // namespace

PlatformSocket PlatformUdpOpen(uint16_t port, int loopback_only) {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return kNoSocket;
  int flags = fcntl(fd, F_GETFL, 0);
  // The socket is made non-blocking before it is bound; on any failure the descriptor is closed,
  // so kNoSocket never leaves an open descriptor.
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0 || !BindPort(fd, port, loopback_only != 0)) {
    close(fd);
    return kNoSocket;
  }
  return fd;
}

void PlatformUdpClose(PlatformSocket socket) {
  if (socket != kNoSocket) close(static_cast<int>(socket));
}

uint16_t PlatformUdpLocalPort(PlatformSocket socket) {
  sockaddr_in local;
  socklen_t size = sizeof local;
  if (getsockname(static_cast<int>(socket), reinterpret_cast<sockaddr*>(&local), &size) != 0) return 0;
  return ntohs(local.sin_port);
}

int PlatformUdpSend(PlatformSocket socket, const char* address, uint16_t port, const void* data, int length) {
  if (SocketFaultWanted(kSocketSend)) return 0;
  sockaddr_in to;
  memset(&to, 0, sizeof to);
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  // The address must be dotted IPv4 text; anything else returns 0 without sending.
  if (inet_pton(AF_INET, address, &to.sin_addr) != 1) return 0;
  // Success is 1 only when the whole datagram went out; a short or failed send gives 0.
  return sendto(static_cast<int>(socket), data, static_cast<size_t>(length), 0, reinterpret_cast<sockaddr*>(&to),
                sizeof to) == length;
}

int PlatformUdpReceive(PlatformSocket socket, void* buffer, int size, char* from_address, uint16_t* from_port) {
  if (SocketFaultWanted(kSocketReceive)) return -1;
  sockaddr_in from;
  socklen_t from_size = sizeof from;
  ssize_t n = recvfrom(static_cast<int>(socket), buffer, static_cast<size_t>(size), 0,
                       reinterpret_cast<sockaddr*>(&from), &from_size);
  // On a non-blocking socket an empty queue also comes back as -1, the same as any error.
  if (n < 0) return -1;
  // from_address needs at least 16 bytes, the longest dotted IPv4 text with its terminator.
  if (from_address != nullptr) inet_ntop(AF_INET, &from.sin_addr, from_address, 16);
  if (from_port != nullptr) *from_port = ntohs(from.sin_port);
  return static_cast<int>(n);
}

int PlatformStartSockets() { return 1; }

// Unlike PlatformUdpOpen, this socket is left unbound with SO_REUSEADDR set, for a later
// PlatformUdpBind.
PlatformSocket PlatformUdpCreate() {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return kNoSocket;
  const int flags = fcntl(fd, F_GETFL, 0);
  const int reuse = 1;
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0 ||
      setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0) {
    close(fd);
    return kNoSocket;
  }
  return fd;
}

int PlatformUdpBind(PlatformSocket socket, uint16_t port) {
  if (SocketFaultWanted(kSocketBind)) return 0;
  // Binds on every local address, never on loopback only.
  return BindPort(static_cast<int>(socket), port, false) ? 1 : 0;
}

// ---- fault guard ----------------------------------------------------------

namespace {

// The signals a faulting instruction can raise inside the guarded body.
const int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
const int kFaultSignalCount = sizeof kFaultSignals / sizeof kFaultSignals[0];

sigjmp_buf g_fault_jump;
pthread_t g_guarded_thread;
struct sigaction g_previous[kFaultSignalCount];
// The guard is on unless PlatformSetFaultGuard turns it off.
int g_guard_on = 1;

int SignalIndex(int sig) {
  for (int i = 0; i < kFaultSignalCount; ++i)
    if (kFaultSignals[i] == sig) return i;
  return -1;
}

void OnFault(int sig, siginfo_t* info, void* context) {
  // Only the guarded thread jumps back into PlatformRunGuarded; siglongjmp restores the signal
  // mask saved by sigsetjmp, so the fault signal is not left blocked.
  if (pthread_equal(pthread_self(), g_guarded_thread)) siglongjmp(g_fault_jump, 1);
  // Another thread of the host faulted while the cycle ran: give the fault to
  // whoever handled it before.
  int i = SignalIndex(sig);
  // A signal this handler was never installed for is ignored.
  if (i < 0) return;
  const struct sigaction& old = g_previous[i];
  if ((old.sa_flags & SA_SIGINFO) != 0 && old.sa_sigaction != nullptr) {
    old.sa_sigaction(sig, info, context);
  } else if (old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN) {
    old.sa_handler(sig);
  } else {
    sigaction(sig, &old, nullptr);  // the instruction faults again, as it would have
  }
}

}  // namespace

void PlatformSetFaultGuard(int on) { g_guard_on = on; }

int PlatformRunGuarded(void (*body)(void*), void* context) {
  // With the guard off, the body runs with the host's handlers and the result is always 0.
  if (!g_guard_on) {
    body(context);
    return 0;
  }
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_sigaction = OnFault;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  // The thread is recorded before the handlers go in, so a fault on it is recognised from the
  // first instruction.
  g_guarded_thread = pthread_self();
  // Each signal's previous action is saved for OnFault to pass faults on and for restoring
  // afterwards.
  for (int i = 0; i < kFaultSignalCount; ++i) sigaction(kFaultSignals[i], &action, &g_previous[i]);

  // volatile keeps the value reliable across the siglongjmp back into this frame.
  volatile int faulted = 0;
  if (sigsetjmp(g_fault_jump, 1) == 0) {
    body(context);
  } else {
    faulted = 1;
  }
  // The previous handlers are restored on both paths, after a normal return and after a fault.
  for (int i = 0; i < kFaultSignalCount; ++i) sigaction(kFaultSignals[i], &g_previous[i], nullptr);
  return faulted;
}
