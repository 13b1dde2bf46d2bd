/*
 * Turns progress from 0 to 1 into eased progress, either by a named formula or through a curve of
 * timed keys. EaseValue pins both ends and computes the chosen formula between them, while
 * EaseCurve::Evaluate joins neighbouring keys with cubic Hermite pieces. Load fills the keys from
 * JSON and works out the tangents left out there, and Save writes them back. Evaluate searches the
 * keys by time, so they must stay in time order, which Load checks.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/tween/Tween.h"

namespace tl {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kBack = 1.70158f;

float OutBounce(float t) {
  const float n = 7.5625f, d = 2.75f;
  if (t < 1 / d) return n * t * t;
  if (t < 2 / d) return t -= 1.5f / d, n * t * t + 0.75f;
  if (t < 2.5f / d) return t -= 2.25f / d, n * t * t + 0.9375f;
  return t -= 2.625f / d, n * t * t + 0.984375f;
}

}  // namespace

float EaseValue(Ease e, float t) {
  // Several formulas miss their ends slightly, such as InExpo, which gives 2^-10 at 0. Returning
  // here makes both ends exact and keeps the square roots below within their domain.
  if (t <= 0) return 0;
  if (t >= 1) return 1;
  switch (e) {
    // Shares OutQuad, so a tween set to a curve without keys still eases.
    case Ease::Unset:
    case Ease::OutQuad:
      return t * (2 - t);
    case Ease::Linear:
      return t;
    case Ease::InSine:
      return 1 - std::cos(t * kPi / 2);
    case Ease::OutSine:
      return std::sin(t * kPi / 2);
    case Ease::InOutSine:
      return -(std::cos(kPi * t) - 1) / 2;
    case Ease::InQuad:
      return t * t;
    case Ease::InOutQuad:
      // The InOut power eases scale their first half to reach 0.5 at t = 0.5, here 2 * 0.25, where
      // the mirrored second half takes over.
      return t < 0.5f ? 2 * t * t : 1 - std::pow(-2 * t + 2, 2.0f) / 2;
    case Ease::InCubic:
      return t * t * t;
    case Ease::OutCubic:
      return 1 - std::pow(1 - t, 3.0f);
    case Ease::InOutCubic:
      return t < 0.5f ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3.0f) / 2;
    case Ease::InQuart:
      return t * t * t * t;
    case Ease::OutQuart:
      return 1 - std::pow(1 - t, 4.0f);
    case Ease::InOutQuart:
      return t < 0.5f ? 8 * t * t * t * t : 1 - std::pow(-2 * t + 2, 4.0f) / 2;
    case Ease::InQuint:
      return t * t * t * t * t;
    case Ease::OutQuint:
      return 1 - std::pow(1 - t, 5.0f);
    case Ease::InOutQuint:
      return t < 0.5f ? 16 * t * t * t * t * t : 1 - std::pow(-2 * t + 2, 5.0f) / 2;
    case Ease::InExpo:
      return std::pow(2.0f, 10 * t - 10);
    case Ease::OutExpo:
      return 1 - std::pow(2.0f, -10 * t);
    case Ease::InOutExpo:
      return t < 0.5f ? std::pow(2.0f, 20 * t - 10) / 2 : (2 - std::pow(2.0f, -20 * t + 10)) / 2;
    case Ease::InCirc:
      return 1 - std::sqrt(1 - t * t);
    case Ease::OutCirc:
      return std::sqrt(1 - (t - 1) * (t - 1));
    case Ease::InOutCirc:
      return t < 0.5f ? (1 - std::sqrt(1 - 4 * t * t)) / 2
                      : (std::sqrt(1 - std::pow(-2 * t + 2, 2.0f)) + 1) / 2;
    case Ease::InElastic:
      return -std::pow(2.0f, 10 * t - 10) * std::sin((t * 10 - 10.75f) * (2 * kPi / 3));
    case Ease::OutElastic:
      return std::pow(2.0f, -10 * t) * std::sin((t * 10 - 0.75f) * (2 * kPi / 3)) + 1;
    case Ease::InOutElastic: {
      const float c = 2 * kPi / 4.5f;
      return t < 0.5f ? -(std::pow(2.0f, 20 * t - 10) * std::sin((20 * t - 11.125f) * c)) / 2
                      : std::pow(2.0f, -20 * t + 10) * std::sin((20 * t - 11.125f) * c) / 2 + 1;
    }
    case Ease::InBack:
      return (kBack + 1) * t * t * t - kBack * t * t;
    case Ease::OutBack: {
      const float u = t - 1;
      return 1 + (kBack + 1) * u * u * u + kBack * u * u;
    }
    case Ease::InOutBack: {
      const float c = kBack * 1.525f;
      return t < 0.5f ? (std::pow(2 * t, 2.0f) * ((c + 1) * 2 * t - c)) / 2
                      : (std::pow(2 * t - 2, 2.0f) * ((c + 1) * (t * 2 - 2) + c) + 2) / 2;
    }
    case Ease::InBounce:
      return 1 - OutBounce(1 - t);
    case Ease::OutBounce:
      return OutBounce(t);
    case Ease::InOutBounce:
      return t < 0.5f ? (1 - OutBounce(1 - 2 * t)) / 2 : (1 + OutBounce(2 * t - 1)) / 2;
  }
  return t;
}

float EaseCurve::Evaluate(float t) const {
  if (keys.empty()) return t;
  if (t <= keys.front().time) return keys.front().value;
  if (t >= keys.back().time) return keys.back().value;
  // Finds the first key later than t. The two returns above ensure that it exists and has a
  // predecessor. Of two keys at the same time the later one starts the next piece, which makes a
  // step.
  auto it = std::upper_bound(keys.begin(), keys.end(), t, [](float v, const Key& k) { return v < k.time; });
  const Key& b = *it;
  const Key& a = *(it - 1);
  const float dt = b.time - a.time;
  if (dt <= 0) return b.value;
  const float u = (t - a.time) / dt, u2 = u * u, u3 = u2 * u;
  // Tangents are slopes per unit of time while u runs from 0 to 1 across the piece, hence the
  // factor dt.
  return (2 * u3 - 3 * u2 + 1) * a.value + (u3 - 2 * u2 + u) * dt * a.outTangent +
         (-2 * u3 + 3 * u2) * b.value + (u3 - u2) * dt * b.inTangent;
}

void FieldTraits<EaseCurve>::Load(EaseCurve& v, const json& j, LoadContext& ctx) {
  v.keys.clear();
  if (j.is_null()) return;
  if (!j.is_array()) ctx.Fail("expected an array of curve keys [time, value(, inTangent, outTangent)]");
  std::vector<bool> given;
  for (size_t i = 0; i < j.size(); ++i) {
    PathScope s(ctx, i);
    const json& k = j[i];
    if (!k.is_array() || (k.size() != 2 && k.size() != 4))
      ctx.Fail("expected [time, value] or [time, value, in, out]");
    EaseCurve::Key key;
    key.time = detail::JsonNumber(k[0], ctx);
    key.value = detail::JsonNumber(k[1], ctx);
    if (k.size() == 4)
      key.inTangent = detail::JsonNumber(k[2], ctx), key.outTangent = detail::JsonNumber(k[3], ctx);
    // Equal times pass, so a curve can hold a step.
    if (!v.keys.empty() && key.time < v.keys.back().time) ctx.Fail("curve keys must be in time order");
    v.keys.push_back(key);
    given.push_back(k.size() == 4);
  }
  // A second pass, because an outgoing slope needs the next key. Keys (0, 0), (0.5, 1), (1, 1)
  // give the middle one 2 in and 0 out. An end key uses its one slope on both sides, and a lone
  // key gets 0.
  for (size_t i = 0; i < v.keys.size(); ++i) {
    if (given[i]) continue;
    auto slope = [&](size_t a, size_t b) {
      const float dt = v.keys[b].time - v.keys[a].time;
      return dt > 0 ? (v.keys[b].value - v.keys[a].value) / dt : 0.0f;
    };
    v.keys[i].inTangent = i > 0 ? slope(i - 1, i) : (i + 1 < v.keys.size() ? slope(i, i + 1) : 0.0f);
    v.keys[i].outTangent = i + 1 < v.keys.size() ? slope(i, i + 1) : v.keys[i].inTangent;
  }
}

json FieldTraits<EaseCurve>::Save(const EaseCurve& v) {
  json a = json::array();
  // Writes the four-number form, so computed tangents load back as given ones.
  for (const auto& k : v.keys) a.push_back(json::array({k.time, k.value, k.inTangent, k.outTangent}));
  return a;
}

}  // namespace tl
