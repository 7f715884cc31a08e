// The update procedure driven end to end through a real pseudo-terminal, with a scripted logger
// and WLAN unit on the other side and a fast clock so that the 2 s and settling waits pass at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <span>

#include "comm/Notifications.h"
#include "comm/SharedOptions.h"
#include "firmware/Catalogue.h"
#include "ke/KECommThread.h"
#include "ke/ScriptedLogger.h"
#include "support/FastClock.h"
#include "support/PtyPair.h"
#include "support/RecordingTarget.h"

namespace zol::test {
namespace {

using N = Notification;
using Bytes = std::vector<std::uint8_t>;
// Handed to the worker as its command number. It comes back as the value of notification 26 when
// programming starts and of notification 0 on success.
constexpr std::int32_t cCmd = 5;

// A clock that sets the cancel flag after the n-th one-second sleep (the settling wait).
class CancelAfterSeconds : public IClock {
public:
  // Keeps a reference to the wrapped clock, so that clock must outlive this one. It still receives
  // every sleep, and its record stays complete.
  CancelAfterSeconds(IClock& inner, int seconds) : inner_(inner), seconds_(seconds) {}
  std::uint32_t TickMs() override { return inner_.TickMs(); }
  void SleepMs(std::uint32_t ms) override {
    inner_.SleepMs(ms);
    // Sleeps of other lengths pass through uncounted. The sleep is forwarded before the flag is
    // set, so with seconds = 3 the inner clock has already recorded three one-second sleeps when
    // the worker can first see the cancel.
    if (ms == 1000 && ++seen_ == seconds_) gbCancel = true;
  }

private:
  IClock& inner_;
  int seconds_;
  int seen_ = 0;
};

// Start values for the process-wide settings the worker reads. With firmwareIndex -1 the worker
// tries entries 1, 2 and 3 in turn, while 0 makes it check entry 0 alone.
struct Options {
  std::int32_t firmwareIndex = -1;
  bool compareClass = true;
  bool readInfoOnly = false;
};

class KeUpdateTest : public ::testing::Test {
protected:
  // The settings are globals that outlive a test, so they are put back both before and after each
  // one.
  void SetUp() override { Reset({}); }
  void TearDown() override { Reset({}); }

  static void Reset(const Options& o) {
    // Input and output at once: the worker reads the wanted entry here and leaves the chosen one,
    // or -1 if none fits. Without a reset, the result of one run would steer the next.
    giFirmwareIndex = o.firmwareIndex;
    gbCompareClass = o.compareClass;
    gbReadInfoOnly = o.readInfoOnly;
    // CancelAfterSeconds sets this flag, and a run started with it still set would not be the run
    // the test means.
    gbCancel = false;
    gsReportText.Clear();
    gsUnitInfoText.Clear();
  }

  // Runs one worker to its end on this thread (against the scripted logger the test set up).
  std::vector<N> Run(IClock& clock) {
    WorkerEnv env;
    env.clock = &clock;
    env.openPort = OpenSerialPort;
    TCommThread::RunHere(MakeKECommThread(target_, cCmd, pty_.SlavePath(), env));
    // Whatever the outcome, a run must report exactly one final notification. The count belongs to
    // target_, so a test with several runs has to clear target_ between them.
    EXPECT_EQ(target_.FinalCount(), 1u);
    return target_.Snapshot();
  }

  // Notifications up to the selection for the default unit identity of a script.
  static std::vector<N> Identification(const LoggerScript& s) {
    // The order is part of the expectation: logger first, then unit blocks 2, 0 and 1. Class,
    // version, platform and print each occur twice with the same code, so position alone tells
    // which source a value came from.
    return {{cNT_CLASS, s.loggerClass}, {cNT_VERSION, s.loggerVersion}, {cNT_UPDATE_CLASS, s.block2.a},
            {cNT_PLATFORM, s.block2.b}, {cNT_PRINT, s.block2.c},        {cNT_CLASS, s.block0.a},
            {cNT_VERSION, s.block0.b},  {cNT_PRINT, s.block0.c},        {cNT_PLATFORM, s.block1.a}};
  }

