// Every screen of the game laid out on every screen shape a player has: tall and short
// phones, a tablet and a landscape desktop window. The game runs in-process from the splash
// on, with the real scenes, the simulated ad network and its overlay, and is brought to each
// screen as a player would get there; then, at each shape, its texts are set in the font the
// renderer draws with and checked: a text fits its box, no two texts or buttons overlap unless
// one holds the other, nothing draws over a text, every text and button is on the screen, and
// nothing but the banner lies under the banner. A row lists every problem it finds.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/AdOverlay.h"
#include "engine/audio/AudioSource.h"
#include "engine/frame/Engine.h"
#include "engine/input/Input.h"
#include "engine/log/Log.h"
#include "engine/objects/GameObject.h"
#include "engine/prefs/Preferences.h"
#include "engine/scenes/Assets.h"
#include "engine/scenes/SceneManager.h"
#include "engine/time/Random.h"
#include "engine/ui/FontMetrics.h"
#include "engine/ui/TextLayout.h"
#include "engine/ui/UI.h"
#include "game/GameTypes.h"
#include "game/core/GameConstants.h"
#include "game/core/ScriptableCar.h"
#include "game/core/Services.h"
#include "game/monetisation/AdPlacement.h"
#include "game/monetisation/AdSdk.h"
#include "game/monetisation/AdsManager.h"
#include "game/monetisation/AppOpenAdManager.h"
#include "game/race/GameManager1.h"
#include "services/analytics/EventAnalytics.h"
#include "services/analytics/ProgressionAnalytics.h"

