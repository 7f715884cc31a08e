#pragma once
// A whole file's bytes, read or written in one go, for tests that prepare inputs and look at what a
// program left behind.
#include <filesystem>
#include <string>

namespace zol::test {

// The file's content, byte for byte; "" for a file that cannot be read.
std::string ReadFile(const std::filesystem::path& path);
// Creates or replaces the file with exactly these bytes.
void WriteFile(const std::filesystem::path& path, const std::string& content);

} // namespace zol::test
