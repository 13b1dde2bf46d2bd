#pragma once
// Inside the GL renderer: the screen UI (canvases) and the 3D text labels, put into a batch.
namespace tl {
class Camera;
}

namespace tl::gl {

class UiBatch;
class TextureCache;

/// Every active canvas, back to front: images (with fills), text, button looks.
void DrawCanvases(UiBatch& batch, TextureCache& textures);
/// Every active 3D text label, facing the screen at its place in the world.
void DrawLabels(UiBatch& batch, const Camera& camera, int screenHeight);

}  // namespace tl::gl