namespace tl::test {
namespace {

// Width first, then height. The first entry of kShapes is also the size the game runs at: SetUp
// uses it before the splash and CheckAllShapes puts it back, so moving another shape to the front
// changes how every row is played.
struct Shape {
  const char* name;
  glm::ivec2 pixels;
};
// Portrait phones of three lengths, a tablet, and a desktop window lying on its side.
const Shape kShapes[] = {{"9:16", {1080, 1920}},
                         {"9:19.5", {1080, 2340}},
                         {"9:21", {1080, 2520}},
                         {"3:4 tablet", {1536, 2048}},
                         {"800x500 window", {800, 500}}};

// Run turns seconds into ticks with its own factor of 60, so the two must change together or every
// wait in the rows gets a different length.
constexpr double kFrame = 1.0 / 60;

// One drawn thing of the screen, in screen pixels.
struct Drawn {
  // An object with an active button is listed as a Button and its image is left out; a text on the
  // same object is still listed as an item of its own.
  enum class Kind { Text, Button, Image };
  Kind kind;
  // For a text this is the box of the set lines, not its rectangle, so a short text in a wide
  // rectangle only claims the space it fills.
  ScreenBox box;
  std::string name;               // object path, or the overlay's text
  GameObject* object = nullptr;   // null for the overlay's items
  bool wholeScreen = false;       // a backdrop or shade over the whole canvas
  std::optional<ScreenBox> held;  // overlay text: the box it is set in
};

Drawn Item(Drawn::Kind kind, ScreenBox box, std::string name, GameObject* object, bool wholeScreen = false,
           std::optional<ScreenBox> held = std::nullopt) {
  return {kind, box, std::move(name), object, wholeScreen, held};
}

// Decides which overlaps are meant. Check calls it both ways round, since either of two items may
// be the container.
bool Holds(const Drawn& outer, const Drawn& inner) {
  if (outer.object && inner.object) {
    // Starts at the parent, so an object does not hold itself and siblings do not hold each other;
    // an ancestor at any depth counts.
    for (const Transform* t = inner.object->transform().parent(); t; t = t->parent())
      if (&t->gameObject() == outer.object) return true;
    // For two game objects the hierarchy alone decides; a child that sticks out of its parent is
    // still held by it.
    return false;
  }
  // The overlay has no hierarchy: a text set inside a button's box is its label.
  if (inner.held && outer.kind == Drawn::Kind::Button)
    return inner.held->min.x >= outer.box.min.x - 0.5f && inner.held->max.x <= outer.box.max.x + 0.5f &&
           inner.held->min.y >= outer.box.min.y - 0.5f && inner.held->max.y <= outer.box.max.y + 0.5f;
  return false;
}

// Gives the upright box around a transformed rectangle. All four corners are needed once the
// matrix rotates: a unit square turned by 45 degrees sends (0,0) and (1,1) to (0,0) and (0,1.41),
// which alone would make a box with no width.
ScreenBox ToScreen(const glm::mat3& m, glm::vec2 a, glm::vec2 b) {
  // Starts inside out, so the first corner sets both ends.
  ScreenBox out{glm::vec2(1e30f), glm::vec2(-1e30f)};
  for (glm::vec2 c : {a, b, glm::vec2(a.x, b.y), glm::vec2(b.x, a.y)}) {
    const glm::vec2 p = glm::vec2(m * glm::vec3(c, 1));
    out.min = glm::min(out.min, p);
    out.max = glm::max(out.max, p);
  }
  return out;
}

// Shrunk by a pixel each way, so boxes that only touch are not counted as overlapping.
bool Meet(const ScreenBox& a, const ScreenBox& b) {
  // For example, spans 0 to 100 and 99 to 200 become 1 to 99 and 100 to 199, which no longer meet:
  // an overlap of less than two pixels is let through.
  return ScreenBox{a.min + 1.0f, a.max - 1.0f}.Overlaps(ScreenBox{b.min + 1.0f, b.max - 1.0f});
}

std::string Where(const ScreenBox& b) {
  return fmt::format("({:.0f},{:.0f})-({:.0f},{:.0f})", b.min.x, b.min.y, b.max.x, b.max.y);
}

// Whether a text set in its rectangle fits it; the reason when not.
std::optional<std::string> Overflow(const TextBlock& block, glm::vec2 a, glm::vec2 b) {
  // Measured in the units of the given rectangle: canvas units for the game's texts, pixels for
  // the overlay's. The caller must set the block in those same units.
  const float w = b.x - a.x, h = b.y - a.y;
  float widest = 0;
  for (const TextLine& l : block.lines) widest = std::max(widest, l.width);
  const float tall = block.lineHeight * float(block.lines.size());
  // Width gets two per cent and half a unit of leeway, so a box 200 wide takes a line of up to
  // 204.5. Width is tested first, and a text that fails both ways reports only this.
  if (widest > w * 1.02f + 0.5f) return fmt::format("{:.0f} wide in a box {:.0f} wide", widest, w);
  // Height gets just the half unit: three lines of 40 need 120, which a box of 119.6 still takes
  // and one of 119 does not.
  if (tall > h + 0.5f)
    return fmt::format("{} line(s) {:.0f} tall in a box {:.0f} tall", block.lines.size(), tall, h);
  return std::nullopt;
}

// ScreenCase names the fixture in its function type and the fixture takes ScreenCase as its
// parameter type, so one of them has to be declared ahead.
class ScreenLayoutTest;

struct ScreenCase {
  // Becomes part of the test's name, so it must be unique among the rows and hold only letters,
  // digits and underscores.
  const char* name;
  std::function<void(ScreenLayoutTest&)> reach;  // brings a fresh game to the screen
  // Each entry is looked for as a part of Drawn::name, after everything under the last backdrop is
  // dropped. A text's name ends in its path and a bracket, so "Canvas/GameUI/Speed)" finds that
  // text and not SpeedUnit or SpeedBar.
  std::vector<std::string> shown;                // what the screen must show (object paths, ad texts)
};
// GoogleTest finds this by its name and prints the row with it, instead of dumping the bytes of
// the struct.
void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.name; }

class ScreenLayoutTest : public ::testing::TestWithParam<ScreenCase> {
 public:
  AdOverlay overlay;
  // Gathered over all shapes, so a single failure can list everything wrong with the screen.
  std::vector<std::string> problems;

