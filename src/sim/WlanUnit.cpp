/*
 * Plays a boot loader that receives a zlib-packed firmware image in KE frames and answers each
 * command with a status. PowerOn, PowerOnFrame and the host's acknowledgement must come in that
 * order before commands are handled. Begin sets up a transfer, Data inflates and hashes each block
 * into image_, and End checks the result before it changes the version. Progress and errors go to
 * the shared state, so they outlast the session.
 */
#include "sim/WlanUnit.h"

#include "sim/AppImage.h"

#include <zlib.h>

#include <stdexcept>
#include <string>

namespace zolsim {
namespace {

constexpr std::uint8_t cCmdBegin = 12;
constexpr std::uint8_t cCmdData = 14;
constexpr std::uint8_t cCmdEnd = 13;
constexpr std::uint8_t cPorByte0 = 0x08; // short frame of type 1
constexpr std::uint8_t cPorFlagReady = 0x01;
constexpr char cPorText[] = "zol-wlan";

// Reads the lowest byte first: 00 10 00 00 gives 4096. The caller must make sure that four bytes
// exist from at onwards.
std::uint32_t Le32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

} // namespace

// zlib inflate state for one transfer.
struct WlanUnit::Inflater {
  z_stream zs{};
  // Set when zlib reports the end of the stream; End refuses the image without it.
  bool finished = false;
  Inflater() {
    if (inflateInit(&zs) != Z_OK) throw std::runtime_error("inflateInit failed");
  }
  ~Inflater() { inflateEnd(&zs); }
  // A copy would share zlib's internal state, and both destructors would free it.
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // Inflates `in` and appends to `out`; returns an error text or empty. Bytes after the end of the
  // stream are an error (the announced packed size must be the stream).
  std::string Feed(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out, std::size_t limit) {
    if (in.empty()) return {};
    if (finished) return "data after the end of the zlib stream";
    zs.next_in = const_cast<Bytef*>(in.data()); // zlib's API is not const-correct; it does not write
    zs.avail_in = static_cast<uInt>(in.size());
    std::uint8_t chunk[16384];
    while (zs.avail_in > 0 && !finished) {
      zs.next_out = chunk;
      zs.avail_out = sizeof chunk;
      const int rc = inflate(&zs, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
        return std::string("inflate failed: ") + (zs.msg ? zs.msg : "error");
      const std::size_t produced = sizeof chunk - zs.avail_out;
      // Checked before appending, so out never grows past the limit: with a limit of 1000 and 990
      // bytes held, a chunk of 20 is refused and out stays at 990.
      if (out.size() + produced > limit) return "inflated data exceeds the announced unpacked size";
      out.insert(out.end(), chunk, chunk + produced);
      if (rc == Z_STREAM_END) finished = true;
      // zlib made no progress, and without the break the loop would spin on the same input.
      if (rc == Z_BUF_ERROR && produced == 0) break;
    }
    if (zs.avail_in > 0) return "data after the end of the zlib stream";
    return {};
  }
};

WlanUnit::WlanUnit(const WlanUnitOptions& options, const UnitCodes& codes, UnitState& state)
    : options_(options), codes_(codes), state_(state) {}
WlanUnit::~WlanUnit() = default;

void WlanUnit::Error(std::string text) { state_.errors.push_back("wlan: " + std::move(text)); }

// Ends an unfinished transfer, since Data and End refuse without begun_. The version and the
// programmed flag live in state_ and survive.
void WlanUnit::PowerOn() {
  phase_ = Phase::Off;
  decoder_.Reset();
  begun_ = false;
  inflater_.reset();
}

std::optional<std::chrono::milliseconds> WlanUnit::PowerOnDelay() const {
  return std::chrono::milliseconds(options_.porDelayMs);
}

Frame WlanUnit::PowerOnFrame() {
  std::vector<std::uint8_t> p;
  p.push_back(options_.porFlags0 ? 0 : cPorFlagReady);
  p.push_back(0);
  // The codes go low byte first, the version below high byte first: class 26153 (0x6629) is sent
  // as 29 66, version 0x0103 as 01 03.
  for (std::uint16_t v : {codes_.updateClass, codes_.platform, codes_.print}) {
    p.push_back(static_cast<std::uint8_t>(v));
    p.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  p.push_back(static_cast<std::uint8_t>(state_.version >> 8)); // V
  p.push_back(static_cast<std::uint8_t>(state_.version));      // B
  // The terminating zero is left out.
  p.insert(p.end(), cPorText, cPorText + sizeof cPorText - 1);
  std::vector<std::uint8_t> frame = options_.porNotPor ? EncodeKeLong(p) : EncodeKeShort(cPorByte0, p);
  if (options_.porBadCrc) frame.back() = static_cast<std::uint8_t>(frame.back() ^ 0xFF);
  // Taken from the encoded frame because the acknowledgement must repeat this byte, whichever
  // frame form was sent.
  porByte0_ = frame[0];
  phase_ = Phase::PorSent;
  return frame;
}

void WlanUnit::OnHostBytes(std::span<const std::uint8_t> in, std::vector<Frame>& hostFrames,
                           std::vector<std::uint8_t>& out) {
  std::vector<KeFrame> frames;
  decoder_.Feed(in, frames);
  for (const KeFrame& f : frames) {
    // Recorded before the checks, so the trace also shows frames that are then ignored.
    hostFrames.push_back(f.bytes);
    if (!f.crcOk) {
      Error("frame with a wrong CRC ignored");
      continue;
    }
    switch (phase_) {
    case Phase::Off:
    case Phase::Restarted:
      continue; // not listening
    case Phase::PorSent:
      // The acknowledgement is three bytes long and gets no answer.
      if (f.bytes.size() == 3 && f.bytes[0] == porByte0_) {
        phase_ = Phase::Acked;
      } else {
        Error("frame before the power-on acknowledgement ignored");
      }
      continue;
    case Phase::Acked:
      if (!f.Long() || f.Payload().empty()) {
        Error("short or empty frame ignored");
        continue;
      }
      HandleCommand(f.Payload(), out);
      continue;
    }
  }
}

void WlanUnit::FramesOfOutput(std::span<const std::uint8_t> out, std::vector<Frame>& frames) {
  std::vector<KeFrame> decoded;
  // A separate decoder keeps the unit's answers from mixing with a half-received host frame.
  outputDecoder_.Feed(out, decoded);
  for (KeFrame& f : decoded) frames.push_back(std::move(f.bytes));
}

void WlanUnit::OnLineReset() {
  decoder_.Reset();
  outputDecoder_.Reset();
}

void WlanUnit::HandleCommand(std::span<const std::uint8_t> payload, std::vector<std::uint8_t>& out) {
  // An unknown command keeps this value and so is answered as refused. The caller has made sure
  // that the payload is not empty.
  std::uint8_t status = cStatusRefused;
  switch (payload[0]) {
  case cCmdBegin:
    status = Begin(payload);
    break;
  case cCmdData:
    status = Data(payload);
    break;
  case cCmdEnd:
    status = End();
    break;
  default:
    Error("unknown command " + std::to_string(payload[0]));
    break;
  }
  const std::uint8_t answer[] = {status};
  const auto frame = EncodeKeLong(answer);
  out.insert(out.end(), frame.begin(), frame.end());
}

std::uint8_t WlanUnit::Begin(std::span<const std::uint8_t> p) {
  // One command byte and two sizes of four bytes each.
  if (p.size() < 9) {
    Error("begin command too short");
    return cStatusRefused;
  }
  // A begin during a transfer is accepted and starts over, dropping the old stream, image and
  // hash.
  begun_ = true;
  unpackedSize_ = Le32(p, 1);
  packedSize_ = Le32(p, 5);
  nextOffset_ = 0;
  inflater_ = std::make_unique<Inflater>();
  image_.clear();
  image_.reserve(unpackedSize_);
  imageHash_.Reset();
  state_.blocks = 0;
  state_.endReceived = false;
  state_.imageBytes = 0;
  state_.packedBytes = 0;
  state_.imageSha256.clear();
  return cStatusDone;
}

std::uint8_t WlanUnit::Data(std::span<const std::uint8_t> p) {
  if (!begun_) {
    Error("data block without begin");
    return cStatusRefused;
  }
  // One command byte, four offset bytes and at least one byte of data.
  if (p.size() < 6) {
    Error("data command without data");
    return cStatusRefused;
  }
  // Counts refused blocks too. With statusOnBlock 3 the third block gets the set status and its
  // data is not taken, so nextOffset_ stays put and the same block sent again passes as number 4.
  ++state_.blocks;
  if (options_.statusOnBlock && *options_.statusOnBlock == state_.blocks) return options_.statusForBlock;
  const std::uint32_t offset = Le32(p, 1);
  const auto block = p.subspan(5);
  if (offset != nextOffset_) {
    Error("data block " + std::to_string(state_.blocks) + " at offset " + std::to_string(offset) + ", expected " +
          std::to_string(nextOffset_));
    return cStatusRefused;
  }
  // Earlier blocks passed this check, so nextOffset_ never exceeds packedSize_ and the subtraction
  // cannot wrap. With 900 of 1000 bytes taken, a block of 101 is refused.
  if (block.size() > packedSize_ - nextOffset_) {
    Error("data block " + std::to_string(state_.blocks) + " runs past the announced packed size");
    return cStatusRefused;
  }
  const std::size_t before = image_.size();
  const std::string err = inflater_->Feed(block, image_, unpackedSize_);
  if (!err.empty()) {
    Error(err);
    return cStatusRefused;
  }
  nextOffset_ += static_cast<std::uint32_t>(block.size());
  // Hashes just the bytes this block added; the earlier ones are already in the stream.
  imageHash_.Update(std::span(image_).subspan(before));
  state_.packedBytes = nextOffset_;
  state_.imageBytes = image_.size();
  state_.imageSha256 = ToHex(imageHash_.Digest());
  return cStatusDone;
}

std::uint8_t WlanUnit::End() {
  state_.endReceived = true;
  if (!begun_) {
    Error("end without begin");
    return cStatusRefused;
  }
  // Cleared before the checks, so after a refused end the host has to start again with begin.
  begun_ = false;
  if (nextOffset_ != packedSize_) {
    Error("end after " + std::to_string(nextOffset_) + " of " + std::to_string(packedSize_) + " packed bytes");
    return cStatusRefused;
  }
  // The packed byte count can be right although the zlib stream has not reached its end.
  if (!inflater_->finished) {
    Error("zlib stream incomplete at end");
    return cStatusRefused;
  }
  // Feed only caps the size, so an image that came out too short is caught here.
  if (image_.size() != unpackedSize_) {
    Error("unpacked " + std::to_string(image_.size()) + " bytes, announced " + std::to_string(unpackedSize_));
    return cStatusRefused;
  }
  const AppImageInfo info = CheckAppImage(image_);
  if (!info.Ok()) {
    Error(info.error);
    return cStatusRefused;
  }
  if (!info.version) {
    Error("version text \"" + info.versionText + "\" not understood");
    return cStatusRefused;
  }
  // The boot loader takes the image over and the unit restarts into it.
  state_.programmed = true;
  if (!codes_.keepVersion) state_.version = *info.version;
  // Later frames are ignored until the next PowerOn, but this end command still gets its answer,
  // which HandleCommand encodes after the return.
  phase_ = Phase::Restarted;
  inflater_.reset();
  return cStatusDone;
}

} // namespace zolsim
