// The game's content as the game relies on it: every scene and template loads, every track of
// every gameplay scene builds, and each race has what the cars and panels reach for.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "engine/audio/AudioSource.h"
#include "engine/camera/Camera.h"
#include "engine/json/JsonRead.h"
#include "engine/physics/Physics.h"
#include "engine/render/Render.h"
#include "engine/scenes/Assets.h"
#include "engine/scenes/SceneManager.h"
#include "game/core/MusicDuck.h"
#include "game/core/ScriptableCar.h"
#include "game/core/SoundClips.h"
#include "game/core/SoundManager.h"
#include "game/garage/GarageManager.h"
#include "game/race/CameraTrigger.h"
#include "game/race/Completion.h"
#include "game/race/LevelPrizeManger.h"
#include "game/race/PlayerMove.h"
#include "game/race/Track.h"
#include "game/race/TrackBuilder.h"
#include "game/vehicles/PathManager.h"
#include "tests/game/race/RaceFixture.h"
#include "tests/support/NotAFile.h"

namespace tl::test {
namespace {

namespace fs = std::filesystem;
using ContentCheckTest = RaceFixture;

// Each scene here is tested with track numbers 1 to 5, and each needs an entry in the grounds map
// of the track test, whose at() throws for a missing name.
const char* const kGameplayScenes[] = {"GamePlaySea", "GamePlayMetaVerse", "DesertGamePlay",
                                       "GamePlayCloudy"};

// Reports logged errors under the given label, then empties the log, so a later call covers just
// what was logged in between and an error is not blamed on the next scene.
void NoErrors(const std::string& what) {
  for (auto& l : Log::Recent()) EXPECT_NE(l.level, LogLevel::Error) << what << ": " << l.text;
  Log::ClearRecent();
}

TEST_F(ContentCheckTest, EverySceneAndTemplateLoads) {
  for (const std::string& name : SceneManager::BuildScenes()) {
    EXPECT_TRUE(SceneManager::LoadSceneNow(name)) << name;
    NoErrors(name);
  }
  for (auto& e : fs::recursive_directory_iterator(Assets::Root() / "templates")) {
    if (e.path().extension() != ".json") continue;
    // Templates are loaded by their path relative to the asset root, written with forward slashes
    // on any platform.
    const std::string rel = fs::relative(e.path(), Assets::Root()).generic_string();
    EXPECT_NO_THROW(Assets::LoadTemplate(rel)) << rel;
  }
}

TEST_F(ContentCheckTest, TheGarageShowsEveryCatalogueCarOnItsTurntable) {
  ASSERT_TRUE(SceneManager::LoadSceneNow("Garage"));
  // One frame passes so that the scene's start code has run before its state is read.
  Frame();
  NoErrors("Garage");
  ASSERT_TRUE(GarageManager::Instance);
  const auto catalogue = Assets::Load<ScriptableCar>("cars.json");
  ASSERT_TRUE(catalogue);
  const auto& showcase = GarageManager::Instance->PlayerCars;
  // The garage may hold more showcase cars than the catalogue lists but not fewer, or a catalogue
  // car would have no model to show.
  ASSERT_GE(showcase.size(), catalogue->car.size());
  for (const Ref<GameObject>& car : showcase) {
    ASSERT_TRUE(car);
    EXPECT_EQ(car->transform().parent()->gameObject().name, "Turntable") << car->path();
    EXPECT_GE(car->GetComponentsInChildren<MeshRenderer>(true).size(), 8u) << car->path() << " shows no car";
  }
  EXPECT_TRUE(GameObject::Find("Showroom/Lights"));
  // Its buttons click through the garage's own sound manager.
  ASSERT_TRUE(SoundManager::Instance);
  const Transform* clicks = SoundManager::Instance->transform().Find("UiClicks");
  ASSERT_TRUE(clicks);
  const SoundClips* list = clicks->gameObject().GetComponent<SoundClips>();
  EXPECT_TRUE(list && !list->clips.empty() && list->clips[0]);
}

// A car is called what the catalogue calls it wherever it is offered: on its store button and
// as the prize box's car prize (prize car k is catalogue car k + 1, the first car is everyone's).
TEST_F(ContentCheckTest, TheStoreAndThePrizeBoxNameTheCataloguesCars) {
  const auto catalogue = Assets::Load<ScriptableCar>("cars.json");
  ASSERT_TRUE(catalogue);
  ASSERT_TRUE(SceneManager::LoadSceneNow("Garage"));
  const Transform* buttons = nullptr;  // the store panel starts hidden
  for (GameObject* o : GameObject::All())
    if (o->path() == "Canvas/StorePanel/CarButtons") buttons = &o->transform();
  ASSERT_TRUE(buttons);
  ASSERT_EQ(buttons->childCount(), catalogue->car.size());
  for (size_t i = 0; i < catalogue->car.size(); ++i) {
    const Transform* label = buttons->GetChild(i).Find("Label");
    ASSERT_TRUE(label && label->gameObject().GetComponent<Text>()) << "car button " << i + 1;
    EXPECT_EQ(label->gameObject().GetComponent<Text>()->text, catalogue->car[i].carName);
  }
  ASSERT_TRUE(SceneManager::LoadSceneNow("GamePlaySea"));
  const LevelPrizeManger* prize = nullptr;
  for (GameObject* o : GameObject::All())
    if (auto* p = o->GetComponent<LevelPrizeManger>()) prize = p;
  ASSERT_TRUE(prize);
  ASSERT_EQ(prize->rewardCars.size() + 1, catalogue->car.size());
  for (size_t k = 0; k < prize->rewardCars.size(); ++k) {
    ASSERT_TRUE(prize->rewardCars[k]);
    const Text* text = prize->rewardCars[k]->GetComponent<Text>();
    ASSERT_TRUE(text);
    EXPECT_NE(text->text.find(catalogue->car[k + 1].carName), std::string::npos) << text->text;
  }
}

// Sounds stay small for the download: mono 22050 Hz clips, effects of a few seconds, music loops of
// 30 to 40 s in 4-bit ADPCM (the files are a quarter of their 16-bit size), and not much in all.
TEST_F(ContentCheckTest, EverySoundIsASmallMonoClip) {
  const std::set<std::string> music = {"race_sea", "race_meta", "race_desert", "race_cloud", "garage_music"};
  int clips = 0;
  uintmax_t bytes = 0;
  for (auto& e : fs::directory_iterator(Assets::Root() / "sounds")) {
    if (e.path().extension() != ".wav") continue;
    SCOPED_TRACE(e.path().filename().string());
    const auto clip = AudioClip::LoadFile(e.path());
    EXPECT_EQ(clip->channels(), 1);
    EXPECT_EQ(clip->frequency(), 22050);
    EXPECT_GT(clip->length(), 0.02f);
    const uintmax_t size = fs::file_size(e.path());
    bytes += size;
    if (music.count(clip->name())) {
      EXPECT_GE(clip->length(), 30.0f);
      EXPECT_LE(clip->length(), 40.0f);
      EXPECT_LT(size, clip->samples());  // under a byte a sample: compressed
    } else if (clip->name() != "race_complete") {
      EXPECT_LE(clip->length(), 4.0f);
    }
    ++clips;
  }
  EXPECT_GE(clips, 15);
  EXPECT_LT(bytes, 3u << 20) << "the sounds grew past 3 MiB";
}

double Rms(const AudioClip& c, size_t from, size_t count) {
  double sum = 0;
  const size_t to = std::min(c.samples(), from + count);
  for (size_t i = from; i < to; ++i) sum += double(c.data()[i]) * c.data()[i];
  return std::sqrt(sum / double(std::max<size_t>(1, to - from))) / 32768.0;
}

// The loudest 300 ms of a clip, RMS (full scale 1).
double Loudest(const AudioClip& c) {
  const size_t n = size_t(0.3 * c.frequency());
  double best = 0;
  for (size_t i = 0; i + n <= c.samples(); i += n / 4) best = std::max(best, Rms(c, i, n));
  return best;
}

double Db(double v) { return 20 * std::log10(std::max(v, 1e-9)); }

// What a race sounds like, as its scene binds it: a music track of its own per theme that loops
// (whole, with no jump across the join), a finish that plays its fanfare once and loops the quieter
// panel music after it, music that ducks under the panels, and a crash that stands well above the
// music and the engine together.
TEST_F(ContentCheckTest, EachRaceHasItsOwnMusicAndACrashAboveTheMix) {
  std::set<const AudioClip*> tracks;
  for (const char* name : kGameplayScenes) {
    SCOPED_TRACE(name);
    GameConstants::selectedLevel = 1;
    ASSERT_TRUE(SceneManager::LoadSceneNow(name));
    Frame();
    GameManager1& gm = *GameManager1::inst;
    ASSERT_TRUE(gm.raceBgMusic && gm.raceCompleteBgMusic && gm.s_crash);
    EXPECT_TRUE(tracks.insert(gm.raceBgMusic.get()).second) << "two themes share a track";
    const AudioClip& music = *gm.raceBgMusic;
    EXPECT_EQ(music.loopStartFrame(), 0u);
    const auto step = [&](size_t i) { return std::abs(int(music.data()[i + 1]) - int(music.data()[i])); };
    int largest = 0;
    for (size_t i = 0; i + 1 < music.samples(); ++i) largest = std::max(largest, step(i));
    EXPECT_LT(std::abs(int(music.data().front()) - int(music.data().back())), largest / 2)
        << "the loop clicks";

    const AudioClip& finish = *gm.raceCompleteBgMusic;
    EXPECT_GT(finish.loopStart(), 2.0);  // the fanfare
    EXPECT_GT(finish.length() - finish.loopStart(), 10.0);
    const double panel = Rms(finish, finish.loopStartFrame(), finish.samples());
    EXPECT_LT(Db(panel), Db(Rms(music, 0, music.samples())) - 4) << "the panel music is not quieter";

    AudioSource& musicSource = *SoundManager::Instance->MusicSource;
    EXPECT_TRUE(musicSource.loop);
    const auto* duck = SoundManager::Instance->GetComponent<MusicDuck>();
    ASSERT_TRUE(duck);
    EXPECT_EQ(duck->music.get(), &musicSource);
    EXPECT_FALSE(duck->panels.empty());
    const auto* engine = gm.CarsController->PlayerCarPref.at(0)->GetComponent<AudioSource>();
    ASSERT_TRUE(engine && engine->clip);
    const double mix = std::hypot(Rms(music, 0, music.samples()) * musicSource.volume,
                                  Rms(*engine->clip, 0, engine->clip->samples()) * engine->volume);
    const double crash = Loudest(*gm.s_crash) * SoundManager::Instance->EffectsSource->volume;
    EXPECT_GT(Db(crash) - Db(mix), 8) << "the crash is lost in the mix";
  }
}

TEST_F(ContentCheckTest, TheMenusHaveSoundAndABoostWhooshes) {
  ASSERT_TRUE(SceneManager::LoadSceneNow("Garage"));
  Frame();
  ASSERT_TRUE(SoundManager::Instance);
  const AudioSource& music = *SoundManager::Instance->MusicSource;
  EXPECT_TRUE(music.isPlaying() && music.loop && music.clip && music.clip->length() >= 30)
      << "no garage music";
  ASSERT_TRUE(SceneManager::LoadSceneNow(SceneManager::BuildScenes().at(0)));
  Frame();
  bool sting = false;
  for (GameObject* o : GameObject::All())
    if (auto* a = o->GetComponent<AudioSource>(); a && a->isPlaying()) sting = true;
  EXPECT_TRUE(sting) << "the splash is silent";
  GameConstants::selectedLevel = 1;
  ASSERT_TRUE(SceneManager::LoadSceneNow("GamePlaySea"));
  Frame();
  for (const Ref<GameObject>& car : GameManager1::inst->CarsController->PlayerCarPref) {
    const PlayerMove* body = car ? car->GetComponent<PlayerMove>() : nullptr;
    ASSERT_TRUE(body && body->NosEffects);
    const AudioSource* whoosh = body->NosEffects->GetComponentInChildren<AudioSource>(true);
    EXPECT_TRUE(whoosh && whoosh->clip && whoosh->playOnAwake && !whoosh->loop)
        << car->name << ": a silent boost";
  }
}

// number counts from 1, as GameConstants::selectedLevel does, so the matching holder and path sit
// at index number - 1.
struct TrackCase {
  std::string scene;
  int number;
  // GoogleTest finds this by argument lookup and prints, for example, "GamePlaySea track 2" in a
  // failure instead of raw bytes.
  friend void PrintTo(const TrackCase& c, std::ostream* os) { *os << c.scene << " track " << c.number; }
};

// RaceFixture is already a test fixture, so the parameter comes in through WithParamInterface;
// TestWithParam would bring a second Test base.
class GameplayTrackTest : public RaceFixture, public ::testing::WithParamInterface<TrackCase> {};

TEST_P(GameplayTrackTest, BuildsARaceTheCarsCanDrive) {
  const auto& [sceneName, number] = GetParam();
  // Has to be set before the load, since the scene picks its track from this number as it starts.
  GameConstants::selectedLevel = number;
  ASSERT_TRUE(SceneManager::LoadSceneNow(sceneName));
  Frame();  // scene start: the chosen track is shown and built
  NoErrors(sceneName);
  ASSERT_TRUE(GameManager1::inst);
  GameManager1& gm = *GameManager1::inst;
  CarsController1& cars = *gm.CarsController;

  // The level manager's pieces.
  EXPECT_EQ(gm.Player->name, "FollowerTarget");
  // The fatal checks on both counts protect the lookups at number - 1 further down, where number
  // goes up to 5.
  ASSERT_EQ(gm.Levels->transform().childCount(), 5u);
  ASSERT_EQ(gm.pathToFollow.size(), 5u);
  EXPECT_TRUE(SoundManager::Instance);
  EXPECT_TRUE(SoundManager::Instance->EffectsSource && SoundManager::Instance->MusicSource);
  // The race's clips, and the lists the panel's randomised clicks and coin ticks play from.
  const std::pair<const std::shared_ptr<AudioClip>*, const char*> clips[] = {
      {&gm.levelStartClip, "levelStartClip"},
      {&gm.raceBgMusic, "raceBgMusic"},
      {&gm.raceCompleteBgMusic, "raceCompleteBgMusic"},
      {&gm.s_collision, "s_collision"},
      {&gm.s_crash, "s_crash"},
      {&gm.s_crowdCheer, "s_crowdCheer"}};
  // The table holds addresses of the manager's fields beside their names, so a missing clip is
  // reported by field. A clip with no samples counts as missing too.
  for (auto [clip, field] : clips)
    EXPECT_TRUE(*clip && (*clip)->samples() > 0)
        << "GameManager1." << field << " has no clip (run tools/scenes/make_gameplay_content.py)";
  for (const char* list : {"UiClicks", "CoinTicks"}) {
    const Transform* holder = SoundManager::Instance->transform().Find(list);
    const SoundClips* effects = holder ? holder->gameObject().GetComponent<SoundClips>() : nullptr;
    EXPECT_TRUE(effects && !effects->clips.empty() && effects->clips[0]) << "SoundManager/" << list;
  }
  // The level-complete panel with its rewards and prize box, the one the level manager opens.
  ASSERT_TRUE(gm.ui_LevelComplete);
  EXPECT_TRUE(gm.ui_LevelComplete->GetComponent<Completion>()) << gm.ui_LevelComplete->path();
  const Transform* prizeBox = gm.ui_LevelComplete->transform().Find("PrizeBox");
  ASSERT_TRUE(prizeBox) << gm.ui_LevelComplete->path() << " has no PrizeBox";
  EXPECT_TRUE(prizeBox->gameObject().GetComponent<LevelPrizeManger>());
  ASSERT_TRUE(gm.carSettings);
  EXPECT_GE(cars.PlayerCarPref.size(), gm.carSettings->car.size());
  // A body of its own per catalogue car, each with every part the player's car reaches for, and
  // the race body's collider width so the start grid stays clear.
  std::set<const GameObject*> bodies;
  // insert returns false in second for a body already in the set, which catches two catalogue cars
  // sharing one prefab.
  for (auto& pref : cars.PlayerCarPref) {
    ASSERT_TRUE(pref);
    EXPECT_TRUE(bodies.insert(pref.get()).second) << pref->name << " is the body of two cars";
    const PlayerMove* car = pref->GetComponent<PlayerMove>();
    ASSERT_TRUE(car) << pref->name;
    EXPECT_TRUE(car->FLWheel && car->FRWheel && car->BLWheel && car->BRWheel) << pref->name;
    EXPECT_TRUE(car->leftFlyWing && car->rightFlyWing && car->carFlyBloon) << pref->name;
    EXPECT_TRUE(car->crashParticle && car->nosTriggerEffect && car->collisionEffect && car->smokeParticle &&
                car->skidMarks && car->NosEffects)
        << pref->name;
    const auto* engine = pref->GetComponent<AudioSource>();
    EXPECT_TRUE(engine && engine->clip && engine->loop) << pref->name << ": no engine loop";
    const auto* box = pref->GetComponent<BoxCollider>();
    ASSERT_TRUE(box) << pref->name;
    EXPECT_FLOAT_EQ(box->size.x, 1.6f) << pref->name;
    EXPECT_GE(pref->GetComponentsInChildren<MeshRenderer>(true).size(), 8u) << pref->name;
  }
  // Opponents are painted on body slots 2 and 4.
  GameObject& opponent = *cars.AICarPref;
  // The opponent's rules sit on the first child of the prefab, not on its root.
  const RaceOpponent* rules = opponent.transform().GetChild(0).gameObject().GetComponent<RaceOpponent>();
  ASSERT_TRUE(rules && rules->carBody);
  const MeshRenderer& body = *rules->carBody->GetComponent<MeshRenderer>();
  // Slots count from 0, so painting slot 4 needs at least five materials; the same holds for the
  // mesh parts read next.
  EXPECT_GE(body.sharedMaterials.size(), 5u);
  // ... and its mesh draws most of its triangles with them, so the roster's colours show.
  const auto parts = body.parts();
  ASSERT_GE(parts.size(), 5u);
  // Compares index counts: in a mesh of 3000 indices, parts 2 and 4 together must hold more than
  // 1500. Otherwise the paint would cover just a small part of the car.
  EXPECT_GT(parts[2].group.count + parts[4].group.count, body.mesh->indices.size() / 2);
  EXPECT_TRUE(rules->carBottomGlow && rules->posLabel);  // glow and place label

  // The track: built under the shown holder, as wide as its place in the scene says.
  GameObject& holder = gm.Levels->transform().GetChild(size_t(number - 1)).gameObject();
  ASSERT_TRUE(holder.activeSelf());
  TrackBuilder& builder = *holder.GetComponent<TrackBuilder>();
  ASSERT_TRUE(builder.built());
  const Track& track = *builder.track;
  // Width is measured from the centre line to one side, as the rays below at -width, 0 and +width
  // show. The second track's 3.5 therefore means a road 7 units across.
  EXPECT_FLOAT_EQ(track.width, number == 2 ? 3.5f : 3.0f);
  EXPECT_FLOAT_EQ(GameConstants::trackWidth, track.width);
  EXPECT_EQ(builder.path.get(), gm.pathToFollow[size_t(number - 1)].get());

  // The search by tag must find the end points of the chosen track, so their parent is compared
  // with the shown holder.
  GameObject* endPoints = GameObject::FindWithTag("EndPoints");
  ASSERT_TRUE(endPoints);
  EXPECT_EQ(endPoints->transform().parent(), &holder.transform());
  EXPECT_GE(endPoints->transform().childCount(), 7u);  // six spots and the particles
  EXPECT_TRUE(endPoints->transform()
                  .GetChild(endPoints->transform().childCount() - 1)
                  .gameObject()
                  .GetComponent<ParticleEffect>());
  EXPECT_TRUE(GameObject::FindWithTag("EndLine"));

  // Road under every path point outside the gaps, within reach of the cars' ground rays.
  const PathManager& path = *builder.path;
  ASSERT_GE(path.GetWaypointCount(), 2);
  // Distance along the track is summed over x and z alone, so climbing adds nothing. A step of 3
  // in x, 4 in z and 1 up moves s on by 5.
  float s = 0;
  glm::vec3 prev = path.GetWaypoint(0).position();
  int checked = 0;
  for (int i = 0; i < path.GetWaypointCount(); ++i) {
    const glm::vec3 p = path.GetWaypoint(i).position();
    s += glm::length(glm::vec2(p.x - prev.x, p.z - prev.z));
    prev = p;
    // Points up to one unit from a gap are skipped too, so that small differences between s and
    // the built edge do not matter. A gap from 74 to 79 leaves out points from about 73 to 80.
    if (track.InGap(s - 1) || track.InGap(s + 1) || track.InGap(s)) continue;
    for (float x : {-track.width, 0.0f, track.width}) {
      // From just above the road, so props standing on it (the ray starts inside them) are not hit.
      const glm::vec3 from = track.PointAt(s, x) + glm::vec3(0, 0.3f, 0);
      // The ray starts 0.3 above the surface and is 2.5 long, so it finds road down to 2.2 below
      // the expected height.
      auto hit = Physics::Raycast(from, {0, -1, 0}, 2.5f);
      ASSERT_TRUE(hit) << sceneName << " track " << number << ": no road under s = " << s << ", x = " << x;
      EXPECT_EQ(hit->gameObject->tag, "Road") << sceneName << " track " << number << " at s = " << s;
      ++checked;
    }
  }
  // Keeps the loop from passing with almost nothing tested. At three rays a point, at least 34
  // points must lie outside the gaps.
  EXPECT_GT(checked, 100);
  // The theme's ground reaches as far as the race camera sees from anywhere on the track (and
  // from the run-up behind the grid), in cells small enough for the per-vertex fog to stay smooth.
  const std::map<std::string, std::string> grounds = {{"GamePlaySea", "Water"},
                                                      {"GamePlayMetaVerse", "Grid"},
                                                      {"DesertGamePlay", "Sand"},
                                                      {"GamePlayCloudy", "CloudDeck"}};
  GameObject* ground = GameObject::Find(grounds.at(sceneName));
  GameObject* eye = GameObject::Find("CameraRig/Main Camera");
  ASSERT_TRUE(ground && eye && eye->GetComponent<Camera>());
  const MeshRenderer* groundMesh = ground->GetComponent<MeshRenderer>();
  ASSERT_TRUE(groundMesh && groundMesh->mesh);
  // The bounds are in the mesh's own space and just the object's position is added later, so the
  // check counts on a ground without rotation or scale.
  const Bounds area = groundMesh->mesh->bounds();
  const glm::vec3 at = ground->transform().position();
  const float view = eye->GetComponent<Camera>()->farClipPlane;
  EXPECT_GT(track.runUp, 10) << sceneName << " track " << number;
  // Samples the run-up's far end, the start, the quarter points and the finish. At each, the
  // ground has to extend one full far-clip distance in all four directions.
  for (float s2 : {-track.runUp, 0.0f, track.length() * 0.25f, track.length() * 0.5f, track.length() * 0.75f,
                   track.length()}) {
    // A negative s2 stands for the run-up. The step from PointAt(1) back to PointAt(0) is about
    // one unit long, so multiplying it by runUp and adding it to the start gives the road's far
    // end behind the grid.
    const glm::vec3 p =
        s2 < 0 ? track.PointAt(0) + (track.PointAt(0) - track.PointAt(1)) * track.runUp : track.PointAt(s2);
    EXPECT_LE(at.x + area.min.x, p.x - view) << sceneName << " track " << number << " at s = " << s2;
    EXPECT_GE(at.x + area.max.x, p.x + view) << sceneName << " track " << number << " at s = " << s2;
    EXPECT_LE(at.z + area.min.z, p.z - view) << sceneName << " track " << number << " at s = " << s2;
    EXPECT_GE(at.z + area.max.z, p.z + view) << sceneName << " track " << number << " at s = " << s2;
  }
  // A square grid with n cells a side has (n + 1) squared vertices, so the root minus one gives n.
  // For example, 10201 positions mean 100 cells, and a ground 4000 wide then has cells of 40,
  // within the limit of 50.
  const float cells = std::sqrt(float(groundMesh->mesh->positions.size())) - 1;
  EXPECT_LE((area.max.x - area.min.x) / cells, 50.0f) << sceneName;
  // Pitch: the path never climbs or falls steeper than the cars can follow.
  for (int i = 1; i < path.GetWaypointCount(); ++i) {
    // The slope is the height change over the horizontal distance, with abs treating falls like
    // climbs. Rising 1 over 4 is about 14 degrees and passes; 1 over 3 is about 18.4 and fails.
    const glm::vec3 d = path.GetWaypoint(i).position() - path.GetWaypoint(i - 1).position();
    EXPECT_LE(std::atan2(std::abs(d.y), glm::length(glm::vec2(d.x, d.z))) * 180 / 3.14159265f, 15.5f);
  }
  // Runs on until the opponents are placed, so the second log check also covers errors from
  // setting up the cars.
  UntilPlaced();
  NoErrors(sceneName);
  // Set-piece lists call live targets; a balloon start also inflates the player's balloon.
  for (GameObject* o : GameObject::All()) {
    // Inactive triggers, such as those under the hidden tracks, are passed over.
    auto* trigger = o->activeInHierarchy() ? o->GetComponent<CameraTrigger>() : nullptr;
    if (!trigger) continue;
    // Held as an Object pointer because the call targets it is compared with are of mixed
    // component types.
    const Object* car = gm.Player->transform().GetChild(0).gameObject().GetComponent<PlayerMove>();
    bool gravityOff = false, inflates = false;
    for (const EventList::Call& c : trigger->onTriggerEnter.calls()) {
      EXPECT_TRUE(c.target) << o->path();
      gravityOff |= c.op->name == "SetGravity";
      if (c.op->name == "SetFlyingBloon") {
        EXPECT_EQ(c.target.get(), car) << o->path();
        // std::get throws if the argument is not a bool, so a balloon call with a wrong argument
        // type fails the test as well.
        inflates |= std::get<bool>(c.arg);
      }
    }
    // A list must have both kinds of call or neither. The flags gather over the whole list, so the
    // order of its calls does not matter.
    EXPECT_EQ(gravityOff, inflates) << o->path();
  }
}

// Yields 4 scenes times 5 tracks, 20 cases, grouped by scene.
std::vector<TrackCase> AllTracks() {
  std::vector<TrackCase> out;
  for (const char* s : kGameplayScenes)
    for (int n = 1; n <= 5; ++n) out.push_back({s, n});
  return out;
}

INSTANTIATE_TEST_SUITE_P(Content, GameplayTrackTest, ::testing::ValuesIn(AllTracks()), [](const auto& info) {
  // Gives names such as GamePlaySea3, made of letters and digits as GoogleTest requires.
  return info.param.scene + std::to_string(info.param.number);
});

// What a player can read on every gameplay track: no hard obstacle reaches near the centre line (a car
// that only holds gets through), each stands where the road runs straight for the sight line before it
// (it can be seen coming), and no NOS pickup sits in a lane a hard obstacle blocks soon after it.
using TrackFairnessTest = GameplayTrackTest;

TEST_P(TrackFairnessTest, HardObstaclesCanBeSeenAndNoPickupLeadsIntoOne) {
  constexpr float kSight = 35, kTurn = 8, kAfterPickup = 50, kCarHalfWidth = 0.8f;
  const std::map<std::string, std::string> keys = {{"GamePlaySea", "sea"},
                                                   {"GamePlayMetaVerse", "meta"},
                                                   {"DesertGamePlay", "desert"},
                                                   {"GamePlayCloudy", "cloud"}};
  const std::string file =
      "tracks/" + keys.at(GetParam().scene) + std::to_string(GetParam().number) + ".json";
  const Track t = Track::Load((Assets::Root() / file).string(), file);
  const auto half = [](const TrackFeature& f) { return f.type == "rock" ? 0.8f : f.length / 2; };
  int hard = 0;
  for (const TrackFeature& f : t.features) {
    if (f.type != "rock" && f.type != "barrier") continue;
    ++hard;
    EXPECT_GE(std::abs(f.x) - half(f), 1.2f)
        << file << ": " << f.type << " at " << f.at << " blocks the centre";
    const float heading = t.At(f.at).heading;
    for (float s = std::max(0.0f, f.at - kSight); s < f.at; s += 2)
      EXPECT_LE(std::abs(t.At(s).heading - heading), kTurn)
          << file << ": " << f.type << " at " << f.at << " stands past a bend at " << s;
    for (const TrackFeature& p : t.features) {
      if (p.type != "nos" || p.at > f.at || f.at > p.at + kAfterPickup) continue;
      EXPECT_GE(std::abs(f.x - p.x), kCarHalfWidth + half(f) + 0.5f)
          << file << ": the NOS pickup at " << p.at << " leads into the " << f.type << " at " << f.at;
    }
  }
  EXPECT_LE(hard, 20) << file;
}

INSTANTIATE_TEST_SUITE_P(Content, TrackFairnessTest, ::testing::ValuesIn(AllTracks()), [](const auto& info) {
  return info.param.scene + std::to_string(info.param.number);
});

// Bad descriptions: each names the file, the feature and what is wrong.
struct BadTrack {
  // Becomes the test's name, so it may hold just letters, digits and underscores and must differ
  // from the other cases.
  const char* name;
  const char* change;  // JSON merged into a good track
  // A part of the error message is enough; it is looked for as a substring.
  const char* expected;
};

class BadTrackTest : public ::testing::TestWithParam<BadTrack> {};

// The ramp from 60 to 74 lies on the segment that rises 1.6, and the gap starts where the ramp
// ends. Its length of 5 is under the limit of 0.3 × 20 = 6. The cases rely on this base being
// valid, so that the error they see comes from their own change.
nlohmann::json GoodTrack() {
  return nlohmann::json::parse(R"({"width": 3, "jumpSpeed": 20,
    "path": [{"straight": 60}, {"straight": 14, "rise": 1.6}, {"straight": 40, "rise": -1.6},
             {"curve": 60, "radius": 80}, {"straight": 120}],
    "features": [{"type": "ramp", "at": 60, "length": 14}, {"type": "gap", "at": 74, "length": 5},
                 {"type": "cone", "at": 150, "x": 1}]})");
}

TEST_P(BadTrackTest, IsAClearError) {
  nlohmann::json desc = GoodTrack();
  // A merge patch replaces arrays whole and merges objects key by key. A case that changes one
  // feature therefore lists the full features array, while keys it leaves out, such as path, keep
  // their good values.
  desc.merge_patch(nlohmann::json::parse(GetParam().change));
  try {
    Track::Parse(desc, "tracks/bad.json");
    FAIL() << "accepted";
  } catch (const TrackError& e) {
    EXPECT_NE(std::string(e.what()).find("tracks/bad.json: "), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find(GetParam().expected), std::string::npos) << e.what();
  }
}

// A FIFO (or a device, a folder, a file too large) where a track should be: an error at once.
TEST(TrackFile, ThatIsNotAFileIsAClearErrorAtOnce) {
  const fs::path dir = fs::temp_directory_path() / ("tl-track-file-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const NotAFile& n : NotFiles()) {
    SCOPED_TRACE(n.name);
    const fs::path file = dir / "sea1.json";
    fs::remove_all(file);
    n.make(file, kMaxJsonBytes);
    try {
      Track::Load(file.string(), "tracks/sea1.json");
      ADD_FAILURE() << "accepted";
    } catch (const TrackError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("tracks/sea1.json: cannot open the file: ", 0), 0u) << e.what();
      EXPECT_NE(std::string(e.what()).find(n.says), std::string::npos) << e.what();
    }
  }
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, BadTrackTest,
    ::testing::Values(
        BadTrack{
            "GapLongerThanTheSpeedAllows",
            R"({"features": [{"type": "ramp", "at": 60, "length": 14}, {"type": "gap", "at": 74, "length": 7}]})",
            "feature 2 (gap at 74): a gap of 7 is longer than 0.3 × 20"},
        BadTrack{"SlowGapSpeed", R"({"features": [{"type": "gap", "at": 74, "length": 5, "speed": 12}]})",
                 "longer than 0.3 × 12"},
        BadTrack{"RampOnFlatPath", R"({"features": [{"type": "ramp", "at": 10, "length": 14}]})",
                 "feature 1 (ramp at 10): the path rises 0.00 over the ramp"},
        BadTrack{"RampOverADip", R"({"features": [{"type": "ramp", "at": 70, "length": 14}]})",
                 "the path dips over the ramp"},
        BadTrack{"SteepHill", R"({"path": [{"straight": 60}, {"straight": 10, "rise": 4}, {"straight": 200}],
                                  "features": []})",
                 "path segment 2: the path climbs at"},
        BadTrack{"TightCurve", R"({"path": [{"straight": 60}, {"curve": 90, "radius": 8}, {"straight": 200}],
                                   "features": []})",
                 "path segment 2: radius 8 is tighter than 15"},
        BadTrack{"UnknownFeature", R"({"features": [{"type": "loop", "at": 10}]})",
                 "feature 1: unknown type \"loop\""},
        BadTrack{"ObstacleOffTheRoad", R"({"features": [{"type": "rock", "at": 100, "x": 9}]})",
                 "feature 1 (rock at 100): x 9 is off the road"},
        BadTrack{
            "ObstacleOverAGap",
            R"({"features": [{"type": "ramp", "at": 60, "length": 14}, {"type": "gap", "at": 74, "length": 5},
                                 {"type": "crate", "at": 76}]})",
            "feature 3 (crate at 76): stands over a gap"},
        BadTrack{"PastTheFinish", R"({"features": [{"type": "cone", "at": 300}]})", "lies outside the race"},
        BadTrack{"GapOnTheGrid", R"({"features": [{"type": "gap", "at": 5, "length": 3}]})", "start grid"},
        BadTrack{"UnknownKey", R"({"lenght": 3})", "track: unknown key \"lenght\""},
        BadTrack{"EndlessStraight", R"({"path": [{"straight": 60}, {"straight": 19990}], "features": []})",
                 "path segment 2: the path would be longer than 20000 path units"},
        BadTrack{"StraightBeyondAnyLength",
                 R"({"path": [{"straight": 60}, {"straight": 1e30}], "features": []})",
                 "path segment 2: \"straight\" must be a number from -1e+06 to 1e+06"},
        // Numbers past a float's range arrived as infinity and the race never finished.
        BadTrack{"HeadingPastAFloat", R"({"heading": 1e39})",
                 "heading: \"heading\" must be a number from -360 to 360"},
        BadTrack{"StartPastAFloat", R"({"start": [0, 1e39, 0]})",
                 "start: [x, y, z][1] must be a number from -100000 to 100000"},
        BadTrack{"StartNotANumber", R"({"start": ["x", 2, 0]})",
                 "start: [x, y, z][0] must be a number from -100000 to 100000"},
        BadTrack{"FeatureAtPastAFloat", R"({"features": [{"type": "cone", "at": 1e39}]})",
                 "feature 1: \"at\" must be a number"},
        BadTrack{"SeedPastAnInt", R"({"seed": 17000000000})",
                 "seed: \"seed\" must be a whole number from -2147483648 to 2147483647"},
        BadTrack{"FractionalSeed", R"({"seed": 1.5})", "seed: \"seed\" must be a whole number"},
        BadTrack{"ScenerySidePastAnInt",
                 R"({"scenery": [{"template": "templates/scenery/palm.json", "side": 1e10}]})",
                 "scenery 1: \"side\" must be a whole number from -1 to 1"},
        BadTrack{"SceneryFromFarBehindTheStart",
                 R"({"scenery": [{"template": "templates/scenery/palm.json", "from": -1e9}]})",
                 "scenery 1: \"from\" must be a number from 0 to 20000"},
        BadTrack{"RunUpBackwards", R"({"runUp": -5})", "runUp: expected path units of road behind the start"},
        BadTrack{"FlightWithoutLength", R"({"features": [{"type": "flight", "at": 100}]})",
                 "feature 1 (flight at 100): needs a \"length\""}),
    [](const auto& info) { return std::string(info.param.name); });

