#pragma once
// Screen UI. A Canvas lays out its child objects on 1080 × 1920 reference pixels
// (portrait), scaled to the window. Each child has a rectangle: RectLayout gives
// its anchors (fractions of the parent rectangle), pivot (fraction of its own) and
// size; its position is its Transform's local position, measured from its anchor
// point, in reference pixels (so position tweens move UI too). Local scale and
// rotation about Z apply. Objects without a RectLayout fill their parent.
// Draw order: canvases by sortingOrder, then hierarchy order; children over their
// parent, later siblings over earlier ones.
//
// Safe area: strips of the screen that something else holds (a device's notch, an ad
// banner) are the UI's insets. A SafeArea on an object lays its children out in the area
// of its rectangle the insets leave clear, while its own picture (a backdrop) keeps the
// whole rectangle; so a panel's buttons anchored to its bottom sit above the banner.
//
// Pointer: a press on the top-most pointer target (an Image or Text with
// raycastTarget, or a Button) goes to the nearest Button at or above it. If that
// button is interactable, the press is claimed (the race does not see the screen
// held) and releasing over the same button invokes its onClick. A press on anything
// else (a panel, a button that is not interactable, empty screen) is not claimed.
// Routing runs in frame step 1, after input is polled.
#include <glm/glm.hpp>

#include <string>
#include <string_view>
#include <vector>

#include "engine/objects/Component.h"
#include "engine/objects/EventList.h"

namespace tl {

template <typename T>
class TypeBuilder;
using Color = glm::vec4;

class Canvas : public Component {
 public:
  /// How the reference rectangle meets the screen.
  enum class ScaleMode {
    MatchWidthOrHeight,  // by matchWidthOrHeight: the canvas may be cut on one side
    Expand,              // the whole reference rectangle fits; the canvas grows on the longer side
  };
  glm::vec2 referenceResolution{1080, 1920};
  ScaleMode screenMatchMode = ScaleMode::MatchWidthOrHeight;
  /// 0 scales by the width ratio, 1 by the height ratio, between blends them (logarithmically).
  float matchWidthOrHeight = 0.5f;
  int sortingOrder = 0;  // higher draws on top

  /// Screen pixels per reference pixel for the current Screen size.
  float scaleFactor() const;
  /// The canvas size in reference pixels (the screen divided by scaleFactor).
  glm::vec2 size() const;

  void Awake() override;
  static void Reflect(TypeBuilder<Canvas>& t);
};

class RectLayout : public Component {
 public:
  glm::vec2 anchorMin{0.5f, 0.5f};
  glm::vec2 anchorMax{0.5f, 0.5f};
  glm::vec2 pivot{0.5f, 0.5f};
  /// Size beyond the anchor rectangle, reference pixels (the size when both anchors meet).
  glm::vec2 sizeDelta{100, 100};

  /// The pivot's offset from the anchor point: the Transform's local x, y.
  glm::vec2 anchoredPosition() const;
  void SetAnchoredPosition(const glm::vec2& p);

  static void Reflect(TypeBuilder<RectLayout>& t);
};

/// Something the UI draws: a colour and whether it takes pointer presses.
class Graphic : public Component {
 public:
  Color color{1, 1, 1, 1};
  bool raycastTarget = true;
};

enum class TextAlign {
  UpperLeft,
  UpperCenter,
  UpperRight,
  MiddleLeft,
  MiddleCenter,
  MiddleRight,
  LowerLeft,
  LowerCenter,
  LowerRight
};

class Text : public Graphic {
 public:
  Text() {
    raycastTarget = false;  // labels let presses through unless the scene says otherwise
    color = {0.2f, 0.2f, 0.2f, 1};
  }
  std::string text;
  int fontSize = 40;  // reference pixels
  TextAlign alignment = TextAlign::UpperLeft;
  std::string font;  // content path of a font; "" is the default font

  static void Reflect(TypeBuilder<Text>& t);
};

class Image : public Graphic {
 public:
  enum class Type { Simple, Filled };
  enum class FillMethod { Horizontal, Vertical, Radial360 };

  std::string sprite;        // content path of a picture; "" draws a plain rectangle
  Type type = Type::Simple;  // scene field "imageType"
  FillMethod fillMethod = FillMethod::Horizontal;
  int fillOrigin =
      0;  // horizontal: 0 left, 1 right; vertical: 0 bottom, 1 top; radial: 0 bottom, 1 right, 2 top, 3 left
  bool fillClockwise = true;  // radial fills

