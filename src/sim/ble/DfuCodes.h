#pragma once
// Numbers of the serial DFU protocol as the bootloader speaks it.
#include <cstdint>

namespace zolsim::dfu {

enum class Op : std::uint8_t {
  CreateObject = 0x01,
  SetPrn = 0x02,
  CalcChecksum = 0x03,
  Execute = 0x04,
  ReadError = 0x05,
  ReadObject = 0x06,
  GetSerialMtu = 0x07,
  WriteObject = 0x08,
  Ping = 0x09,
  Response = 0x60,
};

enum class Result : std::uint8_t {
  InvalidCode = 0,
  Success = 1,
  NotSupported = 2,
  InvalidParameter = 3,
  InsufficientResources = 4,
  InvalidObject = 5,
  InvalidSignature = 6,
  UnsupportedType = 7,
  OperationNotPermitted = 8,
  OperationFailed = 10,
  ExtendedError = 11,
};

// Second byte of a response whose result is ExtendedError.
enum class ExtError : std::uint8_t {
  NoError = 0x00,
  InvalidErrorCode = 0x01,
  WrongCommandFormat = 0x02,
  UnknownCommand = 0x03,
  InitCommandInvalid = 0x04,
  FwVersionFailure = 0x05,
  HwVersionFailure = 0x06,
  SdVersionFailure = 0x07,
  SignatureMissing = 0x08,
  WrongHashType = 0x09,
  HashFailed = 0x0A,
  WrongSignatureType = 0x0B,
  VerificationFailed = 0x0C,
  InsufficientSpace = 0x0D,
  FwAlreadyPresent = 0x0E,
};

enum class ObjectType : std::uint8_t { Command = 1, Data = 2 };

} // namespace zolsim::dfu
