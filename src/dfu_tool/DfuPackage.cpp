#include "dfu_tool/DfuPackage.h"

#include "dfu_tool/DfuError.h"
#include "dfu_tool/WideText.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace zoldfu {

namespace {

using Json = nlohmann::json;

void RequireKnownKeys(const Json& object, std::initializer_list<std::string_view> known, const std::string& where) {
  for (const auto& item : object.items()) {
    bool found = false;
    for (const auto key : known) {
      found = found || item.key() == key;
    }
    if (!found) {
      throw DfuError(fmt::format("Unexpected key \"{}\" in {} of manifest.json", item.key(), where));
    }
  }
}

std::optional<std::string> OptionalString(const Json& object, const char* key, const std::string& where) {
  const auto found = object.find(key);
  if (found == object.end()) {
    return std::nullopt;
  }
  if (!found->is_string()) {
    throw DfuError(fmt::format("\"{}\" in {} of manifest.json is not a string", key, where));
  }
  return found->get<std::string>();
}

ImageFiles ParseImage(const Json& value, const std::string& where) {
  if (!value.is_object()) {
    throw DfuError(fmt::format("{} of manifest.json is not an object", where));
  }
  RequireKnownKeys(value, {"bin_file", "dat_file", "info_read_only_metadata"}, where);
  if (const auto meta = value.find("info_read_only_metadata"); meta != value.end()) {
    const std::string metaWhere = where + " \"info_read_only_metadata\"";
    if (!meta->is_object()) {
      throw DfuError(fmt::format("{} of manifest.json is not an object", metaWhere));
    }
    RequireKnownKeys(*meta, {"is_debug", "hw_version", "fw_version", "softdevice_req", "sd_size", "bl_size"},
                     metaWhere);
  }
  return ImageFiles{OptionalString(value, "bin_file", where), OptionalString(value, "dat_file", where)};
}

struct ZipCloser {
  // zip_discard() closes without writing anything back and reports no failure, which suits a
  // deleter better than zip_close().
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

class OutputFile {
public:
  explicit OutputFile(const std::filesystem::path& path) {
#ifdef _WIN32
    _wsopen_s(&fd_, path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _SH_DENYRW, _S_IREAD | _S_IWRITE);
#else
    // O_EXCL together with O_NOFOLLOW refuses a symbolic link as the last component, and mode 0600
    // leaves access to the owner alone.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
#endif
    if (fd_ < 0) {
      // Thrown without a name; extractMember() catches it and adds the member's. The destructor
      // does not run after this, but no descriptor is open either.
      throw std::system_error(errno, std::generic_category());
    }
  }
  ~OutputFile() {
    if (fd_ >= 0) {
#ifdef _WIN32
      _close(fd_);
#else
      ::close(fd_);
#endif
    }
  }
  // A copy would close the same descriptor a second time.
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void Write(const char* data, std::size_t size) {
    while (size > 0) {
#ifdef _WIN32
      const int n = _write(fd_, data, static_cast<unsigned>(std::min<std::size_t>(size, 1U << 30U)));
#else
      const ssize_t n = ::write(fd_, data, size);
#endif
      if (n < 0) {
        if (errno == EINTR) {
          continue;
        }
        throw std::system_error(errno, std::generic_category());
      }
      data += n;
      size -= static_cast<std::size_t>(n);
    }
  }

private:
  int fd_ = -1;
};

// The most bytes a member of that name may hold.
std::uint64_t SizeBoundOf(const std::string& name) {
  return SafeMemberPath(name) == std::filesystem::path("manifest.json") ? cMaxManifestBytes : cMaxMemberBytes;
}

[[noreturn]] void ThrowTooLarge(const std::string& name, std::uint64_t size, std::uint64_t bound) {
  throw DfuError(fmt::format("Member \"{}\" of the package is too large: {} bytes (at most {})", name, size, bound));
}

// Checks every member's size from the archive's directory, before anything is extracted.
void CheckSizes(zip_t* archive, zip_int64_t count) {
  std::uint64_t total = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS, &st) != 0 ||
        (st.valid & ZIP_STAT_NAME) == 0 || (st.valid & ZIP_STAT_SIZE) == 0) {
      throw DfuError(
          fmt::format("Member {} of the package cannot be read: {}", i, zip_error_strerror(zip_get_error(archive))));
    }
    const std::string name = st.name;
    if (st.size > SizeBoundOf(name)) {
      ThrowTooLarge(name, st.size, SizeBoundOf(name));
    }
    total += st.size;
    if (total > cMaxPackageBytes) {
      throw DfuError(fmt::format("Package is too large: with member \"{}\" its members hold {} bytes (at most {})",
                                 name, total, cMaxPackageBytes));
    }
  }
}

