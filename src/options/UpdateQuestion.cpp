#include "options/UpdateQuestion.h"

namespace zol {

std::optional<std::string> UpdateQuestion(bool clearsMeasurements, std::int32_t internLevel) {
  if (clearsMeasurements) return std::string("This update clears all measurements!\r\nDo you really continue ?");
  if (internLevel == 0)
    return std::string("Do you save your measurements ?\r\nDo you really continue without saving ?");
  return std::nullopt;
}

} // namespace zol
