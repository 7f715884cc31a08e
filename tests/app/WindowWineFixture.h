#pragma once
// The fixture of the tests of the Windows build's window (zol-ke-update.exe) under Wine on a
// private Xvfb. Input goes through xdotool, with the focus given as a window manager gives it;
// texts of the window are read back through the clipboard.
//
// The test program is run by the Windows build's tests (Windows.Window), not by the Linux build's.
// It needs:
//   ZOL_WINDOW_EXE  zol-ke-update.exe with Qt's DLLs and plug-ins beside it
//   ZOL_CLI_EXE     the command line of the same build (its test build, zol-ke-update-cli-fastwait.exe)
//   ZOL_SIM         zol-sim of a Linux build
//   WINEPREFIX      a prefix of its own: created when absent; its registry is changed
// and, for the bench window's test, ZOL_BENCH_EXE: zol-ke-bench.exe beside zol-ke-update-cli.exe
// and the same DLLs (the test is skipped without it).
// With ZOL_WINE_SCREENSHOTS=<folder> the tests that take pictures save them there.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/LoggedProcess.h"
#include "app/WineDesktop.h"
#include "app/X11Windows.h"
#include "support/SimProcess.h"
#include "support/TestFolder.h"

namespace zol::test {

inline const std::string cCaption = "ZOL KE Firmware Update v2020-01-07";
inline const std::string cInternCode = "4711";
// What Qt's message boxes on Windows put on the clipboard for Ctrl+C: caption, text and buttons,
// each part closed by this line.
inline const std::string cBoxSeparator = "---------------------------\n";

// What all tests share: the programs under test and one Wine desktop.
struct WineWindowSuite {
  std::string exe;
  std::string bench; // empty: not tested
  std::string cli;
  std::string sim;
  std::string xdotool;
  std::optional<std::filesystem::path> shots;
  std::filesystem::path logs;
  std::unique_ptr<WineDesktop> wine;

  // Throws std::runtime_error with the reason when something is missing or Wine cannot start.
  WineWindowSuite();
  ~WineWindowSuite();
  WineWindowSuite(const WineWindowSuite&) = delete;
  WineWindowSuite& operator=(const WineWindowSuite&) = delete;
};

class WindowWine : public ::testing::Test {
protected:
  static void SetUpTestSuite();
  // Nothing of Wine outlives the tests: the prefix's server and every program of it end here.
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;

  // ---- Wine and the registry ----

  std::filesystem::path Log(const std::string& name) const { return work_.Path() / (name + ".log"); }
  // Runs Wine's reg.exe with these arguments; a failure is a fatal one.
  void Reg(const std::vector<std::string>& args);
  void SetIntern(const std::string& type, const std::string& data);
  void ClearIntern();

  // Values of the serial-device map, removed again with the object.
  class SerialMap {
  public:
    explicit SerialMap(WindowWine& test) : test_(test) {}
    ~SerialMap();
    SerialMap(const SerialMap&) = delete;
    SerialMap& operator=(const SerialMap&) = delete;
    void Add(const std::string& name, const std::string& port);

  private:
    WindowWine& test_;
    std::vector<std::string> names_;
  };

  // A COM port of the prefix that leads to the simulator's pseudo-terminal; gone with the object.
  class ComPort {
  public:
    ComPort(const WineDesktop& wine, const std::string& name, const std::string& pty);
    ~ComPort();
    ComPort(const ComPort&) = delete;
    ComPort& operator=(const ComPort&) = delete;

  private:
    std::filesystem::path link_;
  };

  // ---- the window ----

  void StartWindow();
  // Waits for the window's program to end; its exit status.
  int WindowExit();
  XTopWindow WaitForMain();
  XTopWindow WaitForWindow(const std::string& title);

  void Xdotool(std::vector<std::string> args);
  // Gives the window the keyboard focus and types keys into it.
  void Keys(std::uint64_t window, const std::vector<std::string>& keys);
  void Type(std::uint64_t window, const std::string& text);
  // Waits until the clipboard holds a text that satisfies pred; whether it did, and the last text.
  std::pair<bool, std::string> WaitForClipboard(const std::function<bool(const std::string&)>& pred);

  // The texts the port field shows: first as the window starts, then after each Down until the
  // list ends.
  std::vector<std::string> ReadPortField(const XTopWindow& main);
  // Types the port into the port field and checks that it arrived.
  void TypePort(const XTopWindow& main, const std::string& port);
  // Update follows the port field.
  void PressUpdate(const XTopWindow& main);
  void StartUpdate(const XTopWindow& main, const std::string& port);
  // Opens Info > Firmware. Once the overview is there, the program has handled everything it did
  // before it read that input, showing the report window included.
  XTopWindow OpenOverview(const XTopWindow& main);
  // Presses the default button of a modal window and waits until it is gone.
  void CloseWithReturn(const XTopWindow& w);
  // A message box of the program other than the main window, captioned with the application title.
  std::optional<XTopWindow> WaitForBox(const XTopWindow& main, std::chrono::milliseconds timeout);
  // The text of a message box: Ctrl+C in it puts caption, text and buttons on the clipboard.
  std::string BoxText(const XTopWindow& box);
  // A run that holds the port: the worker has written to the logger.
  void WaitForRunOnPort(const SimProcess& sim);
  // Saves the part of the screen that the program's windows cover as a PNG picture, when pictures
  // were asked for.
  void Screenshot(const std::string& name);

  static inline std::unique_ptr<WineWindowSuite> suite_;
  static inline std::string setupError_;
  WineWindowSuite* s_ = nullptr;
  X11Windows* x_ = nullptr;
  TestFolder work_{"zol-wine-window"};
  std::unique_ptr<LoggedProcess> window_;

private:
  std::string FieldText(const XTopWindow& main, int step);
};

} // namespace zol::test
