#include "engine/json/JsonRead.h"

#include <fmt/format.h>

#include <new>
#include <vector>

#include "engine/json/InputFile.h"

namespace tl {
namespace {

using nlohmann::json;

// Builds the document from the parser's events, as the library's own builder does, and
// refuses a container nested too deep or a value past the count before it is added. The
// library's callback parser is not used: after each object or array closes it scans the
// parent's elements again, so an array of n objects cost n² steps.
class DocumentBuilder {
 public:
  DocumentBuilder(json& root, int maxDepth, std::size_t maxValues)
      : root_(root), maxDepth_(maxDepth), maxValues_(maxValues) {}

  std::optional<JsonProblem> problem;

  bool null() { return Add(nullptr) != nullptr; }
  bool boolean(bool v) { return Add(v) != nullptr; }
  bool number_integer(json::number_integer_t v) { return Add(v) != nullptr; }
  bool number_unsigned(json::number_unsigned_t v) { return Add(v) != nullptr; }
  bool number_float(json::number_float_t v, const json::string_t&) { return Add(v) != nullptr; }
  bool string(json::string_t& v) { return Add(std::move(v)) != nullptr; }
  bool binary(json::binary_t& v) { return Add(json::binary(std::move(v))) != nullptr; }
  bool start_object(std::size_t) { return Open(json::value_t::object); }
  bool start_array(std::size_t) { return Open(json::value_t::array); }
  bool end_object() { return Close(); }
  bool end_array() { return Close(); }
  bool key(json::string_t& k) {
    auto& members = open_.back().node->get_ref<json::object_t&>();
    auto at = members.try_emplace(std::move(k)).first;
    at->second = json();  // a repeated key keeps its last value, as the library's parser does
    open_.back().key = &at->first;
    slot_ = &at->second;
    return true;
  }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) {
    // Syntax errors name their byte; the other kind is a number too large for a double.
    if (dynamic_cast<const json::parse_error*>(&e))
      problem = JsonProblem{"", fmt::format("not valid JSON: {}", e.what()), position};
    else
      problem = JsonProblem{"", fmt::format("not readable JSON: {}", e.what())};
    return false;
  }

 private:
  struct Level {
    json* node;
    const std::string* key = nullptr;  // the member being read (objects)
  };

  // Where the next value goes, as a JSON pointer ("" for the whole document).
  std::string NextPointer() const {
    std::string p;
    for (const Level& o : open_) {
      p += '/';
      if (o.node->is_array()) {
        // The open child is the array's last element; the next value would follow it.
        const bool childOpen = &o != &open_.back();
        p += std::to_string(o.node->size() - (childOpen ? 1 : 0));
      } else if (o.key) {
        for (char c : *o.key) p += c == '~' ? "~0" : c == '/' ? "~1" : std::string(1, c);
      }
    }
    return p;
  }

  template <typename V>
  json* Add(V&& value) {
    if (++values_ > maxValues_) {
      problem = JsonProblem{NextPointer(), fmt::format("holds more than {} values", maxValues_)};
      return nullptr;
    }
    if (open_.empty()) {
      root_ = json(std::forward<V>(value));
      return &root_;
    }
    json& parent = *open_.back().node;
    if (parent.is_array()) {
      auto& elements = parent.get_ref<json::array_t&>();
      elements.emplace_back(std::forward<V>(value));
      return &elements.back();
    }
    *slot_ = json(std::forward<V>(value));
    return slot_;
  }
  bool Open(json::value_t type) {
    if (int(open_.size()) + 1 > maxDepth_) {
      problem = JsonProblem{NextPointer(), fmt::format("nested deeper than {} levels", maxDepth_)};
      return false;
    }
    json* node = Add(type);
    if (!node) return false;
    open_.push_back({node});
    return true;
  }
  bool Close() {
    open_.pop_back();
    return true;
  }

  json& root_;
  const int maxDepth_;
  const std::size_t maxValues_;
  std::size_t values_ = 0;
  std::vector<Level> open_;  // the containers being read, outermost first
  json* slot_ = nullptr;     // the object member the next value fills
};

}  // namespace

std::optional<JsonProblem> ParseJson(std::string_view text, json& out, int maxDepth, std::size_t maxBytes,
                                     std::size_t maxValues) {
  out = json();
  if (text.size() > maxBytes)
    return JsonProblem{
        "", fmt::format("is {} bytes, more than the {} a document may hold", text.size(), maxBytes)};
  DocumentBuilder builder(out, maxDepth, maxValues);
  try {
    if (json::sax_parse(text.begin(), text.end(), &builder)) return std::nullopt;
  } catch (const std::bad_alloc&) {
    builder.problem = JsonProblem{"", "does not fit in memory"};
  }
  FreeJson(out);
  if (!builder.problem) builder.problem = JsonProblem{"", "not readable JSON"};
  return builder.problem;
}

// Frees a document from its last values up. The library's own teardown first moves the
// elements of each container to a list of their own, as long as the container: when memory has
// just run out that fails, inside a destructor, and ends the program.
void FreeJson(json& doc) {
  std::vector<json*> open;
  try {
    open.reserve(size_t(kMaxJsonDepth) + 1);
  } catch (const std::bad_alloc&) {
    doc = json();
    return;
  }
  if (doc.is_structured()) open.push_back(&doc);
  // A document deeper than any file may be (built in code) has its deepest levels freed the
  // library's way.
  const auto descend = [&](json& child) {
    if (open.size() < open.capacity())
      open.push_back(&child);
    else
      child = json();
  };
  while (!open.empty()) {
    json& node = *open.back();
    if (node.empty()) {
      open.pop_back();
      continue;
    }
    if (node.is_array()) {
      auto& elements = node.get_ref<json::array_t&>();
      if (elements.back().is_structured() && !elements.back().empty())
        descend(elements.back());
      else
        elements.pop_back();
    } else {
      auto& members = node.get_ref<json::object_t&>();
      const auto last = std::prev(members.end());
      if (last->second.is_structured() && !last->second.empty())
        descend(last->second);
      else
        members.erase(last);
    }
  }
  doc = json();
}

std::optional<JsonProblem> ReadJsonFile(const std::filesystem::path& file, json& out, int maxDepth,
                                        std::size_t maxBytes) {
  std::string bytes, failure;
  switch (ReadInputFile(file, maxBytes, bytes, failure)) {
    case InputFileResult::Ok:
      return ParseJson(bytes, out, maxDepth, maxBytes);
    case InputFileResult::Missing:
      return JsonProblem{"", fmt::format("cannot open {}: no such file", file.string())};
    case InputFileResult::Failed:
      break;
  }
  return JsonProblem{"", fmt::format("cannot open {}: {}", file.string(), failure)};
}

std::string JsonExcerpt(const json& value, std::size_t maxChars) {
  // The replace handler substitutes invalid UTF-8, where the default one would throw.
  std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
  if (text.size() <= maxChars) return text;
  text.resize(maxChars);
  return text + "…";
}

}  // namespace tl
