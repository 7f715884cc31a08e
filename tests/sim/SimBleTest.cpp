// The BLE boot loader wired onto the line: directly (boot loader mode) and behind the logger's
// transparent mode, with the logger taking the line back when the host returns at 9600; its size
// options and a resume from a damaged preload, driven by a hand-written host.
#include "HostPort.h"

#include "sim/BleUnit.h"
#include "sim/Sha256.h"
#include "support/SimProcess.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <memory>

namespace zolsim::test {
namespace {

using namespace std::chrono_literals;
using zol::test::SimProcess;

const Bytes cPing = {0x09, 0x01, 0xC0}; // Ping with id 1, SLIP-terminated
const Bytes cPingAnswer = {0x60, 0x09, 0x01, 0x01, 0xC0};

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(SimBle, BootloaderModeAnswersOnTheLine) {
  SimProcess sim({"--unit", "ble", "--mode", "bootloader"});
  HostPort port(sim.Port(), 57600);
  port.Write(cPing);
  EXPECT_EQ(port.Read(cPingAnswer.size(), 5s), cPingAnswer);
  const auto trace = sim.TraceLines();
  EXPECT_TRUE(Contains(trace, "H> 09 01"));
  EXPECT_TRUE(Contains(trace, "S> 60 09 01 01"));
}

TEST(SimBle, SilentBootloaderNeverAnswers) {
  SimProcess sim({"--unit", "ble", "--mode", "bootloader", "--silent"});
  HostPort port(sim.Port(), 57600);
  port.Write(cPing);
  EXPECT_TRUE(port.Read(1, 1000ms).empty());
}

TEST(SimBle, BehindTransparentModeUntilTheHostReturnsAt9600) {
  SimProcess sim({"--unit", "ble"});
  {
    HostPort port(sim.Port(), 9600);
    port.Write(HexToBytes("82 30 00 00 00 00 00 00"));
    ASSERT_EQ(port.Read(8, 2s), HexToBytes("02 00 00 00 00 00 00 7A"));
  }
  {
    HostPort port(sim.Port(), 57600);
    port.Write(cPing);
    EXPECT_EQ(port.Read(cPingAnswer.size(), 5s), cPingAnswer);
  }
  HostPort port(sim.Port(), 9600);
  port.Write(HexToBytes("81 00 00 00 00 00 00 AA"));
  const Bytes identity = port.Read(8, 2s);
  ASSERT_EQ(identity.size(), 8U);
  EXPECT_EQ(identity[0], 0x01);
  const auto report = sim.Report();
  EXPECT_EQ(report["transparent_entries"], 1);
  EXPECT_EQ(report["programmed"], false);
  EXPECT_EQ(report["version"], 0x0204);
}

// A request sent the moment the port is open must be answered: a host that pings once right after
// opening and gives up when that one ping goes unanswered depends on it.
TEST(SimBle, RequestWrittenRightAfterOpeningIsAnswered) {
  const struct {
    const char* name;
    std::vector<std::string> args;
  } cases[] = {
      {"boot loader mode, unpaced", {"--unit", "ble", "--mode", "bootloader", "--no-pace"}},
      {"boot loader mode, paced", {"--unit", "ble", "--mode", "bootloader"}},
      {"transparent mode, unpaced", {"--unit", "ble", "--no-pace"}},
      {"transparent mode, paced", {"--unit", "ble"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimProcess sim(c.args);
    if (std::find(c.args.begin(), c.args.end(), "bootloader") == c.args.end()) {
      HostPort port(sim.Port(), 9600);
      port.Write(HexToBytes("82 30 00 00 00 00 00 00"));
      ASSERT_EQ(port.Read(8, 5s), HexToBytes("02 00 00 00 00 00 00 7A"));
    }
    for (std::uint8_t id = 1; id <= 20; ++id) {
      HostPort port(sim.Port(), 57600);
      port.Write({0x09, id, 0xC0});
      ASSERT_EQ(port.Read(5, 5s), (Bytes{0x60, 0x09, 0x01, id, 0xC0})) << "ping " << int(id) << "\n" << sim.LogText();
    }
  }
}

// The SLIP-framed request/response exchange of a DFU host, written here independently of the
// simulator's own codec.
class DfuLine {
public:
  explicit DfuLine(const std::string& path) : port_(path, 57600) {}

  void Send(const Bytes& request) {
    Bytes frame;
    for (std::uint8_t b : request) {
      if (b == 0xC0) {
        frame.insert(frame.end(), {0xDB, 0xDC});
      } else if (b == 0xDB) {
        frame.insert(frame.end(), {0xDB, 0xDD});
      } else {
        frame.push_back(b);
      }
    }
    frame.push_back(0xC0);
    port_.Write(frame);
  }

  // The decoded response to request (its 0x60, opcode and result included); empty on time-out.
  Bytes Ask(const Bytes& request) {
    Send(request);
    Bytes decoded;
    for (bool escaped = false;;) {
      const Bytes b = port_.Read(1, 10s);
      if (b.empty()) return {};
      if (b[0] == 0xC0) return decoded;
      if (escaped) {
        decoded.push_back(b[0] == 0xDC ? 0xC0 : 0xDB);
        escaped = false;
      } else if (b[0] == 0xDB) {
        escaped = true;
      } else {
        decoded.push_back(b[0]);
      }
    }
  }

  // Create, write in packets, check offset and CRC-32, execute: the execute response.
  Bytes SendObject(std::uint8_t type, std::span<const std::uint8_t> all, std::size_t from, std::size_t size) {
    Bytes create = {0x01, type};
    PutLe32(create, static_cast<std::uint32_t>(size));
    if (Ask(create) != Bytes{0x60, 0x01, 0x01}) return {};
    for (std::size_t i = from; i < from + size; i += 60) {
      Bytes write = {0x08};
      write.insert(write.end(), all.begin() + static_cast<std::ptrdiff_t>(i),
                   all.begin() + static_cast<std::ptrdiff_t>(std::min(i + 60, from + size)));
      Send(write);
    }
    Bytes sum = {0x60, 0x03, 0x01};
    PutLe32(sum, static_cast<std::uint32_t>(from + size));
    PutLe32(sum, Crc32(all.first(from + size)));
    if (Ask({0x03}) != sum) return {};
    return Ask({0x04});
  }

  static void PutLe32(Bytes& v, std::uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
  }
  static std::uint32_t Le32(const Bytes& v, std::size_t at) {
    std::uint32_t x = 0;
    for (std::size_t i = 0; i < 4; ++i) x |= static_cast<std::uint32_t>(v.at(at + i)) << (8 * i);
    return x;
  }
  static std::uint32_t Crc32(std::span<const std::uint8_t> bytes) {
    return static_cast<std::uint32_t>(::crc32(0L, bytes.data(), static_cast<uInt>(bytes.size())));
  }

private:
  HostPort port_;
};

const std::string cPackage = std::string(ZOL_FIRMWARE_IMAGES_DIR) + "/ble2_zol610wd_v2_5.zip";

TEST(SimBle, SizeOptionsReachTheHost) {
  SimProcess sim({"--unit", "ble", "--mode", "bootloader", "--no-pace", "--ble-mtu", "64", "--ble-max-data", "1024",
                  "--ble-max-command", "256"});
  DfuLine line(sim.Port());
  EXPECT_EQ(line.Ask({0x07}), HexToBytes("60 07 01 40 00"));
  EXPECT_EQ(line.Ask({0x06, 0x01}), HexToBytes("60 06 01 00 01 00 00 00 00 00 00 00 00 00 00"));
  EXPECT_EQ(line.Ask({0x06, 0x02}), HexToBytes("60 06 01 00 04 00 00 00 00 00 00 00 00 00 00"));
  EXPECT_EQ(line.Ask({0x01, 0x01, 0x01, 0x01, 0x00, 0x00}), HexToBytes("60 01 04")) << "257 > 256 bytes";
}

// A damaged preload: the target reports all N bytes with a CRC-32 that does not match, the host
// drops the object it was in (or the last whole one when N ends on an object boundary), and the run
// from there completes with the image verified.
TEST(SimBle, DamagedPreloadResumesFromTheStartOfTheDamagedObject) {
  const Bytes init = zolsim::ReadZipMember(cPackage, "zol-ble.dat");
  const Bytes image = zolsim::ReadZipMember(cPackage, "zol-ble.bin");
  const struct {
    std::uint32_t held, maxData, fallback;
  } cases[] = {{1000, 4096, 0}, {5000, 4096, 4096}, {8192, 4096, 4096}, {2500, 1024, 2048}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.held) + " bytes held, objects of " + std::to_string(c.maxData));
    SimProcess sim({"--unit", "ble", "--mode", "bootloader", "--no-pace", "--ble-preload-data-bad",
                    std::to_string(c.held), "--ble-max-data", std::to_string(c.maxData)});
    DfuLine line(sim.Port());
    const Bytes selected = line.Ask({0x06, 0x02});
    ASSERT_EQ(selected.size(), 15U);
    EXPECT_EQ(DfuLine::Le32(selected, 3), c.maxData);
    EXPECT_EQ(DfuLine::Le32(selected, 7), c.held);
    EXPECT_NE(DfuLine::Le32(selected, 11), DfuLine::Crc32(std::span(image).first(c.held)));

    ASSERT_EQ(line.Ask({0x06, 0x01}).size(), 15U);
    ASSERT_EQ(line.SendObject(0x01, init, 0, init.size()), HexToBytes("60 04 01"));
    for (std::size_t at = c.fallback; at < image.size(); at += c.maxData) {
      ASSERT_EQ(line.SendObject(0x02, image, at, std::min<std::size_t>(c.maxData, image.size() - at)),
                HexToBytes("60 04 01"))
          << "object at " << at << "\n"
          << sim.LogText();
    }
    const auto [ok, report] =
        sim.WaitForReport([](const nlohmann::json& r) { return r.value("programmed", false); }, 10s);
    EXPECT_TRUE(ok) << report.dump();
    EXPECT_EQ(report.value("image_sha256", ""), zolsim::ToHex(zolsim::Sha256(image)));
    EXPECT_EQ(report.value("version", 0), 0x0205);
  }
}

} // namespace
} // namespace zolsim::test
