#include "dfu_tool/Interrupt.h"
#include "dfu_tool/SerialDfuTransport.h"

#include "dfu_tool/Crc32.h"
#include "dfu_tool/DfuError.h"
#include "dfu_tool/Log.h"
#include "dfu_tool/SlipCodec.h"

#include <fmt/format.h>

#include <limits>
#include <thread>

namespace zoldfu {

namespace {

using Clock = std::chrono::steady_clock;

// The target's CRC or offset differs from ours. Callers turn it into their own result, so it
// never reaches the output by itself.
struct ValidationError {
  std::string what;
};

constexpr std::uint8_t cResponse = static_cast<std::uint8_t>(OpCode::Response);

std::string MsdHint() {
  return std::string("If MSD is enabled on the target device, try to disable it ref. ") + cMsdNoteLink;
}

} // namespace

SerialDfuTransport::SerialDfuTransport(TransportSettings settings, PortOpener opener)
    : settings_(std::move(settings)), opener_(std::move(opener)) {}

SerialDfuTransport::~SerialDfuTransport() = default;

void SerialDfuTransport::RegisterCallback(Event event, Callback callback) {
  callbacks_[event].push_back(std::move(callback));
}

void SerialDfuTransport::Open() {
  Close();
  try {
    port_ = opener_(SerialSettings{settings_.port, settings_.baudRate, settings_.flowControl});
  } catch (const std::exception& e) {
    throw DfuError("Serial port could not be opened on " + settings_.port + ". Reason: " + e.what());
  }

  if (settings_.pingOnOpen) {
    // A window of one read time-out: the target may still be starting. Each ping is followed by
    // a pause of one second, so with the usual time-out this is one ping and one pause.
    const auto start = Clock::now();
    bool answered = false;
    while (Clock::now() - start < settings_.readTimeout) {
      if (Ping()) {
        answered = true;
      }
      SleepInterruptibly(std::chrono::seconds(1));
    }
    if (!answered) {
      throw DfuError("No ping response after opening COM port");
    }
  }
  SetPrn();
  ReadMtu();
}

void SerialDfuTransport::Close() { port_.reset(); }

void SerialDfuTransport::Send(std::span<const std::uint8_t> requestBytes) {
  if (!port_) {
    throw DfuError("Serial port is not open");
  }
  Log().trace("SLIP: --> {}", ByteList(requestBytes));
  const auto frame = SlipCodec::Encode(requestBytes);
  try {
    port_->Write(frame);
  } catch (const SerialError& e) {
    throw DfuError(std::string("Writing to serial port failed: ") + e.what() + ". " + MsdHint());
  }
}

std::optional<std::vector<std::uint8_t>> SerialDfuTransport::ReadFrame() {
  SlipDecoder decoder;
  for (std::size_t count = 0;; ++count) {
    if (count == settings_.maxResponseBytes) {
      Log().debug("Serial: {} bytes without a complete response", count);
      return std::nullopt;
    }
    std::optional<std::uint8_t> byte;
    try {
      byte = port_->ReadByte(settings_.readTimeout);
    } catch (const SerialError& e) {
      throw DfuError(e.what());
    }
    if (!byte) {
      return std::nullopt;
    }
    if (auto frame = decoder.Feed(*byte)) {
      Log().trace("SLIP: <-- {}", ByteList(*frame));
      return frame;
    }
  }
}

std::optional<std::vector<std::uint8_t>> SerialDfuTransport::Transact(OpCode op,
                                                                      std::span<const std::uint8_t> requestBytes) {
  Send(requestBytes);
  auto response = ReadFrame();
  if (!response) {
    return std::nullopt;
  }
  return CheckResponse(op, *response);
}

std::vector<std::uint8_t> SerialDfuTransport::TransactNeeded(OpCode op, std::span<const std::uint8_t> requestBytes) {
  auto payload = Transact(op, requestBytes);
  if (!payload) {
    throw DfuError(fmt::format("No response from DFU target to {}", OpCodeName(op)));
  }
  return *payload;
}

bool SerialDfuTransport::Ping() {
  pingId_ = static_cast<std::uint8_t>(pingId_ + 1);
  Send(request::Ping(pingId_));
  const auto response = ReadFrame();
  if (!response) {
    Log().debug("Serial: No ping response");
    return false;
  }
  const auto& r = *response;
  if (r.empty()) {
    Log().debug("Serial: Empty ping response");
    return false;
  }
  if (r[0] != cResponse) {
    Log().debug("Serial: No Response: 0x{:02X}", r[0]);
    return false;
  }
  if (r.size() < 2 || r[1] != static_cast<std::uint8_t>(OpCode::Ping)) {
    Log().debug("Serial: Unexpected Executed OP_CODE.\nExpected: 0x{:02X} Received: 0x{:02X}",
                static_cast<std::uint8_t>(OpCode::Ping), r.size() < 2 ? 0 : r[1]);
    return false;
  }
  if (r.size() < 3) {
    Log().debug("Serial: Ping response too short: {}", ByteList(r));
    return false;
  }
  if (r[2] != cResultSuccess) {
    return true; // the bootloader answers; whatever it thinks of pings does not matter
  }
  return r.size() == 4 && r[3] == pingId_;
}

void SerialDfuTransport::SetPrn() {
  Log().debug("Serial: Set Packet Receipt Notification {}", settings_.prn);
  Transact(OpCode::SetPrn, request::SetPrn(settings_.prn));
}

void SerialDfuTransport::ReadMtu() {
  const auto payload = TransactNeeded(OpCode::GetSerialMtu, request::GetSerialMtu());
  mtu_ = ReadU16(payload, 0);
  if (mtu_ <= 4) {
    throw DfuError(fmt::format("Serial MTU of {} bytes reported by the DFU target leaves no room for data", mtu_));
  }
}

SerialDfuTransport::Selected SerialDfuTransport::SelectObject(ObjectType type) {
  Log().debug("Serial: Selecting Object: type:{}", static_cast<int>(type));
  const auto payload = TransactNeeded(OpCode::ReadObject, request::ReadObject(type));
  const Selected selected{ReadU32(payload, 0), ReadU32(payload, 4), ReadU32(payload, 8)};
  Log().debug("Serial: Object selected: {}",
              fmt::format(" max_size:{} offset:{} crc:{}", selected.maxSize, selected.offset, selected.crc));
  return selected;
}

void SerialDfuTransport::CreateObject(ObjectType type, std::uint32_t size) {
  Transact(OpCode::CreateObject, request::CreateObject(type, size));
}

void SerialDfuTransport::Execute() { Transact(OpCode::Execute, request::Execute()); }

void SerialDfuTransport::ValidateChecksum(std::span<const std::uint8_t> payload, std::uint32_t crc,
                                          std::uint32_t offset) {
  const std::uint32_t targetOffset = ReadU32(payload, 0);
  const std::uint32_t targetCrc = ReadU32(payload, 4);
  if (targetCrc != crc) {
    throw ValidationError{fmt::format("Failed CRC validation.\nExpected: {} Received: {}.", crc, targetCrc)};
  }
  if (targetOffset != offset) {
    throw ValidationError{fmt::format("Failed offset validation.\nExpected: {} Received: {}.", offset, targetOffset)};
  }
}

std::uint32_t SerialDfuTransport::StreamData(std::span<const std::uint8_t> data, std::uint32_t crc,
                                             std::uint32_t offset) {
  Log().debug("Serial: Streaming Data: {}", fmt::format("len:{0} offset:{1} crc:0x{2:08X}", data.size(), offset, crc));
  const std::size_t packetSize = static_cast<std::size_t>((mtu_ - 1) / 2 - 1);
  std::uint16_t sincePrn = 0;
  while (!data.empty()) {
    const auto slice = data.first(std::min(packetSize, data.size()));
    Send(request::WriteObject(slice));
    crc = Crc32Continue(crc, slice);
    offset += static_cast<std::uint32_t>(slice.size());
    data = data.subspan(slice.size());
    ++sincePrn;
    if (settings_.prn != 0 && sincePrn == settings_.prn) {
      sincePrn = 0;
      const auto notification = ReadFrame();
      if (!notification) {
        throw DfuError("Did not receive checksum response from DFU target. " + MsdHint());
      }
      ValidateChecksum(CheckResponse(OpCode::CalcChecSum, *notification), crc, offset);
    }
  }
  const auto payload = Transact(OpCode::CalcChecSum, request::CalcChecksum());
  if (!payload) {
    throw DfuError("Did not receive checksum response from DFU target. " + MsdHint());
  }
  ValidateChecksum(*payload, crc, offset);
  return crc;
}

void SerialDfuTransport::FireProgress(std::uint64_t bytes) {
  const auto found = callbacks_.find(Event::Progress);
  if (found == callbacks_.end()) {
    return;
  }
  for (const auto& callback : found->second) {
    callback(bytes);
  }
}

void SerialDfuTransport::SendInitPacket(std::span<const std::uint8_t> initPacket) {
  const Selected selected = SelectObject(ObjectType::Command);
  if (initPacket.size() > selected.maxSize) {
    throw DfuError("Init command is too long");
  }
  const auto length = static_cast<std::uint32_t>(initPacket.size());

  // The target may hold the packet, or a part of it, from an interrupted run.
  if (selected.offset != 0 && selected.offset <= length && Crc32Of(initPacket.first(selected.offset)) == selected.crc) {
    bool complete = false;
    try {
      if (selected.offset < length) {
        StreamData(initPacket.subspan(selected.offset), selected.crc, selected.offset);
      }
      complete = true;
    } catch (const ValidationError& e) {
      Log().debug("Serial: {}", e.what);
    }
    if (complete) {
      Execute();
      return;
    }
  }

  CreateObject(ObjectType::Command, length);
  try {
    StreamData(initPacket, 0, 0);
  } catch (const ValidationError& e) {
    Log().debug("Serial: {}", e.what);
    throw DfuError("Failed to send init packet");
  }
  Execute();
}

void SerialDfuTransport::SendFirmware(std::span<const std::uint8_t> firmware) {
  if (firmware.size() > std::numeric_limits<std::uint32_t>::max()) {
    throw DfuError(fmt::format("Firmware image of {} bytes is too large", firmware.size()));
  }
  const auto length = static_cast<std::uint32_t>(firmware.size());
  const Selected selected = SelectObject(ObjectType::Data);
  const std::uint32_t maxSize = selected.maxSize;
  if (maxSize == 0) {
    throw DfuError("DFU target reports a maximum data object size of 0");
  }
  std::uint32_t offset = selected.offset;
  std::uint32_t crc = selected.crc;

  if (offset > length) {
    // More data than this image has: what the target holds cannot be a part of it, and sending
    // nothing would leave an incomplete image reported as programmed.
    throw DfuError(
        fmt::format("DFU target holds {} bytes of firmware, more than the image's {} bytes", offset, length));
  }

  if (offset != 0) {
    const std::uint32_t remainder = offset % maxSize;
    if (Crc32Of(firmware.first(offset)) != crc) {
      // Drop the damaged part: back to the start of the current object, or a whole object back.
      offset = remainder != 0 ? offset - remainder : offset - maxSize;
      crc = Crc32Of(firmware.first(offset));
    } else {
      bool keep = true;
      if (remainder != 0 && offset != length) {
        const std::uint32_t end = std::min(offset + maxSize - remainder, length);
        try {
          crc = StreamData(firmware.subspan(offset, end - offset), crc, offset);
          offset = end;
        } catch (const ValidationError& e) {
          Log().debug("Serial: {}", e.what);
          offset -= remainder;
          crc = Crc32Of(firmware.first(offset));
          keep = false;
        }
      }
      if (keep) {
        Execute();
        FireProgress(offset);
      }
    }
  }

  for (std::uint64_t start = offset; start < length; start += maxSize) {
    const auto size = static_cast<std::uint32_t>(std::min<std::uint64_t>(maxSize, length - start));
    const auto object = firmware.subspan(static_cast<std::size_t>(start), size);
    CreateObject(ObjectType::Data, size);
    try {
      crc = StreamData(object, crc, static_cast<std::uint32_t>(start));
    } catch (const ValidationError& e) {
      Log().debug("Serial: {}", e.what);
      throw DfuError("Failed to send firmware");
    }
    Execute();
    FireProgress(size);
  }
}

} // namespace zoldfu
