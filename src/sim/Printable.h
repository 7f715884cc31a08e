#pragma once
// Text from outside (a trace's bytes, a file name) made safe to show on a terminal: a control
// sequence in it must not reach the terminal that shows the simulator's messages.
#include <string>
#include <string_view>

namespace zolsim {

// text with every byte that is not printable ASCII (below 32, 127 and above) written as \xNN,
// and a backslash as "\\", so that what is shown says exactly which bytes were there.
std::string Printable(std::string_view text);

} // namespace zolsim
