#pragma once
// The simulated BLE module's serial DFU bootloader: a byte-in, byte-out state machine with no I/O.
// The simulator's line layer feeds it what the host writes and sends back what it returns, paced
// at the line's baud rate. Objects (init packet and image, with offsets and CRC-32) survive a
// dropped connection, so a second run can resume.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zolsim {

struct BleFaults {
  bool wrongPingId = false;            // answer Ping with another id
  bool pingResultNotSupported = false; // answer Ping with result 2
  bool noChecksumAnswer = false;       // never answer CalcChecSum
  bool badEscapeInFrame = false;       // put an invalid escape into the first response frame, then resend it properly
  std::optional<std::uint8_t>
      extendedErrorOnInitExecute; // answer Execute of the init packet with result 11 and this code
  std::optional<std::uint8_t> extendedErrorOnDataExecute; // same for the first data object
};

// Sizes the bootloader announces and enforces.
struct BleLimits {
  std::uint16_t mtu = 131;            // answer to GetSerialMTU: largest encoded request frame accepted
  std::uint32_t maxCommandSize = 512; // largest command object (init packet)
  std::uint32_t maxDataSize = 4096;   // largest data object (at least 1)
};

class BleBootloader {
public:
  // publicKey: the uncompressed P-256 public key (65 bytes, 0x04 || X || Y) against which the init
  // packet's signature is verified. A key that cannot be loaded makes every init packet fail its
  // signature check (LastRefusal() says why).
  BleBootloader(BleFaults faults, std::vector<std::uint8_t> publicKey, BleLimits limits = {});
  ~BleBootloader();
  BleBootloader(const BleBootloader&) = delete;
  BleBootloader& operator=(const BleBootloader&) = delete;

  // Host bytes in (SLIP-encoded requests, any chunking); SLIP-encoded responses appended to out.
  void OnHostBytes(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out);
  // The host closed or reopened the line: drop a half-received frame, keep the objects.
  void OnLineReset();

  // Preload state as if an earlier run had been interrupted (for resume tests).
  void PreloadCommandObject(std::span<const std::uint8_t> bytes); // bytes received, not executed
  // Image prefix received: its whole objects count as executed, a trailing partial object as open.
  // With lastObjectExecuted false the last object is open (received, not executed) even when whole.
  void PreloadDataObject(std::span<const std::uint8_t> bytes, bool lastObjectExecuted = true);

  // True once an image was executed whose SHA-256 matched a validly signed init packet.
  bool Completed() const;
  // The fw_version of the validated init packet (e.g. 20500), when Completed().
  std::optional<std::uint32_t> FirmwareVersion() const;
  const std::vector<std::uint8_t>& ReceivedImage() const;
  // Human-readable reason of the last refusal (for the simulator's log).
  const std::string& LastRefusal() const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace zolsim
