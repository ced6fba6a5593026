// Running programs and window titles on Windows: a Toolhelp snapshot of the
// processes, kept while a list is read in parts, and the top-level windows
// that EnumWindows gives.
#include <windows.h>
// clang-format off
#include <tlhelp32.h>
// clang-format on

#include <cstdio>
#include <cstring>

#include "platform/system_images.h"

namespace {

const int kMostWindows = 4096;

// The snapshot being read, and the position its next entry has.
HANDLE g_snapshot = INVALID_HANDLE_VALUE;
int g_next = 0;
PROCESSENTRY32 g_entry;

void CloseSnapshot() {
  if (g_snapshot != INVALID_HANDLE_VALUE) CloseHandle(g_snapshot);
  g_snapshot = INVALID_HANDLE_VALUE;
}

// Closed when the module is unloaded.
struct SnapshotCloser {
  ~SnapshotCloser() { CloseSnapshot(); }
} g_closer;

HWND g_windows[kMostWindows];
int g_window_count = 0;

BOOL CALLBACK KeepWindow(HWND window, LPARAM) {
  if (g_window_count >= kMostWindows) return FALSE;
  if (IsWindowVisible(window)) g_windows[g_window_count++] = window;
  return TRUE;
}

}  // namespace

int SystemListPrograms(int first, char (*names)[64], int most) {
  if (first == 0 || g_snapshot == INVALID_HANDLE_VALUE || first != g_next) {
    CloseSnapshot();
    g_snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (g_snapshot == INVALID_HANDLE_VALUE) return -1;
    g_entry.dwSize = sizeof g_entry;
    g_next = Process32First(g_snapshot, &g_entry) ? 0 : -1;
    // A later part of a look that was not kept: walk to it again.
    while (g_next >= 0 && g_next < first) g_next = Process32Next(g_snapshot, &g_entry) ? g_next + 1 : -1;
  }
  int n = 0;
  while (g_next >= 0 && n < most) {
    snprintf(names[n++], 64, "%.63s", g_entry.szExeFile);
    g_next = Process32Next(g_snapshot, &g_entry) ? g_next + 1 : -1;
  }
  if (g_next < 0) CloseSnapshot();
  return n;
}

int SystemListWindows(int first, char (*titles)[256], int most) {
  if (first == 0) {
    g_window_count = 0;
    EnumWindows(KeepWindow, 0);
  }
  int n = 0;
  for (int i = first; i < g_window_count && n < most; ++i, ++n) {
    // Another process's title is read from the system's copy, without a
    // message to that process (which could hang).
    if (GetWindowTextA(g_windows[i], titles[n], 256) <= 0) titles[n][0] = '\0';
  }
  return n;
}
