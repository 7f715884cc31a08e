#include "support/FileContent.h"

#include <fstream>
#include <sstream>

namespace zol::test {

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content; // (istreambuf_iterator here makes GCC 12 warn of a null dereference)
  content << in.rdbuf();
  return content.str();
}

void WriteFile(const std::filesystem::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

} // namespace zol::test
