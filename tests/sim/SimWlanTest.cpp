// The simulated WLAN unit behind the logger (and alone on the line), driven by a hand-written
// host over the real pseudo-terminal.
#include "HostPort.h"
#include "TestImage.h"

#include "sim/KeFrames.h"
#include "sim/Sha256.h"
#include "support/SimProcess.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zolsim::test {
namespace {

using namespace std::chrono_literals;
using zol::test::SimProcess;

constexpr auto cFrameWait = 10s;
// A whole answer frame: type byte, payload length 1 (low byte first), status 10, then two CRC
// bytes.
const Bytes cStatusDone = {0x78, 0x01, 0x00, 0x0A, 0xC5, 0xB6};

// Appends the low byte first: 5000 is 0x1388 and becomes 88 13 00 00.
void PutLe32(Bytes& v, std::uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
}

// Sends the payload as a long frame and takes the next frame as its answer. Anything still unread
// from before would be taken for that answer, so the power-on frame has to be read first.
Bytes Command(HostPort& port, const Bytes& payload) {
  port.Write(EncodeKeLong(payload));
  return port.ReadKeFrame(cFrameWait);
}

// Begin command: 12, then the unpacked size before the packed one. These 9 bytes make a 14-byte
// frame.
Bytes Begin(std::uint32_t unpacked, std::uint32_t packed) {
  Bytes p = {12};
  PutLe32(p, unpacked);
  PutLe32(p, packed);
  return p;
}

// Data command: 14, then the block's offset in the packed stream, not in the image. A full block
// gives 1029 bytes of payload and a 1034-byte frame.
Bytes Data(std::uint32_t offset, std::span<const std::uint8_t> block) {
  Bytes p = {14};
  PutLe32(p, offset);
  p.insert(p.end(), block.begin(), block.end());
  return p;
}

// An answer of another length, also an empty one after a timeout, becomes 0xFF, which differs from
// the statuses 10, 11 and 12 expected below.
std::uint8_t Status(const Bytes& answer) { return answer.size() == 6 ? answer[3] : 0xFF; }

// Opens at 57600, takes the power-on frame and acknowledges it.
Bytes StartSession(HostPort& port) {
  Bytes por = port.ReadKeFrame(cFrameWait);
  // The acknowledgement repeats the type byte received, so 08 is answered with 08 00 FE. Without a
  // power-on frame nothing is sent and the empty result tells the caller.
  if (!por.empty()) port.Write({por[0], 0x00, 0xFE});
  return por;
}

// The order of the members matters: packed is made from image, which therefore has to be
// initialized first.
struct Transfer {
  Bytes image = MakeAppImage("1.04", 5000, 7);
  Bytes packed = ZlibCompress(image);
};

// Sends the whole stream; returns the statuses of begin, every block and end.
std::vector<std::uint8_t> SendAll(HostPort& port, const Transfer& t) {
  // Does not stop at a bad status, so the result has one entry per block plus two, and back() is
  // the status of end.
  std::vector<std::uint8_t> st;
  st.push_back(Status(
      Command(port, Begin(static_cast<std::uint32_t>(t.image.size()), static_cast<std::uint32_t>(t.packed.size())))));
  for (std::size_t off = 0; off < t.packed.size(); off += 1024) {
    // The last block is usually shorter; the minimum keeps the span inside the stream.
    const auto block = std::span(t.packed).subspan(off, std::min<std::size_t>(1024, t.packed.size() - off));
    st.push_back(Status(Command(port, Data(static_cast<std::uint32_t>(off), block))));
  }
  st.push_back(Status(Command(port, {13})));
  return st;
}

TEST(SimWlan, WholeUpdateThroughTheLoggerReportsTheNewVersion) {
  const Transfer t;
  ASSERT_GT(t.packed.size(), 4096U); // several blocks
  SimProcess sim({"--unit", "wlan", "--por-delay-ms", "100"});
  {
    HostPort port(sim.Port(), 9600);
    // Command 2 switches the logger to transparent mode. It goes out at 9600, and this port is
    // closed before the line is opened again at 57600 for the unit behind it.
    port.Write(HexToBytes("82 30 00 00 00 00 00 00"));
    ASSERT_EQ(port.Read(8, 2s), HexToBytes("02 00 00 00 00 00 00 7A"));
  }
  {
    HostPort port(sim.Port(), 57600);
    const Bytes por = StartSession(port);
    ASSERT_GE(por.size(), 10U);
    EXPECT_EQ(por[0], 0x08);
    // The length byte counts neither the type byte, nor itself, nor the single CRC byte of a short
    // frame.
    EXPECT_EQ(por[1], por.size() - 3);
    EXPECT_EQ(por[2] & 0x01, 0x01);
    // 16-bit values come low byte first: 26153 is 0x6629 and arrives as 29 66.
    EXPECT_EQ(por[4] | (por[5] << 8), 26153);
    EXPECT_EQ(por[6] | (por[7] << 8), 18);
    EXPECT_EQ(por[8] | (por[9] << 8), 31);

    const auto statuses = SendAll(port, t);
    EXPECT_TRUE(std::all_of(statuses.begin(), statuses.end(), [](std::uint8_t s) { return s == 10; }));
  }
  const auto report = sim.Report();
  EXPECT_EQ(report["programmed"], true);
  EXPECT_EQ(report["end_received"], true);
  // The version of the image, "1.04", with the major number in the high byte.
  EXPECT_EQ(report["version"], 0x0104);
  EXPECT_EQ(report["image_bytes"], t.image.size());
  EXPECT_EQ(report["image_sha256"], ToHex(Sha256(t.image)));
  // Rounds up, so that a shorter last block counts: 4097 bytes would be 5 blocks.
  EXPECT_EQ(report["blocks"], (t.packed.size() + 1023) / 1024);
  EXPECT_TRUE(report["errors"].empty()) << report.dump();

  // Back at 9600 the logger answers again, and block 0 carries the new version.
  HostPort port(sim.Port(), 9600);
  port.Write(HexToBytes("83 30 00 00 00 00 00 3D"));
  const Bytes block0 = port.Read(8, 2s);
  ASSERT_EQ(block0.size(), 8U);
  EXPECT_EQ(block0[3] | (block0[4] << 8), 0x0104);

  const auto trace = sim.TraceLines();
  // The end command (0D is 13), a done status and the acknowledgement of the power-on frame, as
  // they went over the line.
  EXPECT_NE(std::find(trace.begin(), trace.end(), "H> 78 01 00 0D 7A C2"), trace.end());
  EXPECT_NE(std::find(trace.begin(), trace.end(), "S> 78 01 00 0A C5 B6"), trace.end());
  EXPECT_NE(std::find(trace.begin(), trace.end(), "H> 08 00 FE"), trace.end());
}

TEST(SimWlan, TransferFaults) {
  const Transfer t;
  const auto size = static_cast<std::uint32_t>(t.image.size());
  const auto packed = static_cast<std::uint32_t>(t.packed.size());
  // Block n counted from 0, full blocks only: the stream must hold (n + 1) * 1024 bytes, so 3072
  // for block 2 below.
  const auto block = [&](std::size_t n) { return std::span(t.packed).subspan(n * 1024, 1024); };
  {
    SCOPED_TRACE("status on block 2");
    // The option counts blocks from 1: the second block, at offset 1024, gets status 11, the first
    // one still 10.
    SimProcess sim({"--mode", "bootloader", "--por-delay-ms", "0", "--status-on-block", "2:11"});
    HostPort port(sim.Port(), 57600);
    ASSERT_FALSE(StartSession(port).empty());
    EXPECT_EQ(Command(port, Begin(size, packed)), cStatusDone);
    EXPECT_EQ(Status(Command(port, Data(0, block(0)))), 10);
    EXPECT_EQ(Status(Command(port, Data(1024, block(1)))), 11);
  }
  {
    SCOPED_TRACE("gap in the offsets");
    SimProcess sim({"--mode", "bootloader", "--por-delay-ms", "0"});
    HostPort port(sim.Port(), 57600);
    ASSERT_FALSE(StartSession(port).empty());
    EXPECT_EQ(Command(port, Begin(size, packed)), cStatusDone);
    EXPECT_EQ(Status(Command(port, Data(0, block(0)))), 10);
    // Skips block 1: the unit has 1024 bytes and is offered offset 2048.
    EXPECT_EQ(Status(Command(port, Data(2048, block(2)))), 12);
    const auto report = sim.Report();
    ASSERT_EQ(report["errors"].size(), 1U);
    EXPECT_NE(report["errors"][0].get<std::string>().find("expected 1024"), std::string::npos);
  }
  {
    SCOPED_TRACE("end before all data");
    SimProcess sim({"--mode", "bootloader", "--por-delay-ms", "0"});
    HostPort port(sim.Port(), 57600);
    ASSERT_FALSE(StartSession(port).empty());
    EXPECT_EQ(Command(port, Begin(size, packed)), cStatusDone);
    EXPECT_EQ(Status(Command(port, Data(0, block(0)))), 10);
    EXPECT_EQ(Status(Command(port, {13})), 12);
    EXPECT_EQ(sim.Report()["programmed"], false);
  }
  {
    SCOPED_TRACE("announced unpacked size wrong");
    SimProcess sim({"--mode", "bootloader", "--por-delay-ms", "0"});
    HostPort port(sim.Port(), 57600);
    ASSERT_FALSE(StartSession(port).empty());
    Transfer wrong = t;
    // SendAll uses the image only for its size. The packed stream stays intact, so the announced
    // size is the one thing that does not match.
    wrong.image.push_back(0); // announces one byte more than the stream holds
    const auto statuses = SendAll(port, wrong);
    EXPECT_EQ(statuses.back(), 12);
    EXPECT_EQ(sim.Report()["programmed"], false);
  }
  {
    SCOPED_TRACE("keep version");
    SimProcess sim({"--mode", "bootloader", "--por-delay-ms", "0", "--keep-version"});
    HostPort port(sim.Port(), 57600);
    ASSERT_FALSE(StartSession(port).empty());
    EXPECT_EQ(SendAll(port, t).back(), 10);
    const auto report = sim.Report();
    EXPECT_EQ(report["programmed"], true);
    // The transfer succeeds and is programmed, yet the old version stays, as a host would see
    // after an update without effect.
    EXPECT_EQ(report["version"], 0x0103);
  }
}

TEST(SimWlan, PowerOnFrameFaults) {
  struct Case {
    const char* option;
    bool (*bad)(const Bytes& frame);
  };
  // Each check proves that its own fault is in the frame. For the CRC, the frame is encoded again
  // from its type byte and payload, and the last bytes must differ.
  const Case cases[] = {
      {"--por-bad-crc",
       [](const Bytes& f) { return EncodeKeShort(f[0], std::span(f).subspan(2, f.size() - 3)).back() != f.back(); }},
      {"--por-flags0", [](const Bytes& f) { return f[0] == 0x08 && (f[2] & 0x01) == 0; }},
      {"--por-not-por", [](const Bytes& f) { return KeFrameType(f[0]) == cKeLongType; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    SimProcess sim({"--mode", "bootloader", "--por-delay-ms", "0", c.option});
    HostPort port(sim.Port(), 57600);
    const Bytes frame = port.ReadKeFrame(cFrameWait);
    // Has to stop the test here: the checks index into the frame and subtract 3 from its size.
    ASSERT_GE(frame.size(), 10U);
    EXPECT_TRUE(c.bad(frame));
  }
}

TEST(SimWlan, PowerOnFrameWaitsForItsDelay) {
  SimProcess sim({"--mode", "bootloader", "--por-delay-ms", "1500"});
  HostPort port(sim.Port(), 57600);
  // Stays 500 ms below the delay, so a slow start of the host does not make it fail.
  EXPECT_TRUE(port.Read(1, 1000ms).empty());
  EXPECT_FALSE(port.ReadKeFrame(cFrameWait).empty());
}

TEST(SimWlan, LineDropStopsAllAnswers) {
  const Transfer t;
  // Acknowledgement (3 bytes) and begin (14 bytes) pass; the line dies inside the first data block.
  SimProcess sim({"--mode", "bootloader", "--por-delay-ms", "0", "--drop-after", "17"});
  HostPort port(sim.Port(), 57600);
  ASSERT_FALSE(StartSession(port).empty());
  EXPECT_EQ(
      Command(port, Begin(static_cast<std::uint32_t>(t.image.size()), static_cast<std::uint32_t>(t.packed.size()))),
      cStatusDone);
  port.Write(EncodeKeLong(Data(0, std::span(t.packed).first(1024))));
  EXPECT_TRUE(port.Read(1, 1500ms).empty());
  // A short command after the drop shows that the line stays dead, not just that one block was
  // lost.
  port.Write(EncodeKeLong(Bytes{13}));
  EXPECT_TRUE(port.Read(1, 1000ms).empty());
  EXPECT_EQ(sim.Report()["blocks"], 0);
}

TEST(SimWlan, PacesADataBlockAtTheLineRate) {
  const Transfer t;
  SimProcess sim({"--mode", "bootloader", "--por-delay-ms", "0"});
  HostPort port(sim.Port(), 57600);
  ASSERT_FALSE(StartSession(port).empty());
  ASSERT_EQ(
      Command(port, Begin(static_cast<std::uint32_t>(t.image.size()), static_cast<std::uint32_t>(t.packed.size()))),
      cStatusDone);
  const Bytes frame = EncodeKeLong(Data(0, std::span(t.packed).first(1024)));
  // Started before the write, because the block's own time on the line is most of what is
  // measured.
  const auto start = std::chrono::steady_clock::now();
  port.Write(frame);
  ASSERT_EQ(port.ReadKeFrame(cFrameWait), cStatusDone);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // 1034 bytes out and 6 back at 10 bits per byte; only a loose lower bound (80 %).
  const auto lineTime = std::chrono::microseconds((frame.size() + 6) * 10 * 1'000'000 / 57600);
  // 1040 bytes are 10400 bits, about 180 ms at 57600, so at least about 144 ms must pass. An
  // unpaced simulator would answer far sooner.
  EXPECT_GE(elapsed, lineTime * 8 / 10);
}

} // namespace
} // namespace zolsim::test
