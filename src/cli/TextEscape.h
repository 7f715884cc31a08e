#pragma once
// The command line shows texts from outside through the one escaping of platform/TextEscape.h,
// which the bench window shares.
#include "platform/TextEscape.h"

namespace zol::cli {

using platform::EscapeControls;

} // namespace zol::cli
