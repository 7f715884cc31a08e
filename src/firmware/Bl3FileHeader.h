/*
 * Holds one header as plain values that copy freely; the numbers start at 0, and equality compares
 * every field, date text included.
 */
#pragma once
// The header of one firmware image.
#include <cstdint>
#include <string>

namespace zol {

struct TBl3FileHeader {
  std::uint16_t zol_class = 0;
  std::uint16_t zol_verH = 0;
  std::uint16_t zol_verL = 0;
  std::uint16_t zol_platform = 0;
  std::uint16_t zol_print = 0;
  std::string zol_date;
  std::uint16_t zol_bl = 0;
  std::uint16_t zol_bl_ver = 0;

  friend bool operator==(const TBl3FileHeader&, const TBl3FileHeader&) = default;
};

} // namespace zol
