/*
 * Words the class and version numbers in a run's record for display. The functions only read the
 * record, and a value the run did not reach gives an empty string, so a caller can show the result
 * as it is.
 */
#include "runs/IdentityText.h"

#include "firmware/Names.h"

namespace zol::runs {

// (Built by appending: GCC 12 warns falsely about a chain of + here.)
std::string ClassText(std::uint16_t cls) {
  std::string text = std::to_string(cls);
  text.append(" ").append(ClassCodeToName(cls, 0xFFFF));
  return text;
}

std::string LoggerText(const RunRecord& record) {
  if (!record.loggerClass) return {};
  std::string text = ClassText(*record.loggerClass);
  // Reached only with a class: a version alone still gives "".
  if (record.loggerVersion) text.append(" ").append(VersionText(*record.loggerVersion));
  return text;
}

std::string UnitClassText(const RunRecord& record) {
  return record.unitClass ? ClassText(*record.unitClass) : std::string();
}

std::string VersionBeforeText(const RunRecord& record) {
  return record.firmwareVersionBefore ? VersionText(*record.firmwareVersionBefore) : std::string();
}

std::string VersionAfterText(const RunRecord& record) {
  return record.versionReadBack ? VersionText(*record.versionReadBack) : std::string();
}

} // namespace zol::runs
