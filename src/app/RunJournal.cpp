#include "app/RunJournal.h"

#include <utility>

#include "comm/Notifications.h"

namespace zol::app {

namespace {

// The code the sentences are chosen by: 0 for success, the error code otherwise, and its own code
// for a foreign exception (error code 0).
int ResultCode(const RunOutcome& outcome) {
  if (outcome.code == cNT_DONE) return 0;
  return outcome.value == cEX_OTHER ? runs::cForeignFailureCode : outcome.value;
}

// "... pid 4711)." but not "... denied.."
std::string Sentence(std::string text) {
  if (!text.empty() && text.back() != '.') text += '.';
  return text;
}

// The refusal in words: who holds the port, or why it could not be opened.
std::string RefusalLine(const PortRefusal& refusal) {
  if (refusal.kind == PortRefusal::Kind::Held && refusal.reason.starts_with("in use"))
    return Sentence("The port is " + refusal.reason);
  if (refusal.kind == PortRefusal::Kind::Held) return Sentence("The port cannot be used: " + refusal.reason);
  return Sentence("The port cannot be opened: " + refusal.reason);
}

} // namespace

std::string AdviceForOutcome(const RunOutcome& outcome, runs::RunStage stage,
                             const std::optional<PortRefusal>& refusal) {
  const int code = ResultCode(outcome);
  const std::string detail = code == cEX_PORT && refusal ? refusal->reason : std::string();
  return runs::AdviceFor(code, stage, detail);
}

std::string ResultNote(const RunOutcome& outcome, runs::RunStage stage, const std::optional<PortRefusal>& refusal) {
  const int code = ResultCode(outcome);
  if (code == cEX_INFO_ONLY) return {};
  const std::string advice = AdviceForOutcome(outcome, stage, refusal);
  if (code != cEX_PORT || !refusal || refusal->reason.empty() || advice.find(refusal->reason) != std::string::npos)
    return advice;
  return RefusalLine(*refusal) + "\n\n" + advice;
}

void RunJournal::WorkerStarted(int attempt, const std::string& port, bool readInfoOnly, const std::string& startTime) {
  if (attempt <= 1 || !recorder_) {
    recorder_.emplace(port, startTime);
    stage_ = {};
    toolErrors_.clear();
    ++runs_;
  }
  recorder_->OnWorkerStart();
  readInfoOnly_ = readInfoOnly;
  refusal_.reset();
}

void RunJournal::OnNotification(std::int32_t code, std::int32_t value, std::int32_t firmwareIndex) {
  if (!recorder_) return;
  recorder_->OnNotification(code, value, firmwareIndex);
}

void RunJournal::OnWait(WaitKind what) {
  if (what == WaitKind::Restart) stage_.OnRestart();
}

void RunJournal::OnPortRefused(const PortRefusal& refusal) { refusal_ = refusal; }

std::string RunJournal::HistoryLine(runs::RunRecord record, const nlohmann::json& usb) const {
  nlohmann::json line = runs::HistoryJson(record);
  line["run"] = runs_;
  line["usb"] = usb;
  return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

RunEnd RunJournal::Finish(const RunOutcome& outcome, const std::string& endTime, const nlohmann::json& usb) {
  RunEnd end;
  end.advice = AdviceForOutcome(outcome, Stage(), refusal_);
  end.note = ResultNote(outcome, Stage(), refusal_);
  if (recorder_ && !readInfoOnly_) {
    recorder_->SetEnd(Stage(), false, toolErrors_);
    recorder_->Finish(outcome.code == cNT_DONE ? 0 : outcome.value, outcome.text, outcome.ExitStatus(), endTime,
                      end.advice);
    end.historyLine = HistoryLine(recorder_->Record(), usb);
  }
  recorder_.reset();
  refusal_.reset();
  return end;
}

std::optional<std::string> RunJournal::Abandon(const std::string& endTime, const nlohmann::json& usb) {
  if (!recorder_) return std::nullopt;
  std::optional<std::string> line;
  if (!readInfoOnly_) {
    runs::RunRecord record = recorder_->Record();
    record.end = endTime;
    record.resultText = "The window was closed during the run.";
    record.advice = runs::AdviceFor(std::nullopt, Stage());
    record.stage = Stage();
    record.toolErrors = toolErrors_;
    line = HistoryLine(std::move(record), usb);
  }
  recorder_.reset();
  refusal_.reset();
  return line;
}

} // namespace zol::app