  /// Filled part 0…1.
  float fillAmount() const;
  /// Sets the filled part, clamped to 0…1 (NaN counts as 0).
  void SetFillAmount(float amount);

  static void Reflect(TypeBuilder<Image>& t);

 private:
  float fillAmount_ = 1;  // scene field "fillAmount"; read through fillAmount()
};

/// A value between minValue and maxValue, shown by stretching fillRect (display only).
class Slider : public Component {
 public:
  enum class Direction { LeftToRight, RightToLeft, BottomToTop, TopToBottom };

  Direction direction = Direction::LeftToRight;
  bool wholeNumbers = false;
  Ref<RectLayout> fillRect;    // stretched from the start to the value
  Ref<RectLayout> handleRect;  // placed at the value
  EventList onValueChanged;    // runs when SetValue changes the value

  float value() const;
  /// Sets the value, clamped to minValue…maxValue (rounded with wholeNumbers).
  void SetValue(float v);
  float minValue() const { return min_; }
  float maxValue() const { return max_; }
  /// Change a bound; the value is clamped again.
  void SetMinValue(float v);
  void SetMaxValue(float v);
  /// The value as 0…1 of the range (0 for an empty range).
  float normalizedValue() const;

  void Awake() override;
  static void Reflect(TypeBuilder<Slider>& t);

 private:
  float Clamp(float v) const;
  void Refresh();
  float min_ = 0, max_ = 1, value_ = 0;  // scene fields "minValue", "maxValue", "value"
};

class Button : public Component {
 public:
  bool interactable = true;
  EventList onClick;

  /// Invokes onClick when interactable and active; returns whether it did.
  bool Click();

  void Awake() override;
  static void Reflect(TypeBuilder<Button>& t);
};

/// Lays an object's children out clear of the screen's insets (UI::insets); its own picture keeps its
/// rectangle.
class SafeArea : public Component {
 public:
  static void Reflect(TypeBuilder<SafeArea>& t);
};

/// Screen strips the UI keeps clear, pixels from each edge.
struct ScreenInsets {
  float left = 0, right = 0, bottom = 0, top = 0;
  bool operator==(const ScreenInsets&) const = default;
};

/// One laid-out UI object: its rectangle in its own space and the map to screen pixels.
struct UiElement {
  GameObject* object = nullptr;
  Canvas* canvas = nullptr;
  glm::mat3 toScreen{1.0f};  // local reference pixels → screen pixels (origin bottom-left)
  glm::vec2 rectMin{0.0f}, rectMax{0.0f};
  /// Whether a screen pixel lies inside the rectangle.
  bool Contains(const glm::vec2& screen) const;
};

class UI {
 public:
  /// Every active UI object of every active canvas, in draw order (back to front).
  static std::vector<UiElement> Layout();
  /// The axis-aligned screen rectangle (min, max pixels) of a UI object; false when it is not laid out.
  static bool ScreenRect(const GameObject& obj, glm::vec2& min, glm::vec2& max);
  /// The top-most pointer target at a screen pixel, or nullptr.
  static GameObject* TargetAt(const glm::vec2& screen);
  /// The button a press at a screen pixel goes to (interactable or not), or nullptr.
  static Button* ButtonAt(const glm::vec2& screen);
  /// Whether the pointer is over any pointer target.
  static bool IsPointerOverUI();
  /// The button held down by the pointer now, or nullptr.
  static Button* pressedButton();
  /// Clicks the button at an object path ("Canvas/HUD/NosButton"). Returns false and
  /// logs an error when there is no active object there, it has no enabled Button, or
  /// the button is not interactable.
  static bool ClickButton(std::string_view path);
  /// Puts the pointer routing into frame step 1 (idempotent; components call it).
  static void Install();
  /// The strips that SafeArea objects keep their children out of (an ad banner, a notch).
  static void SetInsets(const ScreenInsets& insets);
  static const ScreenInsets& insets();
};

/// Registers Canvas, RectLayout, SafeArea, Text, Image, Slider, Button and TextLabel3D (idempotent).
void RegisterUiTypes();

}  // namespace tl
