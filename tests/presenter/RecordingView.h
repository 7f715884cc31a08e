#pragma once
// A front end without widgets for presenter tests: records every call as one text in order, keeps
// the timers for the test to fire, and records every worker start with the shared options as they
// stood at that moment.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "comm/SharedOptions.h"
#include "presenter/Presenter.h"

namespace zol::test {

class NullTarget : public INotificationTarget {
public:
  void post(std::int32_t, std::int32_t) noexcept override {}
};

struct Launch {
  std::int32_t cmd = 0;
  std::string port;
  bool cancel = false;
  bool readInfoOnly = false;
  std::int32_t firmwareIndex = 0;
};

class RecordingView : public IPresenterView {
public:
  void AddReport(const std::string& text) override { events.push_back("report:" + text); }
  void ClearReport() override { events.push_back("clear"); }
  void SetStatus(const std::string& text) override { events.push_back("status:" + text); }
  void ShowResult(const std::string& text) override { events.push_back("box:" + text); }
  void SetProgress(std::int32_t position) override { events.push_back("progress:" + std::to_string(position)); }
  void SetTitle(const std::string& title) override { events.push_back("title:" + title); }
  void SetRunning(bool running) override { events.push_back(running ? "running" : "idle"); }
  void Beep() override { events.push_back("beep"); }
  bool ReadInfoOnlyChecked() override { return readInfoOnly; }
  std::string PortText() override { return port; }
  void RunLater(std::uint32_t ms, std::function<void()> fn) override { timers.emplace_back(ms, std::move(fn)); }
  INotificationTarget& NotificationTarget() override { return target; }

  // Runs the timers set so far (as if their time had come).
  void FireTimers() {
    auto due = std::move(timers);
    timers.clear();
    for (auto& timer : due) timer.second();
  }

  // A launcher that records each start instead of creating a worker.
  WorkerLauncher Launcher() {
    return [this](std::int32_t cmd, const std::string& p) {
      launches.push_back({cmd, p, gbCancel.load(), gbReadInfoOnly.load(), giFirmwareIndex.load()});
      events.push_back("launch:" + std::to_string(cmd));
    };
  }

  std::vector<std::string> Take() { return std::exchange(events, {}); }

  std::vector<std::string> events;
  std::vector<std::pair<std::uint32_t, std::function<void()>>> timers;
  std::vector<Launch> launches;
  bool readInfoOnly = false;
  std::string port = "ttyUSB0";
  NullTarget target;
};

} // namespace zol::test
