#pragma once
// The kinds of unit the simulated logger can carry: per kind its name (on the command line and in
// the state report), the identity it has where the command line gives none, and how it is built.
#include "sim/SimOptions.h"
#include "sim/Unit.h"
#include "sim/UnitState.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace zolsim {

struct UnitType {
  UnitKind kind;
  const char* name;
  std::uint16_t updateClass; // block 2, and the firmware's class in block 0
  std::uint16_t print;       // block 2, and the firmware's print in block 0
  std::uint16_t version;     // the firmware version before an update
  // Builds the unit from its own part of the options; null for the kind without a unit.
  std::unique_ptr<IUnit> (*make)(const SimOptions& options, const UnitCodes& codes, UnitState& state);
};

// Every kind, the default (the WLAN unit) first.
std::span<const UnitType> UnitTypes();
const UnitType& TypeOf(UnitKind kind);
// The kind of that name; nullptr for a name of none.
const UnitType* TypeNamed(const std::string& name);

} // namespace zolsim
