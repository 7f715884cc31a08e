// The main window's real result boxes on a desktop (an X server with a window manager, the xcb
// platform), after whole runs against the simulator: the box keeps its caption, its fixed text and
// its one button, and under the text, in the box's informative text, says what happened and what to
// do: for a line that goes dead during the transfer, a port that another program holds (named, its
// name shown as it is, however it looks) and a complete update. Each box is answered with Enter
// on the X server once the window manager has given it the keyboard, as a technician would; each
// run has its line in the history. The bar's longest notes fit the bar.
#include <sys/prctl.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "AppFixture.h"
#include "DesktopTest.h"
#include "app/ProgressNote.h"
#include "comm/Notifications.h"
#include "comm/SharedOptions.h"
#include "e2e/ChildProcess.h"
#include "runs/Advice.h"
#include "support/FastClock.h"
#include "support/FindProgram.h"
#include "support/PtyPair.h"
#include "support/SimProcess.h"
#include "support/TestFolder.h"

namespace zol::test {
namespace {

using namespace std::chrono_literals;
using runs::AdviceFor;
using runs::RunStage;

// What a result box showed, read while it was open and had the keyboard.
struct SeenBox {
  std::string caption; // as the X server holds it
  std::string text;
  std::string informative;
  QStringList buttons;
  bool informativeUnderText = false;
  bool plainText = false;
  bool onScreen = false;
  std::string pressed; // "ok" once Enter was pressed on the X server, else why not
};

// A program that holds the port under a name of its choosing; killed and reaped with the object.
class NamedHolder {
public:
  NamedHolder(const std::string& port, const char* name) {
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only the port: a process that also has the line's other end is its peer, no holder.
      const int fd = ::open(port.c_str(), O_RDWR | O_NOCTTY);
      for (int other = 3; other < 1024; ++other)
        if (other != fd) ::close(other);
      ::prctl(PR_SET_NAME, name, 0, 0, 0);
      if (fd >= 0)
        for (;;) ::pause();
      ::_exit(1);
    }
    // Named, and so holding the port (opened before the name is set), before a run starts.
    const std::string comm = "/proc/" + std::to_string(pid_) + "/comm";
    for (int i = 0; i < 500 && Comm(comm) != std::string(name) + "\n"; ++i) std::this_thread::sleep_for(10ms);
  }
  ~NamedHolder() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  NamedHolder(const NamedHolder&) = delete;
  NamedHolder& operator=(const NamedHolder&) = delete;
  pid_t Pid() const { return pid_; }

private:
  static std::string Comm(const std::string& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  pid_t pid_ = -1;
};

class ResultBoxOnADesktop : public testing::Test {
protected:
  void SetUp() override {
    xdotool_ = FindProgram("xdotool");
    ASSERT_FALSE(xdotool_.empty()) << "xdotool is not installed";
  }

  // The real boxes (no scripted ones), internal mode (no question before a run).
  std::unique_ptr<AppWindows> Open() {
    auto deps = TestDeps(unusedDialogs_, true);
    deps.dialogs = nullptr;
    deps.env.clock = &clock_;
    deps.historyFile = history_.string();
    auto w = std::make_unique<AppWindows>(std::move(deps));
    EXPECT_TRUE(WaitFor([&] { return DesktopX().Read(w->Main().winId()).has_value(); }, 10s));
    return w;
  }

  // Runs an update on port and reads the result box once it has the keyboard, then presses Enter.
  SeenBox RunAndReadTheBox(AppWindows& w, const std::string& port) {
    auto& m = w.Main();
    m.cbxPort().setEditText(QString::fromStdString(port));
    SeenBox seen;
    seen.pressed = "the box did not get the keyboard";
    std::function<void()> answer = [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr || DesktopX().FocusWindow() != box->winId()) {
        QTimer::singleShot(50, &m, answer);
        return;
      }
      Read(*box, seen);
      ChildProcess key({xdotool_, "key", "Return"}); // on the tests' X server (DISPLAY)
      const auto status = key.Wait(30s);
      seen.pressed = status && *status == 0 ? "ok" : key.Dump();
    };
    QTimer::singleShot(50, &m, answer);
    m.btnProg().click();
    EXPECT_TRUE(WaitFor([&] { return !m.GetPresenter().IsRunning() && m.GetPresenter().LastOutcome(); }, 300s))
        << w.ReportTexts().join('\n').toStdString();
    WaitForWorkers();
    return seen;
  }

