#include "bench/RowTexts.h"

#include <cstdio>

namespace zol::bench {

namespace {

std::string Versions(const runs::PortRow& row) {
  if (row.before.empty() && row.after.empty()) return {};
  return (row.before.empty() ? "?" : row.before) + " -> " + (row.after.empty() ? "?" : row.after);
}

} // namespace

std::string StateName(runs::RowState state) {
  switch (state) {
  case runs::RowState::WaitingForLogger:
    return "Waiting for the logger";
  case runs::RowState::Identifying:
    return "Identifying";
  case runs::RowState::Updating:
    return "Updating";
  case runs::RowState::Waiting:
    return "Waiting";
  case runs::RowState::Done:
    return "Done";
  case runs::RowState::UpToDate:
    return "Already up to date";
  case runs::RowState::Newer:
    return "Newer firmware on the unit";
  case runs::RowState::Failed:
    return "Failed";
  case runs::RowState::Cancelled:
    return "Cancelled";
  case runs::RowState::Unplugged:
    return "Unplugged during the run";
  }
  return {};
}

std::string FirstSentence(const std::string& text) {
  const std::size_t end = text.find(". ");
  return end == std::string::npos ? text : text.substr(0, end + 1);
}

std::string StateText(const runs::PortRow& row) {
  std::string text = StateName(row.state);
  if (row.cancelling) return "Cancelling";
  switch (row.state) {
  case runs::RowState::WaitingForLogger:
    // The logger did not answer and is asked again: the attempt and what to check.
    if (row.attempt > 1 && !row.text.empty()) return row.text;
    break;
  case runs::RowState::Updating:
    text.append(" ").append(std::to_string(row.percent)).append(" %"); // (operator+ here makes GCC 12 warn)
    break;
  case runs::RowState::Waiting:
    if (!row.waitText.empty()) text = row.waitText;
    text.append(": ").append(std::to_string(row.waitSeconds)).append(" s");
    break;
  case runs::RowState::UpToDate:
  case runs::RowState::Newer:
    if (!row.before.empty()) text += ": " + row.before;
    break;
  case runs::RowState::Done:
    if (const std::string v = Versions(row); !v.empty()) text += ": " + v;
    break;
  case runs::RowState::Unplugged:
    if (row.running) return "Unplugged: the run is ending";
    [[fallthrough]];
  case runs::RowState::Failed:
  case runs::RowState::Cancelled:
    // What happened in one sentence (the details hold the rest); without one, the run's own text.
    if (!row.advice.empty()) text.append(": ").append(FirstSentence(row.advice));
    else if (!row.text.empty() && row.state != runs::RowState::Cancelled) text.append(": ").append(row.text);
    break;
  default:
    break;
  }
  if (!row.present && row.state != runs::RowState::Unplugged) text += " (logger unplugged)";
  return text;
}

std::string DetailsText(const runs::PortRow& row) {
  std::string text = row.port + ": " + StateName(row.state);
  if (row.run > 0) text.append(", run ").append(std::to_string(row.run));
  text.append(", ").append(ElapsedText(row.elapsed));
  if (!row.present && row.state != runs::RowState::Unplugged) text += ", logger unplugged since";
  text += '\n';
  if (row.running) {
    text += StateText(row) + '\n';
  } else if (!row.advice.empty()) {
    text += row.advice + '\n';
  }
  if (!row.running && !row.text.empty()) text += "The run's text: " + row.text + '\n';
  if (!row.logger.empty()) {
    text += "Logger " + row.logger;
    if (!row.unit.empty()) text += ", unit " + row.unit;
    if (const std::string v = Versions(row); !v.empty()) text += ", firmware " + v;
    text += '\n';
  }
  for (const auto& line : row.toolErrors) text += "DFU tool: " + line + '\n';
  if (!row.trace.empty()) text += "Trace: " + row.trace + '\n';
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::string ResultText(const runs::PortRow& row) {
  switch (row.state) {
  case runs::RowState::Done: {
    const std::string v = Versions(row);
    return v.empty() ? "updated" : "updated " + v;
  }
  case runs::RowState::UpToDate:
    return row.before.empty() ? "already up to date" : "already up to date (" + row.before + ")";
  case runs::RowState::Newer:
    return row.before.empty() ? "newer, not programmed" : "newer, not programmed (" + row.before + ")";
  case runs::RowState::Cancelled:
    return "cancelled";
  case runs::RowState::Unplugged:
    return "unplugged during the run" + (row.text.empty() ? std::string() : ": " + row.text);
  default:
    return "failed" + (row.text.empty() ? std::string() : ": " + row.text);
  }
}

std::string ElapsedText(std::chrono::milliseconds elapsed) {
  const long long s = elapsed.count() / 1000;
  char text[32];
  if (s < 60) std::snprintf(text, sizeof text, "%lld s", s);
  else std::snprintf(text, sizeof text, "%lld min %02lld s", s / 60, s % 60);
  return text;
}

std::string CountsText(const runs::StationCounts& counts) {
  std::string text = "Updated " + std::to_string(counts.updated);
  if (counts.upToDate > 0) text += "   Up to date " + std::to_string(counts.upToDate);
  if (counts.newer > 0) text += "   Newer " + std::to_string(counts.newer);
  text += "   Failed " + std::to_string(counts.failed);
  if (counts.cancelled > 0) text += "   Cancelled " + std::to_string(counts.cancelled);
  return text + "   Running " + std::to_string(counts.running);
}

std::string StopQuestion(std::size_t running, std::size_t programming) {
  const bool one = running == 1;
  std::string text = one ? std::string("1 update is running. Stop it? ")
                         : std::to_string(running) + " updates are running. Stop them? ";
  if (programming == 0)
    return text + (one ? "Nothing has been written to its unit yet." : "Nothing has been written to their units yet.");
  if (programming >= running)
    return text + (one ? "Its unit may be left half-programmed." : "Their units may be left half-programmed.");
  text += std::to_string(programming);
  text += programming == 1 ? " of their units is being programmed and may be left half-programmed"
                           : " of their units are being programmed and may be left half-programmed";
  return text + "; nothing has been written to the others yet.";
}

std::string CancelQuestion(const runs::PortRow& row) {
  if (row.stage == runs::RunStage::BeforeUnit) return {};
  return "Cancel the update on " + row.port + "? Its unit may be left half-programmed.";
}

} // namespace zol::bench
