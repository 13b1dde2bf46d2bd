// Reading JSON within limits: the document the library's own parser would build, and each limit
// refused with where it was passed.
#include "engine/json/JsonRead.h"

#include <gtest/gtest.h>

#include <string>

namespace tl::test {
namespace {

using nlohmann::json;

TEST(JsonRead, BuildsTheDocumentTheLibraryParserBuilds) {
  const std::string text = R"({"objects": [{"name": "a", "children": [{}, [], [1, -2, 3.5e2]]},
    {"name": "b", "on": true, "off": false, "none": null, "big": 18446744073709551615,
     "text": "x\"y\u00e9", "nested": {"deeper": [[{"k": "v"}]]}}], "same": 1, "same": 2, "": {}})";
  json ours;
  // ParseJson hands back a problem on failure and nothing on success, hence the check for false.
  // It is an ASSERT because the lines below index into the document.
  ASSERT_FALSE(ParseJson(text, ours));
  EXPECT_EQ(ours, json::parse(text));
  EXPECT_EQ(ours["same"], 2);  // a repeated key keeps its last value
  // 18446744073709551615 is 2^64 - 1, more than a signed 64-bit integer holds, so the reader has
  // to keep it unsigned.
  EXPECT_TRUE(ours["objects"][1]["big"].is_number_unsigned());
  FreeJson(ours);
  EXPECT_TRUE(ours.is_null());

  for (const char* scalar : {"7", "\"s\"", "null", "[]", "{}"}) {
    SCOPED_TRACE(scalar);
    json one;
    ASSERT_FALSE(ParseJson(scalar, one));
    EXPECT_EQ(one, json::parse(scalar));
  }
}

struct JsonLimitCase {
  const char* name;
  std::string text;
  int maxDepth;
  std::size_t maxValues;
  const char* path;  // exactly
  const char* what;  // part of the message
  // Counted from 1 for a syntax error: in {"a": [1, 2,]} the ] after the comma is byte 13. It is 0
  // for a passed limit, which the path locates, and for the number past a double.
  std::size_t byte;
};

struct JsonLimitTest : ::testing::TestWithParam<JsonLimitCase> {};

TEST_P(JsonLimitTest, IsRefusedWithWhereAndWhatAndLeavesNoDocument) {
  const JsonLimitCase& c = GetParam();
  // Filled beforehand, so the null check at the end shows that a refusal clears the old document.
  json out = json::parse(R"({"left": "from before"})");
  const auto problem = ParseJson(c.text, out, c.maxDepth, kMaxJsonBytes, c.maxValues);
  ASSERT_TRUE(problem);
  EXPECT_EQ(problem->path, c.path);
  EXPECT_NE(problem->what.find(c.what), std::string::npos) << problem->what;
  EXPECT_EQ(problem->byte, c.byte);
  EXPECT_TRUE(out.is_null());
}

// Containers count as levels from the root: in {"a": [1, [2, [3]]]} the object is level 1 and [3]
// is level 4, at /a/1/1. Values count containers and scalars alike: the root, the list and its
// three objects make 5, so the 1 under x is the sixth. In a path, ~ is written ~0 and / is written
// ~1.
INSTANTIATE_TEST_SUITE_P(
    JsonRead, JsonLimitTest,
    ::testing::Values(JsonLimitCase{"TooDeepInAnArray", R"({"a": [1, [2, [3]]]})", 3, kMaxJsonValues,
                                    "/a/1/1", "nested deeper than 3 levels", 0},
                      JsonLimitCase{"TooDeepUnderAKey", R"({"a~b/c": {"d": {}}})", 2, kMaxJsonValues,
                                    "/a~0b~1c/d", "nested deeper than 2 levels", 0},
                      JsonLimitCase{"TooManyValues", R"({"list": [{}, {}, {"x": 1}]})", kMaxJsonDepth, 5,
                                    "/list/2/x", "holds more than 5 values", 0},
                      JsonLimitCase{"Syntax", R"({"a": [1, 2,]})", kMaxJsonDepth, kMaxJsonValues, "",
                                    "not valid JSON", 13},
                      JsonLimitCase{"NumberPastADouble", R"({"a": 1e400})", kMaxJsonDepth, kMaxJsonValues, "",
                                    "not readable JSON", 0},
                      JsonLimitCase{"Empty", "", kMaxJsonDepth, kMaxJsonValues, "", "not valid JSON", 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tl::test
