#pragma once
// Writes the unit's state as a JSON object, atomically (temporary file in the same folder, then
// rename), so a test never reads half a report.
#include "sim/UnitState.h"

#include <string>

namespace zolsim {

std::string ReportJson(const UnitState& state);

class ReportWriter {
public:
  ReportWriter() = default; // disabled
  explicit ReportWriter(std::string path) : path_(std::move(path)) {}
  // Writes when the content differs from the last write (or always with force). Returns false and
  // leaves the old report in place when writing failed.
  bool Write(const UnitState& state, bool force = false);

private:
  std::string path_;
  std::string last_;
};

} // namespace zolsim
