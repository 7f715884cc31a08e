#pragma once
// The serial DFU bootloader's request/response codec: request builders and the response check,
// pure functions over byte spans. All multi-byte numbers are little-endian.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zoldfu {

enum class OpCode : std::uint8_t {
  CreateObject = 0x01,
  SetPrn = 0x02,
  CalcChecSum = 0x03,
  Execute = 0x04,
  ReadError = 0x05,
  ReadObject = 0x06,
  GetSerialMtu = 0x07,
  WriteObject = 0x08,
  Ping = 0x09,
  Response = 0x60,
};

enum class ObjectType : std::uint8_t { Command = 1, Data = 2 };

inline constexpr std::uint8_t cResultSuccess = 1;
inline constexpr std::uint8_t cResultExtendedError = 11;

// "CreateObject", "SetPRN", ... as the messages show them.
std::string_view OpCodeName(OpCode op);
// Name of a result code, or nothing for a code without one (9 and above 11).
std::optional<std::string_view> ResultName(std::uint8_t code);
// Text of an extended error code, or "Unsupported extended error type N" beyond the table.
std::string ExtendedErrorText(std::uint8_t code);

namespace request {
std::vector<std::uint8_t> Ping(std::uint8_t id);
std::vector<std::uint8_t> SetPrn(std::uint16_t interval);
std::vector<std::uint8_t> CreateObject(ObjectType type, std::uint32_t size);
std::vector<std::uint8_t> CalcChecksum();
std::vector<std::uint8_t> Execute();
std::vector<std::uint8_t> ReadObject(ObjectType type);
std::vector<std::uint8_t> GetSerialMtu();
std::vector<std::uint8_t> WriteObject(std::span<const std::uint8_t> data);
} // namespace request

// Number of payload bytes a successful response to this request carries.
std::size_t ExpectedPayloadLength(OpCode op);

// Checks a decoded response to request `op` and returns its payload (the bytes after the result
// code). Throws DfuError with the run's failure text for a foreign first byte, another opcode, an
// error result, a response too short to hold its header, or a payload of the wrong length.
std::vector<std::uint8_t> CheckResponse(OpCode op, std::span<const std::uint8_t> response);

// Little-endian readers for payload fields; the caller has checked the length.
std::uint16_t ReadU16(std::span<const std::uint8_t> bytes, std::size_t offset);
std::uint32_t ReadU32(std::span<const std::uint8_t> bytes, std::size_t offset);

// "[9, 1]": the bytes as a bracketed list of decimal values, for the frame records.
std::string ByteList(std::span<const std::uint8_t> bytes);

} // namespace zoldfu
