// Child command lines: every argument comes back unchanged from the rules that Windows programs
// use to split their command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Arguments.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

namespace zol::platform {
namespace {

struct QuoteCase {
  std::wstring arg;
  std::wstring quoted;
};

TEST(CommandLine, QuotesOnlyWhatNeedsIt) {
  const QuoteCase cases[] = {
      {L"COM7", L"COM7"},
      {L"", L"\"\""},
      {L"C:\\Program Files\\x.exe", L"\"C:\\Program Files\\x.exe\""},
      {L"C:\\dir with blank\\", L"\"C:\\dir with blank\\\\\""}, // a trailing backslash is doubled before the quote
      {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
      {L"a\\\\\"b", L"\"a\\\\\\\\\\\"b\""}, // backslashes before a quote are doubled
      {L"\\\\.\\COM12", L"\\\\.\\COM12"},   // backslashes elsewhere stay as they are
      {L"tab\there", L"\"tab\there\""},
  };
  for (const auto& c : cases) EXPECT_EQ(QuoteCommandLineArgument(c.arg), c.quoted) << "argument " << c.arg.size();
  EXPECT_EQ(JoinCommandLine({L"a b", L"c"}), L"\"a b\" c");
}

TEST(CommandLine, SplitsByTheRuntimesRules) {
  const std::pair<std::wstring, std::vector<std::wstring>> cases[] = {
      {L"prog.exe", {L"prog.exe"}},
      {L"\"C:\\Program Files\\x.exe\" --port COM3", {L"C:\\Program Files\\x.exe", L"--port", L"COM3"}},
      {L"p  a\tb  ", {L"p", L"a", L"b"}},
      {L"p \"a b\" \"\"", {L"p", L"a b", L""}},
      {L"p a\\\\b \\\\.\\COM12", {L"p", L"a\\\\b", L"\\\\.\\COM12"}}, // backslashes without a quote stay
      {L"p \"dir\\\\\" next", {L"p", L"dir\\", L"next"}},             // 2n before a quote: n, and it closes
      {L"p a\\\"b", {L"p", L"a\"b"}},                                 // 2n + 1: n and a literal quote
      {L"p ab\"c d\"e", {L"p", L"abc de"}},                           // quotes in the middle group
      {L"C:\\a\\prog.exe x", {L"C:\\a\\prog.exe", L"x"}},             // the program's backslashes are plain
  };
  for (const auto& [line, args] : cases) EXPECT_EQ(SplitCommandLine(line), args) << line.size();
}

TEST(CommandLine, WhatIsJoinedSplitsBackUnchanged) {
  const std::vector<std::wstring> args = {
      L"C:\\prog.exe", L"",       L"C:\\dir with blank\\", L"say \"hi\"", L"a\\\\\"b",
      L"tab\tin",      L"--port", L"\\\\.\\COM12"};
  EXPECT_EQ(SplitCommandLine(JoinCommandLine(args)), args);
}

#ifdef _WIN32
// The system's own splitter agrees with ours on what we join.
TEST(CommandLine, WindowsSplitsItBackUnchanged) {
  const std::vector<std::wstring> args = {L"C:\\prog.exe",
                                          L"",
                                          L"C:\\dir with blank\\",
                                          L"say \"hi\"",
                                          L"a\\\\\"b",
                                          L"\u042E\u0440\u0438\u0439 \u0141ukasz \u65E5\u672C",
                                          L"--port",
                                          L"\\\\.\\COM12"};
  const std::wstring line = JoinCommandLine(args);
  int count = 0;
  LPWSTR* split = CommandLineToArgvW(line.c_str(), &count);
  ASSERT_NE(split, nullptr);
  std::vector<std::wstring> back(split, split + count);
  LocalFree(split);
  EXPECT_EQ(back, args);
  EXPECT_EQ(SplitCommandLine(line), args);
}
#endif

} // namespace
} // namespace zol::platform