  // Builds a fresh game for each row. Preferences and analytics are kept in memory, so a row
  // starts without a stored level, coins or cars and leaves none behind.
  void SetUp() override {
    Log::SetEcho(false);
    Engine::Reset();
    Log::ClearRecent();
    RegisterGameTypes();
    Audio::UseSilent();
    Preferences::OpenInMemory();
    auto progression = std::make_shared<analytics::ProgressionAnalytics>(
        std::make_shared<analytics::MemoryProgressionRecorder>());
    progression->Initialize();
    Services::Install(
        std::make_shared<analytics::EventAnalytics>(std::make_shared<analytics::MemoryEventRecorder>()),
        progression, nullptr);
    AdSdk::InstallSimulated(Assets::Root() / "settings.json");
    overlay.Install();
    // A fixed seed makes the random choices repeat from run to run, so a layout problem can be
    // reproduced.
    Random::Seed(1);
    Screen::width = kShapes[0].pixels.x;
    Screen::height = kShapes[0].pixels.y;
    // A copy, because rows change the catalogue's cars in place: RaceHudNoNosLeft empties a count
    // and GarageUpgradeSecondStage raises one.
    saved_ = ScriptableCar::Catalogue()->car;
  }

  void TearDown() override {
    // Without this the next row in the same process would start from the cars this one changed.
    ScriptableCar::Catalogue()->car = saved_;
    overlay.Uninstall();
    Engine::Reset();
    AdSdk::Clear();
    Services::Clear();
    Screen::width = 1080;
    Screen::height = 1920;
  }

  // ---- getting there ----------------------------------------------------------------------

  static void Run(double seconds) {
    // The half rounds to the nearest frame, so 2.0 / 60 gives two ticks even if the product lands
    // just under 2. The time is simulated: Run(3.5) is 210 ticks, not a wait of 3.5 seconds.
    for (int i = 0, n = int(seconds * 60 + 0.5); i < n; ++i) Engine::Tick(kFrame);
  }
  // The state stays as it was last set, so a pointer or key put down here is held through later
  // ticks until a row lets it go.
  static ScriptedInput& Hand() { return *Input::scripted(); }
  static GameObject& Obj(const std::string& path) {
    for (GameObject* o : GameObject::All())
      if (o->path() == path) return *o;
    throw std::runtime_error("no object " + path);
  }
  // A failed assertion only leaves this function; the caller goes on, and the test body notices
  // through HasFatalFailure.
  static void Click(const std::string& path) { ASSERT_TRUE(UI::ClickButton(path)) << path; }

  /// From the splash to the start screen of the saved level, the banner loaded.
  void ToStartScreen() {
    ASSERT_TRUE(SceneManager::LoadSceneNow(SceneManager::BuildScenes().at(0)));
    // Stops at the first frame that has a game manager and gives up after 600 ticks, ten simulated
    // seconds, so a splash that never ends fails the row instead of hanging it.
    for (int i = 0; i < 600 && GameManager1::inst == nullptr; ++i) Engine::Tick(kFrame);
    ASSERT_TRUE(GameManager1::inst) << "no gameplay scene after the splash";
    Run(1.5);
  }
  /// The race under way: START pressed and the screen held.
  void ToRace() {
    ToStartScreen();
    Click("Canvas/SwipeUI/StartButton");
    Run(0.2);
    // The middle of the width, a little below half height: (540, 864) at 1080 by 1920.
    Hand().state.pointerPosition = glm::vec2(Screen::width * 0.5f, Screen::height * 0.45f);
    // Still down when this returns, so the rows that build on it find the race being driven.
    Hand().state.pointerDown = true;
    Run(3);
  }
  void ToLevelComplete(int storedPrize) {
    // Stored before the game starts, so the value is in place however early the game reads it.
    Preferences::SetInt(Prefs::PrizeFillPercentage, storedPrize);
    ToRace();
    Hand().state.pointerDown = false;
    // Opens the screen directly instead of driving to the finish. No frame follows, which is what
    // lets LevelCompleteFirstFrame look at it before any counting; the other rows run on from
    // here.
    GameManager1::inst->ShowLevelUI();
  }
  void ToGarage(GameConstants::GarageSelectedPanel panel) {
    ToStartScreen();
    // Set before the scene loads, so the garage already finds the wanted panel when it starts.
    GameConstants::garageSelectedPanel = panel;
    ASSERT_TRUE(SceneManager::LoadSceneNow("Garage"));
    Run(1.5);
  }

