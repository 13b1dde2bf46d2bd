#pragma once
// JSON text for the tests, parsed in one source file: the parser is costly to compile into every test.
#include <nlohmann/json.hpp>

#include <string_view>

namespace tl::test {

/// Parses JSON text as nlohmann::json::parse does (throws its parse_error).
nlohmann::json ParseJson(std::string_view text);

}  // namespace tl::test
