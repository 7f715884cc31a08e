// The header text file reader on arbitrary file contents (the file is an in-memory file with a
// path), and the key=value splitter on each line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "firmware/HeaderFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zol;
  using namespace zol::fuzz;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // Every line against one key: the value is what follows the first "=" when the key matches.
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    const std::string value = HeaderValue(line, "class");
    if (!value.empty()) Check(line.substr(0, 6) == "class=" && line.substr(6) == value, "the value follows key=");
    start = end + 1;
  }

  MemFile file(std::span<const std::uint8_t>(data, size));
  TBl3FileHeader header{};
  header.zol_bl = 0x1234;
  try {
    ReadHeaderFile(file.Path(), header);
    Check(header.zol_bl == 2 || header.zol_bl == 3 || header.zol_bl == 0xFFFF, "bootloader is 2, 3 or unknown");
  } catch (const HeaderFileError& e) {
    Check(std::string_view(e.what()).size() > 0, "a failure carries a text");
  }
  return 0;
}
