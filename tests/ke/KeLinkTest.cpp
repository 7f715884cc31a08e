// The KE link over a real pseudo-terminal: the test plays the unit on the master side while the
// worker's link operations run on the test thread.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <utility>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "comm/EZol.h"
#include "comm/Notifications.h"
#include "comm/SharedOptions.h"
#include "ke/KeProbe.h"
#include "support/FastClock.h"
#include "support/PtyPair.h"
#include "support/RecordingTarget.h"

namespace zol::test {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// One step of the scripted unit: bytes to write, a real pause, or a jump of the worker's clock.
struct Write {
  Bytes bytes;
};
struct Pause {
  std::chrono::milliseconds ms;
};
struct AdvanceClock {
  std::uint32_t ms;
};
struct SetCancel {};
struct Read { // the unit reads n bytes sent by the host
  std::size_t n;
};
using Step = std::variant<Write, Pause, AdvanceClock, SetCancel, Read>;

// Each byte written on its own, with a pause after each.
std::vector<Step> OneByteAtATime(const Bytes& frame, std::chrono::milliseconds gap) {
  std::vector<Step> steps;
  for (std::uint8_t b : frame) {
    steps.push_back(Write{{b}});
    steps.push_back(Pause{gap});
  }
  return steps;
}

// Runs an operation of the probe and reports the error code it raised (-1 when it returned).
int CodeOf(const std::function<void()>& op) {
  try {
    op();
  } catch (const EZol& e) {
    return e.iException;
  }
  return -1;
}

class KeLinkTest : public ::testing::Test {
protected:
  void SetUp() override {
    gbCancel = false;
    gsReportText.Clear();
    gsUnitInfoText.Clear();
    env_.clock = &clock_;
    env_.openPort = OpenSerialPort;
    probe_ = std::make_unique<KeLinkProbe>(target_, env_);
    ASSERT_TRUE(probe_->Attach(pty_.SlavePath()));
  }
  void TearDown() override {
    if (unit_.joinable()) unit_.join();
    gbCancel = false;
  }

  // Plays the steps on the unit's side, on a thread of its own.
  void Play(std::vector<Step> steps) {
    unit_ = std::thread([this, steps = std::move(steps)] {
      for (const auto& step : steps) {
        if (const auto* w = std::get_if<Write>(&step)) {
          pty_.Write(w->bytes);
        } else if (const auto* p = std::get_if<Pause>(&step)) {
          std::this_thread::sleep_for(p->ms);
        } else if (const auto* a = std::get_if<AdvanceClock>(&step)) {
          clock_.SleepMs(a->ms); // the fast clock only moves its tick count on
        } else if (const auto* r = std::get_if<Read>(&step)) {
          const Bytes got = pty_.ReadExact(r->n, 5000ms);
          fromHost_.insert(fromHost_.end(), got.begin(), got.end());
        } else {
          gbCancel = true;
        }
      }
    });
  }

  // Receives one frame as the start of a wait would.
  int Receive() {
    return CodeOf([this] {
      probe_->StartRxTimeout();
      probe_->ReceiveFrame();
    });
  }

