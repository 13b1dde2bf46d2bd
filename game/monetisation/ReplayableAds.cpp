/*
 * Wraps an ad network so that its reports and its ready answers can be recorded and played back.
 * Live reports arrive through one upstream listener per format and kind, recorded ones through
 * DeliverRecorded, and both end in Hub::Deliver, which notes the report and hands it to the
 * matching listeners. Load, show and hide calls go through live(), which is null during playback,
 * so they are then dropped. The ready queries pass their result through the replay log. The hub's
 * mutex guards the listener list, because reports may come in on another thread.
 */
#include "game/monetisation/ReplayableAds.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "engine/log/Log.h"
#include "engine/replay/ReplayLog.h"

namespace tl {
namespace {

using ads::AdEvent;
using ads::AdEventKind;
using ads::AdFormat;
using nlohmann::json;

// Collapsed is taken as the last kind: FromJson would refuse a kind added after it until this line
// follows.
constexpr int kKinds = int(AdEventKind::Collapsed) + 1;

json ToJson(const AdEvent& e) {
  json j = {{"format", int(e.format)},
            {"kind", int(e.kind)},
            {"unit", e.adUnitId},
            {"network", e.info.networkName},
            {"infoUnit", e.info.adUnitIdentifier},
            {"infoFormat", e.info.format},
            {"revenue", e.info.revenue}};
  // A zero code with an empty message is left out, and FromJson then keeps the error as
  // constructed; the reward works likewise. The element orders differ: code then message here,
  // label then amount for the reward.
  if (e.error.code != 0 || !e.error.message.empty()) j["error"] = {e.error.code, e.error.message};
  if (e.reward.amount != 0 || !e.reward.label.empty()) j["reward"] = {e.reward.label, e.reward.amount};
  return j;
}

// A recorded report; none when it is not one this build can deliver.
std::optional<AdEvent> FromJson(std::string_view text) {
  // The false argument turns parse exceptions off: malformed text gives a discarded value, which
  // is not an object and is refused by the next test.
  const json j = json::parse(text, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  AdEvent e;
  // The default of -1 makes a missing field fail the range check below.
  const int format = j.value("format", -1), kind = j.value("kind", -1);
  if (format < 0 || format >= ads::kAdFormatCount || kind < 0 || kind >= kKinds) return std::nullopt;
  e.format = AdFormat(format);
  e.kind = AdEventKind(kind);
  e.adUnitId = j.value("unit", "");
  e.info.networkName = j.value("network", "");
  e.info.adUnitIdentifier = j.value("infoUnit", "");
  e.info.format = j.value("infoFormat", "");
  e.info.revenue = j.value("revenue", 0.0);
  // An error or reward of the wrong shape is ignored, and the report is still delivered without
  // it.
  if (auto err = j.find("error"); err != j.end() && err->is_array() && err->size() == 2 &&
                                  (*err)[0].is_number_integer() && (*err)[1].is_string())
    e.error = {(*err)[0].get<int>(), (*err)[1].get<std::string>()};
  if (auto r = j.find("reward");
      r != j.end() && r->is_array() && r->size() == 2 && (*r)[0].is_string() && (*r)[1].is_number_integer())
    e.reward = {(*r)[0].get<std::string>(), (*r)[1].get<int>()};
  return e;
}

Question ReadyQuestion(AdFormat f) {
  switch (f) {
    case AdFormat::Interstitial:
      return Question::InterstitialReady;
    case AdFormat::Rewarded:
      return Question::RewardedReady;
    default:
      // The callers pass only Interstitial, Rewarded and AppOpen, so the default stands for
      // app-open; another format with a ready query would need its own case.
      return Question::AppOpenReady;
  }
}

}  // namespace

ReplayableSdk::ReplayableSdk(std::shared_ptr<ads::MediationSdk> network) : network_(std::move(network)) {}

ReplayableSdk::~ReplayableSdk() {
  // Ends the upstream subscriptions. A delivery already under way still has its hub, because the
  // network's lambdas capture the shared pointer and not this object.
  for (ads::ListenerId id : upstream_) network_->RemoveListener(id);
}

ads::MediationSdk* ReplayableSdk::live() const { return ReplayLog::playing() ? nullptr : network_.get(); }

void ReplayableSdk::Hub::Deliver(const AdEvent* event) {
  // Noted before the listeners run, and even when none of them matches.
  if (event)
    ReplayLog::Note(ReplayChannel::Ad, ToJson(*event).dump());
  else
    ReplayLog::Note(ReplayChannel::Ad, "{\"initialised\":true}");
  // The matches are copied under the lock and called after it is released: a handler that adds or
  // removes a listener takes the same non-recursive mutex and would otherwise deadlock. A listener
  // removed after the copy was made can still get this one report.
  std::vector<Listener> now;
  {
    std::lock_guard lock(mutex);
    for (const Listener& l : listeners)
      if (event ? !l.initialised && l.format == event->format && l.kind == event->kind : l.initialised)
        now.push_back(l);
  }
  for (const Listener& l : now) event ? l.onEvent(*event) : l.onInitialised();
}

void ReplayableSdk::DeliverRecorded() {
  for (std::string_view text : ReplayLog::Events(ReplayChannel::Ad)) {
    // Must stay the exact text that Deliver notes; any other spelling would go to FromJson, which
    // refuses it for lack of a format.
    if (text == "{\"initialised\":true}") {
      hub_->Deliver(nullptr);
    } else if (auto e = FromJson(text)) {
      hub_->Deliver(&*e);
    } else {
      Log::Error("replay: an ad report this build cannot read was skipped: {}", text);
    }
  }
}

void ReplayableSdk::Subscribe(AdFormat format, AdEventKind kind) {
  // One upstream listener per pair, however many the game adds: two listeners for Rewarded and
  // Hidden share one, and Deliver calls both. A second upstream listener would give each of them
  // every report twice. AddListener calls this with the hub's mutex held.
  if (std::find(subscribed_.begin(), subscribed_.end(), std::pair{format, kind}) != subscribed_.end()) return;
  subscribed_.emplace_back(format, kind);
  upstream_.push_back(
      network_->AddListener(format, kind, [hub = hub_](const AdEvent& e) { hub->Deliver(&e); }));
}

ads::ListenerId ReplayableSdk::AddInitialisedListener(std::function<void()> listener) {
  std::lock_guard lock(hub_->mutex);
  // Ids come from this object's own counter and are unrelated to the network's ids in upstream_.
  const ads::ListenerId id = nextId_++;
  // Banner and Loaded are only fillers here; Deliver passes over initialised entries when it
  // matches format and kind.
  hub_->listeners.push_back({id, true, AdFormat::Banner, AdEventKind::Loaded, {}, std::move(listener)});
  if (!initSubscribed_) {
    initSubscribed_ = true;
    upstream_.push_back(network_->AddInitialisedListener([hub = hub_] { hub->Deliver(nullptr); }));
  }
  return id;
}

ads::ListenerId ReplayableSdk::AddListener(AdFormat format, AdEventKind kind, ads::AdListener listener) {
  std::lock_guard lock(hub_->mutex);
  const ads::ListenerId id = nextId_++;
  hub_->listeners.push_back({id, false, format, kind, std::move(listener), {}});
  Subscribe(format, kind);
  return id;
}

void ReplayableSdk::RemoveListener(ads::ListenerId id) {
  std::lock_guard lock(hub_->mutex);
  // Only the local entry goes. The upstream subscription stays until destruction, so reports are
  // still noted and a later listener for the same pair reuses it. An unknown id changes nothing.
  std::erase_if(hub_->listeners, [id](const Listener& l) { return l.id == id; });
}

// Reaches the network even while a replay plays, unlike the calls below that ask live() first.
void ReplayableSdk::SetSdkKey(const ads::Secret& k) { network_->SetSdkKey(k); }
void ReplayableSdk::InitializeSdk() {
  if (auto* n = live()) n->InitializeSdk();
}
void ReplayableSdk::CreateBanner(const std::string& u, ads::AdPosition p) {
  if (auto* n = live()) n->CreateBanner(u, p);
}
void ReplayableSdk::ShowBanner(const std::string& u) {
  if (auto* n = live()) n->ShowBanner(u);
}
void ReplayableSdk::HideBanner(const std::string& u) {
  if (auto* n = live()) n->HideBanner(u);
}
void ReplayableSdk::UpdateBannerPosition(const std::string& u, ads::AdPosition p) {
  if (auto* n = live()) n->UpdateBannerPosition(u, p);
}
void ReplayableSdk::CreateMRec(const std::string& u, ads::AdPosition p) {
  if (auto* n = live()) n->CreateMRec(u, p);
}
void ReplayableSdk::LoadMRec(const std::string& u) {
  if (auto* n = live()) n->LoadMRec(u);
}
void ReplayableSdk::ShowMRec(const std::string& u) {
  if (auto* n = live()) n->ShowMRec(u);
}
void ReplayableSdk::HideMRec(const std::string& u) {
  if (auto* n = live()) n->HideMRec(u);
}
void ReplayableSdk::UpdateMRecPosition(const std::string& u, ads::AdPosition p) {
  if (auto* n = live()) n->UpdateMRecPosition(u, p);
}
void ReplayableSdk::LoadInterstitial(const std::string& u) {
  if (auto* n = live()) n->LoadInterstitial(u);
}
bool ReplayableSdk::IsInterstitialReady(const std::string& u) {
  auto* n = live();
  // During playback n is null, so the network is not asked and false is passed in; the result is
  // whatever the log answers. The other two ready queries work the same way.
  return ReplayLog::Answer(ReadyQuestion(AdFormat::Interstitial), n && n->IsInterstitialReady(u)) != 0;
}
void ReplayableSdk::ShowInterstitial(const std::string& u) {
  if (auto* n = live()) n->ShowInterstitial(u);
}
void ReplayableSdk::LoadRewardedAd(const std::string& u) {
  if (auto* n = live()) n->LoadRewardedAd(u);
}
bool ReplayableSdk::IsRewardedAdReady(const std::string& u) {
  auto* n = live();
  return ReplayLog::Answer(ReadyQuestion(AdFormat::Rewarded), n && n->IsRewardedAdReady(u)) != 0;
}
void ReplayableSdk::ShowRewardedAd(const std::string& u) {
  if (auto* n = live()) n->ShowRewardedAd(u);
}
void ReplayableSdk::LoadAppOpenAd(const std::string& u) {
  if (auto* n = live()) n->LoadAppOpenAd(u);
}
bool ReplayableSdk::IsAppOpenAdReady(const std::string& u) {
  auto* n = live();
  return ReplayLog::Answer(ReadyQuestion(AdFormat::AppOpen), n && n->IsAppOpenAdReady(u)) != 0;
}
void ReplayableSdk::ShowAppOpenAd(const std::string& u) {
  if (auto* n = live()) n->ShowAppOpenAd(u);
}

}  // namespace tl