  // A ScriptedLogger holds a reference to this pair. Loggers are therefore locals of the test
  // bodies, gone before the fixture's members are destroyed.
  PtyPair pty_;
  FastClock clock_;
  RecordingTarget target_;
};

std::vector<N> Concat(std::vector<N> a, const std::vector<N>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(KeUpdateTest, IdentificationAndSelection) {
  struct Case {
    const char* what;
    LoggerScript script;
    Options options;
    // Written with raw codes: 20 class, 21 version, 22 platform, 23 print, 25 update class, 27
    // check of a catalogue entry, 10 error. Among the error values, 40 refuses the logger, 47
    // means that no entry fits and 70 ends a run that only reads information.
    std::vector<N> expected; // the whole run
    std::int32_t chosen;     // giFirmwareIndex afterwards
  };
  LoggerScript base;
  // Works on a copy of base, so each variant differs from the default script just in the fields
  // its lambda sets.
  auto with = [&](auto change) {
    LoggerScript s = base;
    change(s);
    return s;
  };
  const LoggerScript l107 = with([](LoggerScript& s) { s.loggerClass = 26145, s.loggerVersion = 0x0107; });
  const LoggerScript l108 = with([](LoggerScript& s) { s.loggerClass = 26145, s.loggerVersion = 0x0108; });
  // The low byte is the minor version in binary: 0x4F is 79, hence V1.79.
  const LoggerScript l14f = with([](LoggerScript& s) { s.loggerClass = 26150, s.loggerVersion = 0x014F; });
  const LoggerScript other = with([](LoggerScript& s) { s.loggerClass = 26136; });
  // 26152 lies directly below the default unit's 26153. A class outside the range ends the run
  // after block 2, so the expected list holds nothing from blocks 0 and 1.
  const LoggerScript uc52 = with([](LoggerScript& s) { s.block2.a = 26152; });
  const LoggerScript uc57 = with([](LoggerScript& s) { s.block2.a = 26157; });
  // Changes block 2 alone; block 0 keeps print 31. Entry 1 must then fail on print 32, which shows
  // that the selection goes by block 2.
  const LoggerScript spi = with([](LoggerScript& s) { s.block2 = {26155, 18, 32}; });
  const LoggerScript noName = with([](LoggerScript& s) { s.block2.c = 41; });
  // Index 4 is the print from block 2, after logger class, logger version, update class and
  // platform.
  auto idNoName = Identification(noName);
  idNoName[4].value = 0xFFFF; // a print without display name is reported (and compared) as 0xFFFF

  const std::vector<Case> cases = {
      {"logger 26145 V1.07 is too old", l107, {}, {{20, 26145}, {21, 0x0107}, {10, 40}}, -1},
      {"logger 26150 V1.79 is too old", l14f, {}, {{20, 26150}, {21, 0x014F}, {10, 40}}, -1},
      {"logger class not supported", other, {}, {{20, 26136}, {21, 0x0200}, {10, 40}}, -1},
      {"logger 26145 V1.08 passes; read info only stops before 26",
       l108,
       {.readInfoOnly = true},
       Concat(Identification(l108), {{27, 1}, {10, 70}}),
       1},
      {"update class 26152 is outside the range",
       uc52,
       {},
       {{20, 26135}, {21, 0x0200}, {25, 26152}, {22, 18}, {23, 31}, {10, 47}},
       -1},
      {"update class 26157 is outside the range",
       uc57,
       {},
       {{20, 26135}, {21, 0x0200}, {25, 26157}, {22, 18}, {23, 31}, {10, 47}},
       -1},
      {"header file entry only: one check of entry 0, which never fits",
       base,
       {.firmwareIndex = 0},
       Concat(Identification(base), {{27, 0}, {10, 47}}),
       -1},
      {"class not compared: platform and print pick entry 2",
       spi,
       {.compareClass = false, .readInfoOnly = true},
       Concat(Identification(spi), {{27, 1}, {27, 2}, {10, 70}}),
       2},
      {"class compared: the same unit fits nothing",
       spi,
       {},
       Concat(Identification(spi), {{27, 1}, {27, 2}, {27, 3}, {10, 47}}),
       -1},
      {"print without a display name fits nothing",
       noName,
       {},
       Concat(idNoName, {{27, 1}, {27, 2}, {27, 3}, {10, 47}}),
       -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Reset(c.options);
    target_.Clear();
    // Lives for one iteration, so each case gets its own logger with an empty command record on
    // the shared pseudo-terminal.
    ScriptedLogger logger(pty_, c.script);
    EXPECT_EQ(Run(clock_), c.expected);
    EXPECT_EQ(giFirmwareIndex.load(), c.chosen);
    // Nothing was programmed: the logger never saw the transparent-mode command.
    const auto cmds = logger.Commands();
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), 0x82), 0);
  }
}

TEST_F(KeUpdateTest, WlanUpdateOfEntryOneIsConfirmed) {
  LoggerScript script;
  ScriptedLogger logger(pty_, script);
  const auto all = Run(clock_);

  // Identification, one check, the start of the update ...
  const auto head = Concat(Identification(script), {{27, 1}, {26, cCmd}});
  // Guards the iterator arithmetic below: head and the last three notifications must not overlap,
  // or the range for middle would be invalid.
  ASSERT_GE(all.size(), head.size() + 3);
  EXPECT_EQ(std::vector<N>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(head.size())), head);
  // ... the read-back and success last.
  EXPECT_EQ(std::vector<N>(all.end() - 3, all.end()), (std::vector<N>{{20, 26153}, {21, 0x0104}, {0, cCmd}}));
  EXPECT_EQ(giFirmwareIndex.load(), 1);