  PtyPair pty_;
  FastClock clock_;
  RecordingTarget target_;
  WorkerEnv env_;
  std::unique_ptr<KeLinkProbe> probe_;
  std::thread unit_;
  Bytes fromHost_; // what the unit read (written by the unit's thread, read after join)
};

TEST_F(KeLinkTest, FrameIsCollectedHoweverItsBytesArrive) {
  const Bytes longFrame = LongFrame({0x0A, 0x01, 0x02, 0x03, 0x04});
  const Bytes shortFrame = MakeFrame(0x08, {0x01, 0x02, 0x03});
  struct Case {
    const char* what;
    Bytes frame;
    std::vector<Step> steps;
  };
  std::vector<Case> cases = {
      {"long frame one byte at a time", longFrame, OneByteAtATime(longFrame, 30ms)},
      {"short frame one byte at a time", shortFrame, OneByteAtATime(shortFrame, 30ms)},
      // The rest of the frame comes in two parts with a pause longer than one read's time-out:
      // the missing bytes are asked for again.
      {"rest of a long frame with a gap",
       longFrame,
       {Write{{longFrame.begin(), longFrame.begin() + 5}}, Pause{600ms},
        Write{{longFrame.begin() + 5, longFrame.end()}}}},
      {"whole frame at once", longFrame, {Write{longFrame}}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    Play(std::move(c.steps));
    EXPECT_EQ(Receive(), -1);
    unit_.join();
    EXPECT_EQ(probe_->ReceivedFrame(), c.frame);
    EXPECT_EQ(probe_->RxPos(), 0);
  }
}

TEST_F(KeLinkTest, FramesFailingTheirChecksumAreRefused) {
  Bytes swapped = LongFrame({0x0A});
  std::swap(swapped[4], swapped[5]);
  Bytes badShort = MakeFrame(0x08, {0x01, 0x02});
  badShort.back() ^= 0x01;
  for (const Bytes& frame : {swapped, badShort}) {
    Play({Write{frame}});
    EXPECT_EQ(Receive(), cEX_KE_CRC);
    unit_.join();
  }
}

TEST_F(KeLinkTest, LongFrameMustFitTheReceiveArea) {
  // 1496 payload bytes make a 1501-byte frame: exactly the receive area.
  Bytes payload(1496);
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i);
  Bytes fits(payload.size() + 5);
  std::copy(payload.begin(), payload.end(), fits.begin() + 3);
  fits.resize(KeBuildFrame(fits, 0x78, payload.size()));
  ASSERT_EQ(fits.size(), 1501u);
  Play({Write{fits}});
  EXPECT_EQ(Receive(), -1);
  unit_.join();
  EXPECT_EQ(probe_->ReceivedFrame(), fits);

  // 1497 announced payload bytes (and many more sent) are refused without storing past the header.
  Bytes tooLong = {0x78, 0xD9, 0x05};
  tooLong.resize(3 + 1600, 0x55);
  Play({Write{tooLong}});
  EXPECT_EQ(Receive(), cEX_KE_CRC);
  unit_.join();
  EXPECT_EQ(probe_->RxPos(), 3);

  // The largest announcement, too.
  probe_->DrainInput(); // what followed the refused header
  ASSERT_TRUE(probe_->Attach(pty_.SlavePath()));
  Play({Write{{0x78, 0xFF, 0xFF, 0x01, 0x02}}});
  EXPECT_EQ(Receive(), cEX_KE_CRC);
  EXPECT_EQ(probe_->RxPos(), 3);
}

TEST_F(KeLinkTest, WaitEndsAfterTenSecondsWithoutAFrame) {
  const Bytes frame = LongFrame({0x0A});
  struct Case {
    const char* what;
    std::vector<Step> steps;
    int code;
  };
  std::vector<Case> cases = {
      {"nothing arrives", {Pause{300ms}, AdvanceClock{10001}}, cEX_KE_TIMEOUT},
      {"only part of a frame arrives",
       {Write{{frame.begin(), frame.begin() + 4}}, Pause{300ms}, AdvanceClock{10001}},
       cEX_KE_TIMEOUT},
      {"frame within the limit", {AdvanceClock{8000}, Pause{300ms}, Write{frame}}, -1},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    probe_->Attach(pty_.SlavePath());
    Play(std::move(c.steps));
    EXPECT_EQ(Receive(), c.code);
    unit_.join();
  }
}

TEST_F(KeLinkTest, CancelEndsTheWait) {
  Play({Pause{300ms}, SetCancel{}});
  EXPECT_EQ(Receive(), cEX_CANCEL);
}

TEST_F(KeLinkTest, CommandExchangeTakesTheFirstLongAnswer) {
  struct Case {
    const char* what;
    std::vector<Step> answers;
    int code;
  };
  std::vector<Case> cases = {
      {"status 10", {Write{LongFrame({0x0A})}}, -1},
      {"short frame dropped, then status 10", {Write{MakeFrame(0x08, {0x01})}, Write{LongFrame({0x0A, 0x00})}}, -1},
      {"status 11", {Write{LongFrame({0x0B})}}, cEX_KE_STATE11},
      {"other status", {Write{LongFrame({0x0C})}}, cEX_KE_STATE},
      {"answer without status byte", {Write{LongFrame({})}}, cEX_KE_STATE},
      // A dropped short frame does not restart the wait: the limit covers the whole exchange, so
      // an answer 10.1 s after the command but only 4.1 s after the short frame comes too late.
      {"short frame does not restart the wait",
       {Pause{300ms}, AdvanceClock{6000}, Write{MakeFrame(0x08, {0x01})}, Pause{300ms}, AdvanceClock{4100},
        Pause{300ms}, Write{LongFrame({0x0A})}},
       cEX_KE_TIMEOUT},
  };
  const Bytes endCommand = {0x78, 0x01, 0x00, 0x0D, 0x7A, 0xC2};
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    pty_.Flush();
    ASSERT_TRUE(probe_->Attach(pty_.SlavePath()));
    fromHost_.clear();
    std::vector<Step> steps{Read{endCommand.size()}};
    steps.insert(steps.end(), c.answers.begin(), c.answers.end());
    Play(std::move(steps));
    probe_->SetTxPayload({0x0D});
    EXPECT_EQ(CodeOf([&] { probe_->KeCommand(1); }), c.code);
    unit_.join();
    EXPECT_EQ(fromHost_, endCommand);
  }
}

