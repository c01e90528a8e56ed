// The shared strict JSON reader: the nesting bound, repeated keys, and values
// exactly as nlohmann's own parser reads them.
#include <gtest/gtest.h>

#include <string>

#include "platform/json_strict.hpp"

namespace fq {
namespace {

// Builds depth nested empty arrays; for example, 2 gives "[[]]".
std::string arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }
// Builds depth nested objects around 1; for example, 2 gives {"a":{"a":1}}.
std::string objects(std::size_t depth) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += R"({"a":)";
  text += "1";
  text += std::string(depth, '}');
  return text;
}

TEST(JsonReader, NestingIsBoundedWithAClearError) {
  struct Case {
    std::string name;
    std::string text;
    bool refused;
  };
  // 512 levels is the limit. In the mixed case the array branch reaches 1 + 1 + 511 = 513, while
  // the object branch stays at 1 + 511 = 512.
  const Case cases[] = {
      {"512 arrays", arrays(512), false},
      {"513 arrays", arrays(513), true},
      {"512 objects", objects(512), false},
      {"513 objects", objects(513), true},
      {"mixed 513", "[" + objects(511) + ",[" + arrays(511) + "]]", true},
      {"60,000 arrays", arrays(60'000), true},
      {"500,000 arrays inside an argument", R"({"statements":[{"sql":"SELECT $1","values":[)" + arrays(500'000) + "]}]}",
       true},
      {"unclosed 100,000", std::string(100'000, '['), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = read_json_document(c.text);
    if (!c.refused) {
      EXPECT_TRUE(read);
      continue;
    }
    ASSERT_FALSE(read);
    // Even the unclosed text reports TooDeep, not a syntax error, so the depth refusal comes
    // before the missing closers are noticed.
    EXPECT_EQ(read.error().kind, JsonReadError::Kind::TooDeep);
    EXPECT_EQ(read.error().message, "nested deeper than 512 levels");
    // parse_strict_json reports the same limit as a plain message.
    auto strict = parse_strict_json(c.text);
    ASSERT_FALSE(strict);
    EXPECT_EQ(strict.error(), "nested deeper than 512 levels");
  }
}

// Numbers keep nlohmann's kinds (non-negative integers unsigned, beyond 64
// bits a double), so the commands' argument checks see what they saw before.
TEST(JsonReader, ReadsValuesAsNlohmannDoes) {
  const char* texts[] = {
      R"({"b":[1,-1,0,-0,1.0,1e0,2.5,18446744073709551615,-9223372036854775808,100000000000000000000]})",
      R"({"s":"\u00e9\"\\\n\t\ud83d\ude00","t":true,"f":false,"n":null,"e":{},"a":[]})",
      "\xEF\xBB\xBF[1]",
      R"(  [ "x" , { "k" : [ [ ] ] } ]  )",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    auto read = read_json_document(text);
    ASSERT_TRUE(read) << read.error().message;
    // The expected value comes from nlohmann's own parse of the same text.
    const Json expected = Json::parse(text);
    EXPECT_EQ(read->value, expected);
    // The printed form is compared as well, since it can differ where == finds two values equal.
    EXPECT_EQ(read->value.dump(), expected.dump());
    // Kinds are checked per element because nlohmann compares integers, unsigned and floats equal
    // across kinds, for example 1 and 1.0.
    if (expected.contains("b")) {
      for (std::size_t i = 0; i < expected["b"].size(); ++i)
        EXPECT_EQ(read->value["b"][i].type(), expected["b"][i].type()) << "number " << i;
    }
  }
}

TEST(JsonReader, SyntaxErrorsKeepTheParsersMessage) {
  // Inputs: an unterminated object, two top-level values, a trailing comma, an invalid UTF-8 byte
  // in a string, and empty text.
  for (const char* text : {"{not json", R"({"a": 1} {"b": 2})", "[1,]", "\"\xff\"", ""}) {
    SCOPED_TRACE(text);
    auto read = read_json_document(text);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind, JsonReadError::Kind::Syntax);
    std::string expected;
    try {
      const Json parsed = Json::parse(text);
      ADD_FAILURE() << "parsed: " << parsed.dump();
    } catch (const Json::parse_error& e) {
      expected = e.what();
      // Removes the bracketed exception id at the start of what(), leaving the text the reader
      // must report.
      expected.erase(0, expected.find("] ") + 2);
    }
    EXPECT_EQ(read.error().message, expected);
  }
}

TEST(JsonReader, RepeatedKeysAreReportedByPointerOrRefused) {
  const std::string text =
      R"({"statements":[{"sql":"a"},{"sql":"b","values":[{"k":1,"k":2}],"sql":"c"}],)"
      R"("a/b":{"~":1,"~":2},"top":1,"top":2})";
  auto read = read_json_document(text);
  ASSERT_TRUE(read);
  // Repeats are listed as JSON pointers in the order they are met, so the inner k comes before the
  // second sql; "/" in a key becomes ~1 and "~" becomes ~0.
  EXPECT_EQ(read->repeated_keys,
            (std::vector<std::string>{"/statements/1/values/0/k", "/statements/1/sql", "/a~1b/~0", "/top"}));
  // The value keeps the last of the repeated fields.
  EXPECT_EQ(read->value["statements"][1]["sql"], "c") << "the last one wins";
  EXPECT_EQ(read->value["a/b"]["~"], 2);
  // json_pointer_last_token undoes the escaping of the final token only.
  EXPECT_EQ(json_pointer_last_token("/a~1b/~0"), "~");
  EXPECT_EQ(json_pointer_last_token("/a~1b"), "a/b");

  auto strict = parse_strict_json(text);
  ASSERT_FALSE(strict);
  // The strict parse refuses and names the first repeat's key in backticks.
  EXPECT_EQ(strict.error(), "duplicate field `k`");
  // Repeats are judged per object, so the same key in two objects is accepted.
  EXPECT_TRUE(parse_strict_json(R"({"a":{"k":1},"b":{"k":2}})")) << "the same key in two objects";
}

}  // namespace
}  // namespace fq
