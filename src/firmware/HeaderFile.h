#pragma once
// The header text file: eight key=value lines describing one firmware image, in this order:
// bootloader, bootloader version, class, versionH, versionL, platform, print, date.
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "firmware/Bl3FileHeader.h"

namespace zol {

// Raised by ReadHeaderFile; what() is a text meant for the user.
class HeaderFileError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The value of a key=value line: everything after the first "=", when the text before it equals
// key exactly (letter case counts, no trimming); otherwise an empty text.
std::string HeaderValue(std::string_view line, std::string_view key);

// Reads the eight lines into header, storing each field as soon as its line has been read, so a
// failure leaves the fields before the failing line changed. "bootloader" gives 2 or 3, anything
// else 0xFFFF; "date" is taken as it stands (empty for a missing line or another key); every other
// value must be a decimal integer, of which the low 16 bits are kept. A missing line reads as an
// empty line; lines after the eighth are not read.
// Throws HeaderFileError when the file cannot be opened or read, is not a regular file (a FIFO, a
// device: refused at once, without waiting for a writer), or a number cannot be converted.
void ReadHeaderFile(const std::filesystem::path& path, TBl3FileHeader& header);

// Makes the file catalogue entry 0: reads it into a copy, then gFileHeader := the copy and
// giFirmwareIndex := 0. A file that fails (HeaderFileError) changes neither: entry 0 stays as it
// was, also when the failure came half-way.
void LoadFileHeader(const std::filesystem::path& path);

} // namespace zol
