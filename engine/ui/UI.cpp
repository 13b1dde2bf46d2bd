/*
 * Turns the trees under the canvases into one flat list of rectangles with screen transforms, and
 * answers pointer and button questions from it. The list is built afresh for each question,
 * parents before children and canvases by sortingOrder, so a hit test walks it from the end. The
 * pointer system remembers the button a press began on and clicks it if the release finds the same
 * one. Canvases, pressed button and insets are shared state that an engine reset clears. Sliders
 * act on the layout by moving the anchors of their fill and handle, which the next layout reads.
 */
#include "engine/ui/UI.h"

#include <algorithm>
#include <cmath>

#include "engine/frame/Engine.h"
#include "engine/input/Input.h"
#include "engine/log/Log.h"
#include "engine/objects/GameObject.h"
#include "engine/replay/ReplayLog.h"
#include "engine/scenes/Reflect.h"
#include "engine/time/Time.h"
#include "engine/ui/TextLabel3D.h"

TL_ENUM_NAMES(tl::Canvas::ScaleMode, "matchWidthOrHeight", "expand");
TL_ENUM_NAMES(tl::TextAlign, "upperLeft", "upperCenter", "upperRight", "middleLeft", "middleCenter",
              "middleRight", "lowerLeft", "lowerCenter", "lowerRight");
TL_ENUM_NAMES(tl::Image::Type, "simple", "filled");
TL_ENUM_NAMES(tl::Image::FillMethod, "horizontal", "vertical", "radial360");
TL_ENUM_NAMES(tl::Slider::Direction, "leftToRight", "rightToLeft", "bottomToTop", "topToBottom");

