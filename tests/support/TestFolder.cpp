/*
 * Gives the running test an empty folder of its own, cleared away after a pass.
 */
#include "support/TestFolder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

namespace zol::test {

TestFolder::TestFolder(const std::string& prefix) {
  // Null outside a running test, so build a TestFolder only inside one.
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "-" + info->name();
  std::replace(name.begin(), name.end(), '/', '_'); // parameterised tests
  dir_ = std::filesystem::temp_directory_path() / (prefix + "-" + std::to_string(::getpid()) + "-" + name);
  std::filesystem::remove_all(dir_);
  std::filesystem::create_directories(dir_ / "config");
}

TestFolder::~TestFolder() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  if (!::testing::Test::HasFailure()) std::filesystem::remove_all(dir_, ignored);
}

} // namespace zol::test
