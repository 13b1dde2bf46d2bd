/*
 * Hands the view to the library as a character range, which needs no terminating zero.
 */
#include "tests/support/Json.h"

namespace tl::test {

nlohmann::json ParseJson(std::string_view text) { return nlohmann::json::parse(text.begin(), text.end()); }

}  // namespace tl::test
