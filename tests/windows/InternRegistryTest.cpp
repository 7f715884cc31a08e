// The per-user setting "intern" on Windows: HKEY_CURRENT_USER\Software\Quendaro\Zol, as a string or
// a DWORD. The test writes the value into the registry (of the Wine prefix under test) and restores
// the key afterwards.
#include "options/StartupOptions.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>

namespace zol {
namespace {

const wchar_t* const cKey = L"Software\\Quendaro\\Zol";

// Works on the user's real key: SetUp() keeps the value found there, the tests overwrite or delete
// it, and TearDown() puts it back with its type.
class InternRegistry : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, cKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key_, nullptr),
              ERROR_SUCCESS);
    DWORD type = 0;
    DWORD size = sizeof saved_;
    // With no value to read, savedType_ stays empty, which tells TearDown() to delete what the
    // test wrote.
    if (RegQueryValueExW(key_, L"intern", nullptr, &type, saved_, &size) == ERROR_SUCCESS) {
      savedType_ = type;
      savedSize_ = size;
    }
  }
  void TearDown() override {
    // TearDown() runs even when the assertion in SetUp() failed, and then there is no key to
    // restore or close.
    if (key_ == nullptr) return;
    if (savedType_) RegSetValueExW(key_, L"intern", 0, *savedType_, saved_, savedSize_);
    else RegDeleteValueW(key_, L"intern");
    RegCloseKey(key_);
  }

  void SetText(const std::wstring& text) {
    // The size is in bytes and includes the terminating null: an empty text is stored as 2 bytes.
    ASSERT_EQ(RegSetValueExW(key_, L"intern", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
  }
  void SetDword(DWORD value) {
    ASSERT_EQ(RegSetValueExW(key_, L"intern", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value),
              ERROR_SUCCESS);
  }

  HKEY key_ = nullptr;

private:
  BYTE saved_[512] = {};
  DWORD savedSize_ = 0;
  std::optional<DWORD> savedType_;
};

TEST_F(InternRegistry, ValueEqualToTheCodeSwitchesInternalModeOn) {
  const std::wstring code = std::to_wstring(InternCode());
  struct Case {
    std::wstring text;
    bool intern;
  };
  for (const Case& c : {Case{code, true}, Case{code + L"0", false}, Case{L"", false}, Case{L"x" + code, false}}) {
    SetText(c.text);
    EXPECT_EQ(IsIntern(), c.intern) << std::string(c.text.begin(), c.text.end());
  }
  SetDword(static_cast<DWORD>(InternCode()));
  EXPECT_TRUE(IsIntern());
  SetDword(static_cast<DWORD>(InternCode()) + 1);
  EXPECT_FALSE(IsIntern());
}

TEST_F(InternRegistry, MissingValueMeansNormalMode) {
  RegDeleteValueW(key_, L"intern");
  EXPECT_FALSE(IsIntern());
}

} // namespace
} // namespace zol
