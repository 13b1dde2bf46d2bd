/*
 * Walks the laid-out UI elements and the 3D text labels and queues them in a UiBatch. DrawCanvases
 * follows the order of UI::Layout, putting a button's shadow, then the image, then the text, so
 * later items cover earlier ones. DrawLabels projects labels to the screen, spreads those that
 * crowd each other and queues the ones still shown. Neither begins nor finishes the batch, so the
 * caller runs Begin before them and Flush after.
 */
#include "engine/render/gl/UiDraw.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "engine/camera/Camera.h"
#include "engine/objects/GameObject.h"
#include "engine/render/gl/GlUtil.h"
#include "engine/render/gl/UiBatch.h"
#include "engine/ui/TextLabel3D.h"
#include "engine/ui/UI.h"

namespace tl::gl {
namespace {

float Luminance(const glm::vec4& c) { return 0.3f * c.r + 0.59f * c.g + 0.11f * c.b; }

// Text gets a soft edge of the opposite lightness so it reads over the moving scene;
// text on a button or panel image reads already.
Outline OutlineFor(const glm::vec4& c, const GameObject& obj) {
  // Looks no further than the direct parent, and its image counts only when enabled and more than
  // half opaque.
  const Transform* parent = obj.transform().parent();
  if (parent)
    if (auto* img = parent->gameObject().GetComponent<Image>();
        img && img->isActiveAndEnabled() && img->color.a > 0.5f)
      return {};
  // Pure red has a luminance of 0.3 and gets a white edge; white text has 1 and gets a dark one.
  // The edge's alpha follows the text's, so both fade together.
  if (Luminance(c) < 0.55f) return {{1, 1, 1, 0.6f * c.a}, 0.2f};
  return {{0.05f, 0.07f, 0.12f, 0.55f * c.a}, 0.22f};
}

// Plain rectangles get rounded corners unless they fill their canvas (backgrounds, shades).
float CornerRadius(const UiElement& e, glm::vec2 canvasSize) {
  const glm::vec2 size = e.rectMax - e.rectMin;
  if (size.x >= canvasSize.x * 0.95f && size.y >= canvasSize.y * 0.95f) return 0;
  const float m = std::min(size.x, size.y);
  // In canvas units, which callers multiply by the element's scale. A shorter side of 40 gives 20,
  // a full pill; 100 gives 22; 300 would give 66 and is held at 48.
  return m <= 40 ? m * 0.5f : std::min(m * 0.22f, 48.0f);
}

void DrawImage(UiBatch& batch, TextureCache& textures, const UiElement& e, const Image& img, glm::vec4 color,
               float scale) {
  glm::vec2 a = e.rectMin, b = e.rectMax, uvA{0, 0}, uvB{1, 1};
  const unsigned tex = img.sprite.empty() ? textures.white() : textures.Get(img.sprite);
  Fill fill;
  // The radius comes from the whole rectangle, before a fill cuts it down; pictures get none.
  fill.radius = img.sprite.empty() ? CornerRadius(e, e.canvas->size()) * scale : 0;
  if (img.type == Image::Type::Filled) {
    const float f = img.fillAmount();
    if (f <= 0) return;
    switch (img.fillMethod) {
      case Image::FillMethod::Horizontal:
      case Image::FillMethod::Vertical: {
        const int k = img.fillMethod == Image::FillMethod::Horizontal ? 0 : 1;  // the axis that fills
        // Origin 1 keeps the far edge fixed, other values the near one. For a span of 0 to 200
        // filled to 0.25, that leaves 150 to 200 with uv from 0.75, or 0 to 50 with uv up to 0.25.
        // Cutting the uv equally crops the picture instead of squeezing it.
        if (img.fillOrigin == 1) {
          a[k] = b[k] - (b[k] - a[k]) * f;
          uvA[k] = 1 - f;
        } else {
          b[k] = a[k] + (b[k] - a[k]) * f;
          uvB[k] = f;
        }
        // A filling bar keeps its own rounding instead of growing a pill.
        fill.radius = std::min(fill.radius, (b[k] - a[k]) * 0.5f * scale);
        break;
      }
      case Image::FillMethod::Radial360: {
        constexpr float pi = std::numbers::pi_v<float>;
        const float starts[4] = {pi, pi / 2, 0, -pi / 2};  // bottom, right, top, left
        fill.kind = Fill::Kind::Radial;
        fill.amount = f;
        // The clamp keeps an out-of-range origin inside the table.
        fill.startAngle = starts[std::clamp(img.fillOrigin, 0, 3)];
        fill.clockwise = img.fillClockwise;
        break;
      }
    }
  }
  batch.Quad(e.toScreen, a, b, color, tex, fill, uvA, uvB);
}

}  // namespace

void DrawCanvases(UiBatch& batch, TextureCache& textures) {
  for (const UiElement& e : UI::Layout()) {
    GameObject& obj = *e.object;
    const float scale = glm::length(glm::vec2(e.toScreen[0]));
    Button* button = nullptr;
    // With several enabled buttons on one object, the last one counts.
    for (Button* b : obj.GetComponents<Button>())
      if (b->isActiveAndEnabled()) button = b;
    if (auto* img = obj.GetComponent<Image>(); img && img->isActiveAndEnabled()) {
      glm::vec4 c = img->color;
      if (button && !button->interactable) {
        // Moves the colour 70% of the way to its own grey and lowers its alpha to three quarters.
        c = glm::vec4(glm::mix(glm::vec3(Luminance(c)), glm::vec3(c), 0.3f), c.a * 0.75f);
      } else if (button && UI::pressedButton() == button) {
        c = glm::vec4(glm::vec3(c) * 0.78f, c.a);
      }
      if (button && img->sprite.empty()) {
        // A drop shadow under buttons, so they read as pressable.
        glm::mat3 down = e.toScreen;
        // The third column is the translation, so the shadow moves straight down the screen even
        // for a rotated element. Eight units at scale 1.5 make 12 pixels.
        down[2] += glm::vec3(0, -8 * scale, 0);
        // A pressed button loses its shadow and its text drops 4 units, which together look like a
        // push.
        if (UI::pressedButton() != button) {
          Fill f;
          f.radius = CornerRadius(e, e.canvas->size()) * scale;
          batch.Quad(down, e.rectMin, e.rectMax, {0, 0, 0, 0.28f * c.a}, textures.white(), f);
        }
      }
      DrawImage(batch, textures, e, *img, c, scale);
    }
    if (auto* text = obj.GetComponent<Text>(); text && text->isActiveAndEnabled()) {
      glm::vec4 c = text->color;
      glm::mat3 m = e.toScreen;
      if (button && UI::pressedButton() == button) m[2] += glm::vec3(0, -4 * scale, 0);
      batch.Text(m, e.rectMin, e.rectMax, text->text, float(text->fontSize), c, text->alignment,
                 OutlineFor(c, obj));
    }
  }
}

void DrawLabels(UiBatch& batch, const Camera& camera, int screenHeight) {
  // The three lists share one index, so an entry is added to all of them only after every skip
  // test has passed.
  std::vector<TextLabel3D*> labels;
  std::vector<LabelSpot> spots;
  std::vector<TextLabel3D::Look> looks;
  for (TextLabel3D* label : TextLabel3D::all()) {
    if (label->text.empty()) continue;
    glm::vec3 s;
    // Labels that have no screen position or lie beyond the far plane are left out before they can
    // push others aside.
    if (!label->ScreenPosition(s, &camera) || s.z > camera.farClipPlane) continue;
    const TextLabel3D::Look look = label->LookAt(s.z, camera.fieldOfView, screenHeight);
    if (look.size <= 0) continue;
    const float size = look.size;
    labels.push_back(label);
    looks.push_back(look);
    // The text's own box (not the wider layout rect), so cars side by side keep their labels.
    spots.push_back(
        {glm::vec2(s), glm::vec2(batch.TextWidth(label->text, size) * 0.5f + 2, size * 0.5f), s.z});
  }
  // Bunched cars would stack their places into one unreadable blot.
  SpreadLabels(spots);
  // Pairs spots[i] with labels[i] and looks[i], so SpreadLabels has to leave the order and number
  // of spots as they are.
  for (size_t i = 0; i < labels.size(); ++i) {
    if (!spots[i].shown) continue;
    const TextLabel3D& label = *labels[i];
    const float size = looks[i].size;
    // A roomy layout box, 16 font sizes wide and 2 high, centred on the spot: at size 20 it is
    // 320×40 pixels, and longer text wraps.
    const glm::vec2 half(size * 8, size);
    glm::vec4 color = label.color;
    // The distance fade is applied first, so the outline below, which takes its alpha from this
    // colour, fades along with the text.
    color.a *= looks[i].alpha;
    batch.Text(glm::mat3(1.0f), spots[i].centre - half, spots[i].centre + half, label.text, size, color,
               label.alignment, {{0, 0, 0, 0.6f * color.a}, 0.25f});
  }
}

}  // namespace tl::gl
