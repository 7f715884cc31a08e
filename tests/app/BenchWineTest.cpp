// The Windows build of the bench window (zol-ke-bench.exe) under Wine: started as a configured
// shortcut starts it, it watches the logger's adapters, which on Windows are the virtual COM ports
// of the registry's serial-device map. A port that appears there while it watches, mapped to the
// simulator's pseudo-terminal, gets its update by the command line beside the bench; the result is
// in the history file and in the results list, which "Copy results" puts on the clipboard. The
// bench's files lie in a folder whose name is outside the ANSI code page: a failed run's details
// name its trace there, and "Save results..." writes the CSV file there.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "app/WindowWineFixture.h"

namespace zol::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The path as a Windows program under Wine names it (drive Z: is the root).
std::string WinePath(const fs::path& path) {
  std::string text = "Z:" + path.string();
  std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

std::vector<nlohmann::json> ReadHistory(const fs::path& file) {
  std::vector<nlohmann::json> records;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) records.push_back(nlohmann::json::parse(line, nullptr, false));
  return records;
}

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(WindowWine, BenchUpdatesALoggerWhosePortAppearsInTheSerialMap) {
  if (s_->bench.empty()) GTEST_SKIP() << "ZOL_BENCH_EXE is not set";
  const fs::path folder = work_.Path() / fs::path(u8"Prüfstand 日本");
  fs::create_directories(folder);
  const fs::path history = folder / "bench.jsonl";
  const fs::path traces = folder / "traces";
  window_ = std::make_unique<LoggedProcess>(
      s_->wine->Command({s_->bench, "--start", "--yes", "--history", WinePath(history), "--traces", WinePath(traces)}),
      s_->wine->Env(), Log("bench"));
  const auto bench = x_->WaitForWindow("ZOL KE Bench", 120s);
  ASSERT_TRUE(bench.has_value()) << window_->Dump();

  // The logger's adapter is plugged in: its port appears in the map while the bench watches.
  SimProcess sim({"--unit", "wlan", "--no-pace"}, 20s, s_->sim);
  const ComPort com(*s_->wine, "com34", sim.Port());
  SerialMap map(*this);
  ASSERT_NO_FATAL_FAILURE(map.Add("\\Device\\VCP0", "COM34"));

  const auto end = std::chrono::steady_clock::now() + 600s;
  while (ReadHistory(history).empty() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(200ms);
  const auto records = ReadHistory(history);
  ASSERT_EQ(records.size(), 1u) << window_->Dump() << sim.LogText();
  EXPECT_EQ(records[0].value("port", ""), "COM34");
  EXPECT_EQ(records[0].value("result_code", -1), 0) << records[0].dump();
  EXPECT_EQ(records[0].value("version_read_back", ""), "1.04");
  EXPECT_EQ(sim.Report().value("programmed", false), true);

  // A second logger whose unit already runs the newest firmware: left alone, counted apart.
  SimProcess same({"--unit", "wlan", "--no-pace", "--fw-version", "260"}, 20s, s_->sim);
  const ComPort sameCom(*s_->wine, "com35", same.Port());
  ASSERT_NO_FATAL_FAILURE(map.Add("\\Device\\VCP1", "COM35"));
  const auto end2 = std::chrono::steady_clock::now() + 300s;
  while (ReadHistory(history).size() < 2 && std::chrono::steady_clock::now() < end2) std::this_thread::sleep_for(200ms);
  const auto both = ReadHistory(history);
  ASSERT_EQ(both.size(), 2u) << window_->Dump() << same.LogText();
  EXPECT_EQ(both[1].value("port", ""), "COM35");
  EXPECT_EQ(both[1].value("result_code", -1), 71) << both[1].dump();
  EXPECT_EQ(both[1].value("exit_status", -1), 0) << both[1].dump();
  EXPECT_EQ(same.Report().value("programmed", true), false);
  EXPECT_EQ(same.Report().value("transparent_entries", -1), 0);
  ASSERT_NO_FATAL_FAILURE(Screenshot("bench-windows-done.png"));

  // The results list as text ("C&opy results"), with the technician's sentence of each run.
  Keys(bench->id, {"alt+o"});
  const auto [copied, text] =
      WaitForClipboard([](const std::string& t) { return t.find("COM35") != std::string::npos; });
  ASSERT_TRUE(copied) << text;
  EXPECT_NE(text.find("\t26135 ZOL610WxD 2.00\t26153 WLAN ZOL610W2D\t1.03\t1.04\tupdated 1.03 -> 1.04\t"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\talready up to date (1.04)\t"), std::string::npos) << text;
  EXPECT_NE(text.find("Nothing was written"), std::string::npos) << text;

  // A logger without update: its run fails and keeps its trace. With no row selected the details
  // show that row: its whole sentence and the trace in the folder with the non-ANSI name
  // ("Copy &details" puts them on the clipboard). (Its state is not asserted: under Wine the run
  // may report its COM port as gone at the failure.)
  SimProcess none({"--no-pace", "--logger-class", "26136"}, 20s, s_->sim);
  const ComPort noneCom(*s_->wine, "com36", none.Port());
  ASSERT_NO_FATAL_FAILURE(map.Add("\\Device\\VCP2", "COM36"));
  const auto end3 = std::chrono::steady_clock::now() + 300s;
  while (ReadHistory(history).size() < 3 && std::chrono::steady_clock::now() < end3) std::this_thread::sleep_for(200ms);
  const auto three = ReadHistory(history);
  ASSERT_EQ(three.size(), 3u) << window_->Dump() << none.LogText();
  EXPECT_EQ(three[2].value("result_code", -1), 40) << three[2].dump();
  const std::string trace = three[2].value("trace", "");
  ASSERT_NE(trace.find(WinePath(traces)), std::string::npos) << three[2].dump();
  Keys(bench->id, {"alt+d"});
  const auto [detailed, details] = WaitForClipboard([](const std::string& t) { return t.rfind("COM36: ", 0) == 0; });
  ASSERT_TRUE(detailed) << details;
  EXPECT_NE(details.find(three[2].value("advice", "?")), std::string::npos) << details;
  EXPECT_NE(details.find("Trace: " + trace), std::string::npos) << details;
  ASSERT_NO_FATAL_FAILURE(Screenshot("bench-windows-failed.png"));

  // "Save results...": the dialog offers the day's file beside the history; Enter saves it.
  Keys(bench->id, {"alt+v"});
  const auto dialog = x_->WaitForWindow("Save results", 60s);
  ASSERT_TRUE(dialog.has_value()) << window_->Dump();
  Keys(dialog->id, {"Return"});
  std::optional<fs::path> csv;
  const auto end4 = std::chrono::steady_clock::now() + 60s;
  while (!csv && std::chrono::steady_clock::now() < end4) {
    for (const auto& e : fs::directory_iterator(folder))
      if (e.path().extension() == ".csv" && ReadFile(e.path()).find("COM36") != std::string::npos) csv = e.path();
    if (!csv) std::this_thread::sleep_for(200ms);
  }
  ASSERT_TRUE(csv.has_value()) << window_->Dump();
  EXPECT_EQ(csv->filename().string().rfind("bench-results-", 0), 0u) << *csv;
  const std::string saved = ReadFile(*csv);
  EXPECT_EQ(saved.rfind("Date,Time,Port,Serial,Logger,Unit,Before,After,Result,Duration (s),Advice,Trace\r\n", 0), 0u)
      << saved;
  EXPECT_NE(saved.find(",COM34,"), std::string::npos) << saved;
  EXPECT_NE(saved.find("," + trace + "\r\n"), std::string::npos) << saved; // UTF-8, the name as it is

  // Nothing runs: the close box ends the program without a question.
  x_->RequestClose(bench->id);
  EXPECT_EQ(WindowExit(), 0) << window_->Dump();
}

} // namespace
} // namespace zol::test
