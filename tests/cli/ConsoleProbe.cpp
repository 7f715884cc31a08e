// A console for the tests of the command line on Windows: started by a test without a window (it
// gets a console of its own), it sets the console's code page to 437, which has neither "Ø" nor
// "€", runs a program in the console and writes what the screen then shows to a file as UTF-8.
//
// usage: console_probe SCREEN_FILE PROGRAM [ARGS...]
// The file: "exit N mode-before M mode-after M" (the console's mode around the program's run), then
// the screen's lines up to the cursor, without the blanks at their ends.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Arguments.h"
#include "platform/UniqueHandle.h"
#include "platform/Utf8.h"

using zol::platform::UniqueHandle;

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  SetConsoleOutputCP(437);
  const UniqueHandle screen(CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING, 0, nullptr));
  DWORD before = 0;
  if (!screen || GetConsoleMode(screen.Get(), &before) == 0) return 3;

  std::wstring commandLine = zol::platform::JoinCommandLine(std::vector<std::wstring>(argv + 2, argv + argc));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info) == 0)
    return 4;
  const UniqueHandle process(info.hProcess);
  const UniqueHandle thread(info.hThread);
  if (WaitForSingleObject(process.Get(), 120000) != WAIT_OBJECT_0) {
    TerminateProcess(process.Get(), 1);
    return 5;
  }
  DWORD exitCode = 0;
  GetExitCodeProcess(process.Get(), &exitCode);
  DWORD after = 0;
  GetConsoleMode(screen.Get(), &after);

  std::ofstream file(std::filesystem::path(argv[1]), std::ios::binary);
  file << "exit " << exitCode << " mode-before " << before << " mode-after " << after << '\n';
  CONSOLE_SCREEN_BUFFER_INFO buffer{};
  GetConsoleScreenBufferInfo(screen.Get(), &buffer);
  for (SHORT y = 0; y <= buffer.dwCursorPosition.Y && y < buffer.dwSize.Y; ++y) {
    std::wstring line(static_cast<std::size_t>(buffer.dwSize.X), L' ');
    DWORD read = 0;
    ReadConsoleOutputCharacterW(screen.Get(), line.data(), static_cast<DWORD>(line.size()), COORD{0, y}, &read);
    line.resize(read);
    while (!line.empty() && line.back() == L' ') line.pop_back();
    file << zol::platform::Utf8FromWide(line) << '\n';
  }
  return file ? 0 : 6;
}