TEST_F(KeLinkTest, PowerOnFrameIsReportedAndAcknowledged) {
  struct Case {
    const char* what;
    Bytes frame;
    int code;
    std::string porLine;  // expected in gsReportText, "" for none
    std::string unitLine; // expected in gsUnitInfoText, "" for none
    Bytes ack;
  };
  const Bytes ack08 = {0x08, 0x00, 0xFE};
  const std::vector<Case> cases = {
      {"length 10: report line only",
       {0x08, 0x07, 0x01, 0x00, 0x29, 0x66, 0x12, 0x00, 0x1F, 0x13},
       -1,
       "POR10: 08 07 01 00 29 66 12 00 1F 13 ",
       "",
       ack08},
      {"length 11: report line only",
       {0x08, 0x08, 0x01, 0x00, 0x29, 0x66, 0x12, 0x00, 0x1F, 0x00, 0x3B},
       -1,
       "POR11: 08 08 01 00 29 66 12 00 1F 00 3B ",
       "",
       ack08},
      {"length 12: B is the checksum byte, no text",
       {0x08, 0x09, 0x01, 0x00, 0x29, 0x66, 0x12, 0x00, 0x1F, 0x00, 0x03, 0x2B},
       -1,
       "POR12: 08 09 01 00 29 66 12 00 1F 00 03 2B ",
       "CL26153 PF18 PR31 V3 B43 []",
       ack08},
      {"length 13: no text",
       {0x08, 0x0A, 0x01, 0x00, 0x29, 0x66, 0x12, 0x00, 0x1F, 0x00, 0x03, 0x02, 0x89},
       -1,
       "POR13: 08 0A 01 00 29 66 12 00 1F 00 03 02 89 ",
       "CL26153 PF18 PR31 V3 B2 []",
       ack08},
      {"length 16: text bytes are characters 0..255",
       {0x08, 0x0D, 0x01, 0x00, 0x29, 0x66, 0x12, 0x00, 0x1F, 0x00, 0x03, 0x02, 0x41, 0x42, 0xE9, 0x29},
       -1,
       "POR16: 08 0D 01 00 29 66 12 00 1F 00 03 02 41 42 E9 29 ",
       "CL26153 PF18 PR31 V3 B2 [AB\xC3\xA9]",
       ack08},
      {"acknowledgement repeats byte 0 unchanged",
       {0x0F, 0x0A, 0x01, 0x00, 0x29, 0x66, 0x12, 0x00, 0x1F, 0x00, 0x03, 0x02, 0xF6},
       -1,
       "POR13: 0F 0A 01 00 29 66 12 00 1F 00 03 02 F6 ",
       "CL26153 PF18 PR31 V3 B2 []",
       {0x0F, 0x00, 0x3C}},
      {"flag bit clear",
       {0x08, 0x0A, 0x00, 0x00, 0x29, 0x66, 0x12, 0x00, 0x1F, 0x00, 0x03, 0x02, 0xB8},
       cEX_KE_POR,
       "",
       "",
       {}},
      {"a long frame first", LongFrame({0x0A}), cEX_KE_POR, "", "", {}},
      {"too short", MakeFrame(0x08, {0x01, 0x00, 0x29, 0x66, 0x12, 0x00}), cEX_KE_POR, "", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    gsReportText.Clear();
    gsUnitInfoText.Clear();
    target_.Clear();
    pty_.Flush();
    ASSERT_TRUE(probe_->Attach(pty_.SlavePath()));
    Play({Write{c.frame}});
    EXPECT_EQ(CodeOf([&] { probe_->WaitPowerOn(); }), c.code);
    unit_.join();

    std::vector<Notification> expected;
    if (!c.porLine.empty()) {
      expected.push_back({cNT_TEXT, cTEXT_REPORT});
      EXPECT_EQ(gsReportText.TakeOldest(), c.porLine);
    }
    if (!c.unitLine.empty()) {
      expected.push_back({cNT_TEXT, cTEXT_UNIT_INFO});
      EXPECT_EQ(gsUnitInfoText.TakeOldest(), c.unitLine);
    }
    EXPECT_EQ(gsReportText.Size(), 0u);
    EXPECT_EQ(gsUnitInfoText.Size(), 0u);
    EXPECT_EQ(target_.Snapshot(), expected);
    // The acknowledgement (or nothing, after a refusal).
    EXPECT_EQ(pty_.ReadUntilQuiet(200ms, 2000ms), c.ack);
  }
}

// A port whose writes fail or come up short (a pseudo-terminal cannot be made to do either).
class BadWritePort : public ISerialPort {
public:
  explicit BadWritePort(bool fail) : fail_(fail) {}
  std::optional<std::size_t> WriteTimed(std::span<const std::uint8_t> data) override {
    if (fail_) return std::nullopt;
    return data.size() - 1;
  }
  std::optional<std::size_t> ReadTimed(std::span<std::uint8_t>) override { return 0; }
  bool ClearErrors() override { return true; }
  bool Purge() override { return true; }

private:
  bool fail_;
};

TEST_F(KeLinkTest, FailedOrShortWriteIsAPortError) {
  for (const auto& [fail, message] : {std::pair{true, "WriteFile"}, std::pair{false, "WriteFile <> cnt"}}) {
    probe_->UsePort(std::make_unique<BadWritePort>(fail));
    try {
      probe_->SendFrame(0x78, 1);
      ADD_FAILURE() << "no error for " << message;
    } catch (const EZol& e) {
      EXPECT_EQ(e.iException, cEX_PORT_IO);
      EXPECT_STREQ(e.what(), message);
    }
  }
}

// A payload that the transmit area cannot hold is a programming error: it ends the worker (an
// ordinary failure, 10) instead of sending a frame cut short, and nothing reaches the line.
TEST_F(KeLinkTest, OversizedPayloadIsRefusedAndNothingIsSent) {
  for (const std::uint16_t length : {std::uint16_t{1497}, std::uint16_t{1500}, std::uint16_t{1501}}) {
    EXPECT_THROW(probe_->SendFrame(0x78, length), std::length_error) << length;
  }
  EXPECT_TRUE(pty_.ReadSome(200ms).empty());
}

} // namespace
} // namespace zol::test
