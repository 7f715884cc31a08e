// Display-name tables of class, platform and print codes.
#include "firmware/Names.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace zol {
namespace {

// The name is only a view, so its text must outlive the table; string literals do.
struct NameEntry {
  std::uint16_t code;
  std::string_view name;
};

// No table here lists this code, so looking it up gives "?" and checking it returns it unchanged.
constexpr std::uint16_t cUnknownCode = 0xFFFF;
// The check functions compare against this text to detect a failed lookup, so no table entry may
// use it as a real name.
constexpr std::string_view cUnknownName = "?";

// Class 26135 has no fixed name: it is named after the print code passed with it.
constexpr std::uint16_t cClassZol610WxD = 26135;

constexpr std::array<NameEntry, 47> cClassNames{{
    {26000, "Prototype"},
    {26113, "ZOL610B"},
    {26114, "ZOL71"},
    {26115, "ZOL620A"},
    {26116, "ZOL620B"},
    {26117, "ZOL720"},
    {26118, "ZOL685"},
    {26119, "ZOL680"},
    {26120, "ZOL830BS"},
    {26121, "ZOL830SM"},
    {26122, "SD CARD"},
    {26123, "ZOL70"},
    {26124, "ZOL72"},
    {26126, "ZOL726"},
    {26127, "ZOL74"},
    {26128, "ZOL75BS"},
    {26129, "ZOL836BS"},
    {26130, "ZOL836SM"},
    {26131, "ZOL75SM"},
    {26132, "ZOL836CS"},
    {26133, "ZOL865"},
    {26134, "ZOL77"},
    {26136, "ZOL78"},
    {26137, "ZOL830WD"},
    {26138, "ZOL551"},
    {26139, "ZOL552"},
    {26140, "ZOL690"},
    {26141, "ZOL79"},
    {26142, "ZOL80"},
    {26143, "ZOL80BS"},
    {26144, "ZOL81"},
    {26145, "ZOL612WD"},
    {26146, "Pelvo2"},
    {26147, "Pelvo1"},
    {26148, "Pelvo3"},
    {26149, "ZOL882"},
    {26150, "ZOL82"},
    {26151, "ZOL675"},
    {26152, "ZOL83"},
    {26153, "WLAN ZOL610W2D"},
    {26154, "WLAN ZOL82"},
    {26155, "WLAN Production"},
    {26156, "BLE2 ZOL610WD"},
    {26157, "BLE1 ZOL610WD"},
    {51200, "BL"},
    {51201, "BL2"},
    {51202, "BL3"},
}};

constexpr std::array<NameEntry, 21> cPlatformNames{{
    {0, "F1612 A"},  {1, "F1612 B"},   {2, "F2617 B"},         {3, "F1611 SD"},  {4, "F1611 B"},  {5, "F1610 B"},
    {6, "F1611 C"},  {7, "F2617 C"},   {8, "F5528 A"},         {9, "F1611 D"},   {10, "F2274 A"}, {11, "F5340 SD"},
    {12, "F5328 A"}, {13, "F5419 A"},  {14, "F5438 A"},        {15, "F5438 WD"}, {16, "F5328 B"}, {17, "F5328 C"},
    {18, "NINA"},    {19, "BlueGiga"}, {0xFFFE, "F1611 C-SP"},
}};

// Print codes run without gaps from 0, so the code is the index.
constexpr std::array<std::string_view, 41> cPrintNames{{
    "A0",
    "A1",
    "A2",
    "B3",
    "C1",
    "A3",
    "A5",
    "C2",
    "D1",
    "C3",
    "A6/A7/A8",
    "N1/2 Display",
    "A7/A8 (ZOL70)",
    "PM0",
    "N1/2 DAC",
    "PB0",
    "E3",
    "B5",
    "A9b",
    "A10",
    "C5",
    "C6",
    "AR9",
    "PM3",
    "A9 (ZOL80)",
    "A9 (ZOL80BS)",
    "A10 (ZOL81)",
    "A10 (ZOL81B)",
    "A10 (Pelvo1 v2)",
    "A9 (ZOL79 v2)",
    "A9d",
    "NINA W1 UART",
    "NINA W1 SPI",
    "A10 WLAN UART",
    "A10 WLAN SPI",
    "NINA B3 UART",
    "BlueGiga UART",
    "A10e",
    "A10e WLAN UART",
    "A10e BLE UART",
    "A9 (ZOL79 v3)",
}};

// Linear search in which the first match wins, so a duplicate code further down would never be
// reached.
template <std::size_t N>
std::string_view Lookup(const std::array<NameEntry, N>& table, std::uint16_t code) {
  const auto it = std::find_if(table.begin(), table.end(), [code](const NameEntry& e) { return e.code == code; });
  return it == table.end() ? cUnknownName : it->name;
}

} // namespace

std::string ClassCodeToName(std::uint16_t cls, std::uint16_t print) {
  // Must come before the table search: 26135 is not in cClassNames and would end up as "?".
  if (cls == cClassZol610WxD) {
    // Print code 38 is "A10e WLAN UART" and 39 is "A10e BLE UART" in cPrintNames; any other code,
    // even an unknown one, gives the general name.
    switch (print) {
    case 38:
      return "ZOL610W2D";
    case 39:
      return "ZOL610WD";
    default:
      return "ZOL610WxD";
    }
  }
  return std::string(Lookup(cClassNames, cls));
}

std::string PlatformCodeToName(std::uint16_t platform) { return std::string(Lookup(cPlatformNames, platform)); }

std::string PrintCodeToName(std::uint16_t print) {
  // The bound check guards the index: 40 is the last valid code, 41 already gives "?".
  return print < cPrintNames.size() ? std::string(cPrintNames[print]) : std::string(cUnknownName);
}

std::uint16_t CheckPlatformCode(std::uint16_t platform) {
  // Known means that the name lookup succeeds: 18 finds "NINA" and comes back as 18, while 20 has
  // no entry and becomes 0xFFFF.
  return PlatformCodeToName(platform) != cUnknownName ? platform : cUnknownCode;
}

std::uint16_t CheckPrintCode(std::uint16_t print) {
  // Code 0 is valid ("A0") and stays 0, so callers must test for 0xFFFF, not for zero.
  return PrintCodeToName(print) != cUnknownName ? print : cUnknownCode;
}

} // namespace zol
