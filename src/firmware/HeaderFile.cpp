#include "firmware/HeaderFile.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <system_error>

#include "comm/SharedOptions.h"
#include "firmware/Catalogue.h"
#include "platform/Path.h"
#include "platform/Utf8.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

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

// The file's first lines (up to and including the newline of line maxLines, or all of a shorter
// file). Only a regular file is read: a FIFO or a device could block for ever or never end, so the
// file is opened without waiting for a writer and refused when it is anything else.
std::string ReadHead(const std::filesystem::path& path, const std::string& name, std::size_t maxLines) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec))
    throw HeaderFileError("Cannot open file \"" + name + "\": it is a folder.");
  const auto notRegular = [&name] {
    return HeaderFileError("Cannot open file \"" + name + "\": it is not a regular file.");
  };
  std::string text;
  std::size_t lines = 0;
  const auto take = [&](const char* data, std::size_t n) {
    for (std::size_t i = 0; i < n && lines < maxLines; ++i) {
      text += data[i];
      if (data[i] == '\n') ++lines;
    }
  };
#ifdef _WIN32
  if (!std::filesystem::is_regular_file(path, ec)) {
    if (!std::filesystem::exists(path, ec)) throw HeaderFileError("Cannot open file \"" + name + "\".");
    throw notRegular();
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) throw HeaderFileError("Cannot open file \"" + name + "\".");
  char buf[4096];
  while (lines < maxLines) {
    in.read(buf, sizeof buf);
    if (in.bad()) throw HeaderFileError("Cannot read file \"" + name + "\".");
    if (in.gcount() <= 0) break;
    take(buf, static_cast<std::size_t>(in.gcount()));
  }
#else
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw HeaderFileError("Cannot open file \"" + name + "\".");
  const struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw HeaderFileError("Cannot read file \"" + name + "\".");
  if (!S_ISREG(st.st_mode)) throw notRegular();
  char buf[4096];
  while (lines < maxLines) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw HeaderFileError("Cannot read file \"" + name + "\".");
    if (n == 0) break;
    take(buf, static_cast<std::size_t>(n));
  }
#endif
  return text;
}

} // namespace

std::string HeaderValue(std::string_view line, std::string_view key) {
  const auto eq = line.find('=');
  if (eq == std::string_view::npos || line.substr(0, eq) != key) return {};
  return std::string(line.substr(eq + 1));
}

void ReadHeaderFile(const std::filesystem::path& path, TBl3FileHeader& header) {
  std::string name;
  try {
    name = platform::Utf8FromPath(path);
  } catch (const platform::TextConversionError&) {
    throw HeaderFileError("Cannot open a file whose name is not valid Unicode.");
  }
  std::istringstream in(ReadHead(path, name, cLines.size()));

  for (std::size_t i = 0; i < cLines.size(); ++i) {
    std::string line;
    if (!std::getline(in, line)) {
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

void LoadFileHeader(const std::filesystem::path& path) {
  TBl3FileHeader header = gFileHeader;
  ReadHeaderFile(path, header);
  gFileHeader = header;
  giFirmwareIndex = 0;
}

} // namespace zol