  // ---- what is on screen ------------------------------------------------------------------

  std::vector<Drawn> GameScreen(std::vector<std::string>& fitProblems) const {
    // Lists the game's visible items in the order UI::Layout gives them, which Check takes as the
    // drawing order. Texts that do not fit are reported here, while their rectangles are still at
    // hand.
    std::vector<Drawn> out;
    const FontMetrics* font = FontMetrics::Ui();
    for (const UiElement& e : UI::Layout()) {
      GameObject& g = *e.object;
      const glm::vec2 canvas = e.canvas->size();
      const glm::vec2 size = e.rectMax - e.rectMin;
      // Compared in canvas units, so the scale to the screen plays no part: on a canvas of 1080 by
      // 1920 it takes at least 1026 by 1824.
      const bool whole = size.x >= canvas.x * 0.95f && size.y >= canvas.y * 0.95f;
      bool button = false;
      // A switched-off button does not count, and its object is then treated as a plain image.
      for (Button* b : g.GetComponents<Button>()) button |= b->isActiveAndEnabled();
      const ScreenBox box = ToScreen(e.toScreen, e.rectMin, e.rectMax);
      if (button) {
        out.push_back(Item(Drawn::Kind::Button, box, g.path(), &g));  // its image is the button
      } else if (auto* img = g.GetComponent<Image>();
                 img && img->isActiveAndEnabled() && img->color.a > 0.25f &&
                 !(img->type == Image::Type::Filled && img->fillAmount() <= 0)) {
        // Reached only by images that can hide something: those with an alpha of 0.25 or less and
        // filled ones that are empty are passed over.
        out.push_back(Item(Drawn::Kind::Image, box, g.path(), &g, whole));
      }
      auto* text = g.GetComponent<Text>();
      // Without a font no text can be measured, so none is listed, and a row that expects one then
      // fails as not on the screen.
      if (!text || !text->isActiveAndEnabled() || text->text.empty() || text->color.a <= 0.05f || !font)
        continue;
      const TextBlock block =
          SetText(*font, text->text, float(text->fontSize), e.rectMin, e.rectMax, text->alignment);
      // Tested before the transform, as the rectangle and the set lines share the element's own
      // units; only the box kept for the overlap checks is turned into pixels.
      if (auto why = Overflow(block, e.rectMin, e.rectMax))
        fitProblems.push_back(fmt::format("\"{}\" ({}) does not fit: {}", text->text, g.path(), *why));
      out.push_back(Item(Drawn::Kind::Text, ToScreen(e.toScreen, block.min, block.max),
                         fmt::format("\"{}\" ({})", text->text, g.path()), &g));
    }
    return out;
  }

