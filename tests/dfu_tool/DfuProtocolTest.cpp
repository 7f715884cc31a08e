/*
 * Checks how requests are built and how responses are taken apart, byte by byte, without a serial
 * line or framing. Requests are compared with literal byte vectors. Responses go as literal bytes
 * into CheckResponse, which returns what follows the three leading bytes or throws DfuError, and
 * ReadU32 then takes numbers out of that payload. The tests share no state, so they can run in any
 * order.
 */
#include "dfu_tool/DfuError.h"
#include "dfu_tool/DfuProtocol.h"

#include <gtest/gtest.h>

namespace zoldfu {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Numbers go out with the low byte first, at a fixed width: 0x1234 becomes 34 12, and the size
// 4096 (0x1000) becomes 00 10 00 00. WriteObject passes a 0xC0 data byte through as it is, so any
// escaping has to happen after this stage.
TEST(DfuProtocol, RequestBytesBeforeFraming) {
  EXPECT_EQ(request::Ping(1), (Bytes{0x09, 0x01}));
  EXPECT_EQ(request::SetPrn(0), (Bytes{0x02, 0x00, 0x00}));
  EXPECT_EQ(request::SetPrn(0x1234), (Bytes{0x02, 0x34, 0x12}));
  EXPECT_EQ(request::CreateObject(ObjectType::Data, 4096), (Bytes{0x01, 0x02, 0x00, 0x10, 0x00, 0x00}));
  EXPECT_EQ(request::CreateObject(ObjectType::Command, 143), (Bytes{0x01, 0x01, 0x8F, 0x00, 0x00, 0x00}));
  EXPECT_EQ(request::ReadObject(ObjectType::Command), (Bytes{0x06, 0x01}));
  EXPECT_EQ(request::CalcChecksum(), (Bytes{0x03}));
  EXPECT_EQ(request::Execute(), (Bytes{0x04}));
  EXPECT_EQ(request::GetSerialMtu(), (Bytes{0x07}));
  EXPECT_EQ(request::WriteObject(Bytes{0xC0, 0x01}), (Bytes{0x08, 0xC0, 0x01}));
}

// A good response starts with 0x60, the opcode it answers and 0x01. Those three bytes are cut off,
// so the answer to Execute leaves an empty payload, which is not an error.
TEST(DfuProtocol, SuccessfulResponseYieldsItsPayload) {
  EXPECT_EQ(CheckResponse(OpCode::GetSerialMtu, Bytes{0x60, 0x07, 0x01, 0x83, 0x00}), (Bytes{0x83, 0x00}));
  EXPECT_EQ(CheckResponse(OpCode::Execute, Bytes{0x60, 0x04, 0x01}), Bytes{});
  // The twelve payload bytes are three numbers with the low byte first: 00 10 00 00 is 4096, 00 20
  // 00 00 is 8192, and 78 56 34 12 is 0x12345678. ReadU32 offsets count from the payload, not from
  // the leading 0x60.
  const Bytes select = {0x60, 0x06, 0x01, 0x00, 0x10, 0, 0, 0x00, 0x20, 0, 0, 0x78, 0x56, 0x34, 0x12};
  const auto payload = CheckResponse(OpCode::ReadObject, select);
  EXPECT_EQ(ReadU32(payload, 0), 4096U);
  EXPECT_EQ(ReadU32(payload, 4), 8192U);
  EXPECT_EQ(ReadU32(payload, 8), 0x12345678U);
}

// The first two responses end in the success code 0x01 and must fail all the same, for their first
// byte and their opcode. Code 0x0B takes its reason from a fourth byte; an unlisted reason is
// printed in hex and decimal, so 0x20 also appears as 32. Codes without a name, such as 0x09 and
// 0x0C, read as None.
TEST(DfuProtocol, FailedResponsesCarryTheRunsMessage) {
  struct Case {
    OpCode op;
    Bytes response;
    std::string message;
  };
  const Case cases[] = {
      {OpCode::Execute, {0x61, 0x04, 0x01}, "No Response: 0x61"},
      {OpCode::Execute, {0x60, 0x03, 0x01}, "Unexpected Executed OP_CODE.\nExpected: 0x04 Received: 0x03"},
      {OpCode::Execute,
       {0x60, 0x04, 0x0B, 0x05},
       "Extended Error 0x05: The firmware version is too low. For an application, the version must be greater "
       "than or equal to the current application. For a bootloader, it must be greater than the current version. "
       "This requirement prevents downgrade attacks."},
      {OpCode::Execute,
       {0x60, 0x04, 0x0B, 0x0E},
       "Extended Error 0x0E: The requested firmware to update was already present on the system."},
      {OpCode::Execute, {0x60, 0x04, 0x0B, 0x20}, "Extended Error 0x20: Unsupported extended error type 32"},
      {OpCode::CreateObject, {0x60, 0x01, 0x04}, "Response Code InsufficientResources"},
      {OpCode::CreateObject, {0x60, 0x01, 0x0A}, "Response Code OperationFailed"},
      {OpCode::CreateObject, {0x60, 0x01, 0x00}, "Response Code InvalidCode"},
      {OpCode::CreateObject, {0x60, 0x01, 0x09}, "Response Code None"},
      {OpCode::CreateObject, {0x60, 0x01, 0x0C}, "Response Code None"},
  };
  for (const auto& c : cases) {
    try {
      CheckResponse(c.op, c.response);
      // Without this a call that returns normally would pass unnoticed. It does not end the test,
      // so the remaining cases still run.
      ADD_FAILURE() << "no failure for " << c.message;
    } catch (const DfuError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

// Payload length must match the opcode exactly: nine bytes where eight are due fail just as too
// few do. Only the exception type is checked here, not its text.
TEST(DfuProtocol, MalformedResponsesFail) {
  const std::pair<OpCode, Bytes> cases[] = {
      {OpCode::Execute, {}},
      {OpCode::Execute, {0x60}},
      {OpCode::Execute, {0x60, 0x04}},
      {OpCode::Execute, {0x60, 0x04, 0x0B}},                                // extended error without its code
      {OpCode::ReadObject, {0x60, 0x06, 0x01, 0x00, 0x10, 0, 0}},           // 4 of 12 payload bytes
      {OpCode::GetSerialMtu, {0x60, 0x07, 0x01, 0x83}},                     // 1 of 2
      {OpCode::CalcChecSum, {0x60, 0x03, 0x01, 1, 2, 3, 4, 5, 6, 7, 8, 9}}, // 9 of 8
  };
  for (const auto& [op, bytes] : cases) {
    EXPECT_THROW(CheckResponse(op, bytes), DfuError) << ByteList(bytes);
  }
}

// Bytes are printed as decimal numbers, not as characters: 0x60 gives 96.
TEST(DfuProtocol, ByteListLooksLikeTheFrameRecords) {
  EXPECT_EQ(ByteList(Bytes{9, 1}), "[9, 1]");
  EXPECT_EQ(ByteList(Bytes{}), "[]");
  EXPECT_EQ(ByteList(Bytes{0x60, 0xFF}), "[96, 255]");
}

} // namespace
} // namespace zoldfu
