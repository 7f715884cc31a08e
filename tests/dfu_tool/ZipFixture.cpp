#include "dfu_tool/ZipFixture.h"

#include <sys/stat.h>
#include <zip.h>

#include <stdexcept>

namespace zoldfu::test {

void WriteZip(const std::filesystem::path& path, const std::vector<ZipMember>& members) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) {
    throw std::runtime_error("zip_open failed");
  }
  for (const auto& m : members) {
    zip_source_t* source = zip_source_buffer(archive, m.content.data(), m.content.size(), 0);
    const zip_int64_t index = zip_file_add(archive, m.name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
      zip_source_free(source);
      zip_discard(archive);
      throw std::runtime_error("zip_file_add failed for " + m.name);
    }
    if (m.symlink) {
      const zip_uint32_t mode = S_IFLNK | 0777;
      zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX, mode << 16U);
    }
  }
  if (zip_close(archive) != 0) {
    zip_discard(archive);
    throw std::runtime_error("zip_close failed");
  }
}

std::string ManifestJson(const std::vector<ManifestImage>& images) {
  std::string text = R"({"manifest": {)";
  for (std::size_t i = 0; i < images.size(); ++i) {
    if (i != 0) {
      text += ", ";
    }
    text +=
        "\"" + images[i].key + "\": {\"bin_file\": \"" + images[i].bin + "\", \"dat_file\": \"" + images[i].dat + "\"}";
  }
  text += "}}";
  return text;
}

} // namespace zoldfu::test
