// A console program for the tests of the process runner on Windows. What it does is chosen by its
// first argument:
//   args        writes each further argument as <arg> (UTF-8), then exits with 0
//   io          writes "out\r\n" to standard output and "err" to standard error, reads standard
//               input to its end and writes "stdin=[...]", then exits with 3
//   sleep FILE  writes its process id into FILE, then sleeps for a minute
//   console     writes "console window" when it has a console window (shown or hidden), else
//               "no console window"
//   env PREFIX  writes each entry of its environment whose name begins with PREFIX (in any case)
//               as <entry> (UTF-8), in the order of the environment block
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

namespace {

std::string Narrow(const wchar_t* w) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
  return s;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
  _setmode(_fileno(stdout), _O_BINARY); // the bytes as written, no "\n" to "\r\n"
  const std::wstring mode = argc > 1 ? argv[1] : L"";
  if (mode == L"args") {
    for (int i = 2; i < argc; ++i) std::cout << '<' << Narrow(argv[i]) << '>';
    std::cout.flush();
    return 0;
  }
  if (mode == L"io") {
    std::fputs("out\r\n", stdout);
    std::fflush(stdout);
    std::fputs("err", stderr);
    std::string in;
    int c = 0;
    while ((c = std::fgetc(stdin)) != EOF) in.push_back(static_cast<char>(c));
    std::printf("stdin=[%s]", in.c_str());
    std::fflush(stdout);
    return 3;
  }
  if (mode == L"console") {
    std::fputs(GetConsoleWindow() != nullptr ? "console window" : "no console window", stdout);
    std::fflush(stdout);
    return 0;
  }
  if (mode == L"env" && argc > 2) {
    const std::wstring prefix = argv[2];
    if (wchar_t* block = GetEnvironmentStringsW()) {
      for (const wchar_t* p = block; *p; p += wcslen(p) + 1) {
        if (_wcsnicmp(p, prefix.c_str(), prefix.size()) == 0) std::cout << '<' << Narrow(p) << '>';
      }
      FreeEnvironmentStringsW(block);
    }
    std::cout.flush();
    return 0;
  }
  if (mode == L"sleep" && argc > 2) {
    {
      std::ofstream pid{std::filesystem::path(argv[2])};
      pid << GetCurrentProcessId();
    }
    Sleep(60000);
    return 0;
  }
  return 99;
}
