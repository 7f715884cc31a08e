// The firmware catalogue: entry 0 from the loaded header text file, entries 1..3 built in.
#include "firmware/Catalogue.h"

#include <array>

#include "embedded/uFW_BLE2ZOL610WD_V2_5_PF18_PR35_BL5_0.h"
#include "embedded/uFW_WLANZOL610WD_V1_4_PF18_PR31_BL4_0.h"
#include "embedded/uFW_WLANZOL82_V0_9_PF18_PR32_BL4_0.h"

namespace zol {

TBl3FileHeader gFileHeader;
namespace {

constexpr std::uint16_t cUnknownCode = 0xFFFF;

struct FirmwareEntry {
  std::uint16_t zol_class;
  std::uint16_t zol_verH;
  std::uint16_t zol_verL;
  std::uint16_t zol_platform;
  std::uint16_t zol_print;
  const char* zol_date;
  BootloaderKind kind;
  std::uint16_t zol_bl_ver;
  std::uint32_t imageSize;  // bytes when unpacked
  std::uint32_t packedSize; // bytes of the stored block when compressed, 0 when stored as is
  std::span<const std::uint8_t> (*data)();
};

// Built-in entries 1..3, in index order. Each image is linked in under the name of its module,
// which spells out the header: kind and model, _V major _ minor, _PF platform, _PR print,
// _BL bootloader kind _ bootloader version.
const std::array<FirmwareEntry, 3> cBuiltIn{{
    {26153, 1, 4, 18, 31, "13.11.2019 13:31:16", BootloaderKind::Wlan, 0, 803252, 487768,
     &embedded::uFW_WLANZOL610WD_V1_4_PF18_PR31_BL4_0},
    {26154, 0, 9, 18, 32, "15.01.2019 11:06:46", BootloaderKind::Wlan, 0, 642772, 385878,
     &embedded::uFW_WLANZOL82_V0_9_PF18_PR32_BL4_0},
    {26156, 2, 5, 18, 35, "19.08.2019 15:36:40", BootloaderKind::Ble, 0, 72694, 0,
     &embedded::uFW_BLE2ZOL610WD_V2_5_PF18_PR35_BL5_0},
}};

} // namespace

int GetFirmwareCount() { return static_cast<int>(cBuiltIn.size()); }

bool GetFirmware(int index, TBl3FileHeader& header, std::uint32_t& imageSize, std::uint32_t& packedSize,
                 std::span<const std::uint8_t>& data) {
  header.zol_class = cUnknownCode;
  header.zol_platform = cUnknownCode;
  header.zol_print = cUnknownCode;
  imageSize = 0;
  packedSize = 0;
  data = {};

  if (index == 0) {
    header = gFileHeader;
    return true;
  }
  if (index < 1 || index > GetFirmwareCount()) {
    return false;
  }
  const FirmwareEntry& e = cBuiltIn[static_cast<std::size_t>(index - 1)];
  header = TBl3FileHeader{
      e.zol_class, e.zol_verH, e.zol_verL, e.zol_platform, e.zol_print, e.zol_date, BootloaderNumber(e.kind),
      e.zol_bl_ver};
  imageSize = e.imageSize;
  packedSize = e.packedSize;
  data = e.data();
  return true;
}

TBl3FileHeader GetFirmwareHeader(int index) {
  TBl3FileHeader header;
  std::uint32_t imageSize = 0;
  std::uint32_t packedSize = 0;
  std::span<const std::uint8_t> data;
  GetFirmware(index, header, imageSize, packedSize, data);
  return header;
}

} // namespace zol
