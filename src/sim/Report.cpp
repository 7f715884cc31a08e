/*
 * Renders the unit's state as JSON and replaces the report file when the text has changed or force
 * is set.
 */
#include "sim/Report.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>

namespace zolsim {

std::string ReportJson(const UnitState& s) {
  nlohmann::ordered_json j;
  j["unit"] = s.unit;
  j["programmed"] = s.programmed;
  j["image_bytes"] = s.imageBytes;
  j["image_sha256"] = s.imageSha256;
  j["version"] = s.version;
  j["blocks"] = s.blocks;
  j["end_received"] = s.endReceived;
  j["transparent_entries"] = s.transparentEntries;
  j["errors"] = s.errors;
  j["packed_bytes"] = s.packedBytes;
  return j.dump(2) + "\n";
}

bool ReportWriter::Write(const UnitState& state, bool force) {
  if (path_.empty()) return true;
  std::string text = ReportJson(state);
  if (!force && text == last_) return true;
  const std::string tmp = path_ + ".tmp";
  {
    // The inner scope closes the stream before the rename, so the file is complete when it takes
    // its final name.
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    if (!f) return false;
    f << text;
    f.flush();
    if (!f) return false;
  }
  if (std::rename(tmp.c_str(), path_.c_str()) != 0) {
    std::remove(tmp.c_str());
    return false;
  }
  // Remembered only after the rename succeeded; after a failure the same state is tried again on
  // the next call.
  last_ = std::move(text);
  return true;
}

} // namespace zolsim
