/*
 * Tests the argument reader and command table that commands rely on. Args::get throws ArgError,
 * with one wording for a missing key and another for a value of the wrong type. get_optional
 * yields nothing for null or absent keys. CommandTable lookups match names exactly, and
 * answer_text sends raw and ordered JSON as given.
 */
#include <gtest/gtest.h>

#include "platform/command.hpp"

namespace fq {
namespace {

TEST(ArgsTest, MissingKeyUsesTheShellText) {
  Json object = {{"other", 1}};
  Args args("help_open", object);
  try {
    args.get<std::string>("path");
    FAIL() << "expected an argument error";
  } catch (const ArgError& e) {
    // The missing-key text has its own wording, without the backticks used for a value of the
    // wrong type.
    EXPECT_STREQ(e.what(), "command help_open missing required key path");
  }
}

TEST(ArgsTest, WrongShapeNamesKeyCommandAndReason) {
  struct Case {
    Json value;
    std::string expected;
  };
  // Each message names the value's JSON kind: an integer also shows its value, while null and an
  // array (called a sequence) do not.
  const Case cases[] = {
      {5, "invalid args `path` for command `help_open`: invalid type: integer `5`, expected a string"},
      {nullptr, "invalid args `path` for command `help_open`: invalid type: null, expected a string"},
      {Json::array(), "invalid args `path` for command `help_open`: invalid type: sequence, expected a string"},
  };
  for (const auto& c : cases) {
    Json object = {{"path", c.value}};
    try {
      Args("help_open", object).get<std::string>("path");
      ADD_FAILURE() << "accepted " << c.value.dump();
    } catch (const ArgError& e) {
      EXPECT_EQ(e.what(), c.expected);
    }
  }
}

TEST(ArgsTest, ReadsTypedValuesAndOptionals) {
  Json object = {{"n", 2.5}, {"flag", true}, {"list", {"a", "b"}}, {"none", nullptr}};
  Args args("cmd", object);
  EXPECT_DOUBLE_EQ(args.get<double>("n"), 2.5);
  EXPECT_TRUE(args.get<bool>("flag"));
  EXPECT_EQ(args.get<std::vector<std::string>>("list"), (std::vector<std::string>{"a", "b"}));
  // A key holding null counts as absent for get_optional, even though the key exists.
  EXPECT_FALSE(args.get_optional<std::string>("none").has_value());
  EXPECT_FALSE(args.get_optional<std::string>("absent").has_value());
  EXPECT_THROW(args.get<std::vector<std::string>>("n"), ArgError);
}

TEST(CommandTableTest, NamesAreExactAndCaseSensitive) {
  CommandTable table;
  table.add("app_info", CommandMode::Sync, [](const CommandCall&, Services&) { return ok(); });
  EXPECT_NE(table.find("app_info"), nullptr);
  EXPECT_EQ(table.find("App_info"), nullptr);
  EXPECT_EQ(table.find("app_info "), nullptr);
  // A second add under a name already taken throws std::logic_error, so each name maps to one
  // handler.
  EXPECT_THROW(table.add("app_info", CommandMode::Sync, nullptr), std::logic_error);
}

TEST(AnswerTextTest, RawResultsAreSentAsTheyAre) {
  EXPECT_EQ(answer_text(raw_json("[1,2]")), "[1,2]");
  OrderedJson ordered = OrderedJson::object();
  ordered["version"] = "1.4.2";
  ordered["env"] = "production";
  // The keys keep insertion order, version before env, instead of being sorted alphabetically.
  EXPECT_EQ(answer_text(ordered), R"({"version":"1.4.2","env":"production"})");
}

}  // namespace
}  // namespace fq