  // In between: the power-on texts, then rising progress up to 99.
  const std::vector<N> middle(all.begin() + static_cast<std::ptrdiff_t>(head.size()), all.end() - 3);
  ASSERT_GE(middle.size(), 2u);
  EXPECT_EQ(middle[0], (N{cNT_TEXT, cTEXT_REPORT}));
  EXPECT_EQ(middle[1], (N{cNT_TEXT, cTEXT_UNIT_INFO}));
  std::int32_t last = 0;
  for (std::size_t i = 2; i < middle.size(); ++i) {
    ASSERT_EQ(middle[i].code, cNT_PROGRESS);
    // Strictly greater, starting from 0, so a repeated percentage or a report of 0 fails as well.
    EXPECT_GT(middle[i].value, last);
    last = middle[i].value;
  }
  // 100 is not reported as progress; completion is told by the final notification after the
  // read-back.
  EXPECT_EQ(last, 99);
  EXPECT_EQ(gsUnitInfoText.TakeOldest(), "CL26153 PF18 PR31 V1 B4 [WLAN]");

  // On the line: acknowledgement, begin, the stream in 1024-byte blocks at ascending offsets, end.
  TBl3FileHeader h;
  std::uint32_t imageSize = 0, packedSize = 0;
  std::span<const std::uint8_t> data;
  ASSERT_TRUE(GetFirmware(1, h, imageSize, packedSize, data));
  const auto frames = logger.KeFrames();
  // Acknowledgement, begin, data blocks, end. The packed size is 487768 bytes: 476 full blocks of
  // 1024 make 487424, and block 477 carries the remaining 344.
  ASSERT_EQ(frames.size(), 1 + 1 + 477 + 1u);
  EXPECT_EQ(frames[0], (Bytes{0x08, 0x00, 0xFE}));
  // After 0x78 come a little-endian length (9), the command 0x0C and two little-endian sizes: B4
  // 41 0C 00 is 803252 bytes unpacked, 58 71 07 00 is 487768 packed. The length counts the command
  // and both sizes, not the two trailing bytes.
  EXPECT_EQ(frames[1], (Bytes{0x78, 0x09, 0x00, 0x0C, 0xB4, 0x41, 0x0C, 0x00, 0x58, 0x71, 0x07, 0x00, 0x7F, 0x54}));
  std::uint32_t offset = 0;
  for (std::size_t i = 2; i < frames.size() - 1; ++i) {
    const Bytes& f = frames[i];
    ASSERT_EQ(f[3], 0x0E);
    // The top byte is widened to unsigned before the shift, because a value of 0x80 or more moved
    // up by 24 would reach the sign bit of an int.
    const std::uint32_t at = f[4] | (f[5] << 8) | (f[6] << 16) | (static_cast<std::uint32_t>(f[7]) << 24);
    // 10 bytes are not data: start byte, two length bytes, command, four offset bytes and two
    // trailing bytes.
    const std::size_t len = f.size() - 10;
    // Comparing with the running sum catches a gap, a repeated block and a swapped order alike.
    ASSERT_EQ(at, offset);
    ASSERT_EQ(len, std::min<std::size_t>(1024, packedSize - offset));
    ASSERT_EQ(std::memcmp(f.data() + 8, data.data() + offset, len), 0) << "block at " << at;
    offset += static_cast<std::uint32_t>(len);
  }
  EXPECT_EQ(offset, packedSize);
  EXPECT_EQ(frames.back(), (Bytes{0x78, 0x01, 0x00, 0x0D, 0x7A, 0xC2}));

