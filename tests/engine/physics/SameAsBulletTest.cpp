// The physics world replaces pieces of Bullet with its own: compound algorithms for bodies of
// one offset shape, and the solver's rows. A world with them must move exactly as a world
// with Bullet's own pieces, step for step.
#include <gtest/gtest.h>

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/physics/ContactSolver.h"
#include "engine/physics/OneShapeCompound.h"

namespace tl::test {
namespace {

// The rows a solver set up each step and the bodies' velocities after its warm start, as bits.
struct SetUpRowsLog {
  std::vector<std::uint32_t> bits;
  void Add(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    bits.push_back(u);
  }
  void Add(int i) { bits.push_back(std::uint32_t(i)); }
  void Add(const btVector3& v) {
    for (int k = 0; k < 3; ++k) Add(v[k]);  // the fourth lane is padding no row reads
  }
  void Add(const btSolverConstraint& c) {
    for (int i : {c.m_solverBodyIdA, c.m_solverBodyIdB, c.m_frictionIndex}) Add(i);
    for (const btVector3* v : {&c.m_relpos1CrossNormal, &c.m_contactNormal1, &c.m_relpos2CrossNormal,
                               &c.m_contactNormal2, &c.m_angularComponentA, &c.m_angularComponentB})
      Add(*v);
    for (float f : {c.m_appliedPushImpulse, c.m_appliedImpulse, c.m_friction, c.m_jacDiagABInv, c.m_rhs,
                    c.m_cfm, c.m_lowerLimit, c.m_upperLimit, c.m_rhsPenetration})
      Add(f);
    // A contact row's point keeps the friction directions the set-up chose.
    const auto* point = static_cast<const btManifoldPoint*>(c.m_originalContactPoint);
    Add(point ? 1 : 0);
    if (point) {
      Add(point->m_lateralFrictionDir1);
      Add(point->m_lateralFrictionDir2);
    }
  }
};

template <class Solver>
class RowRecorder : public Solver, public SetUpRowsLog {
 protected:
  btScalar solveGroupCacheFriendlySetup(btCollisionObject** bodies, int numBodies,
                                        btPersistentManifold** manifolds, int numManifolds,
                                        btTypedConstraint** constraints, int numConstraints,
                                        const btContactSolverInfo& info, btIDebugDraw* draw) override {
    const btScalar r = Solver::solveGroupCacheFriendlySetup(bodies, numBodies, manifolds, numManifolds,
                                                            constraints, numConstraints, info, draw);
    for (const auto* pool :
         {&this->m_tmpSolverContactConstraintPool, &this->m_tmpSolverContactFrictionConstraintPool,
          &this->m_tmpSolverContactRollingFrictionConstraintPool}) {
      Add(pool->size());
      for (int i = 0; i < pool->size(); ++i) Add((*pool)[i]);
    }
    for (int i = 0; i < this->m_tmpSolverBodyPool.size(); ++i) {
      Add(this->m_tmpSolverBodyPool[i].m_deltaLinearVelocity);
      Add(this->m_tmpSolverBodyPool[i].m_deltaAngularVelocity);
    }
    return r;
  }
};

// What a world asks of the solver beyond the game's settings; the options the game does not
// use send the rows to Bullet's own set-up.
struct SolverCase {
  const char* name;
  float restitution = 0;      // of the thrown bodies
  float rollingFriction = 0;  // of the first body
  bool anisotropic = false;   // friction of the second body
  int extraSolverMode = 0;
  bool splitImpulse = true;
  // A box post the cars run into, made before the road so that it is the first object of its
  // pairs: static, or a kinematic body (a body without mass).
  enum class Post { kNone, kStatic, kKinematic } post = Post::kNone;
};

// A plain Bullet world: a road of triangles, and car-like bodies (one box above the centre
// of mass) thrown into each other, plus one body of two boxes for the general path.
class Scene {
 public:
  Scene(bool oneShape, bool ourRows, const SolverCase& options = {"game"})
      : options_(options), solver_(MakeSolver(ourRows, log_)) {
    if (oneShape) physics::RegisterOneShapeCompounds(dispatcher_, config_);
    world_.setGravity(btVector3(0, -9.81f, 0));
    world_.getSolverInfo().m_numIterations = 4;
    world_.getSolverInfo().m_splitImpulse = options.splitImpulse;
    world_.getSolverInfo().m_solverMode |= options.extraSolverMode;

    for (int i = 0; i <= 20; ++i)
      for (int k = 0; k <= 20; ++k)
        vertices_.emplace_back(float(i) * 2 - 20, 0.1f * float((i * 7 + k * 3) % 5), float(k) * 2 - 20);
    for (int i = 0; i < 20; ++i)
      for (int k = 0; k < 20; ++k) {
        const int a = i * 21 + k, b = a + 1, c = a + 21, d = c + 1;
        indices_.insert(indices_.end(), {a, b, c, b, d, c});
      }
    mesh_ = std::make_unique<btTriangleIndexVertexArray>(int(indices_.size() / 3), indices_.data(),
                                                         3 * sizeof(int), int(vertices_.size()),
                                                         &vertices_[0][0], sizeof(btVector3));
    road_ = std::make_unique<btBvhTriangleMeshShape>(mesh_.get(), true);
    if (options.post != SolverCase::Post::kNone) {
      Add(&post_, 0, btVector3(0, 1, 3.5f), btVector3(0, 0, 0));
      if (options.post == SolverCase::Post::kKinematic)
        bodies_.back()->setCollisionFlags(bodies_.back()->getCollisionFlags() |
                                          btCollisionObject::CF_KINEMATIC_OBJECT);
    }
    Add(road_.get(), 0, btVector3(0, 0, 0), btVector3(0, 0, 0));

    box_ = std::make_unique<btBoxShape>(btVector3(0.8f, 0.5f, 1.9f));
    const btVector3 spots[] = {{-6, 1.2f, 0}, {6, 1.2f, 0.5f}, {0, 1.2f, -6}, {0.3f, 3.0f, 0}};
    const btVector3 throws[] = {{8, 0, 0}, {-8, 0, 0}, {0, 0, 9}, {0, -1, 0}};
    for (int i = 0; i < 4; ++i) {
      auto c = std::make_unique<btCompoundShape>(false, 1);
      c->addChildShape(btTransform(btQuaternion::getIdentity(), btVector3(0, 0.5f, 0)), box_.get());
      Add(c.get(), 1, spots[i], throws[i]);
      compounds_.push_back(std::move(c));
    }
    auto two = std::make_unique<btCompoundShape>(false, 2);
    two->addChildShape(btTransform(btQuaternion::getIdentity(), btVector3(0, 0.5f, 0)), box_.get());
    two->addChildShape(btTransform(btQuaternion(btVector3(0, 1, 0), 0.7f), btVector3(0, 1.5f, 0)),
                       box_.get());
    Add(two.get(), 2, btVector3(-4, 1.2f, -5), btVector3(5, 0, 6));
    compounds_.push_back(std::move(two));
    // A plain box landing on the post meets it as the second object of their pair.
    if (options.post != SolverCase::Post::kNone)
      Add(box_.get(), 1, btVector3(0.2f, 3.2f, 3.5f), btVector3(0, -1, 0));
  }
  ~Scene() {
    for (auto& b : bodies_) world_.removeRigidBody(b.get());
  }

