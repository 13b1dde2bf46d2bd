// The UI font: its metrics read and its atlas baked as the window does, without GL.
#include "engine/render/FontAtlas.h"
#include "engine/ui/FontMetrics.h"
#include "tests/fuzz/FuzzTarget.h"

TL_FUZZ_TARGET(font) {
  using namespace tl;
  FontMetrics metrics;
  std::string why;
  if (!metrics.Read(bytes, why)) return;
  FontBakeOptions options;  // the window's: 40 pixels per em, a 5-pixel spread
  FontAtlas atlas;
  BakeFontAtlas(metrics, options, atlas, why);
}
