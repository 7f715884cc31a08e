#pragma once
// Who runs the program on which computer, for the records of a run: the user's login name and the
// computer's name, as the system gives them (UTF-8); empty when the system tells nothing.
#include <string>

namespace zol::platform {

std::string LoginName();
std::string HostName();

} // namespace zol::platform
