#pragma once
// Reading a DFU package: extracting the zip archive into a folder (member names kept inside it)
// and parsing its manifest with the strict set of keys.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zoldfu {

enum class ImageKind { SoftdeviceBootloader, Softdevice, Bootloader, Application };

// The order in which images are sent.
inline constexpr std::array<ImageKind, 4> cImageOrder = {ImageKind::SoftdeviceBootloader, ImageKind::Softdevice,
                                                         ImageKind::Bootloader, ImageKind::Application};

std::string_view ImageKey(ImageKind kind); // the manifest key, e.g. "application"

struct ImageFiles {
  std::optional<std::string> binFile; // firmware file name in the archive
  std::optional<std::string> datFile; // init packet file name in the archive
};

struct Manifest {
  std::array<std::optional<ImageFiles>, 4> images; // indexed by ImageKind
  const std::optional<ImageFiles>& Image(ImageKind kind) const { return images[static_cast<std::size_t>(kind)]; }
};

// Parses manifest.json text. Throws DfuError for malformed JSON, a missing "manifest" object, a
// value of the wrong type or any key outside the known set. An empty image object counts as absent.
Manifest ParseManifest(std::string_view text);

// The relative path under which an archive member is stored: separators '/' and '\\', empty, "."
// and ".." components and a leading drive or root dropped, so that it can never leave the folder.
// Empty when nothing is left. The name is UTF-8; on Windows a name that is not valid UTF-8 throws
// DfuError (it would otherwise name another file).
std::filesystem::path SafeMemberPath(std::string_view name);

// Size bounds of a package, checked against the archive's directory before anything is written
// and again while writing: a manifest is a small text, no member can be larger than a BLE module
// holds, and all members together stay well below what a temporary folder can take.
inline constexpr std::uint64_t cMaxManifestBytes = std::uint64_t{1} << 20; // 1 MiB
inline constexpr std::uint64_t cMaxMemberBytes = std::uint64_t{4} << 20;   // 4 MiB
inline constexpr std::uint64_t cMaxPackageBytes = std::uint64_t{16} << 20; // 16 MiB, all members

// Extracts every member of the zip archive below `destination`, which is created. Files are
// written as new regular files only; symbolic-link members become plain files holding their
// target text. A member above its size bound fails the whole package before anything is written,
// with a message naming the member. Throws DfuError.
void ExtractPackage(const std::filesystem::path& archive, const std::filesystem::path& destination);

} // namespace zoldfu
