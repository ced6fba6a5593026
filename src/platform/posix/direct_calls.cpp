/*
 * Makes each system call with an inline instruction through one Call function per architecture,
 * which puts the call number and up to five arguments in the kernel's registers and hands back the
 * raw result, so a negative value is an errno. The exported functions pass their arguments
 * straight to Call. Facts and FactsOf go through StatX, which turns the kernel's statx record into
 * a FileFacts.
 */
#include "platform/posix/direct_calls.h"

#include <fcntl.h>
#include <linux/stat.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>

#include <cstring>

namespace direct {

namespace {

// The kernel's calling convention, written out so that no function of
// another library stands between the module and the kernel.
#if defined(__x86_64__)
long Call(long number, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0) {
  // The syscall instruction overwrites rcx and r11, hence their clobbers. The fourth and fifth
  // arguments must sit in r10 and r8, which have no constraint letters of their own.
  long result;
  register long r10 __asm__("r10") = d;
  register long r8 __asm__("r8") = e;
  // The memory clobber stops the compiler keeping buffers the kernel writes, such as a read target
  // or the statx record, in registers across the call.
  __asm__ volatile("syscall"
                   : "=a"(result)
                   : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8)
                   : "rcx", "r11", "memory");
  return result;
}
#elif defined(__aarch64__)
long Call(long number, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0) {
  register long x8 __asm__("x8") = number;
  register long x0 __asm__("x0") = a;
  register long x1 __asm__("x1") = b;
  register long x2 __asm__("x2") = c;
  register long x3 __asm__("x3") = d;
  register long x4 __asm__("x4") = e;
  // x0 carries the first argument in and the result out, hence the +r constraint.
  __asm__ volatile("svc 0" : "+r"(x0) : "r"(x8), "r"(x1), "r"(x2), "r"(x3), "r"(x4) : "memory");
  return x0;
}
#else
#error "direct system calls are written for x86-64 and AArch64 only"
#endif

// Always true, so StatX can chain it after the result check.
bool FromStatx(const struct statx& facts, FileFacts* out) {
  out->regular = S_ISREG(facts.stx_mode);
  out->size = static_cast<int64_t>(facts.stx_size);
  // 2 s and 5 ns give 2000000005.
  out->modified = static_cast<int64_t>(facts.stx_mtime.tv_sec) * 1000000000 + facts.stx_mtime.tv_nsec;
  // Major 8 and minor 1 give 0x800000001.
  out->device = static_cast<uint64_t>(facts.stx_dev_major) << 32 | facts.stx_dev_minor;
  out->inode = facts.stx_ino;
  return true;
}

bool StatX(int folder, const char* path, int flags, FileFacts* out) {
  struct statx facts;
  // Fields the kernel leaves unfilled stay 0.
  memset(&facts, 0, sizeof facts);
  const long result = Call(SYS_statx, folder, reinterpret_cast<long>(path), flags, STATX_BASIC_STATS,
                           reinterpret_cast<long>(&facts));
  return result == 0 && FromStatx(facts, out);
}

}  // namespace

long OpenRead(const char* path, int extra_flags) { return OpenReadAt(AT_FDCWD, path, extra_flags); }

long OpenReadAt(int folder, const char* path, int extra_flags) {
  return Call(SYS_openat, folder, reinterpret_cast<long>(path), O_RDONLY | O_CLOEXEC | extra_flags);
}

long Read(int descriptor, void* out, size_t size) {
  return Call(SYS_read, descriptor, reinterpret_cast<long>(out), static_cast<long>(size));
}

long ReadAt(int descriptor, void* out, size_t size, int64_t offset) {
  // pread64 leaves the descriptor's file offset unchanged.
  return Call(SYS_pread64, descriptor, reinterpret_cast<long>(out), static_cast<long>(size), static_cast<long>(offset));
}

long Close(int descriptor) { return Call(SYS_close, descriptor); }

long ReadLink(const char* path, char* out, size_t size) {
  // readlinkat writes no terminating zero; the result is the byte count.
  return Call(SYS_readlinkat, AT_FDCWD, reinterpret_cast<long>(path), reinterpret_cast<long>(out),
              static_cast<long>(size));
}

long FolderEntries(int descriptor, void* out, size_t size) {
  return Call(SYS_getdents64, descriptor, reinterpret_cast<long>(out), static_cast<long>(size));
}

bool Facts(const char* path, FileFacts* out) { return StatX(AT_FDCWD, path, 0, out); }

// An empty path with AT_EMPTY_PATH makes statx describe the descriptor itself.
bool FactsOf(int descriptor, FileFacts* out) { return StatX(descriptor, "", AT_EMPTY_PATH, out); }

uint64_t ThreadCpuMicros() {
  struct timespec now = {0, 0};
  if (Call(SYS_clock_gettime, CLOCK_THREAD_CPUTIME_ID, reinterpret_cast<long>(&now)) != 0) return 0;
  // 1 s and 2500 ns give 1000002.
  return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

}  // namespace direct
