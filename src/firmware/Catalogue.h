#pragma once
// The built-in firmware catalogue: entry 0 is the header loaded from a header text file
// (gFileHeader, no image), entries 1..GetFirmwareCount() are the images linked into the program.
#include <cstdint>
#include <span>

#include "firmware/Bl3FileHeader.h"

namespace zol {

// The bootloader kind of a catalogue entry: which bootloader of the unit takes the image, and so
// which programming path sends it. The header keeps it as its number (zol_bl); which kinds the
// worker programs, and how, is its table of programming paths.
enum class BootloaderKind : std::uint8_t {
  Wlan = 4, // a WLAN module: the updater sends the zlib stream over the KE link itself
  Ble = 5,  // a BLE module: the DFU tool sends the package
};

// The number a header holds for the kind.
constexpr std::uint16_t BootloaderNumber(BootloaderKind kind) { return static_cast<std::uint16_t>(kind); }

// True when the header names that kind.
constexpr bool IsKind(const TBl3FileHeader& header, BootloaderKind kind) {
  return header.zol_bl == BootloaderNumber(kind);
}

// Entry 0 of the catalogue: the header read from a header text file, shared by the front end and
// the worker like the shared options; written only while no worker runs.
extern TBl3FileHeader gFileHeader;

// Number of built-in entries; built-in indices run from 1 to this number.
int GetFirmwareCount();

// Fills header, sizes and data for one entry and returns true; for an unknown index returns false.
// Always starts by setting zol_class, zol_platform and zol_print to 0xFFFF, both sizes to 0 and data
// to an empty span, so a failed lookup leaves those presets (other header fields stay as passed in).
// imageSize: bytes of the image when unpacked. packedSize: bytes of the stored block when it is
// compressed, 0 when stored as is. data: the stored block, a view into the program's own read-only
// data (valid for the life of the program); empty for entry 0.
bool GetFirmware(int index, TBl3FileHeader& header, std::uint32_t& imageSize, std::uint32_t& packedSize,
                 std::span<const std::uint8_t>& data);

// The header alone (a copy). Callers pass indices 0..GetFirmwareCount().
TBl3FileHeader GetFirmwareHeader(int index);

} // namespace zol
