// Files linked in with zol_embed_binary come back byte for byte, including a file that another
// target of the build produces and an empty file.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "embedded/zol_test_embed_empty.h"
#include "embedded/zol_test_embed_program.h"
#include "firmware/FileBytes.h"

namespace zol {
namespace {

TEST(EmbedBinary, TargetOutputIsEmbeddedByteForByte) {
  const auto file = test::ReadFileBytes(ZOL_EMBED_PROGRAM_PATH);
  const auto data = embedded::zol_test_embed_program();
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(data.size(), file.size());
  EXPECT_TRUE(std::equal(data.begin(), data.end(), file.begin(), file.end()));
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(data.data()) % 16, 0u) << "16-byte aligned";
}

TEST(EmbedBinary, EmptyFileGivesAnEmptySpan) { EXPECT_TRUE(embedded::zol_test_embed_empty().empty()); }

} // namespace
} // namespace zol