  void Step() {
    log_->bits.clear();
    world_.stepSimulation(1.0f / 50, 0, 1.0f / 50);
  }
  const std::vector<std::uint32_t>& rows() const { return log_->bits; }
  const std::vector<std::unique_ptr<btRigidBody>>& bodies() const { return bodies_; }
  int manifolds() { return dispatcher_.getNumManifolds(); }
  int points() {
    int n = 0;
    for (int i = 0; i < dispatcher_.getNumManifolds(); ++i)
      n += dispatcher_.getManifoldByIndexInternal(i)->getNumContacts();
    return n;
  }

 private:
  void Add(btCollisionShape* shape, float mass, const btVector3& at, const btVector3& velocity) {
    btVector3 inertia(0, 0, 0);
    if (mass > 0) shape->calculateLocalInertia(mass, inertia);
    btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shape, inertia);
    info.m_startWorldTransform.setOrigin(at);
    info.m_friction = 0.5f;
    if (mass > 0) info.m_restitution = options_.restitution;
    if (bodies_.size() == 1) info.m_rollingFriction = options_.rollingFriction;
    auto b = std::make_unique<btRigidBody>(info);
    if (bodies_.size() == 2 && options_.anisotropic) b->setAnisotropicFriction(btVector3(1, 0.3f, 0.6f));
    b->setLinearVelocity(velocity);
    b->setActivationState(DISABLE_DEACTIVATION);
    world_.addRigidBody(b.get());
    bodies_.push_back(std::move(b));
  }

