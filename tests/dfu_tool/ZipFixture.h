#pragma once
// Test helper: writes small zip archives with libzip, members given by name and content.
#include <filesystem>
#include <string>
#include <vector>

namespace zoldfu::test {

struct ZipMember {
  std::string name;
  std::string content;
  bool symlink = false; // stored with the Unix mode of a symbolic link; content is the link target
};

void WriteZip(const std::filesystem::path& path, const std::vector<ZipMember>& members);

// A manifest.json text naming the given images, e.g. {{"application", "app.bin", "app.dat"}}.
struct ManifestImage {
  std::string key;
  std::string bin;
  std::string dat;
};
std::string ManifestJson(const std::vector<ManifestImage>& images);

} // namespace zoldfu::test
