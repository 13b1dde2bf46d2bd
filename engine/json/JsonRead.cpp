/*
 * Parses JSON text or files under size and depth limits and returns failures as values instead of
 * exceptions. ReadJsonFile gathers the bytes and hands them to ParseJson, whose parser callback
 * feeds a PathTracker, so a document nested too deep can be reported with the place where it
 * happened. JsonExcerpt shortens a value for use in messages.
 */
#include "engine/json/JsonRead.h"

#include <fmt/format.h>

#include <fstream>
#include <vector>

namespace tl {
namespace {

using nlohmann::json;

// Thrown from the parser callback to stop at the first level too deep.
struct TooDeep {
  std::string path;
};

// Tracks the JSON pointer of the value being parsed, from the callback's events.
class PathTracker {
 public:
  // Called for every event; returns the pointer of a container about to open.
  void Event(json::parse_event_t event, const json& parsed) {
    switch (event) {
      case json::parse_event_t::key:
        if (!stack_.empty()) stack_.back().key = parsed.get<std::string>();
        break;
      case json::parse_event_t::object_start:
      case json::parse_event_t::array_start:
        // NextPart reads the parent, so it must run before the new level is pushed. For {"a":[1,{
        // the levels are "", "a" and "1", giving the pointer "/a/1".
        stack_.push_back({NextPart(), event == json::parse_event_t::array_start, 0, {}});
        break;
      case json::parse_event_t::object_end:
      case json::parse_event_t::array_end:
        if (!stack_.empty()) stack_.pop_back();
        break;
      case json::parse_event_t::value:
        // Plain array elements advance the index here; nested containers advance it in NextPart.
        // Object members need no count, since their key names them.
        if (!stack_.empty() && stack_.back().isArray) ++stack_.back().count;
        break;
    }
  }
  std::string Pointer() const {
    std::string p;
    // Only the root's empty part is skipped. An empty key further down still adds its "/", as JSON
    // pointers require.
    for (const Level& l : stack_)
      if (!l.part.empty() || &l != &stack_.front()) p += "/" + l.part;
    return p;
  }

 private:
  struct Level {
    std::string part;  // this container's key or index in its parent
    bool isArray;
    std::size_t count;  // elements seen so far (arrays)
    std::string key;    // last key seen (objects)
  };
  std::string NextPart() {
    if (stack_.empty()) return {};
    Level& parent = stack_.back();
    if (parent.isArray) return std::to_string(parent.count++);
    return EscapePointer(parent.key);
  }
  static std::string EscapePointer(const std::string& key) {
    std::string out;
    // Escaping one character at a time keeps the "~" of a new "~1" from being escaped again:
    // "a/b~" becomes "a~1b~0".
    for (char c : key) {
      if (c == '~') {
        out += "~0";
      } else if (c == '/') {
        out += "~1";
      } else {
        out += c;
      }
    }
    return out;
  }
  std::vector<Level> stack_;
};

}  // namespace

std::optional<JsonProblem> ParseJson(std::string_view text, json& out, int maxDepth, std::size_t maxBytes) {
  // Checked before parsing, so this return leaves out as it was.
  if (text.size() > maxBytes)
    return JsonProblem{
        "", fmt::format("is {} bytes, more than the {} a document may hold", text.size(), maxBytes)};
  PathTracker tracker;
  auto check = [&](int depth, json::parse_event_t event, json& parsed) {
    // Tracked before the depth check, so the pointer names the container that goes too deep.
    tracker.Event(event, parsed);
    const bool opens =
        event == json::parse_event_t::object_start || event == json::parse_event_t::array_start;
    // The root opens at depth 0, hence the + 1. With maxDepth 2, "[[" passes and a third "["
    // throws with the path "/0/0".
    if (opens && depth + 1 > maxDepth) throw TooDeep{tracker.Pointer()};
    return true;
  };
  try {
    out = json::parse(text.begin(), text.end(), check);
  } catch (const TooDeep& e) {
    // The throw skipped the assignment above, so out still holds the caller's old value; each
    // failure here makes it null.
    out = json();
    return JsonProblem{e.path, fmt::format("nested deeper than {} levels", maxDepth)};
  } catch (const json::parse_error& e) {
    out = json();
    return JsonProblem{"", fmt::format("not valid JSON: {}", e.what()), e.byte};
  } catch (const json::exception& e) {  // a number too large for a double, and the like
    out = json();
    return JsonProblem{"", fmt::format("not readable JSON: {}", e.what())};
  }
  return std::nullopt;
}

std::optional<JsonProblem> ReadJsonFile(const std::filesystem::path& file, json& out, int maxDepth,
                                        std::size_t maxBytes) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return JsonProblem{"", "cannot open " + file.string()};
  std::string bytes;
  char buffer[1 << 16];
  // The last read usually comes up short and fails, yet gcount still reports its bytes: 70000
  // bytes arrive as 65536 and then 4464.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
    // Checked per chunk, so an oversized file stops being read at most one buffer past the limit.
    if (bytes.size() > maxBytes)
      return JsonProblem{
          "", fmt::format("{} is larger than the {} bytes a document may hold", file.string(), maxBytes)};
  }
  if (in.bad()) return JsonProblem{"", "cannot read " + file.string()};
  return ParseJson(bytes, out, maxDepth, maxBytes);
}

std::string JsonExcerpt(const json& value, std::size_t maxChars) {
  // The replace handler substitutes invalid UTF-8, where the default one would throw.
  std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
  if (text.size() <= maxChars) return text;
  text.resize(maxChars);
  return text + "…";
}

}  // namespace tl
