/*
 * Records each race into its own numbered replay file. A listener called between scenes closes the
 * recording in progress and, when the next scene is a race, writes a header with the state the
 * race starts from and routes the replay log's frames to a new writer. AfterFrame then has to run
 * once per frame to add the race's marks and close the frame. The writer's existence is what tells
 * the other methods that a race is being recorded. Older files are deleted by number, so the file
 * names carry the order of the races.
 */
#include "app/replay/RaceRecorder.h"

#include <fmt/format.h>
#include <fmt/std.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "app/replay/ReplayFile.h"
#include "engine/frame/Engine.h"
#include "engine/log/Log.h"
#include "engine/prefs/Preferences.h"
#include "engine/replay/ReplayLog.h"
#include "engine/scenes/Assets.h"
#include "engine/scenes/KeptObjects.h"
#include "engine/scenes/SceneManager.h"
#include "engine/time/Random.h"
#include "engine/ui/UI.h"
#include "game/core/GameConstants.h"
#include "game/core/ScriptableCar.h"

#ifndef TL_BUILD_ID
// Used when the build defines no id; the text ends up in the header of each replay.
#define TL_BUILD_ID "dev"
#endif

namespace tl {
namespace {

// Start builds names from these and Number takes them apart, so files with another prefix or
// suffix are neither counted nor pruned.
constexpr std::string_view kPrefix = "race-", kSuffix = ".tlreplay";

// The number in race-<number>.tlreplay; -1 for other names.
long long Number(const std::filesystem::path& file) {
  const std::string name = file.filename().string();
  if (name.size() <= kPrefix.size() + kSuffix.size() || !name.starts_with(kPrefix) ||
      !name.ends_with(kSuffix))
    return -1;
  const std::string digits = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  // Twelve digits fit easily in a long long, so std::stoll cannot overflow. race-000042.tlreplay
  // gives 42, race-x.tlreplay gives -1.
  if (digits.empty() || digits.size() > 12 || !std::all_of(digits.begin(), digits.end(), ::isdigit))
    return -1;
  return std::stoll(digits);
}

// Sorted by number, lowest first, so back() is the newest race even once numbers outgrow their
// six-digit padding. A folder that cannot be opened gives an empty list.
std::vector<std::pair<long long, std::filesystem::path>> Replays(const std::filesystem::path& folder) {
  std::vector<std::pair<long long, std::filesystem::path>> out;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(folder, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    if (const long long n = Number(it->path()); n >= 0 && it->is_regular_file(ec))
      out.emplace_back(n, it->path());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

const char* BuildId() { return TL_BUILD_ID; }

// The result is kept per root for the life of the process, so content edited after the first call
// does not change it.
std::string ContentHash(const std::filesystem::path& root) {
  static std::map<std::filesystem::path, std::string> done;
  if (auto it = done.find(root); it != done.end()) return it->second;
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (it->is_regular_file(ec)) files.push_back(it->path());
  // Directory iteration has no fixed order, and the hash depends on order.
  std::sort(files.begin(), files.end());
  // 64-bit FNV-1a: each byte is XORed in before the multiplication.
  std::uint64_t h = 0xcbf29ce484222325ull;
  auto add = [&](std::string_view bytes) {
    for (char c : bytes) {
      h ^= std::uint8_t(c);
      h *= 0x100000001b3ull;
    }
  };
  std::string bytes;
  for (const auto& f : files) {
    // The relative path with forward slashes keeps the hash the same wherever the content folder
    // lies.
    add(std::filesystem::relative(f, root, ec).generic_string());
    // Separates name from contents, so a file "ab" holding "c" differs from "a" holding "bc". The
    // explicit length is needed because a view made from the bare literal would be empty.
    add(std::string_view("\0", 1));
    std::ifstream in(f, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    add(bytes);
  }
  return done[root] = fmt::format("{:016x}", h);
}

bool IsRaceScene(std::string_view scene) {
  return scene == Scenes::Sea || scene == Scenes::MetaVerse || scene == Scenes::Desert ||
         scene == Scenes::Cloudy;
}

nlohmann::json RaceRecorder::StartState() {
  nlohmann::json prefs = nlohmann::json::object();
  for (const auto& [key, value] : Preferences::Store().values()) prefs[key] = value;
  const Engine::Clock c = Engine::clock();
  const InputFrame& in = Input::current();
  std::uint32_t keys = 0;
  // Bit i is set while key i is held: keys 0 and 2 give 5. The mask has room for 32 keys.
  for (size_t i = 0; i < in.keys.size(); ++i) keys |= std::uint32_t(in.keys[i]) << i;
  const ScreenInsets& insets = UI::insets();
  const Random::State r = Random::state();
  return {{"prefs", prefs},
          {"state", GameConstants::Saved()},
          {"random", {r[0], r[1], r[2], r[3]}},
          {"clock",
           {{"time", c.time},
            {"unscaledTime", c.unscaledTime},
            {"fixedTime", c.fixedTime},
            {"accumulator", c.accumulator},
            {"timeScale", c.timeScale},
            {"fixedDeltaTime", c.fixedDeltaTime},
            {"deltaTime", c.deltaTime},
            {"unscaledDeltaTime", c.unscaledDeltaTime},
            {"frameCount", c.frameCount}}},
          {"input",
           {{"down", in.pointerDown},
            {"x", in.pointerPosition.x},
            {"y", in.pointerPosition.y},
            {"mouseX", in.mouseX},
            {"keys", keys},
            {"claimed", Input::pointerClaimed()}}},
          {"insets", {insets.left, insets.right, insets.bottom, insets.top}},
          {"kept", KeptObjects::Save()},
          {"cars", ScriptableCar::Catalogue()->Saved()}};
}

RaceRecorder::RaceRecorder(RecorderOptions options)
    : o_(std::move(options)),
      contentHash_(ContentHash(Assets::Root())) {  // at start-up, not in a race's load frame
  listener_ =
      SceneManager::AddBetweenScenesListener([this](const std::string& scene) { BetweenScenes(scene); });
}

// The listener captures this, so it goes first; after that no scene change can start a recording
// on a dying object.
RaceRecorder::~RaceRecorder() {
  SceneManager::RemoveBetweenScenesListener(listener_);
  Finish();
}

// Finishing before starting means a race scene loaded again, as on a retry, gets a file of its
// own.
void RaceRecorder::BetweenScenes(const std::string& scene) {
  if (ReplayLog::playing()) return;  // a replay's own loads are not races of this run
  Finish();
  if (IsRaceScene(scene)) Start(scene);
}

void RaceRecorder::Start(const std::string& scene) {
  std::error_code ec;
  std::filesystem::create_directories(o_.folder, ec);
  const auto existing = Replays(o_.folder);
  // One above the highest number present: after race-000007 comes race-000008, even if lower
  // numbers have been pruned.
  const std::filesystem::path file =
      o_.folder /
      fmt::format("{}{:06}{}", kPrefix, existing.empty() ? 1 : existing.back().first + 1, kSuffix);
  nlohmann::json header = StartState();
  header["format"] = Replay::kFormat;
  header["build"] = BuildId();
  header["content"] = contentHash_;
  header["seed"] = o_.seed;
  header["scene"] = scene;
  header["level"] = GameConstants::levelNumber;
  header["frameTime"] = o_.frameTime;
  header["recordedBy"] = o_.recordedBy;
  header["screen"] = {Screen::width, Screen::height};
  // If this throws, writer_ stays null, as Finish left it, and the race runs on with AfterFrame
  // and Resume doing nothing.
  try {
    writer_ = std::make_unique<ReplayWriter>(file, header);
  } catch (const std::exception& e) {
    Log::Error("{}; this race is not recorded", e.what());
    return;
  }
  current_ = file;
  if (o_.onReplay) o_.onReplay(file);
  watch_ = RaceWatch{};
  ended_ = false;
  // The callback holds a bare pointer to the writer, so recording must stop before writer_ is
  // reset.
  ReplayLog::Record([w = writer_.get()](ReplayFrame&& f) { w->Add(f); });
  Prune();
}

// Syncs the writer before reading its file back, so the copy can include the race so far;
// recording goes on.
Replay RaceRecorder::Snapshot() {
  if (!writer_) throw ReplayError("no race is being recorded");
  writer_->Sync();
  return ReadReplay(current_);
}

// Hooks the same writer up again, so the frames continue in the current file instead of a new one.
void RaceRecorder::Resume() {
  if (writer_) ReplayLog::ResumeRecording([w = writer_.get()](ReplayFrame&& f) { w->Add(f); });
}

void RaceRecorder::AfterFrame() {
  if (!writer_ || !ReplayLog::recording()) return;
  // Marks are noted before EndFrame so that they belong to the frame that caused them. The text is
  // tested before it is moved away.
  for (std::string& m : watch_.AfterFrame()) {
    if (m.starts_with("end")) ended_ = true;
    ReplayLog::Note(ReplayChannel::Mark, std::move(m));
  }
  ReplayLog::EndFrame();
}

// Does nothing without a writer, so the destructor may call it after a scene change already has. A
// failed finish is logged, yet last_ still names the file; the empty path tells onReplay that no
// recording is open.
void RaceRecorder::Finish() {
  if (!writer_) return;
  ReplayLog::StopRecording();
  std::string why;
  if (!writer_->Finish(&why)) Log::Error("{}", why);
  writer_.reset();
  last_ = current_;
  current_.clear();
  if (o_.onReplay) o_.onReplay({});
}

void RaceRecorder::Prune() const {
  if (o_.keep <= 0) return;
  auto all = Replays(o_.folder);
  std::error_code ec;
  // Adding on the left avoids an unsigned wrap when there are fewer files than keep. With keep 20,
  // 22 files lose the two lowest numbers and 3 files lose none.
  for (size_t i = 0; i + size_t(o_.keep) < all.size(); ++i) std::filesystem::remove(all[i].second, ec);
}

}  // namespace tl
