#pragma once
// The logger and unit of a run as a bench shows them, from the run's record.
#include <cstdint>
#include <string>

#include "runs/RunHistory.h"

namespace zol::runs {

// "26135 ZOL610WxD"
std::string ClassText(std::uint16_t cls);
// "26135 ZOL610WxD 2.00"; "" before the logger answered.
std::string LoggerText(const RunRecord& record);
// "26153 ZOL610W2D"; "" before the unit was read.
std::string UnitClassText(const RunRecord& record);
// The unit's firmware version before the update and as read back after it; "" where not known.
std::string VersionBeforeText(const RunRecord& record);
std::string VersionAfterText(const RunRecord& record);

} // namespace zol::runs
