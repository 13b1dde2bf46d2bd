#pragma once
// The ad network as a race sees it: an outside service whose reports and answers are
// outside input. While a recording runs, every report delivered to the game and every
// changed "ready" answer is noted; while a replay plays, the network is not asked at all and
// the recorded reports reach the same listeners in the same frames. Main thread, except
// the network's deliveries, which run while the main thread waits for them.
#include <memory>
#include <mutex>
#include <vector>

#include "services/ads/MediationSdk.h"

namespace tl {

class ReplayableSdk final : public ads::MediationSdk {
 public:
  explicit ReplayableSdk(std::shared_ptr<ads::MediationSdk> network);
  ~ReplayableSdk() override;

  /// Playing: hands this frame's recorded reports to the listeners (the device stage, where the
  /// network's own deliveries happen).
  void DeliverRecorded();

  void SetSdkKey(const ads::Secret& sdkKey) override;
  void InitializeSdk() override;
  void CreateBanner(const std::string& adUnitId, ads::AdPosition position) override;
  void ShowBanner(const std::string& adUnitId) override;
  void HideBanner(const std::string& adUnitId) override;
  void UpdateBannerPosition(const std::string& adUnitId, ads::AdPosition position) override;
  void CreateMRec(const std::string& adUnitId, ads::AdPosition position) override;
  void LoadMRec(const std::string& adUnitId) override;
  void ShowMRec(const std::string& adUnitId) override;
  void HideMRec(const std::string& adUnitId) override;
  void UpdateMRecPosition(const std::string& adUnitId, ads::AdPosition position) override;
  void LoadInterstitial(const std::string& adUnitId) override;
  bool IsInterstitialReady(const std::string& adUnitId) override;
  void ShowInterstitial(const std::string& adUnitId) override;
  void LoadRewardedAd(const std::string& adUnitId) override;
  bool IsRewardedAdReady(const std::string& adUnitId) override;
  void ShowRewardedAd(const std::string& adUnitId) override;
  void LoadAppOpenAd(const std::string& adUnitId) override;
  bool IsAppOpenAdReady(const std::string& adUnitId) override;
  void ShowAppOpenAd(const std::string& adUnitId) override;
  ads::ListenerId AddInitialisedListener(std::function<void()> listener) override;
  ads::ListenerId AddListener(ads::AdFormat format, ads::AdEventKind kind, ads::AdListener listener) override;
  void RemoveListener(ads::ListenerId id) override;

 private:
  struct Listener {
    ads::ListenerId id;
    bool initialised;  // the "initialised" event; else format and kind
    ads::AdFormat format;
    ads::AdEventKind kind;
    ads::AdListener onEvent;
    std::function<void()> onInitialised;
  };
  // The listeners, shared with the network's deliveries: with a wall clock one may still be
  // running on the network's thread after this is gone.
  struct Hub {
    std::mutex mutex;
    std::vector<Listener> listeners;
    void Deliver(const ads::AdEvent* event);  // nullptr: the "initialised" event
  };
  // Calls go to the network unless a replay plays.
  ads::MediationSdk* live() const;
  void Subscribe(ads::AdFormat format, ads::AdEventKind kind);

  std::shared_ptr<ads::MediationSdk> network_;
  std::shared_ptr<Hub> hub_ = std::make_shared<Hub>();
  std::vector<ads::ListenerId> upstream_;  // ours on the network
  bool initSubscribed_ = false;
  std::vector<std::pair<ads::AdFormat, ads::AdEventKind>> subscribed_;
  ads::ListenerId nextId_ = 1;
};

}  // namespace tl
