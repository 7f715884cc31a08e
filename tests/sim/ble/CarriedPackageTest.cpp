// The package the updater carries, sent to the bootloader with the committed public key: the image
// generator and the bootloader must agree on the init packet's layout, signature and hash order.
#include "sim/ble/BleBootloader.h"
#include "sim/ble/DfuTestSupport.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace zolsim::test {
namespace {

const std::filesystem::path cImages = ZOL_FIRMWARE_IMAGES_DIR;

// A file that cannot be opened gives an empty result, not an exception.
Bytes ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Returns the unpacked member, or an empty result if the archive or member cannot be opened or
// read in full. The size checks in the test turn an empty result into a failure.
Bytes ReadMember(const std::filesystem::path& zipPath, const char* name) {
  int err = 0;
  std::unique_ptr<zip_t, int (*)(zip_t*)> archive(zip_open(zipPath.c_str(), ZIP_RDONLY, &err), zip_close);
  if (!archive) return {};
  zip_stat_t st;
  if (zip_stat(archive.get(), name, 0, &st) != 0) return {};
  // Declared after archive, so it is destroyed first and the member is closed before the archive.
  std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> file(zip_fopen(archive.get(), name, 0), zip_fclose);
  if (!file) return {};
  Bytes data(static_cast<std::size_t>(st.size));
  if (zip_fread(file.get(), data.data(), data.size()) != static_cast<zip_int64_t>(data.size())) return {};
  return data;
}

TEST(BleBootloaderCarriedPackage, IsAcceptedAndVerified) {
  const auto package = cImages / "ble2_zol610wd_v2_5.zip";
  const auto keyFile = cImages / "ble_init_public_key.bin";
  if (!std::filesystem::exists(package) || !std::filesystem::exists(keyFile)) {
    GTEST_SKIP() << "built-in BLE package not generated yet";
  }
  const Bytes init = ReadMember(package, "zol-ble.dat");
  const Bytes image = ReadMember(package, "zol-ble.bin");
  ASSERT_EQ(init.size(), 143u);
  ASSERT_EQ(image.size(), 72092u);

  BleBootloader boot({}, ReadFile(keyFile));
  Host host(boot);
  host.Select(1);
  ASSERT_EQ(host.SendObject(1, init, {}), (Response{0x04, 1, {}})) << boot.LastRefusal();
  for (std::size_t i = 0; i < image.size(); i += 4096) {
    const std::size_t n = std::min<std::size_t>(4096, image.size() - i);
    ASSERT_EQ(host.SendObject(2, std::span(image).subspan(i, n), std::span(image).first(i)), (Response{0x04, 1, {}}))
        << boot.LastRefusal();
  }
  EXPECT_TRUE(boot.Completed());
  EXPECT_EQ(boot.FirmwareVersion(), 20500u);
}

} // namespace
} // namespace zolsim::test
