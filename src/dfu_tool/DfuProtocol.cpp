#include "dfu_tool/DfuProtocol.h"

#include "dfu_tool/DfuError.h"

#include <fmt/format.h>

#include <array>

namespace zoldfu {

namespace {

void AppendU16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFFU));
  out.push_back(static_cast<std::uint8_t>(value >> 8U));
}

void AppendU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (unsigned shift = 0; shift < 32; shift += 8) {
    out.push_back(static_cast<std::uint8_t>((value >> shift) & 0xFFU));
  }
}

std::vector<std::uint8_t> Op(OpCode code) { return {static_cast<std::uint8_t>(code)}; }

constexpr std::array<std::string_view, 15> cExtendedErrorTexts = {
    "No extended error code has been set. This error indicates an implementation problem.",
    "Invalid error code. This error code should never be used outside of development.",
    "The format of the command was incorrect. This error code is not used in the current "
    "implementation, because @ref DFU_RES_CODE_OP_CODE_NOT_SUPPORTED and @ref "
    "DFU_RES_CODE_INVALID_PARAMETER cover all possible format errors.",
    "The command was successfully parsed, but it is not supported or unknown.",
    "The init command is invalid. The init packet either has an invalid update type or it is "
    "missing required fields for the update type (for example, the init packet for a SoftDevice "
    "update is missing the SoftDevice size field).",
    "The firmware version is too low. For an application, the version must be greater than or "
    "equal to the current application. For a bootloader, it must be greater than the current "
    "version. This requirement prevents downgrade attacks.",
    "The hardware version of the device does not match the required hardware version for the "
    "update.",
    "The array of supported SoftDevices for the update does not contain the FWID of the current "
    "SoftDevice.",
    "The init packet does not contain a signature, but this bootloader requires all updates to "
    "have one.",
    "The hash type that is specified by the init packet is not supported by the DFU bootloader.",
    "The hash of the firmware image cannot be calculated.",
    "The type of the signature is unknown or not supported by the DFU bootloader.",
    "The hash of the received firmware image does not match the hash in the init packet.",
    "The available space on the device is insufficient to hold the firmware.",
    "The requested firmware to update was already present on the system.",
};

} // namespace

std::string_view OpCodeName(OpCode code) {
  switch (code) {
  case OpCode::CreateObject:
    return "CreateObject";
  case OpCode::SetPrn:
    return "SetPRN";
  case OpCode::CalcChecSum:
    return "CalcChecSum";
  case OpCode::Execute:
    return "Execute";
  case OpCode::ReadError:
    return "ReadError";
  case OpCode::ReadObject:
    return "ReadObject";
  case OpCode::GetSerialMtu:
    return "GetSerialMTU";
  case OpCode::WriteObject:
    return "WriteObject";
  case OpCode::Ping:
    return "Ping";
  case OpCode::Response:
    return "Response";
  }
  return "Unknown";
}

std::optional<std::string_view> ResultName(std::uint8_t code) {
  switch (code) {
  case 0:
    return "InvalidCode";
  case 1:
    return "Success";
  case 2:
    return "NotSupported";
  case 3:
    return "InvalidParameter";
  case 4:
    return "InsufficientResources";
  case 5:
    return "InvalidObject";
  case 6:
    return "InvalidSignature";
  case 7:
    return "UnsupportedType";
  case 8:
    return "OperationNotPermitted";
  case 10:
    return "OperationFailed";
  case 11:
    return "ExtendedError";
  default:
    return std::nullopt;
  }
}

std::string ExtendedErrorText(std::uint8_t code) {
  if (code < cExtendedErrorTexts.size()) {
    return std::string(cExtendedErrorTexts[code]);
  }
  return fmt::format("Unsupported extended error type {}", code);
}

