#pragma once
// Numbered notifications that the worker posts to the window, and the error codes that an EZol
// carries. The window alone turns error codes into texts (see presenter/).
#include <cstdint>

namespace zol {

// Notification codes (the code of a post; the value's meaning is given per code).
inline constexpr std::int32_t cNT_DONE = 0;          // value: FCmd
inline constexpr std::int32_t cNT_PROGRESS = 1;      // value: percentage 0..99
inline constexpr std::int32_t cNT_ERROR = 10;        // value: error code, 0 for a foreign exception
inline constexpr std::int32_t cNT_REPEAT = 13;       // value: FCmd
inline constexpr std::int32_t cNT_CLASS = 20;        // value: class number
inline constexpr std::int32_t cNT_VERSION = 21;      // value: version word (major in bits 15..8)
inline constexpr std::int32_t cNT_PLATFORM = 22;     // value: platform number
inline constexpr std::int32_t cNT_PRINT = 23;        // value: print number
inline constexpr std::int32_t cNT_UPDATE_CLASS = 25; // value: update class of the unit
inline constexpr std::int32_t cNT_UPDATE = 26;       // value: FCmd
inline constexpr std::int32_t cNT_CHECK = 27;        // value: catalogue index being checked
inline constexpr std::int32_t cNT_TEXT = 100;        // value: 0 = gsReportText, 1 = gsUnitInfoText

// Error codes (EZol::iException).
inline constexpr std::int32_t cEX_OTHER = 0;
inline constexpr std::int32_t cEX_PORT = 10;
inline constexpr std::int32_t cEX_PORT_IO = 11;
inline constexpr std::int32_t cEX_CANCEL = 20;
inline constexpr std::int32_t cEX_RETRY = 30;
inline constexpr std::int32_t cEX_NO_UPDATE = 40;
inline constexpr std::int32_t cEX_LOGGER_NOT_READY = 41;
inline constexpr std::int32_t cEX_NOT_SUCCESSFUL = 45;
inline constexpr std::int32_t cEX_NO_IMAGE = 47;
inline constexpr std::int32_t cEX_INFO_ONLY = 70;
// The unit already runs the chosen entry's firmware (class, version, print and platform) and was not
// programmed (only when the command line asks for it, never in the window).
inline constexpr std::int32_t cEX_UP_TO_DATE = 71;
// The unit runs a higher version of the chosen entry's firmware (the same class, platform and print)
// and was not programmed down to the entry's (asked for as cEX_UP_TO_DATE is).
inline constexpr std::int32_t cEX_NEWER = 72;
inline constexpr std::int32_t cEX_KE_TIMEOUT = 100;
inline constexpr std::int32_t cEX_KE_CRC = 101;
inline constexpr std::int32_t cEX_KE_POR = 102;
inline constexpr std::int32_t cEX_KE_STATE11 = 103;
inline constexpr std::int32_t cEX_KE_STATE = 104;

// Values of cNT_TEXT: which text slot holds the text.
inline constexpr std::int32_t cTEXT_REPORT = 0;
inline constexpr std::int32_t cTEXT_UNIT_INFO = 1;

} // namespace zol
