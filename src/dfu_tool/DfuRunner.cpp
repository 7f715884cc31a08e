#include "dfu_tool/DfuRunner.h"

#include "dfu_tool/DfuError.h"
#include "dfu_tool/Interrupt.h"
#include "dfu_tool/Log.h"
#include "dfu_tool/WideText.h"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <thread>

namespace zoldfu {

namespace {

std::vector<std::uint8_t> ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw DfuError(fmt::format("File {} cannot be read", Utf8FromPath(path.filename())));
  }
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string_view InfoRecordFor(ImageKind kind) {
  switch (kind) {
  case ImageKind::SoftdeviceBootloader:
    return "Sending SoftDevice+Bootloader image.";
  case ImageKind::Softdevice:
    return "Sending SoftDevice image...";
  case ImageKind::Bootloader:
    return "Sending Bootloader image.";
  case ImageKind::Application:
    return "Sending Application image.";
  }
  return "";
}

// Closes the target when an image is done, also when sending it failed.
class CloseOnExit {
public:
  explicit CloseOnExit(IDfuTarget& target) : target_(target) {}
  ~CloseOnExit() {
    try {
      target_.Close();
    } catch (...) { // closing never adds a failure of its own
    }
  }
  CloseOnExit(const CloseOnExit&) = delete;
  CloseOnExit& operator=(const CloseOnExit&) = delete;

private:
  IDfuTarget& target_;
};

} // namespace

DfuRunner::Sleeper DfuRunner::DefaultSleeper() {
  return [](std::chrono::seconds delay) {
    // In pieces, so that a very large delay cannot overflow the clock's arithmetic.
    constexpr std::chrono::seconds cPiece{3600};
    while (delay > std::chrono::seconds::zero()) {
      const auto piece = std::min(delay, cPiece);
      SleepInterruptibly(piece); // a signal ends the run at once
      delay -= piece;
    }
  };
}

DfuRunner::DfuRunner(const std::filesystem::path& package, IDfuTarget& target, std::optional<std::int64_t> connectDelay,
                     Sleeper sleeper)
    : target_(target), connectDelay_(connectDelay.value_or(cDefaultConnectDelay)), sleeper_(std::move(sleeper)) {
  if (connectDelay_ < 0) {
    throw DfuError(fmt::format("Connect delay must not be negative: {}", connectDelay_));
  }
  std::error_code ec;
  if (!std::filesystem::is_regular_file(package, ec)) {
    throw DfuError(fmt::format("Package {} not found.", Utf8FromPath(package)));
  }
  try {
    temp_ = std::make_unique<TempFolder>("ble_dfu_");
  } catch (const std::exception& e) {
    throw DfuError(e.what());
  }
  unpacked_ = temp_->Path() / "unpacked_zip";
  ExtractPackage(package, unpacked_);

  const auto manifestPath = unpacked_ / "manifest.json";
  if (!std::filesystem::is_regular_file(manifestPath, ec)) {
    throw DfuError("Package has no manifest.json");
  }
  const auto text = ReadWhole(manifestPath);
  manifest_ = ParseManifest(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
}

std::vector<ImageKind> DfuRunner::Images() const {
  std::vector<ImageKind> present;
  for (const ImageKind kind : cImageOrder) {
    if (manifest_.Image(kind)) {
      present.push_back(kind);
    }
  }
  return present;
}

std::filesystem::path DfuRunner::FileOf(ImageKind kind, const std::optional<std::string>& name, const char* key) const {
  if (!name) {
    throw DfuError(fmt::format("Image \"{}\" of the manifest has no \"{}\"", ImageKey(kind), key));
  }
  // Names from the manifest are mapped like the member names, so they stay inside the package.
  const auto relative = SafeMemberPath(*name);
  const auto path = unpacked_ / relative;
  std::error_code ec;
  if (relative.empty() || !std::filesystem::is_regular_file(path, ec)) {
    throw DfuError(fmt::format("File \"{}\" named in the manifest is missing from the package", *name));
  }
  return path;
}

std::uint64_t DfuRunner::TotalSize() const {
  std::uint64_t total = 0;
  for (const ImageKind kind : cImageOrder) {
    if (const auto& files = manifest_.Image(kind)) {
      std::error_code ec;
      const auto path = FileOf(kind, files->binFile, "bin_file");
      const auto size = std::filesystem::file_size(path, ec);
      if (ec) {
        throw DfuError(fmt::format("File \"{}\" cannot be read: {}", *files->binFile, ec.message()));
      }
      total += size;
    }
  }
  return total;
}

void DfuRunner::SendImages() {
  for (const ImageKind kind : cImageOrder) {
    if (const auto& files = manifest_.Image(kind)) {
      ThrowIfInterrupted();
      Log().info("{}", InfoRecordFor(kind));
      SendImage(kind, *files);
    }
  }
}

void DfuRunner::SendImage(ImageKind kind, const ImageFiles& files) {
  if (connectDelay_ > 0) {
    sleeper_(std::chrono::seconds(connectDelay_));
  }
  target_.Open();
  CloseOnExit closer(target_);

  const auto start = std::chrono::steady_clock::now();
  Log().info("Sending init packet...");
  target_.SendInitPacket(ReadWhole(FileOf(kind, files.datFile, "dat_file")));

  Log().info("Sending firmware file...");
  target_.SendFirmware(ReadWhole(FileOf(kind, files.binFile, "bin_file")));

  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  Log().info("Image sent in {}s", elapsed.count());
}

} // namespace zoldfu
