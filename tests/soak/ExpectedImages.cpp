#include "soak/ExpectedImages.h"

#include <zip.h>
#include <zlib.h>

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <vector>

#include "firmware/Catalogue.h"
#include "support/Sha256Hex.h"

namespace zol::test {
namespace {

std::vector<std::uint8_t> Inflate(std::span<const std::uint8_t> packed, std::uint32_t imageSize) {
  std::vector<std::uint8_t> out(imageSize);
  // Holds the buffer's capacity on entry and the number of bytes written on return. A stream that
  // is too long fails in uncompress, but one that is too short returns Z_OK, so the length is
  // compared as well.
  uLongf outLength = imageSize;
  if (uncompress(out.data(), &outLength, packed.data(), static_cast<uLong>(packed.size())) != Z_OK ||
      outLength != imageSize)
    throw std::runtime_error("the WLAN image does not inflate to its size");
  return out;
}

// The one member whose name ends in ".bin" (the application image of the package).
std::vector<std::uint8_t> ApplicationOfPackage(std::span<const std::uint8_t> package) {
  zip_error_t error;
  zip_error_init(&error);
  // The 0 leaves the buffer with the caller; libzip reads from it, so package must outlive the
  // archive.
  zip_source_t* source = zip_source_buffer_create(package.data(), package.size(), 0, &error);
  if (source == nullptr) throw std::runtime_error("zip source failed");
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (archive == nullptr) {
    // Opening takes over the source only on success, so it is freed here on failure and by
    // zip_discard otherwise.
    zip_source_free(source);
    throw std::runtime_error("the package is not a zip archive");
  }
  const std::unique_ptr<zip_t, void (*)(zip_t*)> owner(archive, [](zip_t* z) { zip_discard(z); });
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const std::string name = zip_get_name(archive, index, 0);
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".bin") != 0) continue;
    zip_stat_t st;
    if (zip_stat_index(archive, index, 0, &st) != 0) break;
    std::vector<std::uint8_t> bytes(st.size);
    // Declared after owner and therefore closed before the archive is discarded. The read returns
    // unpacked bytes, matching st.size; a short read breaks out to the throw below.
    const std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> file(zip_fopen_index(archive, index, 0), zip_fclose);
    if (!file || zip_fread(file.get(), bytes.data(), bytes.size()) != static_cast<zip_int64_t>(bytes.size())) break;
    return bytes;
  }
  throw std::runtime_error("the package holds no application image");
}

} // namespace

std::string ExpectedImageSha256(int catalogueIndex) {
  TBl3FileHeader header;
  std::uint32_t imageSize = 0;
  std::uint32_t packedSize = 0;
  std::span<const std::uint8_t> data;
  if (!GetFirmware(catalogueIndex, header, imageSize, packedSize, data))
    throw std::runtime_error("no catalogue entry " + std::to_string(catalogueIndex));
  if (IsKind(header, BootloaderKind::Wlan))
    return Sha256Hex(Inflate(data.first(packedSize != 0 ? packedSize : data.size()), imageSize));
  return Sha256Hex(ApplicationOfPackage(data.first(imageSize)));
}

} // namespace zol::test