void ExtractMember(zip_t* archive, zip_uint64_t index, const std::string& name,
                   const std::filesystem::path& destination) {
  const auto relative = SafeMemberPath(name);
  if (relative.empty()) {
    return;
  }
  const auto target = destination / relative;
  const bool isFolder = !name.empty() && (name.back() == '/' || name.back() == '\\');
  std::error_code ec;
  std::filesystem::create_directories(isFolder ? target : target.parent_path(), ec);
  if (ec) {
    throw DfuError(fmt::format("Member \"{}\" of the package cannot be extracted: {}", name, ec.message()));
  }
  if (isFolder) {
    return;
  }
  std::unique_ptr<zip_file_t, ZipFileCloser> member(zip_fopen_index(archive, index, 0));
  if (!member) {
    throw DfuError(fmt::format("Member \"{}\" of the package cannot be extracted: {}", name,
                               zip_error_strerror(zip_get_error(archive))));
  }
  try {
    OutputFile out(target);
    std::vector<char> buffer(64 * 1024);
    // The directory's size was checked; a member whose data runs longer is refused all the same.
    const std::uint64_t bound = SizeBoundOf(name);
    std::uint64_t written = 0;
    for (;;) {
      const zip_int64_t n = zip_fread(member.get(), buffer.data(), buffer.size());
      if (n < 0) {
        throw DfuError(fmt::format("Member \"{}\" of the package cannot be extracted: {}", name,
                                   zip_error_strerror(zip_file_get_error(member.get()))));
      }
      if (n == 0) {
        break;
      }
      written += static_cast<std::uint64_t>(n);
      if (written > bound) {
        ThrowTooLarge(name, written, bound);
      }
      out.Write(buffer.data(), static_cast<std::size_t>(n));
    }
  } catch (const std::system_error& e) {
    throw DfuError(fmt::format("Member \"{}\" of the package cannot be extracted: {}", name, e.code().message()));
  }
}

// Opens the archive read-only. On Windows through a source made from the UTF-16 name: the narrow
// name would pass through a code page that may not hold every letter of the path.
std::unique_ptr<zip_t, ZipCloser> OpenArchive(const std::filesystem::path& path) {
  zip_error_t details;
  zip_error_init(&details);
#ifdef _WIN32
  zip_source_t* source = zip_source_win32w_create(path.c_str(), 0, -1, &details);
#else
  zip_source_t* source = zip_source_file_create(path.c_str(), 0, -1, &details);
#endif
  zip_t* archive = source == nullptr ? nullptr : zip_open_from_source(source, ZIP_RDONLY, &details);
  if (archive == nullptr) {
    if (source != nullptr) {
      zip_source_free(source); // still ours when the open failed
    }
    // The reason as zip_open gives it: libzip's text for the error code alone.
    zip_error_t code;
    zip_error_init_with_code(&code, zip_error_code_zip(&details));
    const std::string reason = zip_error_strerror(&code);
    zip_error_fini(&code);
    zip_error_fini(&details);
    throw DfuError(fmt::format("Package {} is not a readable zip archive: {}", Utf8FromPath(path), reason));
  }
  zip_error_fini(&details);
  return std::unique_ptr<zip_t, ZipCloser>(archive);
}

} // namespace

std::string_view ImageKey(ImageKind kind) {
  switch (kind) {
  case ImageKind::SoftdeviceBootloader:
    return "softdevice_bootloader";
  case ImageKind::Softdevice:
    return "softdevice";
  case ImageKind::Bootloader:
    return "bootloader";
  case ImageKind::Application:
    return "application";
  }
  return "";
}

Manifest ParseManifest(std::string_view text) {
  Json json;
  try {
    json = Json::parse(text.begin(), text.end());
  } catch (const Json::exception& e) {
    throw DfuError(fmt::format("manifest.json is not valid JSON: {}", e.what()));
  }
  if (!json.is_object() || !json.contains("manifest")) {
    throw DfuError("manifest.json has no \"manifest\" key");
  }
  const Json& images = json.at("manifest");
  if (!images.is_object()) {
    throw DfuError("\"manifest\" in manifest.json is not an object");
  }
  RequireKnownKeys(images, {"softdevice_bootloader", "softdevice", "bootloader", "application"}, "\"manifest\"");
  Manifest manifest;
  for (const ImageKind kind : cImageOrder) {
    const auto found = images.find(std::string(ImageKey(kind)));
    if (found == images.end() || (found->is_object() && found->empty())) {
      continue;
    }
    manifest.images[static_cast<std::size_t>(kind)] = ParseImage(*found, fmt::format("image \"{}\"", ImageKey(kind)));
  }
  return manifest;
}

std::filesystem::path SafeMemberPath(std::string_view name) {
  std::filesystem::path out;
  std::size_t start = 0;
  bool first = true;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) {
      end = name.size();
    }
    const std::string_view part = name.substr(start, end - start);
    const bool drive = first && part.size() == 2 && part[1] == ':';
    if (!part.empty() && part != "." && part != ".." && !drive) {
      try {
        out /= PathFromUtf8(part);
      } catch (const TextError& e) {
        throw DfuError(fmt::format("Name \"{}\" in the package is not valid Unicode text: {}", name, e.what()));
      }
    }
    first = false;
    start = end + 1;
  }
  return out;
}

void ExtractPackage(const std::filesystem::path& archivePath, const std::filesystem::path& destination) {
  std::unique_ptr<zip_t, ZipCloser> archive = OpenArchive(archivePath);
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  CheckSizes(archive.get(), count);
  std::error_code ec;
  if (!std::filesystem::create_directory(destination, ec) || ec) {
    throw DfuError(fmt::format("Folder {} for the package cannot be created: {}", Utf8FromPath(destination),
                               ec ? ec.message() : std::string("it exists already")));
  }
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const char* name = zip_get_name(archive.get(), index, ZIP_FL_ENC_GUESS);
    if (name == nullptr) {
      throw DfuError(fmt::format("Member {} of the package has no readable name", i));
    }
    ExtractMember(archive.get(), index, name, destination);
  }
}

} // namespace zoldfu
