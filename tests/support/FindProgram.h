#pragma once
// A program on the PATH, as a shell finds it.
#include <string>

namespace zol::test {

// The first executable file of that name in the folders of PATH (/usr/bin:/bin without one);
// empty when there is none.
std::string FindProgram(const std::string& name);

} // namespace zol::test
