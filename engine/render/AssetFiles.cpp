// Mesh and material files of the content folder.
#include <filesystem>

#include "engine/render/Render.h"
#include "engine/scenes/Reflect.h"
#include "engine/scenes/SceneLoader.h"

namespace tl::detail {
namespace {

// Only an absent key gives the fallback; a key that is present always goes through JsonNumber,
// under a scope carrying its name.
float Number(const json& obj, const char* key, float fallback, LoadContext& ctx) {
  if (!obj.contains(key)) return fallback;
  PathScope s(ctx, key);
  return JsonNumber(obj[key], ctx);
}

// Plane cells grow with the square of this: 256 gives 66,049 vertices, a few MB.
constexpr long long kMaxMeshDivisions = 256;

// Reads a count such as segments or subdivisions, limited to 1 to 256 so that a short file cannot
// ask for a huge generated mesh. The fallback is returned as given, without the range check.
int Integer(const json& obj, const char* key, int fallback, LoadContext& ctx) {
  if (!obj.contains(key)) return fallback;
  PathScope s(ctx, key);
  const json& v = obj[key];
  // The parser stores non-negative whole numbers as unsigned, so those are compared in that type
  // before any cast to a signed one. 24 passes; 0, -3 and 257 are out of range, and 24.0 is
  // refused because it is held as a float.
  const bool ok =
      v.is_number_unsigned()
          ? v.get<unsigned long long>() >= 1 && v.get<unsigned long long>() <= kMaxMeshDivisions
          : v.is_number_integer() && v.get<long long>() >= 1 && v.get<long long>() <= kMaxMeshDivisions;
  if (!ok) ctx.Fail("expected an integer 1…" + std::to_string(kMaxMeshDivisions));
  return int(v.get<long long>());
}

// Refuses an array of more than `most` elements before anything is built from it.
void AtMost(const json& arr, size_t most, const char* what, LoadContext& ctx) {
  if (arr.size() > most)
    ctx.Fail(std::to_string(arr.size()) + " " + what + ", more than the " + std::to_string(most) +
             " a mesh may have");
}

// Reads an array of N-number arrays: 2 for uvs, 3 for positions, normals and strip points, 4 for
// colours. The size is checked before the loop, so an oversized list fails before its vectors are
// built. An empty array gives an empty result.
template <int N>
std::vector<glm::vec<N, float>> Vectors(const json& arr, LoadContext& ctx) {
  if (!arr.is_array()) ctx.Fail("expected an array");
  AtMost(arr, Mesh::kMaxVertices, "vertices", ctx);
  std::vector<glm::vec<N, float>> out;
  for (size_t i = 0; i < arr.size(); ++i) {
    PathScope s(ctx, i);
    out.push_back(glm::vec<N, float>(JsonVec(arr[i], N, ctx)));
  }
  return out;
}

uint32_t Index(const json& obj, const char* key, LoadContext& ctx) {
  PathScope s(ctx, key);
  // The order of the tests matters: a const json object must not be indexed with a key it lacks,
  // and the value is read only once it is known to be unsigned. 4294967295 is the largest
  // accepted; 4294967296 would become 0 in the cast below.
  if (!obj.contains(key) || !obj[key].is_number_unsigned() || obj[key].get<uint64_t>() > UINT32_MAX)
    ctx.Fail("expected an index 0 or more");
  return uint32_t(obj[key].get<uint64_t>());
}

// "groups": [{"start", "count"}, ...], index ranges drawn with material slots 0, 1, ...
std::vector<MeshGroup> Groups(const json& arr, LoadContext& ctx) {
  if (!arr.is_array()) ctx.Fail("expected an array of {start, count}");
  // Both fields of a group are required, as Index has no fallback. Whether a range fits the mesh's
  // index list is not checked here but left to Valid in LoadMeshFile.
  if (arr.size() > Mesh::kMaxGroups)
    ctx.Fail(std::to_string(arr.size()) + " groups, more than " + std::to_string(Mesh::kMaxGroups));
  std::vector<MeshGroup> out;
  for (size_t k = 0; k < arr.size(); ++k) {
    PathScope s(ctx, k);
    if (!arr[k].is_object()) ctx.Fail("expected {start, count}");
    out.push_back({Index(arr[k], "start", ctx), Index(arr[k], "count", ctx)});
  }
  return out;
}

}  // namespace

// Builds the mesh from the first shape key found, applies optional groups, validates the result
// and only then fills in missing normals.
std::shared_ptr<Mesh> LoadMeshFile(const std::filesystem::path& file) {
  const std::string name = file.filename().string();
  const json j = SceneLoader::ReadJson(file, name);
  LoadContext ctx(name);
  if (!j.is_object()) ctx.Fail("expected a mesh object");
  auto mesh = std::make_shared<Mesh>();
  // The tests run in a fixed order and the first match wins: a file with both "box" and
  // "positions" becomes a box, and its positions are not read.
  if (j.contains("box")) {
    PathScope s(ctx, "box");
    *mesh = Mesh::Box(glm::vec3(JsonVec(j["box"], 3, ctx)));
  } else if (j.contains("cylinder")) {
    PathScope s(ctx, "cylinder");
    const json& c = j["cylinder"];
    if (!c.is_object()) ctx.Fail("expected {radius, height, segments}");
    *mesh = Mesh::Cylinder(Number(c, "radius", 0.5f, ctx), Number(c, "height", 2, ctx),
                           Integer(c, "segments", 24, ctx));
  } else if (j.contains("plane")) {
    PathScope s(ctx, "plane");
    const json& p = j["plane"];
    if (!p.is_object()) ctx.Fail("expected {size, subdivisions}");
    glm::vec2 size(10);
    if (p.contains("size")) {
      PathScope s2(ctx, "size");
      size = glm::vec2(JsonVec(p["size"], 2, ctx));
    }
    *mesh = Mesh::Plane(size, Integer(p, "subdivisions", 1, ctx));
  } else if (j.contains("strip")) {
    PathScope s(ctx, "strip");
    const json& p = j["strip"];
    if (!p.is_object() || !p.contains("points")) ctx.Fail("expected {points, width, uvLength}");
    std::vector<glm::vec3> points;
    {
      PathScope s2(ctx, "points");
      // This limit is half the one Vectors applies, so it has to be tested first, before the
      // points are built. A value that is not an array passes by here and is refused in Vectors.
      if (p["points"].is_array()) AtMost(p["points"], Mesh::kMaxVertices / 2, "points", ctx);
      points = Vectors<3>(p["points"], ctx);
    }
    StripOptions o;
    o.uvLength = Number(p, "uvLength", 0, ctx);
    *mesh = Mesh::Strip(points, Number(p, "width", 1, ctx), o);
  } else if (j.contains("positions")) {
    {
      PathScope s(ctx, "positions");
      mesh->positions = Vectors<3>(j["positions"], ctx);
    }
    if (j.contains("normals")) {
      PathScope s(ctx, "normals");
      mesh->normals = Vectors<3>(j["normals"], ctx);
    }
    if (j.contains("uvs")) {
      PathScope s(ctx, "uvs");
      mesh->uvs = Vectors<2>(j["uvs"], ctx);
    }
    if (j.contains("colors")) {
      PathScope s(ctx, "colors");
      mesh->colors = Vectors<4>(j["colors"], ctx);
    }
    // Opened before the presence test, so that a missing list is reported under "indices" as well.
    PathScope s(ctx, "indices");
    if (!j.contains("indices") || !j["indices"].is_array()) ctx.Fail("expected an array of vertex indices");
    AtMost(j["indices"], Mesh::kMaxIndices, "indices", ctx);
    for (const json& i : j["indices"]) {
      if (!i.is_number_unsigned()) ctx.Fail("expected vertex indices 0 or more");
      // Too large an index is clamped, not cut to 32 bits: 4294967296 would wrap to 0 and look
      // like a real vertex, while 4294967295 stays huge for Valid to judge.
      mesh->indices.push_back(uint32_t(std::min<uint64_t>(i.get<uint64_t>(), UINT32_MAX)));
    }
  } else {
    ctx.Fail("expected one of box, cylinder, plane, strip or positions + indices");
  }
  if (j.contains("groups")) {
    PathScope s(ctx, "groups");
    // Applies to generated shapes as well as explicit positions, replacing any groups the mesh
    // already had.
    mesh->groups = Groups(j["groups"], ctx);
  }
  std::string why;
  if (!mesh->Valid(&why)) ctx.Fail(why);
  // Comes after Valid, so normals are worked out only from a mesh that passed the check. An empty
  // "normals" array counts as none given.
  if (mesh->normals.empty()) mesh->RecalculateNormals();
  return mesh;
}

// Starts from a default Material and overrides what the file names, so an empty object is a valid
// material. Unlike the mesh loader it visits every key and refuses unknown ones, which turns a
// misspelt setting into an error.
std::shared_ptr<Material> LoadMaterialFile(const std::filesystem::path& file) {
  const std::string name = file.filename().string();
  const json j = SceneLoader::ReadJson(file, name);
  LoadContext ctx(name);
  if (!j.is_object()) ctx.Fail("expected a material object");
  auto m = std::make_shared<Material>();
  // Only the last extension is dropped: "wood.mat.json" gives the name "wood.mat".
  m->name = file.stem().string();
  for (auto it = j.begin(); it != j.end(); ++it) {
    PathScope s(ctx, it.key());
    const json& v = it.value();
    if (it.key() == "shader" || it.key() == "texture") {
      if (!v.is_string()) ctx.Fail("expected a string");
      if (it.key() == "shader")
        m->shader = v.get<std::string>();
      else
        m->SetTexture(Material::MainTex, v.get<std::string>());
    } else if (it.key() == "color") {
      m->color = JsonColor(v, ctx);
    } else if (it.key() == "textures") {
      if (!v.is_object()) ctx.Fail("expected {name: {path, offset, scale}}");
      for (auto t = v.begin(); t != v.end(); ++t) {
        PathScope s2(ctx, t.key());
        const json& slot = t.value();
        if (!slot.is_object()) ctx.Fail("expected {path, offset, scale}");
        // Starts fresh for each entry, so a setting left out keeps TextureSlot's default and
        // nothing carries over from the entry before.
        TextureSlot ts;
        for (auto f = slot.begin(); f != slot.end(); ++f) {
          PathScope s3(ctx, f.key());
          if (f.key() == "path") {
            if (!f.value().is_string()) ctx.Fail("expected a content path");
            ts.path = f.value().get<std::string>();
          } else if (f.key() == "offset") {
            ts.offset = glm::vec2(JsonVec(f.value(), 2, ctx));
          } else if (f.key() == "scale") {
            ts.scale = glm::vec2(JsonVec(f.value(), 2, ctx));
          } else {
            ctx.Fail("unknown texture setting (expected path, offset or scale)");
          }
        }
        // Replaces the whole slot of that name; path, offset and scale are not merged with earlier
        // values.
        m->textures[t.key()] = ts;
      }
    } else {
      ctx.Fail("unknown material setting (expected shader, color, texture or textures)");
    }
  }
  return m;
}

}  // namespace tl::detail
