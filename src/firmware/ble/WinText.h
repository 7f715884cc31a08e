#pragma once
// Windows only: wide text of the system as UTF-8, for messages and paths shown to the user.
#include <string>

namespace zol {

// The UTF-16 text as UTF-8.
std::string Utf8FromWide(const std::wstring& text);

// The system's text for an error code (GetLastError and the like) as UTF-8, without the line
// end and trailing blanks the system adds; empty when the system has no text for it.
std::string SystemErrorText(unsigned long err);

} // namespace zol
