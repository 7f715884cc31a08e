#pragma once
// The system's own text for an error code, as UTF-8 for messages.
#include <string>

namespace zol::platform {

#ifdef _WIN32
// FormatMessageW's text for a GetLastError code, without the line end and blanks the system adds;
// "Windows error N" when the system has no text for it.
std::string SystemErrorText(unsigned long code);
#else
// strerror's text for an errno value.
std::string SystemErrorText(int code);
#endif

} // namespace zol::platform
