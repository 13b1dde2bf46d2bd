/*
 * Handles presses on a full-screen ad and builds the picture of whichever ads are showing.
 * HandlePointer runs as an engine system: it turns the network's state, or a recording's answer,
 * into one number, notes when an ad appeared, claims presses that start on it and closes it. Items
 * reads the network afresh and returns a flat list of boxes and texts, which DrawItems paints in
 * list order. The two halves share showing_ and shownAt_ for the countdown, and LayoutFor and
 * CanClose so that the button drawn agrees with the button pressed.
 */
#include "app/AdOverlay.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "engine/frame/Engine.h"
#include "engine/input/Input.h"
#include "engine/render/gl/GlRenderer.h"
#include "engine/replay/ReplayLog.h"
#include "engine/time/Time.h"
#include "game/monetisation/AdPlacement.h"
#include "game/monetisation/AdSdk.h"

namespace tl {
namespace {

constexpr double kInterstitialSkipAfter = 3;  // seconds before an interstitial can be closed

struct FullScreenLayout {
  glm::vec2 closeMin, closeMax;
};

// The close button is a square of 120 units, 40 in from the top right corner, with y growing
// upwards. At scale 1 in a 1080 by 1920 frame it spans (920, 1760) to (1040, 1880).
FullScreenLayout LayoutFor(glm::ivec2 size) {
  const float s = AdScale(size);
  const glm::vec2 max(float(size.x) - 40 * s, float(size.y) - 40 * s);
  return {max - glm::vec2(120 * s), max};
}

// Only interstitials hold the player back; rewarded and app-open ads can be closed at once, a
// rewarded one even before its reward is due.
bool CanClose(ads::AdFormat f, double shownFor) {
  return f != ads::AdFormat::Interstitial || shownFor >= kInterstitialSkipAfter;
}

}  // namespace

void AdOverlay::Install() {
  // The callback keeps `this`, so the overlay must stay at its address until Uninstall.
  system_ = Engine::AddSystem(
      Stage::Device, "ad overlay", [this] { HandlePointer(); }, -50);
}

void AdOverlay::Uninstall() {
  // Zero means not installed, which makes a second Uninstall harmless.
  if (system_) Engine::RemoveSystem(system_);
  system_ = 0;
}

void AdOverlay::HandlePointer() {
  // While a replay plays the network is not asked: the recording says when an ad covered the game.
  ads::SimulatedAdNetwork* net = ReplayLog::playing() ? nullptr : AdSdk::simulated();
  const auto live = net ? net->ShowingFullScreen() : std::nullopt;
  // Zero stands for no ad and a format is stored one higher, so the format whose value is 0 still
  // reads as an ad.
  const int covers = ReplayLog::Answer(Question::AdCovers, live ? 1 + int(*live) : 0);
  if (covers == 0) {
    showing_ = pressOnAd_ = false;
    return;
  }
  const auto format = ads::AdFormat(covers - 1);
  // The clock starts at the first call that sees the ad, in unscaled time because the ad pauses
  // the game.
  if (!showing_) {
    showing_ = true;
    shownAt_ = double(Time::unscaledTime());
  }
  if (Input::rawPointerPressed()) pressOnAd_ = true;
  if (!Input::rawPointerDown()) pressOnAd_ = false;
  if (!pressOnAd_) return;
  Input::ClaimPointer();  // the ad covers the game; the claim lasts until this press ends
  // The claim is renewed on each held frame, but only the frame the press began in may close. A
  // press at 2.5 s held past 3 s leaves an interstitial open; it takes a new press.
  if (!Input::rawPointerPressed()) return;
  const FullScreenLayout l = LayoutFor({Screen::width, Screen::height});
  const glm::vec2 p = Input::pointerPosition();
  const bool onClose =
      p.x >= l.closeMin.x && p.y >= l.closeMin.y && p.x <= l.closeMax.x && p.y <= l.closeMax.y;
  // In a replay `net` is null: the press is still claimed, and the ad goes when the recorded
  // answer turns to 0.
  if (net && onClose && CanClose(format, double(Time::unscaledTime()) - shownAt_)) net->CloseFullScreen();
}

std::vector<OverlayItem> AdOverlay::Items(glm::ivec2 size) const {
  std::vector<OverlayItem> items;
  ads::SimulatedAdNetwork* net = AdSdk::simulated();
  if (!net || ReplayLog::playing()) return items;
  using Kind = OverlayItem::Kind;
  auto box = [&](glm::vec2 min, glm::vec2 max, glm::vec4 color, float radius = 0, Kind kind = Kind::Box) {
    items.push_back({kind, min, max, color, radius, {}, 0, TextAlign::MiddleCenter});
  };
  auto label = [&](std::string text, glm::vec2 min, glm::vec2 max, float px, glm::vec4 color,
                   TextAlign align = TextAlign::MiddleCenter) {
    items.push_back({Kind::Text, min, max, color, 0, std::move(text), px, align});
  };
  const float s = AdScale(size);
  const glm::vec4 white{1, 1, 1, 1}, ink{0.12f, 0.14f, 0.2f, 1}, badge{0.98f, 0.78f, 0.15f, 1};
  const auto& ids = AdSdk::settings();

  auto adBadge = [&](glm::vec2 at) {
    box(at, at + glm::vec2(70, 44) * s, badge, 10 * s);
    label("Ad", at, at + glm::vec2(70, 44) * s, 30 * s, ink);
  };
  if (const auto banner = net->View(ads::AdFormat::Banner, ids.maxBannerAdsID);
      banner.visible && banner.loaded) {
    const ScreenBox b = BannerBox(banner.position, size);
    const glm::vec2 at = b.min, extent = b.max - b.min;
    box(at, b.max, {0.96f, 0.96f, 0.98f, 1});
    box(at + glm::vec2(0, extent.y - 3 * s), b.max, {0.8f, 0.82f, 0.88f, 1});
    // Dividing by `s` turns pixels into layout units, so the 44-unit badge is centred in them and
    // scaled back once. A banner 168 units high puts it 62 up.
    adBadge(at + glm::vec2(24, (extent.y / s - 44) / 2) * s);
    label("Sample banner: a test ad", at + glm::vec2(120 * s, 0), b.max, 40 * s, ink, TextAlign::MiddleLeft);
  }
  if (const auto mrec = net->View(ads::AdFormat::MRec, ids.maxMRECsAdsID); mrec.visible && mrec.loaded) {
    const ScreenBox b = MrecBox(mrec.position, size);
    const glm::vec2 at = b.min, extent = b.max - b.min;
    // The larger grey box goes first, so 6 units of it remain as a rim around the white one.
    box(at - glm::vec2(6 * s), b.max + glm::vec2(6 * s), {0.8f, 0.82f, 0.88f, 1}, 18 * s);
    box(at, b.max, white, 14 * s);
    box(at + glm::vec2(40, 260) * s, b.max - glm::vec2(40, 120) * s, {0.2f, 0.55f, 0.95f, 1}, 24 * s);
    label("Sample ad", at + glm::vec2(40, 260) * s, b.max - glm::vec2(40, 120) * s, 84 * s, white);
    label("A test ad of the simulated network", at + glm::vec2(40, 80) * s,
          at + glm::vec2(extent.x / s - 40, 220) * s, 40 * s, ink);
    adBadge(b.max - glm::vec2(94, 64) * s);
  }

  const auto format = net->ShowingFullScreen();
  if (!format) return items;
  // Until HandlePointer has noticed the ad, shownAt_ is not its start time, so the time shown
  // counts as zero.
  const double shownFor = double(Time::unscaledTime()) - (showing_ ? shownAt_ : double(Time::unscaledTime()));
  const double left = std::max(0.0, net->Settings().viewer.watchSeconds - shownFor);
  const glm::vec2 full(size);
  // Opaque and added after the banner and MREC, so it hides them.
  box({0, 0}, full, {0.05f, 0.07f, 0.13f, 1});
  const bool rewarded = *format == ads::AdFormat::Rewarded;
  const glm::vec4 accent = rewarded ? glm::vec4(0.98f, 0.62f, 0.1f, 1) : glm::vec4(0.2f, 0.55f, 0.95f, 1);
  // A sample creative: a big rounded card with a headline.
  // The creative is portrait artwork, centred on any screen.
  const glm::vec2 o = AdArtworkOrigin(size);
  // Card positions are in artwork units from `o`. The artwork is 1080 wide, which leaves 90 on
  // either side of the card; its lowest 300 units hold the small line and the rest the headline.
  const glm::vec2 cardMin = o + glm::vec2(90, 620) * s, cardMax = o + glm::vec2(990, 1500) * s;
  box(cardMin, cardMax, accent, 48 * s);
  label(rewarded ? "Watch to earn\nyour reward" : "Sample\nadvertisement", cardMin + glm::vec2(0, 300 * s),
        cardMax, 96 * s, white);
  label(*format == ads::AdFormat::AppOpen ? "Welcome back" : "A partner's ad would play here", cardMin,
        glm::vec2(cardMax.x, cardMin.y + 300 * s), 44 * s, {1, 1, 1, 0.85f});
  adBadge(glm::vec2(40, full.y / s - 84) * s);
  // Rounding up keeps the count from reaching 0 early: 3.8 s left reads 4, and 0.1 s still reads
  // 1.
  const std::string line = rewarded ? (left > 0 ? fmt::format("Reward in {:.0f} s", std::ceil(left))
                                                : std::string("Reward earned"))
                                    : fmt::format("Ad ends in {:.0f} s", std::ceil(left));
  box(o + glm::vec2(240, 330) * s, o + glm::vec2(840, 450) * s, {1, 1, 1, 0.12f}, 60 * s);
  label(line, o + glm::vec2(240, 330) * s, o + glm::vec2(840, 450) * s, 52 * s, white);
  if (rewarded && left > 0)
    label("Closing now earns no reward", o + glm::vec2(0, 220) * s, o + glm::vec2(1080, 300) * s, 38 * s,
          {1, 1, 1, 0.6f});
  const FullScreenLayout l = LayoutFor(size);
  if (CanClose(*format, shownFor)) {
    box(l.closeMin, l.closeMax, {1, 1, 1, 0.9f}, 60 * s, Kind::Button);
    label("\xC3\x97", l.closeMin, l.closeMax, 90 * s, ink);  // ×
  } else {
    // Only an interstitial younger than kInterstitialSkipAfter gets here, so the number is above
    // zero: at 1.4 s, 1.6 s remain and it shows 2.
    box(l.closeMin, l.closeMax, {1, 1, 1, 0.2f}, 60 * s, Kind::Button);
    label(fmt::format("{:.0f}", std::ceil(kInterstitialSkipAfter - shownFor)), l.closeMin, l.closeMax, 56 * s,
          white);
  }
  return items;
}

void AdOverlay::Draw(Painter& p, glm::ivec2 size) const { DrawItems(p, Items(size)); }

void DrawItems(Painter& p, const std::vector<OverlayItem>& items) {
  for (const OverlayItem& item : items) {
    // A Button paints just like a Box; its kind changes nothing here.
    if (item.kind == OverlayItem::Kind::Text)
      p.Label(item.text, item.min, item.max, item.size, item.color, item.align);
    else
      p.Rect(item.min, item.max, item.color, item.radius);
  }
}

}  // namespace tl