  // The overlay lays itself out for the size it is given, so its boxes are in pixels already and
  // need no transform.
  std::vector<Drawn> OverlayScreen(glm::ivec2 size, std::vector<std::string>& fitProblems) const {
    std::vector<Drawn> out;
    const FontMetrics* font = FontMetrics::Ui();
    for (const OverlayItem& item : overlay.Items(size)) {
      const glm::vec2 extent = item.max - item.min;
      const bool whole = extent.x >= float(size.x) * 0.95f && extent.y >= float(size.y) * 0.95f;
      if (item.kind == OverlayItem::Kind::Box) {
        // The same threshold as for game images, so a faint shade neither hides the game from the
        // checks nor counts as drawn over a text.
        if (item.color.a > 0.25f)
          out.push_back(Item(Drawn::Kind::Image, {item.min, item.max}, "ad box", nullptr, whole));
        continue;
      }
      if (item.kind == OverlayItem::Kind::Button) {
        out.push_back(Item(Drawn::Kind::Button, {item.min, item.max}, "ad close button", nullptr));
        continue;
      }
      if (!font || item.text.empty()) continue;
      const TextBlock block = SetText(*font, item.text, item.size, item.min, item.max, item.align);
      if (auto why = Overflow(block, item.min, item.max))
        fitProblems.push_back(fmt::format("ad text \"{}\" does not fit: {}", item.text, *why));
      // The rectangle is kept beside the tighter text box because Holds needs it to tell a close
      // button's label from a text that runs into the button.
      out.push_back(Item(Drawn::Kind::Text, {block.min, block.max}, fmt::format("ad text \"{}\"", item.text),
                         nullptr, false, ScreenBox{item.min, item.max}));
    }
    return out;
  }

  // ---- the checks -------------------------------------------------------------------------

  void Check(const Shape& shape) {
    // The screen size and the insets must both be set before GameScreen asks for the layout, or
    // the items would be placed for the shape before.
    Screen::width = shape.pixels.x;
    Screen::height = shape.pixels.y;
    auto* net = AdSdk::simulated();
    // The strip the ad layer keeps clear at this size (it does so each frame; no frame runs
    // here, so what is checked is what the last frame drew).
    std::optional<ads::AdViewState> bannerView;
    if (net) bannerView = net->View(ads::AdFormat::Banner, AdSdk::settings().maxBannerAdsID);
    UI::SetInsets(bannerView && bannerView->visible ? BannerInsets(bannerView->position, shape.pixels)
                                                    : ScreenInsets{});
    std::vector<std::string> found;
    const bool fullScreenAd = net && net->ShowingFullScreen();
    std::vector<Drawn> drawn;
    // A full-screen ad takes the whole screen, so the game under it is not examined at all.
    if (!fullScreenAd) drawn = GameScreen(found);
    // Added after the game's items because the overlay lies on top; the backdrop search and the
    // "draws over" check both rely on this order.
    for (Drawn& d : OverlayScreen(shape.pixels, found)) drawn.push_back(std::move(d));
    // A backdrop over the whole screen hides what lies under it: only what is drawn after the
    // last one is looked at.
    size_t from = 0;
    // The backdrop itself is left out too. With backdrops at 0 and 6 the checks begin at item 7;
    // with none they begin at 0.
    for (size_t i = 0; i < drawn.size(); ++i)
      if (drawn[i].wholeScreen) from = i + 1;
    const ScreenBox screen{{0, 0}, glm::vec2(shape.pixels)};
    std::optional<ScreenBox> banner;
    // Stricter than the insets above, which need only a visible banner: the strip is kept clear
    // while the banner loads, but nothing can lie under one that is not there yet.
    if (bannerView && bannerView->visible && bannerView->loaded && !fullScreenAd)
      banner = BannerBox(bannerView->position, shape.pixels);
    for (const std::string& want : GetParam().shown)
      if (std::none_of(drawn.begin() + long(from), drawn.end(),
                       [&](const Drawn& d) { return d.name.find(want) != std::string::npos; }))
        found.push_back(fmt::format("{} is not on the screen", want));
    for (size_t i = from; i < drawn.size(); ++i) {
      const Drawn& a = drawn[i];
      const bool ad = a.object == nullptr;
      // Images may hang over the edge, as decoration often does; texts and buttons get half a
      // pixel for rounding.
      if (a.kind != Drawn::Kind::Image &&
          (a.box.min.x < -0.5f || a.box.min.y < -0.5f || a.box.max.x > screen.max.x + 0.5f ||
           a.box.max.y > screen.max.y + 0.5f))
        found.push_back(fmt::format("{} {} runs off the screen", a.name, Where(a.box)));
      // The overlay's own items are exempt, or the banner would be reported as lying under itself.
      // Game images do count here.
      if (banner && !ad && Meet(a.box, *banner))
        found.push_back(fmt::format("{} {} lies under the banner", a.name, Where(a.box)));
      // Looking only at earlier items visits each pair once and makes b the one underneath.
      for (size_t j = from; j < i; ++j) {
        const Drawn& b = drawn[j];  // drawn before a
        if (!Meet(a.box, b.box) || Holds(b, a) || Holds(a, b)) continue;
        const bool aTextOrButton = a.kind != Drawn::Kind::Image, bTextOrButton = b.kind != Drawn::Kind::Image;
        // Two texts or buttons clash whichever is on top, and also when one is the game's and the
        // other the ad's.
        if (aTextOrButton && bTextOrButton)
          found.push_back(fmt::format("{} overlaps {}", a.name, b.name));
        else if (a.kind == Drawn::Kind::Image && b.kind == Drawn::Kind::Text && ad == (b.object == nullptr))
          found.push_back(fmt::format("{} draws over {}", a.name, b.name));
      }
    }
    // The same finding can turn up twice at one shape and is kept once; the shape's name in front
    // keeps equal findings at different shapes apart.
    for (const std::string& f : found)
      if (std::find(problems.begin(), problems.end(), fmt::format("[{}] {}", shape.name, f)) ==
          problems.end())
        problems.push_back(fmt::format("[{}] {}", shape.name, f));
  }

