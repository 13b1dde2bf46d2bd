// track-preview: a top-down map of a track description for authors.
//
//   track-preview content/tracks/sea1.json out.png [--size 1024]
//
// The road is drawn at its width, shaded by height (dark low, light high); gaps leave it out.
// Ramps yellow, flights (set-pieces) cyan with their start and end bars, tunnels dark blue,
// rails white edges; cones orange, crates brown, rocks grey, barriers red bars, NOS pickups
// blue, interstitial points magenta bars; start green, finish line checkered, finish spots
// white. The same checks as a scene load run first, so a bad track prints its error instead.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "game/race/Track.h"
#include "tools/track-preview/TrackMap.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  int size = 1024;
  std::vector<std::string> files;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--size" && i + 1 < args.size())
      size = std::clamp(std::atoi(args[++i].c_str()), 128, 8192);
    else
      files.push_back(args[i]);
  }
  if (files.size() != 2) {
    std::fprintf(stderr, "usage: track-preview TRACK.json OUT.png [--size PIXELS]\n");
    return 2;
  }
  tl::Track t;
  try {
    t = tl::Track::Load(files[0], files[0]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }

  const tl::tools::TrackMap map = tl::tools::DrawTrack(t, size);
  const tl::tools::Canvas& c = map.canvas;
  std::map<std::string, int> counts;
  for (const tl::TrackFeature& f : t.features) ++counts[f.type];
  float minY = 1e9f, maxY = -1e9f;
  for (const auto& s : t.samples) minY = std::min(minY, s.position.y), maxY = std::max(maxY, s.position.y);
  if (!c.Save(files[1])) {
    std::fprintf(stderr, "%s: cannot write the picture\n", files[1].c_str());
    return 1;
  }
  std::printf(
      "%s \"%s\": %.0f path units (%.0f along the slopes), width %.1f, height %.1f … %.1f; %d×%d px\n",
      files[0].c_str(), t.name.c_str(), t.length(), t.PathLength(), t.width, minY, maxY, c.width(),
      c.height());
  std::printf("  features:");
  for (auto& [type, n] : counts) std::printf(" %s %d", type.c_str(), n);
  std::printf("\n");
  return 0;
}