// A few bytes may not ask for a race of millions of pieces: past each count the track is refused
// while it is read, before anything is built.
TEST(TrackLimits, TooManyPartsAreRefusedWhileTheTrackIsRead) {
  const auto refused = [](const nlohmann::json& desc) -> std::string {
    try {
      Track::Parse(desc, "tracks/big.json");
    } catch (const TrackError& e) {
      return e.what();
    }
    return "accepted";
  };
  nlohmann::json cones = GoodTrack(), segments = GoodTrack(), rows = GoodTrack();
  for (int i = 0; i < 2001; ++i) cones["features"].push_back({{"type", "cone"}, {"at", 150}});
  segments["path"] = nlohmann::json::array();
  for (int i = 0; i < 1001; ++i) segments["path"].push_back({{"straight", 10}});
  rows["scenery"] = nlohmann::json::array();
  for (int i = 0; i < 65; ++i) rows["scenery"].push_back({{"template", "templates/scenery/palm.json"}});
  EXPECT_EQ(refused(cones), "tracks/big.json: features: 2004 features, more than the 2000 a track may hold");
  EXPECT_EQ(refused(segments), "tracks/big.json: path: 1001 segments, more than the 1000 a track may hold");
  EXPECT_EQ(refused(rows), "tracks/big.json: scenery: 65 rows, more than the 64 a track may hold");
}