  /// The screen as it stands, at every shape; the game's size is put back afterwards.
  void CheckAllShapes() {
    // Check sets the insets for each shape, so the ones the running game had are kept here and put
    // back with its size.
    const ScreenInsets insets = UI::insets();
    // No frame runs between shapes, so all five show the same moment of the game.
    for (const Shape& s : kShapes) Check(s);
    Screen::width = kShapes[0].pixels.x;
    Screen::height = kShapes[0].pixels.y;
    UI::SetInsets(insets);
  }

 private:
  std::vector<CarAttributes> saved_;
};

std::string Listed(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& s : v) out += "\n  " + s;
  return out;
}

TEST_P(ScreenLayoutTest, EveryShapeShowsTheScreenWhole) {
  GetParam().reach(*this);
  // An assertion that fails while getting there does not stop this body. Without this check the
  // wrong screen would be laid out and its problems would bury the real cause.
  if (HasFatalFailure()) return;
  CheckAllShapes();
  EXPECT_TRUE(problems.empty()) << problems.size() << " problem(s) on the " << GetParam().name
                                << " screen:" << Listed(problems);
}

using Panel = GameConstants::GarageSelectedPanel;

// Each row plays from a fresh splash, so rows do not depend on their order. Those that store a
// preference or change a car do it before the screen that shows it opens, or refresh that screen
// afterwards.
const ScreenCase kScreens[] = {
    {"Start",
     [](ScreenLayoutTest& t) { t.ToStartScreen(); },
     {"Canvas/SwipeUI/StartButton", "Canvas/SwipeUI/Hint", "Canvas/Coins/CoinsText"}},
    {"RaceHud",
     [](ScreenLayoutTest& t) { t.ToRace(); },
     {"Canvas/GameUI/NosButton/Count", "Canvas/GameUI/Speed)", "Canvas/GameUI/SpeedUnit",
      "Canvas/GameUI/SpeedBar", "Canvas/GameUI/Position"}},
    {"RaceHudNoNosLeft",
     [](ScreenLayoutTest& t) {
       t.ToRace();
       ScriptableCar::Catalogue()->car.at(size_t(GameConstants::selectedCarIndex)).remainingNosCount = 0;
       // The count was changed behind the game's back, so the button is told to show it; no frame
       // runs before the check.
       GameManager1::inst->UpdateNos();
     },
     {"Canvas/GameUI/NosButton/AdsIcon", "Canvas/GameUI/NosButton/Label"}},
    {"ExitPanel",
     [](ScreenLayoutTest& t) {
       t.ToRace();
       // Down for two frames and up for two, so the game sees one whole key press and the panel
       // has a frame to appear.
       ScreenLayoutTest::Hand().state.keys[size_t(Key::Escape)] = true;
       ScreenLayoutTest::Run(2.0 / 60);
       ScreenLayoutTest::Hand().state.keys[size_t(Key::Escape)] = false;
       ScreenLayoutTest::Run(2.0 / 60);
     },
     {"SplashManager/ExitPanel/YesButton", "SplashManager/ExitPanel/NoButton"}},
    {"FailPanel",
     [](ScreenLayoutTest& t) {
       t.ToRace();
       GameManager1::inst->LevelFail();
       ScreenLayoutTest::Run(0.5);
     },
     {"Canvas/FailPanel/RetryButton", "Canvas/FailPanel/Title"}},
    {"LevelCompleteFirstFrame",
     [](ScreenLayoutTest& t) { t.ToLevelComplete(0); },
     {"Canvas/LevelComplete/DoubleButton", "Canvas/LevelComplete/MultiplyButton/AdMark",
      "Canvas/LevelComplete/NextButton", "Canvas/LevelComplete/CashParticles/Cash1",
      "Canvas/LevelComplete/Reward/Title"}},
    {"LevelCompleteCounting",
     [](ScreenLayoutTest& t) {
       t.ToLevelComplete(0);
       ScreenLayoutTest::Run(1.5);
     },
     {"Canvas/LevelComplete/CashParticles/Cash3", "Canvas/LevelComplete/PrizeBox/ClaimButton",
      "Canvas/LevelComplete/NextButton"}},
    {"LevelCompleteCredited",
     [](ScreenLayoutTest& t) {
       // Ends with the box still filling, where the rows that store 80 expect it open.
       t.ToLevelComplete(40);
       ScreenLayoutTest::Run(3.5);
     },
     {"Canvas/LevelComplete/PrizeBox/FillingBox/Percentage", "Canvas/LevelComplete/NextButton"}},
    {"PrizeBoxOpen",
     [](ScreenLayoutTest& t) {
       t.ToLevelComplete(80);
       ScreenLayoutTest::Run(3.5);
     },
     {"Canvas/LevelComplete/PrizeBox/GiftBox/CarPrize/Comet",
      "Canvas/LevelComplete/PrizeBox/ClaimButton/AdMark"}},
    {"PrizeBoxCash",
     [](ScreenLayoutTest& t) {
       // With six cars unlocked the open box is expected to hold cash, where PrizeBoxOpen expects
       // a car.
       Preferences::SetInt(Prefs::UnlockedCars, 6);
       t.ToLevelComplete(80);
       ScreenLayoutTest::Run(3.5);
     },
     {"Canvas/LevelComplete/PrizeBox/GiftBox/CashPrize/Amount", "Canvas/LevelComplete/PrizeBox/ClaimButton"}},
    {"GarageUpgrade",
     [](ScreenLayoutTest& t) { t.ToGarage(Panel::carUpgrade); },
     {"Canvas/UpgradePanel/PlayButton", "Canvas/UpgradePanel/AccRow/Title",
      "Canvas/UpgradePanel/AccRow/UpButton", "Canvas/CoinRewardButton"}},
    {"GarageUpgradeSecondStage",
     [](ScreenLayoutTest& t) {
       ScriptableCar::Catalogue()->car.at(0).numberOfCustomizationsDone = 1;
       t.ToGarage(Panel::carUpgrade);
     },
     {"Canvas/UpgradePanel/HandlingRow/Title", "Canvas/UpgradePanel/PlayButton"}},
    {"GarageNotEnoughCoins",
     [](ScreenLayoutTest& t) {
       // Too few coins for the upgrade clicked below, which brings up the window this row is
       // about.
       Preferences::SetInt(Prefs::Coins, 10);
       t.ToGarage(Panel::carUpgrade);
       ScreenLayoutTest::Click("Canvas/UpgradePanel/SpeedRow/UpButton");
       ScreenLayoutTest::Run(0.2);
     },
     {"Canvas/UpgradePanel/NotEnoughCash/Window/CloseButton"}},
    {"GarageStore",
     [](ScreenLayoutTest& t) { t.ToGarage(Panel::Store); },
     {"Canvas/StorePanel/UnlockButton", "Canvas/StorePanel/PlayButton",
      "Canvas/StorePanel/CarButtons/Car6/Lock/Label", "Canvas/StorePanel/AccStat/Number"}},
    {"GarageStoreThreeUnlocked",
     [](ScreenLayoutTest& t) {
       Preferences::SetInt(Prefs::UnlockedCars, 3);
       t.ToGarage(Panel::Store);
     },
     {"Canvas/StorePanel/CarButtons/Car3/Label", "Canvas/StorePanel/CarButtons/Car4/Lock/Label"}},
    {"MrecOverTheRace",
     [](ScreenLayoutTest& t) {
       t.ToRace();
       AdsManager::Instance->ShowMRECsAds(3);
       ScreenLayoutTest::Run(1.5);
       ASSERT_TRUE(AdSdk::simulated()->View(ads::AdFormat::MRec, AdSdk::settings().maxMRECsAdsID).loaded);
     },
     {"ad text \"Sample ad\"", "Canvas/GameUI/NosButton"}},
    {"InterstitialAd",
     [](ScreenLayoutTest& t) {
       t.ToRace();
       AdsManager::Instance->ShowInterstitialAds();
       // Early enough for the countdown text; InterstitialAdClosable waits 3.5 seconds for the
       // close mark instead.
       ScreenLayoutTest::Run(1);
       ASSERT_TRUE(AdSdk::simulated()->ShowingFullScreen()) << "no ad on screen";
     },
     {"ad text \"Ad ends in", "ad close button"}},
    {"InterstitialAdClosable",
     [](ScreenLayoutTest& t) {
       t.ToRace();
       AdsManager::Instance->ShowInterstitialAds();
       ScreenLayoutTest::Run(3.5);
       // Makes sure the ad has not ended by itself during the longer wait, which would leave the
       // race to be checked in its place.
       ASSERT_TRUE(AdSdk::simulated()->ShowingFullScreen()) << "no ad on screen";
     },
     {"ad close button", "ad text \"\xC3\x97\""}},
    {"RewardedAd",
     [](ScreenLayoutTest& t) {
       t.ToRace();
       AdsManager::Instance->ShowRewardedAds([] {});
       ScreenLayoutTest::Run(1);
       ASSERT_TRUE(AdSdk::simulated()->ShowingFullScreen()) << "no ad on screen";
     },
     {"ad text \"Reward in", "ad text \"Closing now earns no reward\""}},
    {"AppOpenAd",
     [](ScreenLayoutTest& t) {
       t.ToStartScreen();
       AppOpenAdManager::ShowAdIfReady();
       ScreenLayoutTest::Run(2);
       // Asked a second time after two simulated seconds, so an ad that was not ready at the first
       // call can still be the one on screen.
       AppOpenAdManager::ShowAdIfReady();
       ScreenLayoutTest::Run(0.5);
       ASSERT_TRUE(AdSdk::simulated()->ShowingFullScreen()) << "no ad on screen";
     },
     {"ad text \"Welcome back\"", "ad close button"}},
};

INSTANTIATE_TEST_SUITE_P(Screens, ScreenLayoutTest, ::testing::ValuesIn(kScreens),
                         [](const ::testing::TestParamInfo<ScreenCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace tl::test