namespace request {

std::vector<std::uint8_t> Ping(std::uint8_t id) {
  auto out = Op(OpCode::Ping);
  out.push_back(id);
  return out;
}

std::vector<std::uint8_t> SetPrn(std::uint16_t interval) {
  auto out = Op(OpCode::SetPrn);
  AppendU16(out, interval);
  return out;
}

std::vector<std::uint8_t> CreateObject(ObjectType type, std::uint32_t size) {
  auto out = Op(OpCode::CreateObject);
  out.push_back(static_cast<std::uint8_t>(type));
  AppendU32(out, size);
  return out;
}

std::vector<std::uint8_t> CalcChecksum() { return Op(OpCode::CalcChecSum); }

std::vector<std::uint8_t> Execute() { return Op(OpCode::Execute); }

std::vector<std::uint8_t> ReadObject(ObjectType type) {
  auto out = Op(OpCode::ReadObject);
  out.push_back(static_cast<std::uint8_t>(type));
  return out;
}

std::vector<std::uint8_t> GetSerialMtu() { return Op(OpCode::GetSerialMtu); }

std::vector<std::uint8_t> WriteObject(std::span<const std::uint8_t> data) {
  // Room for both first: growing a one-byte vector by a range makes GCC 12 warn of bounds that the
  // copy never leaves.
  std::vector<std::uint8_t> out;
  out.reserve(1 + data.size());
  out.push_back(static_cast<std::uint8_t>(OpCode::WriteObject));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

} // namespace request

std::size_t ExpectedPayloadLength(OpCode code) {
  switch (code) {
  case OpCode::CalcChecSum:
    return 8;
  case OpCode::ReadObject:
    return 12;
  case OpCode::GetSerialMtu:
    return 2;
  case OpCode::Ping:
    return 1;
  default:
    return 0;
  }
}

std::vector<std::uint8_t> CheckResponse(OpCode code, std::span<const std::uint8_t> response) {
  const auto tooShort = [&] {
    return DfuError(fmt::format("Response to {} is too short: {}", OpCodeName(code), ByteList(response)));
  };
  if (response.empty()) {
    throw tooShort();
  }
  if (response[0] != static_cast<std::uint8_t>(OpCode::Response)) {
    throw DfuError(fmt::format("No Response: 0x{:02X}", response[0]));
  }
  if (response.size() < 2) {
    throw tooShort();
  }
  if (response[1] != static_cast<std::uint8_t>(code)) {
    throw DfuError(fmt::format("Unexpected Executed OP_CODE.\nExpected: 0x{:02X} Received: 0x{:02X}",
                               static_cast<std::uint8_t>(code), response[1]));
  }
  if (response.size() < 3) {
    throw tooShort();
  }
  const std::uint8_t result = response[2];
  if (result == cResultSuccess) {
    auto payload = std::vector<std::uint8_t>(response.begin() + 3, response.end());
    const std::size_t expected = ExpectedPayloadLength(code);
    if (payload.size() != expected) {
      throw DfuError(fmt::format("Response to {} carries {} payload bytes instead of {}: {}", OpCodeName(code),
                                 payload.size(), expected, ByteList(response)));
    }
    return payload;
  }
  if (result == cResultExtendedError) {
    if (response.size() < 4) {
      throw DfuError(fmt::format("Response to {} reports an extended error without its code: {}", OpCodeName(code),
                                 ByteList(response)));
    }
    throw DfuError(fmt::format("Extended Error 0x{:02X}: {}", response[3], ExtendedErrorText(response[3])));
  }
  const auto name = ResultName(result);
  throw DfuError(fmt::format("Response Code {}", name ? *name : std::string_view("None")));
}

std::uint16_t ReadU16(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8U));
}

std::uint32_t ReadU32(std::span<const std::uint8_t> bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    value |= static_cast<std::uint32_t>(bytes[offset + i]) << (8U * i);
  }
  return value;
}

std::string ByteList(std::span<const std::uint8_t> bytes) {
  std::string out = "[";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) {
      out += ", ";
    }
    out += std::to_string(bytes[i]);
  }
  out += "]";
  return out;
}

} // namespace zoldfu
