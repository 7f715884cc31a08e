/*
 * Keeps one constant table with a row per kind of unit and finds rows by kind or by name. The
 * row's make function hands the unit its own part of the options, and its null value tells the
 * simulator to build none.
 */
#include "sim/UnitTypes.h"

#include "sim/BleUnit.h"
#include "sim/WlanUnit.h"

#include <algorithm>
#include <array>

namespace zolsim {
namespace {

std::unique_ptr<IUnit> MakeWlan(const SimOptions& options, const UnitCodes& codes, UnitState& state) {
  return std::make_unique<WlanUnit>(options.wlan, codes, state);
}

std::unique_ptr<IUnit> MakeBle(const SimOptions& options, const UnitCodes& codes, UnitState& state) {
  return std::make_unique<BleUnit>(options.ble, codes, state);
}

// A logger without a unit answers for one with the WLAN unit's identity.
constexpr std::array<UnitType, 3> cTypes{{
    {UnitKind::Wlan, "wlan", 26153, 31, 0x0103, &MakeWlan},
    {UnitKind::Ble, "ble", 26156, 35, 0x0204, &MakeBle},
    {UnitKind::None, "none", 26153, 31, 0x0103, nullptr},
}};

} // namespace

std::span<const UnitType> UnitTypes() { return cTypes; }

// The search result is used unchecked, so a new UnitKind needs a row in cTypes.
const UnitType& TypeOf(UnitKind kind) {
  return *std::find_if(cTypes.begin(), cTypes.end(), [kind](const UnitType& t) { return t.kind == kind; });
}

// Compares the text exactly, including case. The pointer refers to the static table and stays
// valid.
const UnitType* TypeNamed(const std::string& name) {
  const auto* found = std::find_if(cTypes.begin(), cTypes.end(), [&name](const UnitType& t) { return t.name == name; });
  return found == cTypes.end() ? nullptr : found;
}

} // namespace zolsim
