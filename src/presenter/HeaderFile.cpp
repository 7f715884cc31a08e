#include "presenter/HeaderFile.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <system_error>

namespace zol {

namespace {

struct HeaderLine {
  const char* key;
  std::uint16_t TBl3FileHeader::*field; // null for the date
};

// The eight lines in file order.
constexpr std::array<HeaderLine, 8> cLines{{
    {"bootloader", &TBl3FileHeader::zol_bl},
    {"bootloader version", &TBl3FileHeader::zol_bl_ver},
    {"class", &TBl3FileHeader::zol_class},
    {"versionH", &TBl3FileHeader::zol_verH},
    {"versionL", &TBl3FileHeader::zol_verL},
    {"platform", &TBl3FileHeader::zol_platform},
    {"print", &TBl3FileHeader::zol_print},
    {"date", nullptr},
}};

// A decimal integer (optional sign) that fits 32 bits, as a whole; its low 16 bits.
bool ToLow16(const std::string& text, std::uint16_t& out) {
  const char* first = text.data();
  const char* last = text.data() + text.size();
  bool negative = false;
  if (first != last && (*first == '+' || *first == '-')) {
    negative = *first == '-';
    ++first;
  }
  if (first == last || *first < '0' || *first > '9') return false;
  std::uint32_t magnitude = 0;
  const auto [end, ec] = std::from_chars(first, last, magnitude);
  if (ec != std::errc() || end != last) return false;
  const std::uint32_t limit = negative ? 0x80000000u : 0x7FFFFFFFu;
  if (magnitude > limit) return false;
  const std::uint32_t value = negative ? 0u - magnitude : magnitude;
  out = static_cast<std::uint16_t>(value & 0xFFFFu);
  return true;
}

} // namespace

std::string HeaderValue(std::string_view line, std::string_view key) {
  const auto eq = line.find('=');
  if (eq == std::string_view::npos || line.substr(0, eq) != key) return {};
  return std::string(line.substr(eq + 1));
}

void ReadHeaderFile(const std::filesystem::path& path, TBl3FileHeader& header) {
  const std::string name = path.string();
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec))
    throw HeaderFileError("Cannot open file \"" + name + "\": it is a folder.");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw HeaderFileError("Cannot open file \"" + name + "\".");

  for (std::size_t i = 0; i < cLines.size(); ++i) {
    std::string line;
    if (!std::getline(in, line)) {
      if (in.bad()) throw HeaderFileError("Cannot read file \"" + name + "\".");
      line.clear(); // past the end: an empty line
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A UTF-8 byte order mark is an encoding marker, not part of the first key.
    if (i == 0 && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);

    const HeaderLine& entry = cLines[i];
    const std::string value = HeaderValue(line, entry.key);
    if (entry.field == nullptr) {
      header.zol_date = value;
    } else if (i == 0) {
      header.*entry.field = value == "2" ? 2 : value == "3" ? 3 : 0xFFFF;
    } else {
      std::uint16_t number = 0;
      if (!ToLow16(value, number))
        throw HeaderFileError("File \"" + name + "\", line " + std::to_string(i + 1) + ": \"" + value +
                              "\" is not a valid integer value for \"" + entry.key + "\".");
      header.*entry.field = number;
    }
  }
}

} // namespace zol
