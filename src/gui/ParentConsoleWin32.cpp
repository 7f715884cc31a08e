// Attaches to the console of the process that started the window (a command prompt), for the
// output of --help and --version, when standard output has no place of its own.
#include "gui/ParentConsole.h"

#include <windows.h>

#include <cstdio>

namespace zol::gui {

namespace {

bool HasPlace(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

} // namespace

void UseParentConsole() {
  if (HasPlace(STD_OUTPUT_HANDLE)) return;               // redirected: leave it there
  if (AttachConsole(ATTACH_PARENT_PROCESS) == 0) return; // started from Explorer: nowhere to print
  FILE* ignored = nullptr;
  freopen_s(&ignored, "CONOUT$", "w", stdout);
  if (!HasPlace(STD_ERROR_HANDLE)) freopen_s(&ignored, "CONOUT$", "w", stderr);
}

} // namespace zol::gui
