// The logger transaction fed with arbitrary answers. The worker runs its whole thread body (open,
// two null frames, the job, close, one final notification) on a port that plays back the input.
//
// Input: byte 0 chooses the run, the rest is what the "logger" sends.
//   bit 7      run the real update job in read-info-only mode instead of three plain transactions
//   bit 6      give every 8-byte answer its correct CRC (so the fuzzer gets past the check)
//   bit 5      reads fail once the input is used up (instead of timing out empty)
//   bits 0..2  most bytes one read returns (0 = no limit)
// For plain transactions on a port without short reads the outcome is also worked out
// independently and compared with the worker's final notification.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "FuzzSupport.h"
#include "comm/ByteUtils.h"
#include "comm/CommThread.h"
#include "comm/Notifications.h"
#include "comm/SharedOptions.h"
#include "ke/KECommThread.h"

namespace {
using namespace zol;
using namespace zol::fuzz;

constexpr std::int32_t cCmd = 5;
constexpr std::size_t cFrame = 8;

// Three logger transactions as the update job starts with them.
class TransactionWorker : public TCommThread {
public:
  TransactionWorker(INotificationTarget& target, const WorkerEnv& env) : TCommThread(target, cCmd, "fuzz", env) {}

protected:
  void DoExecute() override {
    SendCommand(true, 1);
    SendCommand(true, 3, 0x30, 2);
    SendCommand(true, 3, 0x30, 0);
  }
};

// What the transactions must end with when every read returns a whole 8-byte answer or the rest.
CountingTarget::Entry ExpectedOutcome(std::span<const std::uint8_t> answers) {
  std::size_t pos = 0;
  for (int command = 0; command < 3; ++command) {
    bool ok = false;
    for (int attempt = 0; attempt < 5 && !ok; ++attempt) {
      const std::size_t n = std::min(cFrame, answers.size() - pos);
      const auto frame = answers.subspan(pos, n);
      pos += n;
      if (n < cFrame || Crc8Maxim(frame.first(cFrame - 1)) != frame[cFrame - 1]) continue;
      if ((frame[0] & 0x20u) != 0) return {cNT_ERROR, cEX_LOGGER_NOT_READY};
      ok = true;
    }
    if (!ok) return {cNT_REPEAT, cCmd};
  }
  return {cNT_DONE, cCmd};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  InputReader in(data, size);
  const std::uint8_t mode = in.Byte();
  std::vector<std::uint8_t> answers(in.Rest().begin(), in.Rest().end());
  if ((mode & 0x40u) != 0) {
    for (std::size_t at = 0; at + cFrame <= answers.size(); at += cFrame)
      answers[at + cFrame - 1] = Crc8Maxim(std::span<const std::uint8_t>(answers.data() + at, cFrame - 1));
  }

  ResetSharedOptions();
  StepClock clock;
  FuzzPortOptions options;
  options.maxChunk = mode & 0x07u;
  options.failWhenEmpty = (mode & 0x20u) != 0;
  int opens = 0;
  WorkerEnv env;
  env.clock = &clock;
  env.openPort = [&](const std::string&, std::uint32_t) -> SerialPortPtr {
    // The read-back after programming never comes (read-info-only), so one open is all there is.
    ++opens;
    return std::make_unique<FuzzPort>(answers, clock, options);
  };
  CountingTarget target;

  const bool fullJob = (mode & 0x80u) != 0;
  if (fullJob) {
    gbReadInfoOnly = true;
    TCommThread::RunHere(MakeKECommThread(target, cCmd, "fuzz", env));
  } else {
    TCommThread::RunHere(std::make_unique<TransactionWorker>(target, env));
  }

  Check(target.Finals() == 1, "exactly one final notification");
  Check(opens == 1, "the port is opened once");
  const auto last = target.All().back();
  Check(last.code == cNT_DONE || last.code == cNT_ERROR || last.code == cNT_REPEAT,
        "the final notification comes last");
  if (fullJob) {
    // Read-info-only never reports success: it ends with 70 (or earlier with a logger/unit failure).
    Check(last.code != cNT_DONE, "read-info-only never ends with success");
    Check(last.code != cNT_ERROR || last.value != cEX_OTHER, "no foreign exception escapes the job");
  } else if (options.maxChunk == 0 && !options.failWhenEmpty) {
    const auto expected = ExpectedOutcome(answers);
    Check(last.code == expected.code && last.value == expected.value, "the outcome matches the transaction rules");
  }
  ResetSharedOptions();
  return 0;
}