namespace tl {
namespace {

std::vector<Ref<Canvas>>& Canvases() {
  static std::vector<Ref<Canvas>> list;
  return list;
}
// The button the current press began on: set by the pointer system, emptied at release, at the
// next press and on reset.
Ref<Button> g_pressed;
ScreenInsets g_insets;

glm::mat3 Translate(glm::vec2 p) {
  glm::mat3 m(1.0f);
  // glm stores columns, so the third one holds the shift; it acts on points given with 1 as their
  // third component and leaves directions with 0 alone.
  m[2] = glm::vec3(p, 1);
  return m;
}

// The angle is read from where the rotation takes the x axis, seen in the xy plane: a quarter turn
// about z takes it to (0, 1), so 90 degrees. Scale applies first, along the object's own axes.
glm::mat3 RotateScale(const Transform& t) {
  const glm::vec3 x = t.localRotation() * glm::vec3(1, 0, 0);
  const float a = std::atan2(x.y, x.x);
  const float c = std::cos(a), s = std::sin(a);
  const glm::vec3 sc = t.localScale();
  glm::mat3 m(1.0f);
  m[0] = glm::vec3(c * sc.x, s * sc.x, 0);
  m[1] = glm::vec3(-s * sc.y, c * sc.y, 0);
  return m;
}

// Appends this object and then its subtree. pMin and pMax are the parent's rectangle in the
// parent's own space. An object that is not active leaves out everything below it too.
void Visit(Transform& t, Canvas* canvas, const glm::mat3& parentToScreen, glm::vec2 pMin, glm::vec2 pMax,
           std::vector<UiElement>& out) {
  GameObject& g = t.gameObject();
  if (!g.activeSelf()) return;
  // An object without a RectLayout gets these: anchors over the whole parent and nothing added, so
  // it is as large as its parent.
  glm::vec2 aMinF{0, 0}, aMaxF{1, 1}, pivot{0.5f, 0.5f}, sizeDelta{0, 0};
  if (auto* rt = g.GetComponent<RectLayout>()) {
    aMinF = rt->anchorMin;
    aMaxF = rt->anchorMax;
    pivot = rt->pivot;
    sizeDelta = rt->sizeDelta;
  }
  const glm::vec2 pSize = pMax - pMin;
  const glm::vec2 aMin = pMin + aMinF * pSize, aMax = pMin + aMaxF * pSize;
  // sizeDelta adds to the span between the anchors. In a parent from -200 to 200, anchors 0.25 and
  // 0.75 span -100 to 100, or 200; a sizeDelta of -20 leaves 180.
  const glm::vec2 size = (aMax - aMin) + sizeDelta;
  const glm::vec2 anchorPoint = aMin + (aMax - aMin) * pivot;
  UiElement e;
  e.object = &g;
  e.canvas = canvas;
  e.toScreen = parentToScreen * Translate(anchorPoint + glm::vec2(t.localPosition())) * RotateScale(t);
  // The rectangle is measured from the pivot, which is the origin that rotation and scale turn
  // about: size 180 with pivot 0.5 runs from -90 to 90.
  e.rectMin = -pivot * size;
  e.rectMax = (glm::vec2(1) - pivot) * size;
  out.push_back(e);
  const glm::mat3 m = e.toScreen;
  // The rectangle the children anchor to. A SafeArea narrows only this; its own element, already
  // appended, keeps its full size.
  glm::vec2 mn = e.rectMin, mx = e.rectMax;
  if (g.GetComponent<SafeArea>()) {
    // The clear area of the screen, brought into this rectangle's space (UI is not rotated).
    const ScreenInsets& in = g_insets;
    const glm::mat3 toLocal = glm::inverse(m);
    const glm::vec2 a = glm::vec2(toLocal * glm::vec3(in.left, in.bottom, 1));
    const glm::vec2 b =
        glm::vec2(toLocal * glm::vec3(float(Screen::width) - in.right, float(Screen::height) - in.top, 1));
    mn = glm::max(mn, glm::min(a, b));
    // The outer max uses the new lower corner, so when the insets leave no room the area shrinks
    // to zero size and never turns inside out.
    mx = glm::max(mn, glm::min(mx, glm::max(a, b)));
  }
  // A canvas nested in the tree is visited as an ordinary rectangle: its elements carry the root
  // canvas, and its own scale factor is not applied.
  for (Transform* child : t.children()) Visit(*child, canvas, m, mn, mx, out);
}

// A Button counts without any graphic, even when it is not interactable; a graphic counts only
// while raycastTarget is set.
bool IsTarget(const GameObject& g) {
  for (auto* b : g.GetComponents<Button>())
    if (b->isActiveAndEnabled()) return true;
  for (auto* gr : g.GetComponents<Graphic>())
    if (gr->isActiveAndEnabled() && gr->raycastTarget) return true;
  return false;
}

}  // namespace

// ---- canvas and rectangles --------------------------------------------------------

float Canvas::scaleFactor() const {
  // At least one pixel, so the logarithms below and the division in size() never meet zero.
  const float w = float(std::max(Screen::width, 1)), h = float(std::max(Screen::height, 1));
  const float rx = referenceResolution.x > 0 ? referenceResolution.x : 1080;
  const float ry = referenceResolution.y > 0 ? referenceResolution.y : 1920;
  // The smaller ratio keeps the whole reference area on screen: 1080 × 2400 against 1080 × 1920
  // gives min(1, 1.25) = 1, and a canvas of 1080 × 2400 units.
  if (screenMatchMode == ScaleMode::Expand) return std::min(w / rx, h / ry);
  const float m = std::clamp(matchWidthOrHeight, 0.0f, 1.0f);
  // Blended as logarithms, so opposite ratios cancel: 2 and 0.5 at an even blend give 1, where a
  // plain average would give 1.25.
  return std::exp2(std::log2(w / rx) * (1 - m) + std::log2(h / ry) * m);
}

glm::vec2 Canvas::size() const {
  return glm::vec2(float(std::max(Screen::width, 1)), float(std::max(Screen::height, 1))) / scaleFactor();
}

void Canvas::Awake() {
  UI::Install();
  Canvases().emplace_back(this);
}

glm::vec2 RectLayout::anchoredPosition() const { return glm::vec2(transform().localPosition()); }
void RectLayout::SetAnchoredPosition(const glm::vec2& p) {
  transform().SetLocalPosition({p.x, p.y, transform().localPosition().z});
}

bool UiElement::Contains(const glm::vec2& screen) const {
  // Taking the point into the rectangle's own space makes the test hold for rotated and scaled
  // elements; the edges count as inside.
  const glm::vec3 local = glm::inverse(toScreen) * glm::vec3(screen, 1);
  return local.x >= rectMin.x && local.x <= rectMax.x && local.y >= rectMin.y && local.y <= rectMax.y;
}

std::vector<UiElement> UI::Layout() {
  auto& list = Canvases();
  std::erase_if(list, [](const Ref<Canvas>& r) { return !r; });
  std::vector<Canvas*> roots;
  for (auto& r : list) {
    Canvas* c = r.get();
    if (!c->isActiveAndEnabled()) continue;
    Transform* p = c->transform().parent();
    if (p && p->gameObject().GetComponentInParent<Canvas>()) continue;  // nested: laid out by its root
    roots.push_back(c);
  }
  // Stable, so canvases of equal sortingOrder stay in the order they awoke, and the later one wins
  // a hit.
  std::stable_sort(roots.begin(), roots.end(),
                   [](Canvas* a, Canvas* b) { return a->sortingOrder < b->sortingOrder; });
  std::vector<UiElement> out;
  for (Canvas* c : roots) {
    const float s = c->scaleFactor();
    // A root canvas has only its scale here: the position, rotation and scale of its own transform
    // play no part.
    glm::mat3 toScreen(1.0f);
    toScreen[0][0] = s;
    toScreen[1][1] = s;
    UiElement e;
    e.object = &c->gameObject();
    e.canvas = c;
    e.toScreen = toScreen;
    e.rectMax = c->size();
    out.push_back(e);
    for (Transform* child : c->transform().children()) Visit(*child, c, toScreen, e.rectMin, e.rectMax, out);
  }
  return out;
}

// The upright box around the four transformed corners, so a rotated element gets a box larger than
// itself. False, with min and max untouched, when the object is not in the layout.
bool UI::ScreenRect(const GameObject& obj, glm::vec2& min, glm::vec2& max) {
  for (const UiElement& e : Layout()) {
    if (e.object != &obj) continue;
    const glm::vec2 corners[4] = {
        e.rectMin, {e.rectMax.x, e.rectMin.y}, e.rectMax, {e.rectMin.x, e.rectMax.y}};
    min = glm::vec2(INFINITY);
    max = glm::vec2(-INFINITY);
    for (auto c : corners) {
      const glm::vec2 p = glm::vec2(e.toScreen * glm::vec3(c, 1));
      min = glm::min(min, p);
      max = glm::max(max, p);
    }
    return true;
  }
  return false;
}

namespace {
// The result points into `elements`, so callers keep that vector alive while they use it.
const UiElement* HitAt(const std::vector<UiElement>& elements, const glm::vec2& screen) {
  for (auto it = elements.rbegin(); it != elements.rend(); ++it)
    if (IsTarget(*it->object) && it->Contains(screen)) return &*it;
  return nullptr;
}
}  // namespace

GameObject* UI::TargetAt(const glm::vec2& screen) {
  const auto elements = Layout();
  const UiElement* hit = HitAt(elements, screen);
  return hit ? hit->object : nullptr;
}

// Only the topmost target is considered: a graphic with no button at or above it gives null and so
// blocks buttons beneath. A button that is not interactable is still returned, and the callers
// check for that.
Button* UI::ButtonAt(const glm::vec2& screen) {
  const auto elements = Layout();
  const UiElement* hit = HitAt(elements, screen);
  if (!hit) return nullptr;
  // The press goes to the nearest button at or above the hit, up to its canvas.
  for (Transform* t = &hit->object->transform(); t; t = t->parent()) {
    for (auto* b : t->gameObject().GetComponents<Button>())
      if (b->isActiveAndEnabled()) return b;
    // Tested after the canvas's own buttons, so a button on the canvas object still counts.
    if (&t->gameObject() == &hit->canvas->gameObject()) break;
  }
  return nullptr;
}

bool UI::IsPointerOverUI() { return TargetAt(Input::pointerPosition()) != nullptr; }

Button* UI::pressedButton() { return g_pressed.get(); }

// Clicks by path without a hit test, so a covered or off-screen button works too. Each refusal
// logs its own reason, and a click from outside a frame is noted before the handlers run.
bool UI::ClickButton(std::string_view path) {
  GameObject* obj = GameObject::Find(path);
  if (!obj) {
    Log::Error("Click: no active object at \"{}\"", path);
    return false;
  }
  Button* button = nullptr;
  for (auto* b : obj->GetComponents<Button>())
    if (b->isActiveAndEnabled()) button = b;
  if (!button) {
    Log::Error("Click: \"{}\" has no enabled Button", path);
    return false;
  }
  if (!button->interactable) {
    Log::Error("Click: the button \"{}\" is not interactable", path);
    return false;
  }
  // From outside a frame (a front-end's key, a script) the click is outside input to the race.
  if (!Time::inFrame()) ReplayLog::Note(ReplayChannel::Click, std::string(path));
  button->onClick.Invoke();
  return true;
}

void UI::SetInsets(const ScreenInsets& insets) { g_insets = insets; }
const ScreenInsets& UI::insets() { return g_insets; }

// Called from several places; the flag lets only the first call add the pointer system and the
// reset hook.
void UI::Install() {
  static bool done = false;
  if (done) return;
  done = true;
  Engine::AddSystem(
      Stage::PlatformEvents, "ui pointer",
      [] {
        if (Input::rawPointerPressed()) {
          // Emptied first, so a press on nothing, or on a button that is not interactable, leaves
          // no earlier button to be clicked at release.
          g_pressed.Reset();
          Button* b = ButtonAt(Input::pointerPosition());
          if (b && b->interactable) {
            g_pressed = b;
            Input::ClaimPointer();  // this press is the button's, not a hold for the race
          }
        } else if (Input::rawPointerReleased()) {
          Button* b = g_pressed.get();
          // Emptied before the click, so a handler that asks for the pressed button gets null.
          // Sliding off before release cancels the click, and Click() checks again because the
          // button may have been disabled meanwhile.
          g_pressed.Reset();
          if (b && ButtonAt(Input::pointerPosition()) == b) b->Click();
        }
      },
      10);
  Engine::OnReset([] {
    Canvases().clear();
    g_pressed.Reset();
    g_insets = {};
  });
}

// ---- graphics and controls ---------------------------------------------------------

float Image::fillAmount() const {
  // Checked on reading as well, because the reflected field writes fillAmount_ directly. NaN needs
  // its own test: std::clamp would pass it through.
  return std::isnan(fillAmount_) ? 0.0f : std::clamp(fillAmount_, 0.0f, 1.0f);
}
void Image::SetFillAmount(float amount) {
  fillAmount_ = std::isnan(amount) ? 0.0f : std::clamp(amount, 0.0f, 1.0f);
}

float Slider::Clamp(float v) const {
  // The bounds are sorted because minValue may be set above maxValue, and std::clamp requires them
  // in order.
  const float lo = std::min(min_, max_), hi = std::max(min_, max_);
  if (std::isnan(v)) v = lo;
  v = std::clamp(v, lo, hi);
  return wholeNumbers ? std::round(v) : v;
}

float Slider::value() const { return Clamp(value_); }

void Slider::SetValue(float v) {
  const float before = value();
  value_ = Clamp(v);
  Refresh();
  // Compares limited values, so pushing further past an end already reached notifies nobody.
  // Refresh comes first, so listeners find the fill and handle in place. Changing a bound never
  // notifies, even when it moves the value.
  if (value_ != before) onValueChanged.Invoke();
}

void Slider::SetMinValue(float v) {
  min_ = std::isnan(v) ? 0.0f : v;
  value_ = Clamp(value_);
  Refresh();
}

void Slider::SetMaxValue(float v) {
  max_ = std::isnan(v) ? 0.0f : v;
  value_ = Clamp(value_);
  Refresh();
}

float Slider::normalizedValue() const {
  // Equal bounds would divide by zero. Swapped ones still work: from 10 to 0, the value 7.5 gives
  // -2.5 / -10 = 0.25.
  if (max_ == min_) return 0;
  return std::clamp((value() - min_) / (max_ - min_), 0.0f, 1.0f);
}

void Slider::Awake() {
  value_ = Clamp(value_);
  Refresh();
}

// Moves anchors only along the slider's axis and leaves the other axis as set. At 0.25 a
// leftToRight fill spans 0 to 0.25 with the handle at 0.25; rightToLeft spans 0.75 to 1 with the
// handle at 0.75.
void Slider::Refresh() {
  const float n = normalizedValue();
  const bool reverse = direction == Direction::RightToLeft || direction == Direction::TopToBottom;
  const int axis = direction == Direction::LeftToRight || direction == Direction::RightToLeft ? 0 : 1;
  if (RectLayout* fill = fillRect.get()) {
    fill->anchorMin[axis] = reverse ? 1 - n : 0;
    fill->anchorMax[axis] = reverse ? 1 : n;
  }
  if (RectLayout* handle = handleRect.get()) {
    handle->anchorMin[axis] = reverse ? 1 - n : n;
    // Both anchors meet at one point, so the handle's length along the axis comes from its
    // sizeDelta alone.
    handle->anchorMax[axis] = handle->anchorMin[axis];
  }
}

bool Button::Click() {
  if (!interactable || !isActiveAndEnabled()) return false;
  onClick.Invoke();
  return true;
}

void Button::Awake() { UI::Install(); }

// ---- registration -----------------------------------------------------------------

void Canvas::Reflect(TypeBuilder<Canvas>& t) {
  t.Field("referenceResolution", &Canvas::referenceResolution)
      .Field("screenMatchMode", &Canvas::screenMatchMode)
      .Field("matchWidthOrHeight", &Canvas::matchWidthOrHeight)
      .Field("sortingOrder", &Canvas::sortingOrder);
}

void RectLayout::Reflect(TypeBuilder<RectLayout>& t) {
  t.Field("anchorMin", &RectLayout::anchorMin)
      .Field("anchorMax", &RectLayout::anchorMax)
      .Field("pivot", &RectLayout::pivot)
      .Field("sizeDelta", &RectLayout::sizeDelta);
}

void SafeArea::Reflect(TypeBuilder<SafeArea>&) {}

void Text::Reflect(TypeBuilder<Text>& t) {
  t.Field("text", &Text::text)
      .Field("fontSize", &Text::fontSize)
      .Field("color", &Text::color)
      .Field("alignment", &Text::alignment)
      .Field("font", &Text::font)
      .Field("raycastTarget", &Text::raycastTarget);
}

void Image::Reflect(TypeBuilder<Image>& t) {
  t.Field("color", &Image::color)
      .Field("raycastTarget", &Image::raycastTarget)
      .Field("sprite", &Image::sprite)
      .Field("imageType", &Image::type)  // "type" names the component in scene data
      .Field("fillMethod", &Image::fillMethod)
      .Field("fillOrigin", &Image::fillOrigin)
      .Field("fillClockwise", &Image::fillClockwise)
      .Field("fillAmount", &Image::fillAmount_)
      .Op("SetFillAmount", &Image::SetFillAmount);
}

void Slider::Reflect(TypeBuilder<Slider>& t) {
  // These bind the members themselves, so writing them skips the limits and the event; Awake then
  // limits the value and places the fill and handle.
  t.Field("minValue", &Slider::min_)
      .Field("maxValue", &Slider::max_)
      .Field("value", &Slider::value_)
      .Field("wholeNumbers", &Slider::wholeNumbers)
      .Field("direction", &Slider::direction)
      .Field("fillRect", &Slider::fillRect)
      .Field("handleRect", &Slider::handleRect)
      .Field("onValueChanged", &Slider::onValueChanged)
      .Op("SetValue", &Slider::SetValue);
}

void Button::Reflect(TypeBuilder<Button>& t) {
  t.Field("interactable", &Button::interactable).Field("onClick", &Button::onClick);
}

void TextLabel3D::Reflect(TypeBuilder<TextLabel3D>& t) {
  // `fade` is left out because it is set at run time.
  t.Field("text", &TextLabel3D::text)
      .Field("characterSize", &TextLabel3D::characterSize)
      .Field("color", &TextLabel3D::color)
      .Field("alignment", &TextLabel3D::alignment)
      .Field("faceCamera", &TextLabel3D::faceCamera)
      .Field("font", &TextLabel3D::font)
      .Field("minScreenHeight", &TextLabel3D::minScreenHeight)
      .Field("maxScreenHeight", &TextLabel3D::maxScreenHeight)
      .Field("fadeFrom", &TextLabel3D::fadeFrom)
      .Field("fadeTo", &TextLabel3D::fadeTo);
}

void RegisterUiTypes() {
  RegisterOnce([] {
    UI::Install();
    Register<Canvas>("Canvas");
    Register<RectLayout>("RectLayout");
    Register<SafeArea>("SafeArea");
    Register<Text>("Text");
    Register<Image>("Image");
    Register<Slider>("Slider");
    Register<Button>("Button");
    Register<TextLabel3D>("TextLabel3D");
  });
}

}  // namespace tl