  template <class Solver>
  static Solver* Recorded(SetUpRowsLog*& log) {
    auto* s = new RowRecorder<Solver>;
    log = s;
    return s;
  }
  static btSequentialImpulseConstraintSolver* MakeSolver(bool ourRows, SetUpRowsLog*& log) {
    if (ourRows) return Recorded<physics::ContactSolver>(log);
    return Recorded<btSequentialImpulseConstraintSolver>(log);
  }

  SolverCase options_;
  SetUpRowsLog* log_ = nullptr;
  std::unique_ptr<btSequentialImpulseConstraintSolver> solver_;
  btDefaultCollisionConfiguration config_;
  btCollisionDispatcher dispatcher_{&config_};
  btDbvtBroadphase broadphase_;
  btDiscreteDynamicsWorld world_{&dispatcher_, &broadphase_, solver_.get(), &config_};
  std::vector<btVector3> vertices_;
  std::vector<int> indices_;
  std::unique_ptr<btTriangleIndexVertexArray> mesh_;
  std::unique_ptr<btBvhTriangleMeshShape> road_;
  std::unique_ptr<btBoxShape> box_;
  btBoxShape post_{btVector3(1, 1, 1)};
  std::vector<std::unique_ptr<btCompoundShape>> compounds_;
  std::vector<std::unique_ptr<btRigidBody>> bodies_;
};

// Steps both worlds and compares the solver's rows, every body's pose, bit for bit, and the contacts.
void ExpectSameMotion(Scene& bullet, Scene& ours) {
  int changes = 0, last = 0;
  for (int step = 0; step < 400; ++step) {
    bullet.Step();
    ours.Step();
    ASSERT_EQ(ours.manifolds(), bullet.manifolds()) << "step " << step;
    ASSERT_EQ(ours.points(), bullet.points()) << "step " << step;
    ASSERT_EQ(ours.rows().size(), bullet.rows().size()) << "step " << step;
    const auto diff = std::mismatch(ours.rows().begin(), ours.rows().end(), bullet.rows().begin());
    ASSERT_TRUE(diff.first == ours.rows().end())
        << "step " << step << ", rows differ at word " << (diff.first - ours.rows().begin());
    for (size_t i = 0; i < bullet.bodies().size(); ++i) {
      const btTransform& a = bullet.bodies()[i]->getWorldTransform();
      const btTransform& b = ours.bodies()[i]->getWorldTransform();
      ASSERT_EQ(std::memcmp(&a.getOrigin(), &b.getOrigin(), sizeof(btVector3)), 0)
          << "body " << i << ", step " << step;
      ASSERT_EQ(std::memcmp(&a.getBasis(), &b.getBasis(), sizeof(btMatrix3x3)), 0)
          << "body " << i << ", step " << step;
    }
    changes += ours.manifolds() != last;
    last = ours.manifolds();
  }
  // Pairs must have come and gone (cars bumping, parting, landing), or the run shows little.
  EXPECT_GT(changes, 5);
}

TEST(OneShapeCompounds, MoveBodiesExactlyAsBulletsCompoundPathDoes) {
  Scene bullet(false, false), ours(true, false);
  ExpectSameMotion(bullet, ours);
}

void PrintTo(const SolverCase& c, std::ostream* os) { *os << c.name; }

class ContactSolverCases : public testing::TestWithParam<SolverCase> {};

// Rows set up by Bullet and by ours are the same bits, whichever set-up a manifold takes.
TEST_P(ContactSolverCases, SetsUpTheRowsAndMovesBodiesExactlyAsBulletDoes) {
  Scene bullet(false, false, GetParam()), ours(false, true, GetParam());
  ExpectSameMotion(bullet, ours);
}

INSTANTIATE_TEST_SUITE_P(
    ContactSolver, ContactSolverCases,
    testing::Values(SolverCase{.name = "TheGamesSettings"},
                    SolverCase{.name = "Restitution", .restitution = 0.6f},
                    SolverCase{.name = "NoSplitImpulse", .splitImpulse = false},
                    SolverCase{.name = "StaticPostFirst", .post = SolverCase::Post::kStatic},
                    SolverCase{.name = "KinematicPostFirst", .post = SolverCase::Post::kKinematic},
                    // These go to Bullet's set-up, mixed with ours for the other bodies.
                    SolverCase{.name = "RollingFriction", .rollingFriction = 0.05f},
                    SolverCase{.name = "AnisotropicFriction", .anisotropic = true},
                    SolverCase{.name = "TwoFrictionDirections",
                               .extraSolverMode = SOLVER_USE_2_FRICTION_DIRECTIONS}),
    [](const testing::TestParamInfo<SolverCase>& info) { return info.param.name; });

// Objects placed by hand, no dynamics: a car-like compound next to a box and next to
// another compound, touching, then just apart (the broadphase still pairs them, their
// shapes' bounds no longer meet), then touching again.
class Placed {
 public:
  explicit Placed(bool oneShape) {
    if (oneShape) physics::RegisterOneShapeCompounds(dispatcher_, config_);
    for (int i = 0; i < 2; ++i) {
      compounds_[i].addChildShape(btTransform(btQuaternion::getIdentity(), btVector3(0, 0.5f, 0)), &box_);
      car_[i].setCollisionShape(&compounds_[i]);
      world_.addCollisionObject(&car_[i]);
    }
    post_.setCollisionShape(&box_);
    world_.addCollisionObject(&post_);
  }
  ~Placed() {
    for (auto& c : car_) world_.removeCollisionObject(&c);
    world_.removeCollisionObject(&post_);
  }
  /// Car 1 stays at the origin; car 0 is `car` to its right, the post `post` to its left.
  void Place(float car, float post) {
    car_[0].getWorldTransform().setOrigin(btVector3(car, 0, 0));
    post_.getWorldTransform().setOrigin(btVector3(-post, 0.5f, 0));
    for (auto* o : {&car_[0], &car_[1], &post_}) world_.updateSingleAabb(o);
    world_.performDiscreteCollisionDetection();
  }
  std::pair<int, int> Contacts() {
    int points = 0;
    for (int i = 0; i < dispatcher_.getNumManifolds(); ++i)
      points += dispatcher_.getManifoldByIndexInternal(i)->getNumContacts();
    return {dispatcher_.getNumManifolds(), points};
  }

