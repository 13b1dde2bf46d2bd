// Build settings and simulated-network settings, from files, environment and scripts.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "services/FileKind.h"
#include "services/ads/SimulatedAdNetwork.h"

namespace tl::ads {
namespace {

using nlohmann::json;

// The parser counts the outermost object as depth 0, so sixteen nested levels pass and the
// seventeenth throws.
constexpr int kMaxSettingsDepth = 16;
constexpr std::size_t kMaxSettingsBytes = std::size_t{1} << 20;

// The deepest nesting of arrays and objects in JSON text, brackets inside strings left out
// (text that is no JSON gets some number; the parser refuses it after).
int NestingDepth(std::string_view text) {
  int depth = 0, deepest = 0;
  bool inString = false, escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

struct SettingsDescriptor {
  int fd;
  ~SettingsDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// The file's text, or none when it does not exist. Only a regular file of at most
// kMaxSettingsBytes is read: opened without O_NONBLOCK a FIFO waits for a writer, and a
// device such as /dev/zero reads without end.
std::optional<std::string> ReadSettingsText(const std::filesystem::path& file) {
  auto refuse = [&](const std::string& why) {
    return AdSettingsError(fmt::format("ad settings: cannot read {}: {}", file.string(), why));
  };
  auto errnoText = [](int err) { return std::error_code(err, std::generic_category()).message(); };
  const SettingsDescriptor in{::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
  if (in.fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    throw refuse(errnoText(errno));
  }
  struct stat info {};
  if (::fstat(in.fd, &info) != 0) throw refuse(errnoText(errno));
  if (!S_ISREG(info.st_mode)) throw refuse(fmt::format("{}, not a regular file", FileKind(info.st_mode)));
  std::string text;
  char buffer[1 << 14];
  for (;;) {
    const ssize_t n = ::read(in.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw refuse("reading failed: " + errnoText(errno));
    if (n == 0) return text;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > kMaxSettingsBytes)  // checked as it is read: the file may grow meanwhile
      throw refuse(fmt::format("more than the {} bytes it may hold", kMaxSettingsBytes));
  }
}

// Parsed file, or none when it does not exist. The parser's own message quotes the text
// around the fault, which may be the SDK key, so only the byte offset is passed on.
std::optional<json> ReadSettingsFile(const std::filesystem::path& file) {
  const std::optional<std::string> read = ReadSettingsText(file);
  if (!read) return std::nullopt;
  const std::string& text = *read;
  // Settings are a few levels deep; the limit is checked before the parser builds anything that
  // recurses. The parser runs without a callback: with one it rescans every array after each
  // element that closes, so a file of many small objects cost the square of their number.
  if (NestingDepth(text) > kMaxSettingsDepth)
    throw AdSettingsError(
        fmt::format("ad settings: {} is nested deeper than {} levels", file.string(), kMaxSettingsDepth));
  json doc;
  try {
    doc = json::parse(text);
  } catch (const json::parse_error& e) {
    throw AdSettingsError(
        fmt::format("ad settings: {} is not valid JSON (near byte {})", file.string(), e.byte));
  } catch (const json::exception& e) {  // numbers too large for a double; the id names the kind
    throw AdSettingsError(
        fmt::format("ad settings: {} is not readable JSON (error {})", file.string(), e.id));
  }
  if (!doc.is_object()) {
    throw AdSettingsError(fmt::format("ad settings: {} must hold a JSON object", file.string()));
  }
  return doc;
}

[[noreturn]] void Fail(const std::string& path, std::string_view what) {
  throw AdSettingsError(fmt::format("ad settings: {}: {}", path, what));
}

void RequireObject(const json& value, const std::string& path) {
  if (!value.is_object()) Fail(path, "expected an object");
}

// The list of known keys is plain text kept next to each chain of comparisons, so a new key has to
// be added in both places.
[[noreturn]] void Unknown(const std::string& path, std::string_view known) {
  Fail(path, fmt::format("unknown setting (known here: {})", known));
}

// Both bounds are inclusive: a fillRate of 1 passes and 1.5 is refused. A max equal to the largest
// double means no upper bound and picks the shorter message.
double Number(const json& value, const std::string& path, double min, double max) {
  if (!value.is_number()) Fail(path, "expected a number");
  const double d = value.get<double>();
  if (!std::isfinite(d) || d < min || d > max) {
    if (max == std::numeric_limits<double>::max()) Fail(path, fmt::format("{} must be {} or more", d, min));
    Fail(path, fmt::format("{} must be within {}..{}", d, min, max));
  }
  return d;
}

constexpr double kNoMax = std::numeric_limits<double>::max();
// Latencies and viewing times, seconds: an hour is longer than any ad takes, and a delay far
// beyond it overflows the clock's count of nanoseconds when the network waits on it.
constexpr double kMostSeconds = 3600;

bool Bool(const json& value, const std::string& path) {
  if (!value.is_boolean()) Fail(path, "expected true or false");
  return value.get<bool>();
}

void ApplyFormat(FormatSettings& f, const json& changes, const std::string& path) {
  RequireObject(changes, path);
  for (const auto& [key, value] : changes.items()) {
    const std::string at = path + "." + key;
    if (key == "loadLatency")
      f.loadLatency = Number(value, at, 0.0, kMostSeconds);
    else if (key == "fillRate")
      f.fillRate = Number(value, at, 0.0, 1.0);
    else if (key == "revenue")
      f.revenue = Number(value, at, 0.0, kNoMax);
    else
      Unknown(at, "loadLatency, fillRate, revenue");
  }
}

void ApplyViewer(ViewerSettings& v, const json& changes, const std::string& path) {
  RequireObject(changes, path);
  for (const auto& [key, value] : changes.items()) {
    const std::string at = path + "." + key;
    if (key == "watchToEnd")
      v.watchToEnd = Bool(value, at);
    else if (key == "watchSeconds")
      v.watchSeconds = Number(value, at, 0.0, kMostSeconds);
    else if (key == "clicks")
      v.clicks = Bool(value, at);
    else
      Unknown(at, "watchToEnd, watchSeconds, clicks");
  }
}

// An empty list is refused because DrawNetworkName takes a remainder by the list's size.
std::vector<std::string> Names(const json& value, const std::string& path) {
  if (!value.is_array() || value.empty()) Fail(path, "expected a non-empty list of names");
  std::vector<std::string> names;
  for (const auto& n : value) {
    if (!n.is_string() || n.get<std::string>().empty()) Fail(path, "every name must be a non-empty string");
    names.push_back(n.get<std::string>());
  }
  return names;
}

// Goes through the enum by number, so the accepted keys are exactly the names FormatName gives;
// the enumerators must run from 0 to kAdFormatCount - 1.
std::optional<AdFormat> FormatByName(std::string_view name) {
  for (int i = 0; i < kAdFormatCount; ++i) {
    if (FormatName(static_cast<AdFormat>(i)) == name) return static_cast<AdFormat>(i);
  }
  return std::nullopt;
}

struct BuildField {
  const char* key;
  const char* env;
};
// The order matters: LoadAdBuildSettings fills the output fields by index into this table.
constexpr BuildField kBuildFields[] = {
    {"sdkKey", "TL_ADS_SDK_KEY"},
    {"maxBannerAdsID", "TL_ADS_BANNER_ID"},
    {"maxMRECsAdsID", "TL_ADS_MREC_ID"},
    {"maxInterstitialAdsID", "TL_ADS_INTERSTITIAL_ID"},
    {"maxRewardedAdsID", "TL_ADS_REWARDED_ID"},
    {"AppOpenAdUnitId", "TL_ADS_APP_OPEN_ID"},
};

}  // namespace

void ApplyNetworkSettings(SimulatedNetworkSettings& settings, const json& changes) {
  const std::string root = "ads";
  RequireObject(changes, root);
  SimulatedNetworkSettings next = settings;  // all or nothing
  for (const auto& [key, value] : changes.items()) {
    const std::string at = root + "." + key;
    if (key == "seed") {
      // Values built in code are signed even when positive; parsed ones are unsigned.
      if (!value.is_number_integer() || (!value.is_number_unsigned() && value.get<std::int64_t>() < 0)) {
        Fail(at, "expected a whole number 0 or more");
      }
      next.seed = value.get<std::uint64_t>();
    } else if (key == "initLatency") {
      next.initLatency = Number(value, at, 0.0, kMostSeconds);
    } else if (key == "networkNames") {
      next.networkNames = Names(value, at);
    } else if (key == "viewer") {
      ApplyViewer(next.viewer, value, at);
    } else if (auto format = FormatByName(key)) {
      ApplyFormat(next.Format(*format), value, at);
    } else {
      Unknown(at, "seed, initLatency, networkNames, viewer, banner, mrec, interstitial, rewarded, appOpen");
    }
  }
  settings = std::move(next);
}

// Here a missing file is an error, while a file without an "ads" section gives the default
// settings.
SimulatedNetworkSettings LoadNetworkSettings(const std::filesystem::path& file) {
  auto doc = ReadSettingsFile(file);
  if (!doc) throw AdSettingsError(fmt::format("ad settings: {} not found", file.string()));
  SimulatedNetworkSettings settings;
  if (auto it = doc->find("ads"); it != doc->end()) ApplyNetworkSettings(settings, *it);
  return settings;
}

std::optional<std::string> ProcessEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// The section is checked as a whole first, then each field takes its value from the environment
// or, failing that, from the file. Gaps are collected so that one error names them all.
AdBuildSettings LoadAdBuildSettings(const std::filesystem::path& file, const EnvLookup& env) {
  const auto doc = ReadSettingsFile(file);
  // Points into doc, so it is valid only while doc lives; it stays null when there is no file or
  // no section.
  const json* section = nullptr;
  if (doc) {
    if (auto it = doc->find("adMediation"); it != doc->end()) {
      RequireObject(*it, "adMediation");
      section = &*it;
      // Keys are checked even when the environment will override them, so a misspelt key stops the
      // load. The string reads further down depend on this type check.
      for (const auto& [key, value] : it->items()) {
        bool known = false;
        for (const auto& f : kBuildFields) known = known || key == f.key;
        if (!known) {
          Unknown("adMediation." + key,
                  "sdkKey, maxBannerAdsID, maxMRECsAdsID, maxInterstitialAdsID, "
                  "maxRewardedAdsID, AppOpenAdUnitId");
        }
        // Never echo the value: it may be the key.
        if (!value.is_string()) Fail("adMediation." + key, "expected a string");
      }
    }
  }

  std::string values[std::size(kBuildFields)];
  std::string missing;
  for (std::size_t i = 0; i < std::size(kBuildFields); ++i) {
    const auto& f = kBuildFields[i];
    // An env without a target counts as an empty environment, and an empty value falls through to
    // the file.
    if (auto fromEnv = env ? env(f.env) : std::nullopt; fromEnv && !fromEnv->empty()) {
      values[i] = *fromEnv;
    } else if (section && section->contains(f.key) && !(*section)[f.key].get<std::string>().empty()) {
      values[i] = (*section)[f.key].get<std::string>();
    } else {
      missing += fmt::format("{}{} (adMediation.{} or {})", missing.empty() ? "" : ", ", f.key, f.key, f.env);
    }
  }
  if (!missing.empty()) {
    throw AdSettingsError(fmt::format("ad settings: missing {}; set them in {}{} or in the environment",
                                      missing, file.string(), doc ? "" : " (not found)"));
  }
  AdBuildSettings out;
  out.sdkKey = Secret(std::move(values[0]));
  out.maxBannerAdsID = std::move(values[1]);
  out.maxMRECsAdsID = std::move(values[2]);
  out.maxInterstitialAdsID = std::move(values[3]);
  out.maxRewardedAdsID = std::move(values[4]);
  out.AppOpenAdUnitId = std::move(values[5]);
  return out;
}

}  // namespace tl::ads
