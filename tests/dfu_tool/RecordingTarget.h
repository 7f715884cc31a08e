#pragma once
// A DFU target that records what the runner hands it, one text per call.
#include "dfu_tool/DfuTarget.h"

#include <span>
#include <string>
#include <vector>

namespace zoldfu::test {

class RecordingTarget final : public IDfuTarget {
public:
  std::vector<std::string> events;
  void Open() override { events.push_back("open"); }
  void Close() override { events.push_back("close"); }
  void SendInitPacket(std::span<const std::uint8_t> p) override {
    events.push_back("init " + std::string(p.begin(), p.end()));
  }
  void SendFirmware(std::span<const std::uint8_t> f) override {
    events.push_back("firmware " + std::string(f.begin(), f.end()));
  }
};

} // namespace zoldfu::test