  // 25 one-second settling waits.
  const auto sleeps = clock_.Sleeps();
  EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 1000u), 25);
}

TEST_F(KeUpdateTest, WrongVersionReadBackIsNotSuccessful) {
  LoggerScript script;
  // 0x0103 is also the version the unit reports before the update, so the read-back looks as if
  // the transfer had changed nothing. The values read are still reported before error 45.
  script.block0AfterUpdate = {26153, 0x0103, 31};
  ScriptedLogger logger(pty_, script);
  const auto all = Run(clock_);
  ASSERT_GE(all.size(), 3u);
  EXPECT_EQ(std::vector<N>(all.end() - 3, all.end()), (std::vector<N>{{20, 26153}, {21, 0x0103}, {10, 45}}));
}

TEST_F(KeUpdateTest, Status11OnTheThirdBlockStopsTheTransfer) {
  LoggerScript script;
  // The block is already on the line when its status arrives, so the third block counts among the
  // frames sent and the fourth must not appear.
  script.dataBlockStatus[3] = 11;
  ScriptedLogger logger(pty_, script);
  const auto all = Run(clock_);
  EXPECT_EQ(all.back(), (N{10, cEX_KE_STATE11}));
  const auto frames = logger.KeFrames();
  ASSERT_EQ(frames.size(), 1 + 1 + 3u); // acknowledgement, begin, three data blocks; no end
  EXPECT_EQ(frames.back()[3], 0x0E);
}

TEST_F(KeUpdateTest, CancelDuringSettlingEndsTheRun) {
  CancelAfterSeconds clock(clock_, 3);
  LoggerScript script;
  ScriptedLogger logger(pty_, script);
  const auto all = Run(clock);
  EXPECT_EQ(all.back(), (N{10, cEX_CANCEL}));
  const auto sleeps = clock_.Sleeps();
  // Read from the wrapped clock. Three instead of the full 25 shows that the worker notices the
  // flag before it starts another one-second wait.
  EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 1000u), 3);
  // No read-back after the transparent-mode command.
  const auto cmds = logger.Commands();
  EXPECT_EQ(cmds.back(), 0x82);
}

} // namespace
} // namespace zol::test
