#pragma once
// A track as authors write it (content/tracks/*.json) and the centreline it describes.
//
// {"name": "Harbour Sprint", "width": 3.0, "jumpSpeed": 20, "start": [x, y, z], "heading": 0,
//  "path": [{"straight": 80}, {"curve": 45, "radius": 90, "rise": 4}, ...],
//  "features": [{"type": "cone", "at": 120, "x": -1.5}, ...],
//  "scenery": [{"template": "templates/scenery/palm.json", "every": 30, "offset": 10}], "runOut": 45,
//  "runUp": 40}
//
// Distances ("at", "length") are path units along the flat centreline from the start; "x" is
// across it (+ right). A segment's "rise" lifts the path smoothly over the segment. Feature types:
// cone, crate (knocked away), rock, barrier (crash), nos (pickup), ad (interstitial point),
// ramp (the path must rise over it), gap (no road; at most 0.3 × the slowest speed over it),
// flight (set-piece with gravity off over "length"; "balloon": true for the balloon, "gap": false
// keeps the road under it), tunnel, rails (glowing rails along "at" … "at" + "length"). "runUp" lays
// road straight back from the start so the race camera, behind the grid, looks down on road.
// Parsing checks the physics limits the cars rely on and throws TrackError naming the file,
// the feature and what is wrong.
#include <glm/glm.hpp>
#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>
#include <vector>

namespace tl {

/// A track that cannot be built; the message names the file, the feature and what is wrong.
class TrackError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// One thing placed along the track.
struct TrackFeature {
  std::string type;      // cone, crate, rock, barrier, nos, ad, ramp, gap, flight, tunnel, rails
  float at = 0;          // path units from the start
  float x = 0;           // across the path, + right
  float length = 0;      // ramp, gap, flight, tunnel, rails, barrier: path units
  float height = 0;      // ramp: how far the path rises over it (filled in by the checks)
  float speed = 0;       // gap: slowest speed over it, path units per second
  bool balloon = false;  // flight: the balloon instead of the wings
  bool gap = true;       // flight: no road under the span
  int index = 0;         // position in the file, for messages
};

/// Scenery repeated along both sides of the track.
struct TrackScenery {
  std::string templatePath;   // content path of the template
  float every = 30;           // path units between instances
  float offset = 12;          // distance from the centreline, world units
  float from = 0, to = 1e9f;  // path units
  float jitter = 0;           // ± world units, drawn from the track's seed
  float scaleMin = 1, scaleMax = 1;
  int side = 0;  // 0 both, −1 left, +1 right
  float y = 0;   // added height; "ground": true puts the instance at groundY instead
  bool ground = false;
};

/// A point of the sampled centreline.
struct TrackSample {
  glm::vec3 position{0.0f};
  float s = 0;        // flat distance from the start, path units
  float heading = 0;  // degrees, 0 along +Z, + to the right
};

struct Track {
  std::string file;  // content path, for messages
  std::string name;
  float width = 3;       // the cars' sideways limit; the road is wider by kRoadMargin on each side
  float jumpSpeed = 20;  // slowest speed over a gap unless the gap says otherwise
  float runOut = 45;     // road after the finish line, where the finish spots are
  float runUp = 0;       // road behind the start, straight back along the start heading, path units
  float groundY = -6;    // height of the land or water under the track (scenery with "ground")
  int seed = 1;
  std::vector<TrackSample> samples;  // every kSampleStep path units
  std::vector<TrackFeature> features;
  std::vector<TrackScenery> scenery;

  static constexpr float kSampleStep = 2;     // path units between samples
  static constexpr float kMaxLength = 20000;  // longest path a track file may describe, path units
  static constexpr float kRoadMargin = 1.5f;  // road beyond the sideways limit, world units
  static constexpr float kMaxPitch = 15;      // degrees
  static constexpr float kGapSpeedFactor = 0.3f;

  /// Flat length of the centreline, path units.
  float length() const { return samples.empty() ? 0 : samples.back().s; }
  /// Half the road's width, world units.
  float roadHalfWidth() const { return width + kRoadMargin; }
  /// Where the finish line is, path units.
  float finishAt() const { return length() - runOut; }
  /// The centreline at flat distance s (clamped), interpolated between samples.
  TrackSample At(float s) const;
  /// The world point at distance s and x across the path.
  glm::vec3 PointAt(float s, float x = 0) const;
  /// Unit vector to the right of the path at s (flat).
  glm::vec3 RightAt(float s) const;
  /// The flat distance of the centreline point nearest to a world point (nearest in 3D, so a road
  /// passing over another is told apart), path units.
  float DistanceAlong(const glm::vec3& p) const;
  /// Whether distance s lies over a gap (a gap feature or a flight without road).
  bool InGap(float s) const;
  /// The stretches without road (gaps and flights without road), in driving order, path units.
  std::vector<std::pair<float, float>> NoRoadSpans() const;
  /// How far below the path the road lies at s (landing zones after unassisted gaps), world units.
  float RoadDropAt(float s) const;
  /// Sum of the 3D distances between samples, path units.
  float PathLength() const;
  /// How many instances a scenery row places along this track (both sides counted).
  size_t SceneryCount(const TrackScenery& scenery) const;

  /// Parses and checks a description; file is its content path for messages. Throws TrackError.
  static Track Parse(const nlohmann::json& desc, const std::string& file);
  /// Reads, parses and checks a file. Throws TrackError.
  static Track Load(const std::string& file, const std::string& displayName);
};

/// Registers the loader of track assets (content paths of fields of type shared_ptr<Track>).
void RegisterTrackAssets();

}  // namespace tl
