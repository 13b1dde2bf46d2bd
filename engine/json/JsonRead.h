#pragma once

// Every JSON document the game reads from a file goes through here, so one set of
// limits holds everywhere: nesting and the number of values are checked while parsing
// (the parser itself keeps an explicit stack), before any code walks the document
// recursively, and every error the JSON library can raise (syntax, numbers out of range)
// comes back as text.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tl {

/// Deepest nesting of arrays and objects a document may hold (levels).
inline constexpr int kMaxJsonDepth = 256;
/// Largest JSON document read (bytes).
inline constexpr std::size_t kMaxJsonBytes = std::size_t{32} << 20;
/// Most values (numbers, strings, arrays, objects, ...) a document may hold; a few hundred
/// bytes of parsed document each at most, so a document fits in memory whatever it holds.
inline constexpr std::size_t kMaxJsonValues = std::size_t{2} << 20;

/// What is wrong with a document: where (a JSON pointer such as "/objects/3", "" for
/// the whole document) and what.
struct JsonProblem {
  std::string path;
  std::string what;
  std::size_t byte = 0;  // where a syntax error was found (1-based; 0 for other problems)
};

/// Parses `text` into `out` within the limits, in time linear in its size; returns the problem,
/// or nothing on success.
std::optional<JsonProblem> ParseJson(std::string_view text, nlohmann::json& out, int maxDepth = kMaxJsonDepth,
                                     std::size_t maxBytes = kMaxJsonBytes,
                                     std::size_t maxValues = kMaxJsonValues);

/// Reads a whole regular file (at most `maxBytes`) and parses it; a problem starting "cannot open"
/// says why it could not be read.
std::optional<JsonProblem> ReadJsonFile(const std::filesystem::path& file, nlohmann::json& out,
                                        int maxDepth = kMaxJsonDepth, std::size_t maxBytes = kMaxJsonBytes);

/// Frees a document from its last values up, without the library's teardown, which needs memory
/// as long as the largest container and ends the program when there is none left. Leaves null.
void FreeJson(nlohmann::json& doc);

/// Frees a document with FreeJson when the scope ends, so a load that failed for want of memory
/// unwinds to its error.
class FreeJsonOnExit {
 public:
  explicit FreeJsonOnExit(nlohmann::json& doc) : doc_(doc) {}
  ~FreeJsonOnExit() { FreeJson(doc_); }
  FreeJsonOnExit(const FreeJsonOnExit&) = delete;
  FreeJsonOnExit& operator=(const FreeJsonOnExit&) = delete;

 private:
  nlohmann::json& doc_;
};

/// At most `maxChars` of a value's JSON text, with "…" when cut (for error messages).
std::string JsonExcerpt(const nlohmann::json& value, std::size_t maxChars = 60);

}  // namespace tl
