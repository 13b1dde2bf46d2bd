#include "game/effects/Tunnel.h"

#include "engine/render/Render.h"
#include "engine/scenes/Reflect.h"
#include "engine/time/Time.h"

namespace tl {

void Tunnel::OnEnable() {
  rend = GetComponent<MeshRenderer>();
  StartRoutine("TextureAniamtion");
}

Routine Tunnel::TextureAniamtion() {
  const float offsetY = 0;
  for (;;) {
    // From the absolute game time, so a restarted routine lands where the old one would have.
    Material& m = *rend->materials().at(size_t(materialIndex));
    m.SetTextureOffset(Material::MainTex, {Time::time() * xOffset, offsetY});
    co_await Wait(0.1f);
  }
}

void Tunnel::Reflect(TypeBuilder<Tunnel>& t) {
  t.Field("materialIndex", &Tunnel::materialIndex)
      .Field("xOffset", &Tunnel::xOffset)
      .Field("rend", &Tunnel::rend)
      .Routine("TextureAniamtion", &Tunnel::TextureAniamtion);
}

}  // namespace tl
