#include "platform/Arguments.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/Utf8.h"
#endif

namespace zol::platform {

std::vector<std::wstring> SplitCommandLine(std::wstring_view line) {
  std::vector<std::wstring> args;
  std::size_t i = 0;
  // The program's name: up to the next blank, or quoted; backslashes are plain there.
  std::wstring program;
  if (i < line.size() && line[i] == L'"') {
    for (++i; i < line.size() && line[i] != L'"'; ++i) program.push_back(line[i]);
    if (i < line.size()) ++i;
  } else {
    for (; i < line.size() && line[i] != L' ' && line[i] != L'\t'; ++i) program.push_back(line[i]);
  }
  args.push_back(std::move(program));

  for (;;) {
    while (i < line.size() && (line[i] == L' ' || line[i] == L'\t')) ++i;
    if (i >= line.size()) break;
    std::wstring arg;
    bool quoted = false;
    while (i < line.size()) {
      const wchar_t c = line[i];
      if (!quoted && (c == L' ' || c == L'\t')) break;
      if (c == L'\\') {
        std::size_t n = 0;
        while (i < line.size() && line[i] == L'\\') ++n, ++i;
        if (i < line.size() && line[i] == L'"') {
          // 2n backslashes and a quote: n backslashes, the quote opens or closes; 2n + 1: n and a
          // literal quote.
          arg.append(n / 2, L'\\');
          if (n % 2 == 1) {
            arg.push_back(L'"');
            ++i;
          }
        } else {
          arg.append(n, L'\\');
        }
        continue;
      }
      if (c == L'"') {
        if (quoted && i + 1 < line.size() && line[i + 1] == L'"') {
          arg.push_back(L'"'); // a doubled quote inside quotes is one literal quote
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      arg.push_back(c);
      ++i;
    }
    args.push_back(std::move(arg));
  }
  return args;
}

std::vector<std::string> Utf8Arguments([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
#ifdef _WIN32
  // Split here rather than by CommandLineToArgvW: that one lives in shell32, which brings user32
  // into the process, and a console program with user32 loaded is not told of log-off and
  // shut-down.
  std::vector<std::string> args;
  for (const auto& a : SplitCommandLine(::GetCommandLineW())) args.push_back(Utf8FromWide(a));
  return args;
#else
  return std::vector<std::string>(argv, argv + argc);
#endif
}

std::wstring QuoteCommandLineArgument(std::wstring_view arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) return std::wstring(arg);
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled and the quote escaped; elsewhere they stay as they are.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, L'\\'); // before the closing quote
  out.push_back(L'"');
  return out;
}

std::wstring JoinCommandLine(const std::vector<std::wstring>& args) {
  std::wstring line;
  for (const auto& a : args) {
    if (!line.empty()) line.push_back(L' ');
    line += QuoteCommandLineArgument(a);
  }
  return line;
}

} // namespace zol::platform
