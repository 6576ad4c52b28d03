// What the launcher takes from the bytes of its settings file: the stored folder text and the
// play mode. Resolving the folder against the launcher folder is settings_test.cpp.
#include "ui/settings_text.h"
#include "tests/support/padded_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vexa {
namespace {

// Runs a table of raw settings texts through ParseSettingsText and compares both resulting fields,
// so a refused value must come out as nullopt or false. Two further tests cover the JSON side:
// ParseJsonObjectText, which reads the object, and SettingsText, which writes it back with the two
// choices set. The last check feeds written text to the reader, tying both directions together.
struct TextCase {
  // Doubles as the suffix of the test's name, so it must be unique in the table and hold only
  // letters, digits or underscores.
  const char* name;
  std::string bytes;
  // nullopt stands for a missing and a refused folder alike; an accepted one comes back unchanged,
  // as a/./b/../c shows.
  std::optional<std::wstring> installPath;
  bool singlePlayer;
};

// GoogleTest finds this through the namespace of TextCase; without it a row would be printed as
// the raw bytes of the struct.
void PrintTo(const TextCase& c, std::ostream* out) { *out << c.name; }

using test::Padded;

class SettingsTextTest : public testing::TestWithParam<TextCase> {};

TEST_P(SettingsTextTest, TakesOnlyAUsableFolderAndALiteralTrue) {
  const TextCase& c = GetParam();
  const StoredSettings stored = ParseSettingsText(c.bytes);
  EXPECT_EQ(stored.installPath, c.installPath);
  EXPECT_EQ(stored.singlePlayer, c.singlePlayer);
}

// Valid by itself, so rows that put a comment before it or an array around it fail because of that
// wrapping alone.
const std::string Both = R"({"installPath":"Games","singlePlayer":true})";

// A fault in the document as a whole loses both values: size argument 131072 still gives Games and
// true, 131073 gives nullopt and false. In the raw strings only JSON unescapes, so four
// backslashes before server become the two of a share path.
INSTANTIATE_TEST_SUITE_P(
    Table, SettingsTextTest,
    testing::Values(
        TextCase{"Both", Both, L"Games", true},
        TextCase{"ExactLimit", Padded(Both, 131072), L"Games", true},
        TextCase{"OverLimitIsEmpty", Padded(Both, 131073), std::nullopt, false},
        TextCase{"Empty", "", std::nullopt, false},
        TextCase{"NotJson", "{installPath: 'Games'}", std::nullopt, false},
        TextCase{"CommentIsInvalid", "// mine\n" + Both, std::nullopt, false},
        TextCase{"ArrayIsEmpty", "[" + Both + "]", std::nullopt, false},
        TextCase{"StringIsEmpty", R"("Games")", std::nullopt, false},
        TextCase{"Absolute", R"({"installPath":"D:\\Games\\SA"})", L"D:\\Games\\SA", false},
        TextCase{"AbsoluteForwardSlash", R"({"installPath":"d:/Games"})", L"d:/Games", false},
        TextCase{"Network", R"({"installPath":"\\\\server\\share"})", L"\\\\server\\share", false},
        TextCase{"RelativeWithDots", R"({"installPath":"a/./b/../c"})", L"a/./b/../c", false},
        TextCase{"NonAscii", R"({"installPath":"Spiele/\u00e9t\u00e9 \ud83d\ude80"})",
                 L"Spiele/\u00e9t\u00e9 \U0001F680", false},
        TextCase{"DriveRelative", R"({"installPath":"D:games"})", std::nullopt, false},
        TextCase{"DriveOnly", R"({"installPath":"D:"})", std::nullopt, false},
        TextCase{"DigitDrive", R"({"installPath":"1:\\games"})", std::nullopt, false},
        TextCase{"SingleLeadingSeparator", R"({"installPath":"\\games"})", std::nullopt, false},
        TextCase{"EmptyText", R"({"installPath":""})", std::nullopt, false},
        TextCase{"Number", R"({"installPath":7})", std::nullopt, false},
        TextCase{"Null", R"({"installPath":null})", std::nullopt, false},
        TextCase{"SinglePlayerOne", R"({"singlePlayer":1})", std::nullopt, false},
        TextCase{"SinglePlayerText", R"({"singlePlayer":"true"})", std::nullopt, false},
        TextCase{"SinglePlayerFalse", R"({"singlePlayer":false})", std::nullopt, false},
        // The JSON library keeps the last of repeated keys.
        TextCase{"RepeatedKeyLastWins", R"({"singlePlayer":false,"singlePlayer":true})", std::nullopt, true},
        TextCase{"ForeignKeysIgnored", R"({"localMaster":"x","downloadUrl":1,"singlePlayer":true})", std::nullopt,
                 true}),
    [](const testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

TEST(ParseJsonObjectText, KeepsEveryKeyOfAnObject) {
  const nlohmann::json document = ParseJsonObjectText(R"({"b":1,"a":{"c":[true]},"installPath":"x"})");
  EXPECT_EQ(document, nlohmann::json::parse(R"({"a":{"c":[true]},"b":1,"installPath":"x"})"));
  EXPECT_EQ(ParseJsonObjectText("{\"a\":1}   \n"), nlohmann::json::parse(R"({"a":1})"));
  // A second value after the object discards the first one too, whereas the trailing blanks above
  // are harmless.
  EXPECT_EQ(ParseJsonObjectText("{\"a\":1} {}"), nlohmann::json::object());
}

TEST(SettingsText, SetsTheChoicesAndKeepsForeignKeys) {
  const nlohmann::json document =
      nlohmann::json::parse(R"({"zeta":[1],"installPath":7,"localMaster":"x","downloadUrl":1,"singlePlayer":"no"})");
  EXPECT_EQ(SettingsText(document, "Spiele/\xc3\xa9t\xc3\xa9", true),
            "{\n  \"installPath\": \"Spiele/\xc3\xa9t\xc3\xa9\",\n  \"singlePlayer\": true,\n  \"zeta\": [\n    1\n  ]\n}\n");
  EXPECT_EQ(ParseSettingsText(SettingsText(nlohmann::json::object(), "D:\\Games", false)).installPath, L"D:\\Games");
}

}  // namespace
}  // namespace vexa
