#include "sim/BleUnit.h"

#include "sim/Sha256.h"

#ifdef ZOLSIM_HAVE_BLE
#include "sim/ble/BleBootloader.h"
#endif

#include <zip.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace zolsim {

std::vector<std::uint8_t> ReadWholeFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + path);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::vector<std::uint8_t> ReadZipMember(const std::string& zipPath, const std::string& member) {
  int err = 0;
  struct ZipClose {
    void operator()(zip_t* z) const { zip_discard(z); }
  };
  struct FileClose {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
  };
  std::unique_ptr<zip_t, ZipClose> zip(zip_open(zipPath.c_str(), ZIP_RDONLY, &err));
  if (!zip) throw std::runtime_error("cannot open package " + zipPath);
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat(zip.get(), member.c_str(), 0, &st) != 0 || (st.valid & ZIP_STAT_SIZE) == 0) {
    throw std::runtime_error("package " + zipPath + " has no " + member);
  }
  std::unique_ptr<zip_file_t, FileClose> file(zip_fopen(zip.get(), member.c_str(), 0));
  if (!file) throw std::runtime_error("cannot open " + member + " in " + zipPath);
  std::vector<std::uint8_t> data(static_cast<std::size_t>(st.size));
  const zip_int64_t n = zip_fread(file.get(), data.data(), data.size());
  if (n < 0 || static_cast<std::uint64_t>(n) != data.size())
    throw std::runtime_error("cannot read " + member + " in " + zipPath);
  return data;
}

std::uint16_t VersionWordFromFwVersion(std::uint32_t fwVersion) {
  // fw_version counts major * 10000 + minor * 100 + patch.
  const std::uint32_t major = fwVersion / 10000;
  // 20500 gives major 2 and minor 205 % 100 = 5, so 0x0205; the patch digits are dropped.
  const std::uint32_t minor = (fwVersion / 100) % 100;
  return static_cast<std::uint16_t>(((major & 0xFF) << 8) | (minor & 0xFF));
}

#ifdef ZOLSIM_HAVE_BLE

struct BleUnit::Impl {
  // Held by reference, so the UnitState must outlive the unit.
  UnitState& state;
  bool keepVersion;
  BleBootloader bootloader;
  // No real image has this size, so the first Refresh fills in the image fields even when nothing
  // has been received.
  std::size_t hashedSize = static_cast<std::size_t>(-1);
  bool completedSeen = false;
  std::string lastRefusal;

  Impl(bool keep, UnitState& s, BleFaults faults, std::vector<std::uint8_t> key, BleLimits limits)
      : state(s), keepVersion(keep), bootloader(faults, std::move(key), limits) {}

  // Copies what the boot loader went through into the state report.
  void Refresh() {
    if (bootloader.LastRefusal() != lastRefusal) {
      lastRefusal = bootloader.LastRefusal();
      if (!lastRefusal.empty()) state.errors.push_back("ble: " + lastRefusal);
    }
    const auto& image = bootloader.ReceivedImage();
    if (image.size() != hashedSize) {
      hashedSize = image.size();
      state.imageBytes = image.size();
      state.imageSha256 = image.empty() ? std::string() : ToHex(Sha256(image));
    }
    if (!completedSeen && bootloader.Completed()) {
      completedSeen = true;
      state.programmed = true;
      state.imageBytes = image.size();
      state.imageSha256 = ToHex(Sha256(image));
      if (!keepVersion && bootloader.FirmwareVersion())
        state.version = VersionWordFromFwVersion(*bootloader.FirmwareVersion());
    }
  }
};

BleUnit::BleUnit(const BleUnitOptions& o, const UnitCodes& codes, UnitState& state) {
  const BleFaults faults{.wrongPingId = o.wrongPingId,
                         .pingResultNotSupported = o.pingResult2,
                         .noChecksumAnswer = o.noChecksum,
                         .badEscapeInFrame = o.badEscape,
                         .extendedErrorOnInitExecute = o.extErrorInit,
                         .extendedErrorOnDataExecute = o.extErrorData};
  std::vector<std::uint8_t> key = ReadWholeFile(o.publicKeyFile);
  if (key.size() != 65 || key[0] != 0x04)
    throw std::runtime_error("public key " + o.publicKeyFile + " is not a 65-byte uncompressed point");
  if (o.mtu == 0 || o.mtu > 0xFFFF) throw std::runtime_error("--ble-mtu must be 1..65535");
  if (o.maxData == 0 || o.maxCommand == 0) throw std::runtime_error("object sizes must be at least 1");
  BleLimits limits;
  limits.mtu = static_cast<std::uint16_t>(o.mtu);
  limits.maxCommandSize = o.maxCommand;
  limits.maxDataSize = o.maxData;
  impl_ = std::make_unique<Impl>(codes.keepVersion, state, faults, std::move(key), limits);

  if (o.preloadInit) impl_->bootloader.PreloadCommandObject(ReadZipMember(o.packageFile, "zol-ble.dat"));
  if (o.preloadData || o.preloadDataBad) {
    std::vector<std::uint8_t> image = ReadZipMember(o.packageFile, "zol-ble.bin");
    const std::uint32_t n = o.preloadData ? *o.preloadData : *o.preloadDataBad;
    if (n > image.size()) throw std::runtime_error("preload of " + std::to_string(n) + " bytes exceeds the image");
    image.resize(n);
    if (!o.preloadDataBad) {
      impl_->bootloader.PreloadDataObject(image);
    } else {
      // An earlier run was cut off inside an object whose bytes went wrong: everything before that
      // object was executed and is intact, so a resuming host that compares the CRC-32 falls back to
      // the object's start and still finishes. The object is the trailing partial one, or the last
      // whole one (never executed) when n ends on an object boundary.
      if (n == 0) throw std::runtime_error("--ble-preload-data-bad needs at least 1 byte");
      const std::uint32_t m = o.maxData;
      const std::uint32_t rest = n % m;
      const std::uint32_t objectStart = rest != 0 ? n - rest : n - m;
      for (std::size_t i = objectStart; i < n; ++i) image[i] = static_cast<std::uint8_t>(image[i] ^ 0xA5);
      impl_->bootloader.PreloadDataObject(image, /*lastObjectExecuted=*/false);
    }
  }
  impl_->Refresh();
}

void BleUnit::OnHostBytes(std::span<const std::uint8_t> in, std::vector<Frame>& hostFrames,
                          std::vector<std::uint8_t>& out) {
  hostSplitter_.Feed(in, hostFrames);
  impl_->bootloader.OnHostBytes(in, out);
  impl_->Refresh();
}

void BleUnit::OnLineReset() {
  impl_->bootloader.OnLineReset();
  hostSplitter_.Reset();
  outputSplitter_.Reset();
}

bool BleUnit::Available() { return true; }

#else

// Empty, but it has to be a complete type for the unique_ptr member to be destroyed.
struct BleUnit::Impl {};

BleUnit::BleUnit(const BleUnitOptions&, const UnitCodes&, UnitState&) {
  throw std::runtime_error("this zol-sim was built without the BLE boot loader");
}
void BleUnit::OnHostBytes(std::span<const std::uint8_t>, std::vector<Frame>&, std::vector<std::uint8_t>&) {}
void BleUnit::OnLineReset() {}
bool BleUnit::Available() { return false; }

#endif

void BleUnit::FramesOfOutput(std::span<const std::uint8_t> out, std::vector<Frame>& frames) {
  outputSplitter_.Feed(out, frames);
}

// Defined here because unique_ptr needs the complete Impl, which the header only declares.
BleUnit::~BleUnit() = default;

} // namespace zolsim