// Scenery is counted in objects: rows of a template with many objects reach the cap sooner.
TEST_F(ContentCheckTest, SceneryOfMoreObjectsThanARaceHoldsIsALoadError) {
  const fs::path dir = fs::temp_directory_path() / ("tl_dense_scenery_" + std::to_string(::getpid()));
  fs::create_directories(dir / "tracks");
  fs::create_directories(dir / "templates");
  std::ofstream(dir / "templates/grove.json") << R"({"name": "Grove", "children": [{}, {}, {}, {}]})";
  nlohmann::json track = GoodTrack();
  track["path"].push_back({{"straight", 8000}});
  track["scenery"] = {{{"template", "templates/grove.json"}, {"every", 4}, {"offset", 10}}};
  std::ofstream(dir / "tracks/dense.json") << track.dump();
  const fs::path root = Assets::Root();
  Assets::SetRoot(dir);
  try {
    Assets::Load<Track>("tracks/dense.json");
    ADD_FAILURE() << "loaded";
  } catch (const std::exception& e) {
    EXPECT_NE(
        std::string(e.what()).find("tracks/dense.json: scenery 1: the scenery would be more than the 20000 "
                                   "objects a track may place"),
        std::string::npos)
        << e.what();
  }
  Assets::SetRoot(root);
  fs::remove_all(dir);
}