  static void Read(QMessageBox& box, SeenBox& seen) {
    if (const auto x = DesktopX().Read(box.winId())) seen.caption = x->netWmName;
    seen.text = box.text().toStdString();
    seen.informative = box.informativeText().toStdString();
    for (QAbstractButton* b : box.buttons()) seen.buttons << b->text();
    const auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    const auto* informative = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    if (label != nullptr && informative != nullptr) {
      seen.informativeUnderText =
          informative->isVisible() &&
          informative->mapTo(&box, QPoint(0, 0)).y() >= label->mapTo(&box, QPoint(0, 0)).y() + label->height();
      seen.plainText = label->textFormat() == Qt::PlainText && informative->textFormat() == Qt::PlainText;
    }
    seen.onScreen = QGuiApplication::primaryScreen()->geometry().contains(box.frameGeometry());
  }

  std::vector<nlohmann::json> History() const {
    std::vector<nlohmann::json> lines;
    std::ifstream in(history_);
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
  }

  FastClock clock_; // skips the settling waits; time-outs still run in real time
  TestFolder folder_{"zol-app-desktop-box"};
  std::filesystem::path history_ = folder_.Path() / "history.jsonl";
  ScriptedDialogs unusedDialogs_;
  std::string xdotool_;
};

TEST_F(ResultBoxOnADesktop, TheFixedTextStaysAndUnderItTheBoxSaysWhatToDo) {
  auto w = Open();
  const std::string caption = cAppCaption;
  struct Expected {
    const char* what;
    std::string text;
    std::string informative;
  };
  std::vector<SeenBox> seen;
  std::vector<Expected> expected;

  {
    // The unit goes silent once part of the image has passed.
    SimProcess sim({"--unit", "wlan", "--no-pace", "--drop-after", "30000"});
    seen.push_back(RunAndReadTheBox(*w, sim.Port()));
    expected.push_back(
        {"line dead during the transfer", "cEX_KE_TIMEOUT", AdviceFor(cEX_KE_TIMEOUT, RunStage::Transfer)});
  }
  {
    PtyPair pty; // the line's other end is this test's
    const NamedHolder holder(pty.SlavePath(), "<b>term</b>");
    const std::string reason = "in use by <b>term</b>, pid " + std::to_string(holder.Pid());
    seen.push_back(RunAndReadTheBox(*w, pty.SlavePath()));
    expected.push_back({"port held by another program",
                        "Aborted because serial port \"" + pty.SlavePath() + "\" is not ready!",
                        AdviceFor(cEX_PORT, RunStage::BeforeUnit, reason)});
  }
  {
    SimProcess sim({"--unit", "wlan", "--no-pace"});
    seen.push_back(RunAndReadTheBox(*w, sim.Port()));
    expected.push_back({"complete update", SuccessText(giFirmwareIndex), AdviceFor(0, RunStage::ReadBack)});
  }

  ASSERT_EQ(seen.size(), expected.size());
  for (std::size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(expected[i].what);
    EXPECT_EQ(seen[i].pressed, "ok");
    EXPECT_EQ(seen[i].caption, caption);
    EXPECT_EQ(seen[i].text, expected[i].text);
    EXPECT_EQ(seen[i].buttons, QStringList{QStringLiteral("OK")});
    EXPECT_EQ(seen[i].informative, expected[i].informative);
    EXPECT_TRUE(seen[i].informativeUnderText);
    EXPECT_TRUE(seen[i].plainText);
    EXPECT_TRUE(seen[i].onScreen);
  }
  // The report and the status bar kept the fixed text of the last run.
  EXPECT_EQ(w->Main().StatusText().toStdString(), expected.back().text);
  EXPECT_EQ(w->ReportTexts().last().toStdString(), expected.back().text);

  const auto lines = History();
  ASSERT_EQ(lines.size(), 3u);
  const std::vector<int> codes = {cEX_KE_TIMEOUT, cEX_PORT, 0};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(expected[i].what);
    EXPECT_EQ(lines[i]["run"], i + 1);
    EXPECT_EQ(lines[i]["result_code"], codes[i]);
    EXPECT_EQ(lines[i]["result_text"], expected[i].text);
    EXPECT_EQ(lines[i]["advice"], expected[i].informative);
  }
}

TEST_F(ResultBoxOnADesktop, TheLongestNotesFitTheProgressBar) {
  auto w = Open();
  const QProgressBar& bar = w->Main().ProgressBar1();
  const std::vector<app::BarNote> notes = {app::RepeatNote(999), app::WaitNote(WaitKind::HandOver, 10s, 10),
                                           app::WaitNote(WaitKind::Start, 2s, 2),
                                           app::WaitNote(WaitKind::Restart, 25s, 25)};
  for (const auto& note : notes)
    EXPECT_LE(bar.fontMetrics().horizontalAdvance(QString::fromStdString(note.text)), bar.width() - 8)
        << note.text << " on a bar " << bar.width() << " pixels wide";
}

} // namespace
} // namespace zol::test
