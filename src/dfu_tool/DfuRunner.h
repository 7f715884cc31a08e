#pragma once
// One update run over a DFU package: unpacks it into a private temporary folder, reads the manifest
// and sends every image in the fixed order, each after the connect delay and within its own
// opening of the target. The folder is removed when the runner goes, whatever happened.
#include "dfu_tool/DfuPackage.h"
#include "dfu_tool/DfuTarget.h"
#include "dfu_tool/TempFolder.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zoldfu {

class DfuRunner {
public:
  using Sleeper = std::function<void(std::chrono::seconds)>;
  static constexpr std::int64_t cDefaultConnectDelay = 3;

  // Unpacks the package and reads its manifest. Throws DfuError (a missing package: "Package {0}
  // not found.", an unreadable archive or manifest, a negative connect delay).
  DfuRunner(const std::filesystem::path& package, IDfuTarget& target, std::optional<std::int64_t> connectDelay,
            Sleeper sleeper = DefaultSleeper());

  // Sum of the firmware file sizes of all images present; fails when one of them is missing.
  std::uint64_t TotalSize() const;
  // Sends every image present, in the fixed order.
  void SendImages();

  std::vector<ImageKind> Images() const;
  const std::filesystem::path& UnpackedFolder() const { return unpacked_; }
  const std::filesystem::path& TemporaryFolder() const { return temp_->Path(); }

  static Sleeper DefaultSleeper();

private:
  std::filesystem::path FileOf(ImageKind kind, const std::optional<std::string>& name, const char* key) const;
  void SendImage(ImageKind kind, const ImageFiles& files);

  IDfuTarget& target_;
  std::int64_t connectDelay_;
  Sleeper sleeper_;
  std::unique_ptr<TempFolder> temp_;
  std::filesystem::path unpacked_;
  Manifest manifest_;
};

} // namespace zoldfu