// The load has to fail before the running scene is torn down. The track's holder is inactive in
// the scene file, so the description must be checked by the load itself and not when the object
// starts.
TEST_F(ContentCheckTest, ABadTrackFailsTheSceneLoadAndTheCurrentSceneStays) {
  ASSERT_TRUE(SceneManager::LoadSceneNow("GamePlaySea"));
  Frame();
  const fs::path dir = fs::temp_directory_path() / "tl_bad_track";
  fs::create_directories(dir / "scenes");
  fs::create_directories(dir / "tracks");
  nlohmann::json bad = GoodTrack();
  // Index 1 is the gap, which messages call feature 2 because they count from 1. A length of 9 is
  // over the limit of 6.
  bad["features"][1]["length"] = 9;
  // The temporary stream is closed at the end of the statement, so the file is complete before the
  // scene is loaded.
  std::ofstream(dir / "tracks/bad.json") << bad.dump();
  std::ofstream(dir / "scenes/BadTrack.json") << R"({"objects": [
    {"name": "Paths", "children": [{"name": "P", "components": [{"type": "PathManager"}]}]},
    {"name": "Track", "active": false,
     "components": [{"type": "TrackBuilder", "track": "tracks/bad.json", "path": "Paths/P"}]}]})";
  // The asset root is shared by the whole test program, so it is kept here and put back right
  // after the failed load; later loads would otherwise search the temporary folder.
  const fs::path root = Assets::Root();
  Assets::SetRoot(dir);
  // Cleared so that the message found below can come from this load alone.
  Log::ClearRecent();
  EXPECT_FALSE(SceneManager::LoadSceneNow("BadTrack"));
  Assets::SetRoot(root);
  EXPECT_EQ(SceneManager::activeSceneName(), "GamePlaySea");
  EXPECT_TRUE(GameManager1::inst);
  bool named = false;
  for (auto& l : Log::Recent())
    named |= l.text.find("tracks/bad.json: feature 2 (gap at 74)") != std::string::npos;
  EXPECT_TRUE(named);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tl::test
