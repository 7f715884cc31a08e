#include "app/InternSetting.h"

#include "options/StartupOptions.h"

namespace zol::app {

// The command line decides with the same reader, so both programs always agree on internal mode.
bool ReadInternSetting() { return IsIntern(); }

} // namespace zol::app
