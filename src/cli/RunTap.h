#pragma once
// A view that passes everything on to the real view and also keeps the report texts the presenter
// produced since they were last taken. The command line takes them after each notification (and
// at each worker start) to put the exact report text into the event stream.
#include <string>
#include <utility>
#include <vector>

#include "presenter/Presenter.h"

namespace zol::cli {

class RunTap : public IPresenterView {
public:
  explicit RunTap(IPresenterView& inner) : inner_(inner) {}

  // The texts collected since the last call, oldest first.
  std::vector<std::string> TakeTexts() { return std::exchange(texts_, {}); }

  void AddReport(const std::string& text) override {
    texts_.push_back(text);
    inner_.AddReport(text);
  }
  void AddProgressReport(const std::string& text) override {
    texts_.push_back(text);
    inner_.AddProgressReport(text);
  }
  void ClearReport() override { inner_.ClearReport(); }
  void SetStatus(const std::string& text) override { inner_.SetStatus(text); }
  void ShowResult(const std::string& text) override { inner_.ShowResult(text); }
  void SetProgress(std::int32_t position) override { inner_.SetProgress(position); }
  void SetTitle(const std::string& title) override { inner_.SetTitle(title); }
  void SetRunning(bool running) override { inner_.SetRunning(running); }
  void Beep() override { inner_.Beep(); }
  bool ReadInfoOnlyChecked() override { return inner_.ReadInfoOnlyChecked(); }
  std::string PortText() override { return inner_.PortText(); }
  void RunLater(std::uint32_t ms, std::function<void()> fn) override { inner_.RunLater(ms, std::move(fn)); }
  INotificationTarget& NotificationTarget() override { return inner_.NotificationTarget(); }

private:
  IPresenterView& inner_;
  std::vector<std::string> texts_;
};

} // namespace zol::cli
