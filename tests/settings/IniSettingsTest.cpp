// The per-user setting as the settings store keeps it in its INI file. The expected values are what
// the Qt settings store itself returns for the same file content.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "settings/SettingValue.h"
#include "options/StartupOptions.h"

namespace zol {
namespace {

using V = std::optional<SettingValue>;
V Text(const std::string& t) { return SettingValue::Text(t); }
V Integer(std::int64_t i) { return SettingValue::Integer(i); }
const V cOther = SettingValue{};
const V cNone = std::nullopt;

std::string Describe(const V& v) {
  if (!v) return "none";
  switch (v->kind) {
  case SettingValue::Kind::Text:
    return "text [" + v->text + "]";
  case SettingValue::Kind::Integer:
    return "integer " + std::to_string(v->integer);
  case SettingValue::Kind::Other:
    break;
  }
  return "other";
}

TEST(IniGeneralValue, ReadsTheValueTheSettingsStoreReads) {
  struct Case {
    std::string content;
    V expected;
  };
  const std::vector<Case> cases = {
      // Sections: keys before any section are [General]; its name ignores case and blanks.
      {"[General]\nintern=4711\n", Text("4711")},
      {"intern=4711\n", Text("4711")},
      {"[general]\nintern=4711\n", Text("4711")},
      {"  [ General ]\r\nintern=4711\r\n", Text("4711")},
      {"\xEF\xBB\xBF[General]\rintern=4711\r", Text("4711")},
      {"[Other]\nintern=4711\n", cNone},
      {"[%General]\nintern=4711\n", cNone},
      {"[]\nintern=4711\n", cNone},
      {"[General\nintern=4711\n", Text("4711")},
      {"[Other]\n[General]\nintern=4711\n", Text("4711")},
      // The last occurrence wins, across repeated keys and repeated sections.
      {"[General]\nintern=4711\nintern=1\n", Text("1")},
      {"[General]\nintern=1\nintern=4711\n", Text("4711")},
      {"[General]\nintern=4711\n[Other]\nx=1\n[General]\nintern=1\n", Text("1")},
      {"[General]\nintern=1\n[Other]\nintern=2\n[General]\nintern=4711\n", Text("4711")},
      {"intern=4711\n[General]\nintern=1\n", Text("1")},
      {"[General]\nintern=4711\n[General]\nother=1\n", Text("4711")},
      {"[General]\nintern=4711\nintern=@Invalid()\n", cNone},
      // Comments: ';' outside quotes, '#' is an ordinary character.
      {"[General]\nintern=4711 ; comment\n", Text("4711")},
      {"[General]\nintern=4711\t; x\n", Text("4711")},
      {"[General]\nintern=47;11\n", Text("47")},
      {"[General]\nintern=\"47;11\"\n", Text("47;11")},
      {"[General]\nintern=4711 # c\n", Text("4711 # c")},
      {"[General]\n;intern=4711\n", cNone},
      {"[General]\n  ; comment\nintern=4711\n", Text("4711")},
      {"[Oth;er]\nintern=4711\n", cNone},
      {"[General]\nint;ern=4711\n", cNone},
      // Keys: exact, letter case counts, blanks around them dropped, % escapes.
      {"[General]\nIntern=4711\n", cNone},
      {"[General]\n\t intern \t= \t 4711 \t \n", Text("4711")},
      {"[General]\n%69ntern=4711\n", Text("4711")},
      {"[General]\n%U0069ntern=4711\n", Text("4711")},
      {"[General]\n\\intern=4711\n", cNone},
      {"[General]\n\"intern=4711\"\n", cNone},
      {"[General]\nintern\n", cNone},
      // Values: quotes, inner blanks, escapes, continued lines, lists.
      {"[General]\nintern=\n", Text("")},
      {"[General]\nintern==4711\n", Text("=4711")},
      {"[General]\nintern=47 11\n", Text("47 11")},
      {"[General]\nintern=\" 4711 \"\n", Text(" 4711 ")},
      {"[General]\nintern=\"47\"11\n", Text("4711")},
      {"[General]\nintern=\"4711\" x\n", Text("4711x")},
      {"[General]\nintern=\"4711\n", Text("4711\n")},
      {"[General]\nintern=\\x34\\x37\\x31\\x31\n", Text("4711")},
      {"[General]\nintern=\\x34711\n", Text("\xE4\x9C\x91")}, // as many hex digits as follow, 16 bits
      {"[General]\nintern=\\064\\067\\061\\061\n", Text("4711")},
      {"[General]\nintern=4711\\t\n", Text("4711\t")},
      {"[General]\nintern=47\\;11\n", Text("4711")},
      {"[General]\nintern=\\\"4711\\\"\n", Text("\"4711\"")},
      {"[General]\nintern=47\\\n11\n", Text("4711")},
      {"[General]\nintern=47\\\r\n  11\n", Text("47  11")},
      {"[General]\nintern=4711,1\n", cOther},
      {"[General]\nintern=4711,\n", cOther},
      {"[General]\nintern=\"47,11\"\n", Text("47,11")},
      // Typed values.
      {"[General]\nintern=@@4711\n", Text("@4711")},
      {"[General]\nintern=@String(4711)\n", Text("4711")},
      {"[General]\nintern=@String(4711\n", Text("@String(4711")},
      {"[General]\nintern=@ByteArray(4711)\n", Text("4711")},
      {"[General]\nintern=@Foo(4711)\n", Text("@Foo(4711)")},
      {"[General]\nintern=@Rect(1 2 3 4)\n", cOther},
      {"[General]\nintern=@Variant(\\0\\0\\0\\x2\\0\\0\\x12g)\n", Integer(4711)},
      {"[General]\nintern=@Variant(\\0\\0\\0\\x2\\xff\\xff\\xff\\xff)\n", Integer(-1)},
      {"[General]\nintern=@Variant(\\0\\0\\0\\x4\\0\\0\\0\\0\\0\\0\\x12g)\n", Integer(4711)},
      {"[General]\nintern=@Variant(\\0\\0\\0\\xa\\0\\0\\0\\b\\0\\x34\\0\\x37\\0\\x31\\0\\x31)\n", Text("4711")},
      {"[General]\nintern=@Variant(\\0\\0\\0\\x2\\0\\0)\n", Integer(0)},
      {"[General]\nintern=@Variant(\\0\\0)\n", cNone},
      {"[General]\nintern=@Variant(\\0\\0\\0\\x6\\0\\0\\0\\0\\0\\0\\0\\0)\n", cOther},
  };
  for (const auto& c : cases) {
    const V got = IniGeneralValue(c.content, "intern");
    EXPECT_EQ(got, c.expected) << "content: " << c.content << "\ngot " << Describe(got) << ", expected "
                               << Describe(c.expected);
  }
}

TEST(InternSettingMatches, TextsAndNumbersEqualToTheCode) {
  EXPECT_TRUE(InternSettingMatches(SettingValue::Text(" 4711 "), 4711));
  EXPECT_FALSE(InternSettingMatches(SettingValue::Text("4711 # c"), 4711));
  EXPECT_TRUE(InternSettingMatches(SettingValue::Integer(4711), 4711));
  EXPECT_FALSE(InternSettingMatches(SettingValue::Integer(4711 + (std::int64_t{1} << 32)), 4711));
  EXPECT_FALSE(InternSettingMatches(SettingValue{}, 4711)); // a list or another kind of value
  EXPECT_FALSE(InternSettingMatches(SettingValue::Integer(0), 0));
}

} // namespace
} // namespace zol
