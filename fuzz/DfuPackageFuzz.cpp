// The DFU tool's package reader: zip extraction into a fresh folder followed by the manifest, the
// manifest parser on its own, and the member-name sanitiser.
//
// Input: byte 0 modulo 3 chooses: 0 = the rest is a zip archive, 1 = the rest is manifest.json text,
// 2 = the rest is a member name.
// Checked: nothing lands outside the extraction folder, extracted members are plain files or
// folders, and a sanitised name is relative without "." or ".." parts.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "dfu_tool/DfuError.h"
#include "dfu_tool/DfuPackage.h"

namespace {
using namespace zoldfu;
namespace fs = std::filesystem;

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
  }
}

// One private folder per process, removed at exit.
class Scratch {
public:
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "zolfuzz_pkg_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  const fs::path& Root() const { return root_; }

private:
  fs::path root_;
};

void ExtractArchive(std::string_view bytes) {
  static Scratch scratch;
  const fs::path archive = scratch.Root() / "package.zip";
  const fs::path folder = scratch.Root() / "unpacked";
  {
    std::ofstream out(archive, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  try {
    ExtractPackage(archive, folder);
    const fs::path base = fs::weakly_canonical(folder);
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      Check(!entry.is_symlink(), "no symbolic link is extracted");
      Check(entry.is_regular_file() || entry.is_directory(), "members are files or folders");
      const fs::path where = fs::weakly_canonical(entry.path());
      const auto rel = where.lexically_relative(base);
      Check(!rel.empty() && *rel.begin() != "..", "nothing lands outside the folder");
    }
    std::ifstream manifest(folder / "manifest.json", std::ios::binary);
    if (manifest) {
      std::ostringstream text; // (istreambuf_iterator here makes GCC 12 warn of a null dereference)
      text << manifest.rdbuf();
      (void)ParseManifest(text.str());
    }
  } catch (const DfuError&) {
  }
  std::error_code ec;
  fs::remove_all(folder, ec);
  Check(!fs::exists(folder), "the extraction folder can be removed");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
  case 0:
    ExtractArchive(rest);
    break;
  case 1:
    try {
      (void)ParseManifest(rest);
    } catch (const DfuError&) {
    }
    break;
  default: {
    const fs::path p = SafeMemberPath(rest);
    Check(p.is_relative() && !p.has_root_name() && !p.has_root_directory(), "a member path is relative");
    for (const auto& part : p) Check(part != "." && part != "..", "no dot parts remain");
    break;
  }
  }
  return 0;
}