 private:
  btDefaultCollisionConfiguration config_;
  btCollisionDispatcher dispatcher_{&config_};
  btDbvtBroadphase broadphase_;
  btCollisionWorld world_{&dispatcher_, &broadphase_, &config_};
  btBoxShape box_{btVector3(0.8f, 0.5f, 1.9f)};
  btCompoundShape compounds_[2] = {btCompoundShape(false, 1), btCompoundShape(false, 1)};
  btCollisionObject car_[2], post_;
};

TEST(OneShapeCompounds, KeepAndDropContactsWhereBulletsCompoundPathDoes) {
  // Overlapping by 1 cm, apart by 1 cm (the shapes' bounds apart, the broadphase's still
  // meeting), far apart; each side on its own and both together.
  const float touch = 1.6f - 0.01f, near = 1.6f + 0.01f, far = 5;
  const float steps[][2] = {{touch, touch}, {near, near}, {touch, touch}, {near, touch},
                            {touch, near},  {far, far},   {touch, touch}};
  Placed bullet(false), ours(true);
  for (const auto& s : steps) {
    bullet.Place(s[0], s[1]);
    ours.Place(s[0], s[1]);
    EXPECT_EQ(ours.Contacts(), bullet.Contacts()) << "car at " << s[0] << ", post at " << s[1];
  }
}

}  // namespace
}  // namespace tl::test
