#include "app/PlayScene.h"

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <string>

#include "app/DailyScene.h"
#include "app/OwnedTemplates.h"
#include "app/PlayScreens.h"
#include "app/PlayTuning.h"
#include "app/ScreenFit.h"
#include "app/StandInRewardedOffer.h"
#include "devtools/Autopilot.h"
#include "devtools/DevPanelSwitch.h"
#include "devtools/VQ_TestParams.h"
#include "levels/BlockCodes.h"
#include "levels/VQ_GradQuad.h"
#include "levels/VQ_LevelData.h"
#include "levels/VQ_LevelGenerator.h"
#include "levels/VQ_ObjectPooler.h"
#include "online/VQ_DataServices.h"
#include "platform/audio/AudioPlayer.h"
#include "platform/audio/AudioSystem.h"
#include "platform/audio/Synth.h"
#include "platform/core/PortableMath.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/RigidBody.h"
#include "platform/physics/SphereCollider.h"
#include "platform/render/AnimationController.h"
#include "platform/render/Camera.h"
#include "platform/render/Material.h"
#include "platform/render/Mesh.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/ParticleEffect.h"
#include "platform/storage/ResourceStore.h"
#include "platform/tween/TweenManager.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/PanelGroup.h"
#include "platform/ui/Slider.h"
#include "platform/ui/UiRect.h"
#include "platform/ui/UiSystem.h"
#include "session/VQ_Ball.h"
#include "session/VQ_Blocks.h"
#include "session/VQ_CameraController.h"
#include "session/VQ_GameplayManager.h"
#include "session/VQ_SceneManager.h"
#include "ui/DragHint.h"
#include "ui/FloatingScores.h"
#include "ui/GhostBall.h"
#include "ui/LevelEndBurst.h"
#include "ui/StreakMeter.h"
#include "ui/VQ_AudioManager.h"
#include "ui/VQ_MenuManagerInherited.h"

using namespace play;
using namespace play::screens;

namespace {

using bd::SceneObject;

// A unit quad whose top edge lies at y = 0, so that stretching it keeps its top in place. Vertex
// order as the built-in quad: 0 bottom-left, 1 top-left, 2 bottom-right, 3 top-right.
std::shared_ptr<const bd::Mesh> hangingQuad() {
    bd::Mesh quad = bd::Mesh::quad();
    std::vector<Vec3> positions = quad.positions();
    for (Vec3& p : positions) p.y -= 0.5f;
    return std::make_shared<const bd::Mesh>(std::move(positions), quad.indices());
}

std::shared_ptr<bd::Material> material(const char* name, Color c,
                                       bd::MaterialLook look = bd::MaterialLook::Lit,
                                       bd::MaterialPattern pattern = bd::MaterialPattern::None) {
    auto m = bd::Material::create(name, c, look);
    m->setPattern(pattern);
    return m;
}

// Bobs a moving red block's body up and down, and its collider with it: the ball dies on what
// it is seen to touch.
class MovingBlockBody : public bd::Behaviour {
  public:
    float height = kMovingRedBobHeight;
    float period = kMovingRedBobPeriod;
    MovingBlockBody() = default;
    // A copy (a pooled block made from the template) looks up its own collider.
    MovingBlockBody(const MovingBlockBody& other)
        : bd::Behaviour(other), height(other.height), period(other.period) {}
    void update() override {
        SceneObject* body = object().child(0);
        if (!body) return;
        // Frame steps run only in a scene that an engine runs, which always has a clock.
        const double t = bd::required(services().clock).time() + static_cast<double>(object().position().x);
        const Vec3 bob(0.f, height * static_cast<float>(bd::pm::sin(t * 6.2831853 / period)), 0.f);
        body->setLocalPosition(bob);
        // Components stay on their object for its whole life: found once, on the first frame.
        if (!collider_) collider_ = object().get<bd::BoxCollider>();
        if (collider_) collider_->setCenter(bob);
    }

  private:
    bd::BoxCollider* collider_ = nullptr;
};

std::unique_ptr<SceneObject> makeBlockTemplate(const char* name, BlockKind kind,
                                               const std::shared_ptr<bd::Material>& mat) {
    auto t = bd::Scene::makeTemplate(name);
    // The body stays at unit scale (bars reset it and shrink it away when they break); its mesh
    // child carries the slab's shape.
    SceneObject& body = t->addChild("Body");
    SceneObject& slab = body.addChild("Slab");
    slab.setLocalScale(kBlockBodyScale);
    slab.add<bd::MeshRenderer>(bd::MeshKind::Cube, mat);
    SceneObject& sparkle = t->addChild("Sparkle");
    auto& ps = sparkle.add<bd::ParticleEffect>("sparkle", 0.35f, false);
    ps.look().color = Color(1.f, 1.f, 1.f, 0.9f);
    ps.look().particlesPerBurst = 8;
    ps.look().size = 0.06f;
    const BlockKindInfo& does = KindInfo(kind);
    if (does.hole) {
        auto& trigger = t->add<bd::BoxCollider>(kHoleTriggerSize);
        trigger.setTrigger(true);
        t->add<bd::AnimationController>().addTrigger("init");
        t->add<VQ_NuvikHoleBlock>();
        return t;
    }
    t->add<bd::BoxCollider>(kBlockColliderSize);
    t->add<bd::AnimationController>().addTrigger("init");
    if (does.red) t->add<VQ_RedBlock>();
    if (does.moving) t->add<MovingBlockBody>();
    return t;
}

// A pool of copies of its own template, which the pool's object keeps.
VQ_ObjectPooler* makePool(bd::Scene& scene, const char* name, std::unique_ptr<SceneObject> tmpl, int amount) {
    SceneObject& o = scene.create(name);
    auto& pool = o.add<VQ_ObjectPooler>();
    pool.pooledObject = o.add<OwnedTemplates>().keep(std::move(tmpl));
    pool.pooledAmount = amount;
    pool.willGrow = true;
    pool.b_UseScreenScale = true;
    pool.f_BlockScaleMultiplier = kBlockScreenShare;
    return &pool;
}

// ---------------------------------------------------------------------------------------------
// The builders, one concern each. BuildPlayScene calls them in the order the scene needs: the
// order in which they create objects is the order in which the scene updates them.
// ---------------------------------------------------------------------------------------------

// --- camera rig: base (moved by resets and the follow) → shake → camera ---
struct CameraRig {
    SceneObject* base = nullptr;
    VQ_CameraController* follow = nullptr;
    SceneObject* shake = nullptr;
    SceneObject* cameraObject = nullptr;
    bd::Camera* camera = nullptr;
};

CameraRig buildCameraRig(bd::Scene& scene) {
    CameraRig rig;
    rig.base = &scene.create("Camera Base");
    rig.base->setPosition(Vec3(kCamBasePosition.x, kCamBasePosition.y, -VQ_SceneManager::f_CameraDistance));
    rig.follow = &rig.base->add<VQ_CameraController>();
    rig.follow->setEnabled(false);
    rig.shake = &scene.create("Camera Shake", rig.base);
    rig.cameraObject = &scene.create("Main Camera", rig.shake);
    rig.camera = &rig.cameraObject->add<bd::Camera>();
    rig.camera->setMain(true);
    rig.camera->setFieldOfView(kFieldOfView);
    rig.camera->setClipPlanes(kClipNear, kClipFar);
    // The level is measured on the reference screen (the pools take their block size from the
    // view when they are created), so blocks and bars have the same size on every screen; the view
    // fit then fits the camera to the real screen before the first frame and after every resize.
    rig.camera->setPixelSize(static_cast<int>(bd::kReferenceScreen.x),
                             static_cast<int>(bd::kReferenceScreen.y));
    return rig;
}

// --- backdrop: hangs from the top of the level; the builder stretches it by 25 per bar, and its
// frame scales that to about the level's height, so the colours change on the way down ---
struct Backdrop {
    SceneObject* gradient = nullptr;  // what the level builder stretches
    SceneObject* base = nullptr;
    std::array<SceneObject*, 4> curtains{};  // left and right over the gradient, then over the base
};

// Keeps the base's fill hanging from a little above the gradient's foot wherever the level builder
// stretches the gradient to, hidden behind it. Hung from the backdrop's top, the fill lay behind
// the whole gradient: drawn and depth-tested under all of it for nothing, about half the fill
// floor a frame at 1080 x 1920 (bench_window_frames screens: the 40-bar level 3.5 x -> 3.0 x the
// floor with the base left out). The base itself, which carries the lower curtains, stays where
// it hangs. Told of the gradient's changes, so it costs nothing a frame.
class FillUnderGradient : public bd::Behaviour, public bd::MoveListener {
  public:
    SceneObject* gradient = nullptr;
    void awake() override {
        if (!gradient) return;
        gradientAlive_ = gradient->watch();
        gradient->addMoveListener(*this);
        worldMoved(false);
    }
    void onDestroy() override {
        if (gradient && gradientAlive_.alive()) gradient->removeMoveListener(*this);
    }
    void worldMoved(bool /*ownPositionOnly*/) override {
        // The gradient hangs from its origin down one unit of its height (hangingQuad), and so
        // does the fill from its own, one unit of the base's height.
        const SceneObject& base = *object().parent();
        const float foot = gradient->position().y - gradient->lossyScale().y;
        const float top = std::min(base.position().y, foot + kOverlap);
        object().setLocalPosition(Vec3(0.f, (top - base.position().y) / base.localScale().y, 0.f));
    }

  private:
    static constexpr float kOverlap = 1.f;  // world units of fill behind the gradient's foot
    bd::LifetimeWatch gradientAlive_;
};

// Side curtains in the backdrop's colours, in front of the bars, beyond the width that a belt
// always covers: on wide screens they hide the belts' ends. Those over the gradient share its
// stretch, those below it the base colour. The view fit places them.
void addCurtains(bd::Scene& scene, Backdrop& backdrop) {
    for (int i = 0; i < 4; ++i) {
        SceneObject& parent = i < 2 ? *backdrop.gradient : *backdrop.base;
        SceneObject& c = scene.create(i % 2 == 0 ? "Curtain Left" : "Curtain Right", &parent);
        c.setLocalScale(Vec3(kCurtainWidth / parent.localScale().x, 1.f, 1.f));
        if (i < 2) {
            c.add<bd::MeshRenderer>(hangingQuad(),
                                    material("Curtain", Color::white(), bd::MaterialLook::VertexColor));
            auto& g = c.add<VQ_GradQuad>();
            g.startColor = kBackdropBottom;
            g.endColor = kBackdropUpper;
        } else {
            c.add<bd::MeshRenderer>(hangingQuad(),
                                    material("Curtain Base", kBackdropBottom, bd::MaterialLook::Unlit));
        }
        backdrop.curtains[static_cast<std::size_t>(i)] = &c;
    }
}

Backdrop buildBackdrop(bd::Scene& scene) {
    Backdrop out;
    SceneObject& frame = scene.create("Backdrop Frame");
    frame.setPosition(Vec3(0.f, kBackdropTop, kBackdropDepth));
    frame.setLocalScale(Vec3(1.f, kBackdropHeightPerBar / VQ_LevelGenerator::f_GradientQuadMultiplier, 1.f));
    SceneObject& gradient = scene.create("Backdrop", &frame);
    gradient.setLocalScale(Vec3(kBackdropWidth, VQ_LevelGenerator::f_GradientQuadMultiplier * 8.f, 1.f));
    gradient
        .add<bd::MeshRenderer>(hangingQuad(),
                               material("Backdrop", Color::white(), bd::MaterialLook::VertexColor))
        .setBackdrop(true);
    // Below the gradient's foot the backdrop goes on in its bottom colour, however long the level.
    SceneObject& base = scene.create("Backdrop Base");
    base.setPosition(Vec3(0.f, kBackdropTop, kBackdropDepth + kBackdropFillBehind));
    base.setLocalScale(Vec3(kBackdropWidth * 2.f, kBackdropBaseHeight, 1.f));
    SceneObject& fill = scene.create("Backdrop Base Fill", &base);
    fill.add<bd::MeshRenderer>(hangingQuad(),
                               material("Backdrop Base", kBackdropBottom, bd::MaterialLook::Unlit))
        .setBackdrop(true);
    // Above the gradient's top the sky goes on, for views that reach higher than the level's top.
    SceneObject& sky = scene.create("Backdrop Sky");
    sky.setPosition(Vec3(0.f, kBackdropTop + kBackdropSkyHeight, kBackdropDepth + kBackdropFillBehind));
    sky.setLocalScale(Vec3(kBackdropWidth * 2.f, kBackdropSkyHeight, 1.f));
    sky.add<bd::MeshRenderer>(hangingQuad(),
                              material("Backdrop Sky", kBackdropUpper, bd::MaterialLook::Unlit))
        .setBackdrop(true);
    auto& grad = gradient.add<VQ_GradQuad>();
    grad.startColor = kBackdropBottom;
    grad.endColor = kBackdropUpper;
    out.gradient = &gradient;
    out.base = &base;
    addCurtains(scene, out);
    fill.add<FillUnderGradient>().gradient = &gradient;
    return out;
}

// --- services: telemetry (before the level builder, whose level-data routine uses it at once)
// and the outside rewarded-offer service's stand-in ---
VQ_DataServices& buildDataServices(bd::Scene& scene) {
    SceneObject& o = scene.create("Data Services");
    auto& data = o.add<VQ_DataServices>();
    data.i_IntervalTime = kPollIntervalSeconds;
    return data;
}

StandInRewardedOffer& buildRewardedOffer(bd::Scene& scene, OfferMode mode) {
    SceneObject& o = scene.create("Rewarded Offer");
    auto& offer = o.add<StandInRewardedOffer>();
    offer.mode = mode;
    return offer;
}

// --- block templates and pools: every pool keeps its own template ---
struct BlockPools {
    VQ_ObjectPooler* flat = nullptr;
    VQ_ObjectPooler* red = nullptr;
    VQ_ObjectPooler* moving = nullptr;
    VQ_ObjectPooler* hole = nullptr;
    // The second block set (not in use).
    VQ_ObjectPooler* flat2 = nullptr;
    VQ_ObjectPooler* red2 = nullptr;
    VQ_ObjectPooler* moving2 = nullptr;
    VQ_ObjectPooler* hole2 = nullptr;
};

// One pool: its name, its template's block and material, and how many copies it makes at once.
struct PoolRecipe {
    VQ_ObjectPooler* BlockPools::*slot;
    const char* pool;
    const char* block;
    BlockKind kind;
    const char* material;
    Color color;
    bd::MaterialLook look;
    bd::MaterialPattern pattern;
    int amount;
};

constexpr bd::MaterialLook kLit = bd::MaterialLook::Lit;
constexpr bd::MaterialLook kUnlit = bd::MaterialLook::Unlit;
constexpr bd::MaterialPattern kPlain = bd::MaterialPattern::None;
constexpr bd::MaterialPattern kStripes = bd::MaterialPattern::Stripes;
constexpr bd::MaterialPattern kDots = bd::MaterialPattern::Dots;

// In the order the pools are created.
constexpr PoolRecipe kPoolRecipes[] = {
    {&BlockPools::flat, "Flat Pool", "Flat Block", BlockKind::Flat, "Flat", kFlatColor, kLit, kPlain,
     kFlatPool},
    {&BlockPools::red, "Red Pool", "Red Block", BlockKind::Red, "Red", kRedColor, kLit, kStripes, kRedPool},
    {&BlockPools::moving, "Red Moving Pool", "Red Moving Block", BlockKind::RedMoving, "Red Moving",
     kRedMovingColor, kLit, kDots, kRedMovingPool},
    {&BlockPools::hole, "Hole Pool", "Hole Block", BlockKind::Hole, "Hole", kHoleColor, kUnlit, kPlain,
     kHolePool},
    {&BlockPools::flat2, "Flat Pool 2", "Flat Block 2", BlockKind::Flat, "Flat 2", kFlatColor2, kLit, kPlain,
     kSecondSetPool},
    {&BlockPools::red2, "Red Pool 2", "Red Block 2", BlockKind::Red, "Red 2", kRedColor, kLit, kStripes,
     kSecondSetPool},
    {&BlockPools::moving2, "Red Moving Pool 2", "Red Moving Block 2", BlockKind::RedMoving, "Red Moving 2",
     kRedMovingColor, kLit, kDots, kSecondSetPool},
    {&BlockPools::hole2, "Hole Pool 2", "Hole Block 2", BlockKind::Hole, "Hole 2", kHoleColor, kUnlit, kPlain,
     kSecondSetPool},
};

BlockPools buildBlockPools(bd::Scene& scene) {
    BlockPools out;
    for (const PoolRecipe& r : kPoolRecipes)
        out.*r.slot = makePool(
            scene, r.pool,
            makeBlockTemplate(r.block, r.kind, material(r.material, r.color, r.look, r.pattern)), r.amount);
    return out;
}

// --- the ball, its look and its effects ---
struct BallParts {
    SceneObject* object = nullptr;
    VQ_Ball* ball = nullptr;
    std::shared_ptr<bd::Material> material;  // the gameplay controller recolours it
    bd::ParticleEffect* trail = nullptr;
    bd::ParticleEffect* hitGround = nullptr;
    bd::ParticleEffect* hitBreak = nullptr;
    bd::ParticleEffect* secondChance = nullptr;
};

// The ball's body: a sphere that only moves up and down, never turns, and bounces by impulse.
void addBallBody(SceneObject& ballObject) {
    ballObject.add<bd::SphereCollider>(kBallRadius);
    auto& body = ballObject.add<bd::RigidBody>();
    body.setMass(kBallMass);
    body.setUseGravity(false);
    body.setContinuousCollision(true);
    body.setRestitution(0.f);
    body.setFriction(0.f);
    body.setPositionLock({true, false, true});
    body.setRotationLock({true, true, true});
}

bd::ParticleEffect& ballEffect(bd::Scene& scene, SceneObject& ballObject, const char* name, const char* kind,
                               float duration, bool looping, Color c) {
    SceneObject& o = scene.create(name, &ballObject);
    auto& ps = o.add<bd::ParticleEffect>(kind, duration, looping);
    ps.look().color = c;
    return ps;
}

BallParts buildBall(bd::Scene& scene) {
    BallParts out;
    SceneObject& ballObject = scene.create("Ball");
    ballObject.setTag("Player");
    ballObject.setPosition(kBallStart);
    addBallBody(ballObject);
    auto& ballAnim = ballObject.add<bd::AnimationController>();
    ballAnim.addBool("dead");
    out.material = material("Ball", kBallNormal);
    SceneObject& visual = scene.create("Visual", &ballObject);
    visual.setLocalScale(Vec3(kBallRadius * 2.f));
    visual.add<bd::MeshRenderer>(bd::MeshKind::Sphere, out.material);
    out.trail = &ballEffect(scene, ballObject, "Trail", "trail", 1.f, true, kBallFire);
    out.trail->look().particlesPerSecond = 60.f;
    out.hitGround =
        &ballEffect(scene, ballObject, "Hit Ground", "hitBurst", 0.4f, false, Color(1.f, 1.f, 1.f, 0.9f));
    out.hitBreak = &ballEffect(scene, ballObject, "Hit Ground Break", "breakBurst", 0.6f, false, kBallFire);
    out.hitBreak->look().particlesPerBurst = 24;
    out.secondChance = &ballEffect(scene, ballObject, "Second Chance", "sparkle", 0.8f, false, kBallNormal);
    out.ball = &ballObject.add<VQ_Ball>();
    out.ball->t_ToRotate = &visual;
    out.ball->anim_This = &ballAnim;
    out.ball->f_Speed = kBallBounceImpulse;
    out.ball->f_GravScale = kBallGravityScale;
    out.ball->setEnabled(false);
    out.object = &ballObject;
    return out;
}

// --- the ghost of the level's best run: a faint sphere a little behind the ball, drawn only ---
GhostBall& buildGhost(bd::Scene& scene, const BallParts& ball, VQ_GameplayManager& gameplay,
                      VQ_SceneManager& scenes, VQ_LevelGenerator& levels) {
    SceneObject& o = scene.create("Ghost Ball");
    o.setLocalScale(Vec3(kBallRadius * 2.f));
    auto& look = o.add<bd::MeshRenderer>(bd::MeshKind::Sphere, material("Ghost", kGhostColor));
    auto& ghost = o.add<GhostBall>();
    ghost.t_Ball = ball.object;
    ghost.mr_Ghost = &look;
    ghost._Gameplay = &gameplay;
    ghost._Scenes = &scenes;
    ghost._Levels = &levels;
    ghost.f_Behind = kGhostBehind;
    return ghost;
}

// --- the level: the floor below the last bar (after the ball, which so hears a contact first)
// and the level builder over the pools ---
SceneObject& buildLevelEnd(bd::Scene& scene) {
    SceneObject& levelEnd = scene.create("Level End");
    levelEnd.add<bd::BoxCollider>(kLevelEndSize);
    levelEnd.add<VQ_LevelEndCollision>();
    SceneObject& body = scene.create("Body", &levelEnd);
    body.setLocalScale(kLevelEndSize);
    body.add<bd::MeshRenderer>(bd::MeshKind::Cube, material("Level End", kLevelEndColor));
    return levelEnd;
}

VQ_LevelGenerator& buildLevelBuilder(bd::Scene& scene, SceneObject& backdrop, SceneObject& levelEnd,
                                     const BlockPools& pools) {
    SceneObject& o = scene.create("Level Generator");
    o.add<VQ_LevelData>();
    auto& gen = o.add<VQ_LevelGenerator>();
    gen.t_GradientQuad = &backdrop;
    gen.f_BarMovementSpeed = kBarMovementSpeed;
    gen.f_BarInterpolationSpeed = kBarInterpolationSpeed;
    gen.f_BarDistanceMultiplier = kBarDistanceMultiplier;
    gen.f_BarMoveSpeed = kBarMoveSpeed;
    gen.col_Active = kBarActive;
    gen.col_Deactive = kBarInactive;
    gen.t_LevelEndBar = &levelEnd;
    gen.s_LevelDataPath = "";
    gen._FlatBlockPooler = pools.flat;
    gen._RedFlatBlockPooler = pools.red;
    gen._RedFlatMovingBlockPooler = pools.moving;
    gen._HoleBlockPooler = pools.hole;
    gen._FlatBlockPooler2 = pools.flat2;
    gen._RedFlatBlockPooler2 = pools.red2;
    gen._RedFlatMovingBlockPooler2 = pools.moving2;
    gen._HoleBlockPooler2 = pools.hole2;
    return gen;
}

// --- the gameplay controller: its tuning, then what it shows its state on ---
void setGameplayTuning(VQ_GameplayManager& gm) {
    gm.f_SwipeDeadMagnitude = kSwipeDeadZone;
    gm.f_MaxSwipeDeltaMag = kMaxSwipe;
    gm.f_CamShakeAmountSmall = kCamShakeSmall;
    gm.f_CamShakeAmountBig = kCamShakeBig;
    gm.f_CamShakeDur = kCamShakeDuration;
    gm.b_BypassJsonCheck = false;
    gm.col_BallNormal = kBallNormal;
    gm.col_BallFire = kBallFire;
    gm.i_BaseScorePerBar = kBaseScorePerBar;
    gm.i_OnTheFlyBonusPoints = kOnTheFlyBonus;
    gm.i_MinStreakToBreakNormal = kStreakToBreakNormal;
    gm.i_MinStreakToBreakRed = kStreakToBreakRed;
    gm.i_MinStreakToTrail = kStreakToTrail;
    gm.f_ScorePunch = kScorePunch;
    gm.f_ScorePunchDur = kScorePunchDuration;
    gm.i_MinCompletionPercToSecChance = kSecondChancePercent;
    gm.v3_RestartOut = kRestartOut;
    gm.v3_RestartDeadPos = kRestartShown;
    gm.v3_CompletionTextOut = kCompletionTextOut;
    gm.v3_CompletionPercOut = kCompletionPercOut;
    gm.f_CompTextsDur = kCompletionTextsDuration;
    gm.ease_CompTexts = kCompletionTextsEase;
    gm.f_SecondChanceDuration = kSecondChanceSeconds;
    gm.spr_OK = "ok";
    gm.spr_TryAgain = "tryagain";
}

void wireGameplayViews(VQ_GameplayManager& gm, const CameraRig& rig, const BallParts& ball,
                       const Screens& screens) {
    gm._CamController = rig.follow;
    gm.t_CamShake = rig.shake;
    gm._BallControls = ball.ball;
    gm.mat_Ball = ball.material;
    gm.ps_Trail = ball.trail;
    gm.ps_HitGround = ball.hitGround;
    gm.ps_HitGroundBreak = ball.hitBreak;
    gm.ps_SecChance = ball.secondChance;
    const GameplayScreen& game = screens.game;
    gm.txt_Level = game.levelIndex;
    gm.txt_CurrentLevel = game.currentLevel;
    gm.txt_NextLevel = game.nextLevel;
    gm.txt_ScoreText = game.score;
    gm.txt_PercText = game.percent;
    gm.img_ProgressFill = game.progressFill;
    const FailScreen& fail = screens.fail;
    gm.txt_CompletionText = fail.completionText;
    gm.txt_CompletionPerc = fail.completionPerc;
    gm.txt_SecChanceTitle = fail.title;
    gm.txt_Points = fail.points;
    gm.txt_NewHighscore = fail.newHighscore;
    gm.rt_Restart = fail.restart->get<bd::UiRect>();
    gm.img_SecondChanceCircle = fail.ring;
    gm.img_OKButtonImg = fail.okButtonImage;
    gm.SecondChanceButton = fail.secondChanceButton;
}

VQ_GameplayManager& buildGameplay(bd::Scene& scene, const CameraRig& rig, const BallParts& ball,
                                  const Screens& screens) {
    SceneObject& o = scene.create("Gameplay Manager");
    auto& gm = o.add<VQ_GameplayManager>();
    setGameplayTuning(gm);
    wireGameplayViews(gm, rig, ball, screens);
    return gm;
}

// --- the menu controller over the six screens ---
VQ_MenuManagerInherited& buildMenus(bd::Scene& scene, const Screens& screens) {
    SceneObject& o = scene.create("Menu Manager");
    auto& mm = o.add<VQ_MenuManagerInherited>();
    mm._AllMenus = {menu("Main", *screens.main.panel, kOutAbove, false),
                    menu("Gameplay", *screens.game.panel, kOutAbove, true),
                    menu("Settings", *screens.settings.panel, kOutRight, true),
                    menu("Pause", *screens.pause.panel, kOutRight, true),
                    menu("SecondChance", *screens.fail.panel, kOutBelow, true),
                    menu("LevelPassed", *screens.pass.panel, kOutBelow, true)};
    mm.img_ClickArea = screens.main.clickArea;
    mm.txt_BestScore = screens.main.bestScore;
    mm.txt_LevelEndNewHS = screens.pass.newHighscore;
    mm.txt_LevelEndScore = screens.pass.score;
    mm.cg_Loading = screens.loading->get<bd::PanelGroup>();
    mm.f_ClickAreaTimeLimit = kClickAreaTimeLimit;
    return mm;
}

// --- audio: the clips (made once per process, as the audio system keeps them), the two players
// and the volume sliders of both screens ---
const bd::SoundClip* clip(bd::AudioSystem& audio, const char* name, bd::SoundClip (*make)()) {
    const bd::SoundClip* found = audio.findClip(name);
    return found ? found : audio.addClip(make());
}

void wireVolumeSliders(const VolumeSliders& settings, const VolumeSliders& pause) {
    settings.sfx->onValueChanged = [](float) {
        if (sound()) sound()->SetSFXVolume();
    };
    settings.music->onValueChanged = [](float) {
        if (sound()) sound()->SetMusicVolume();
    };
    pause.sfx->onValueChanged = [](float) {
        if (sound()) sound()->SetSFXVolume2();
    };
    pause.music->onValueChanged = [](float) {
        if (sound()) sound()->SetMusicVolume2();
    };
}

VQ_AudioManager& buildAudio(bd::Engine& engine, const Screens& screens) {
    bd::Scene& scene = engine.scene();
    bd::AudioSystem& audioSystem = engine.audio();
    const bd::SoundClip* hit = clip(audioSystem, "hit", [] { return bd::Synth::hit(); });
    const bd::SoundClip* pass = clip(audioSystem, "pass", [] { return bd::Synth::pass(); });
    const bd::SoundClip* music = clip(audioSystem, "music", [] { return bd::Synth::musicLoop(); });
    SceneObject& audioObject = scene.create("Audio Manager");
    auto& sfxSource = audioObject.add<bd::AudioPlayer>(nullptr);
    SceneObject& musicObject = scene.create("Music", &audioObject);
    auto& musicSource = musicObject.add<bd::AudioPlayer>(music, 1.f, true);
    musicSource.setPlayOnEnable(true);  // the music starts with the game
    auto& am = audioObject.add<VQ_AudioManager>();
    am.as_SFXSource = &sfxSource;
    am.as_MusicSource = &musicSource;
    am.sld_SFXSlider = screens.settings.sliders.sfx;
    am.sld_MusicSlider = screens.settings.sliders.music;
    am.sld_SFXSlider2 = screens.pause.sliders.sfx;
    am.sld_MusicSlider2 = screens.pause.sliders.music;
    am.ac_Hit = hit;
    am.ac_Pass = pass;
    wireVolumeSliders(screens.settings.sliders, screens.pause.sliders);
    return am;
}

// --- the scene manager: resets the ball and the camera at each level's start ---
VQ_SceneManager& buildSceneManager(bd::Scene& scene, const CameraRig& rig, SceneObject& ballObject) {
    SceneObject& o = scene.create("Scene Manager");
    auto& sm = o.add<VQ_SceneManager>();
    sm.v3_BallStartPos = kBallStart;
    sm.t_CamBase = rig.base;
    sm.v3_CamPosition = kCamBasePosition;
    sm.t_Ball = &ballObject;
    return sm;
}

// --- the view fit: the camera to the screen's shape, now and after every resize ---
ScreenFit& buildViewFit(bd::Engine& engine, const CameraRig& rig, bd::Canvas& canvas,
                        const Backdrop& backdrop) {
    auto& fit = rig.cameraObject->add<ScreenFit>();
    fit.camera = rig.camera;
    fit.canvas = &canvas;
    fit.cameraDistance = VQ_SceneManager::f_CameraDistance;
    fit.fieldOfView = kFieldOfView;
    fit.hudHeight = kHudHeight;
    fit.bounceTop = kBounceTop;
    fit.bounceBottom = kBounceBottom;
    fit.blocksAcross = kBlocksAcross;
    fit.beltHalfWidth = kBeltHalfWidth;
    fit.curtainDepth = kCurtainDepth;
    fit.curtains = backdrop.curtains;
    bd::Ref<ScreenFit> fitRef = &fit;
    engine.setScreenSizeHook([fitRef](int w, int h) {
        if (ScreenFit* f = fitRef.get()) f->Fit(w, h);
    });
    return fit;
}

// --- the developer tuning panel: over every other screen, closed until F1 or a three-finger tap
// opens it; the game goes on beneath it ---
void buildDevPanel(bd::Engine& engine, const Screens& screens, VQ_Ball& ball, VQ_LevelGenerator& gen,
                   PlayScene& out) {
    bd::Scene& scene = engine.scene();
    SceneObject& devPanel = panel(scene, *screens.canvasObject, "Dev Panel");
    // The screens lay out about the canvas centre; the panel takes the whole reference area, so
    // that the tuning rows start at its upper-left corner.
    bd::UiRect& area = *devPanel.get<bd::UiRect>();
    area.anchorMin = area.anchorMax = Vec2(0.5f);
    area.sizeDelta = screens.canvas->referenceResolution;
    devPanel.setActive(false);
    SceneObject& tuningObject = scene.create("Dev Tuning");
    auto& tuning = tuningObject.add<VQ_TestParams>();
    tuning._Ball = &ball;
    tuning._LevelGen = &gen;
    tuning.BuildPanel(scene, devPanel);
    auto& devSwitch = tuningObject.add<DevPanelSwitch>();
    devSwitch.panel = &devPanel;
    devSwitch.ui = &engine.ui();
    out.devPanel = &devPanel;
    out.tuning = &tuning;
    out.devPanelSwitch = &devSwitch;
}

// ---------------------------------------------------------------------------------------------
// What a player of the genre expects on top of the screens: the drag hint of the first runs.
// Built after everything else, so that nothing the game already had changes its place.
// ---------------------------------------------------------------------------------------------

// The drag hint: a shaded strip on the play screen with a finger on a track between two arrows
// and its caption; it takes no pointer hits (none of its images does).
DragHint& buildDragHint(bd::Scene& scene, const Screens& screens, const CameraRig& rig,
                        const BallParts& ball) {
    SceneObject& root = scene.create("Drag Hint", screens.game.panel);
    bd::UiRect& rect = rectOn(root, Vec2(0.f), kDragHintShade.size);
    rect.anchorMin = rect.anchorMax = Vec2(0.f);  // its anchored position is a canvas point
    auto& group = root.add<bd::PanelGroup>();
    image(scene, root, "Shade", "rounded", kDragHintShade, kDragHintBack);
    image(scene, root, "Track", "bar", kDragHintTrack, kDragHintRingColor);
    bd::Image& left = image(scene, root, "Arrow Left", "play", kDragHintArrowLeft, kLightText);
    left.object().setLocalEulerAngles(Vec3(0.f, 0.f, 180.f));
    bd::Image& right = image(scene, root, "Arrow Right", "play", kDragHintArrowRight, kLightText);
    bd::Image& finger = image(scene, root, "Finger", "circle", kDragHintFinger, kLightText);
    image(scene, finger.object(), "Ring", "ring", kDragHintRing, kDragHintRingColor);
    label(scene, root, "Caption", "drag to slide", kDragHintCaption, kLightText);

    SceneObject& o = scene.create("Drag Hint Control");
    auto& hint = o.add<DragHint>();
    hint.rt_Hint = &rect;
    hint.cg_Hint = &group;
    hint.rt_Finger = finger.object().get<bd::UiRect>();
    hint.rt_ArrowLeft = left.object().get<bd::UiRect>();
    hint.rt_ArrowRight = right.object().get<bd::UiRect>();
    hint._Camera = rig.camera;
    hint._Canvas = screens.canvas;
    hint.t_CamBase = rig.base;
    hint.t_Ball = ball.object;
    hint.f_DepthBelowBase = kDragHintDepth;
    hint.f_BallRadius = kBallRadius;
    hint.f_BallMargin = kDragHintBallMargin;
    hint.f_SwingWidth = kDragHintSwing;
    hint.f_SwingPeriod = kDragHintSwingPeriod;
    return hint;
}

// The points of each pass, floating up beside the ball: a pool of labels on the play screen.
FloatingScores& buildFloatingScores(bd::Scene& scene, const Screens& screens, const CameraRig& rig,
                                    const BallParts& ball) {
    SceneObject& o = scene.create("Floating Scores");
    auto& floats = o.add<FloatingScores>();
    for (std::size_t i = 0; i < FloatingScores::kMaxLabels; ++i) {
        bd::Label& l =
            label(scene, *screens.game.panel, "Floating Score", "", kFloatingScoreText, kLightText);
        pin(l, kBottomLeft);  // its anchored position is a canvas point
        l.outlineWidth = kScoreOutlineWidth;
        l.outlineColor = kScoreOutline;
        floats._Labels.push_back(&l);
    }
    floats._Camera = rig.camera;
    floats._Canvas = screens.canvas;
    floats.t_Ball = ball.object;
    floats.v3_Offset = kFloatingScoreOffset;
    floats.f_Rise = kFloatingScoreRise;
    floats.f_Life = kFloatingScoreLife;
    floats.col_Plain = kLightText;
    floats.col_OnTheFly = kHighlightText;
    return floats;
}

// The streak's pips under the progress bar: one per pass on the fly, up to the red smash.
StreakMeter& buildStreakMeter(bd::Scene& scene, const Screens& screens) {
    SceneObject& o = scene.create("Streak Meter");
    auto& meter = o.add<StreakMeter>();
    const float first = -0.5f * kStreakPipSpacing * static_cast<float>(kStreakToBreakRed - 1);
    for (int i = 0; i < kStreakToBreakRed; ++i) {
        const Vec2 at(first + kStreakPipSpacing * static_cast<float>(i), kStreakPipsY);
        bd::Image& pip =
            image(scene, *screens.game.panel, "Streak Pip", "circle", UiSpot{at, kStreakPipSize});
        pin(pip, kTop);
        meter._Pips.push_back(&pip);
    }
    meter.col_Off = kScoreOutline;
    meter.col_Off.a = 0.3f;
    meter.col_Charge = kBallNormal;
    meter.col_Fire = kBallFire;
    meter.col_Red = kRedColor;
    return meter;
}

// The moment of a passed level: pooled confetti on a layer of its own over the screens (made
// after them, so drawn above the level-passed panel), and the fanfare on the effects player.
LevelEndBurst& buildLevelEndBurst(bd::Engine& engine, const Screens& screens, const CameraRig& rig,
                                  const BallParts& ball, const VQ_AudioManager& audio) {
    bd::Scene& scene = engine.scene();
    SceneObject& layer = scene.create("Level End Burst", screens.canvasObject);
    layer.add<bd::UiRect>().stretchToParent();
    SceneObject& o = scene.create("Level End Burst Control");
    auto& burst = o.add<LevelEndBurst>();
    for (int i = 0; i < kBurstPieces && i < static_cast<int>(LevelEndBurst::kMaxPieces); ++i) {
        const bool round = i % 2 == 1;
        bd::Image& piece = image(scene, layer, "Piece", round ? "circle" : "",
                                 UiSpot{Vec2(0.f), round ? kBurstRoundSize : kBurstPieceSize});
        pin(piece, kBottomLeft);  // its anchored position is a canvas point
        burst._Pieces.push_back(&piece);
    }
    burst._Colors = {kBallNormal, kFlatColor, kLevelEndColor, kRedColor, kLightText, kBallFire};
    burst._Camera = rig.camera;
    burst._Canvas = screens.canvas;
    burst.t_Ball = ball.object;
    burst.as_Sound = audio.as_SFXSource;
    burst.ac_LevelPassed = clip(engine.audio(), "levelPassed", [] { return bd::Synth::levelPassed(); });
    burst.f_Life = kBurstLife;
    burst.f_SpeedMin = kBurstSpeedMin;
    burst.f_SpeedMax = kBurstSpeedMax;
    burst.f_Spread = kBurstSpread;
    burst.f_Gravity = kBurstGravity;
    return burst;
}

}  // namespace

bd::Color LaunchColor() {
    return kBackdropUpper;
}

PlayScene BuildPlayScene(bd::Engine& engine, const PlaySceneOptions& options) {
    PlayScene out;
    bd::Scene& scene = engine.scene();
    engine.setScreenSize(options.width, options.height);
    bd::addEmbeddedResources(engine.resources());

    const CameraRig rig = buildCameraRig(scene);
    const Backdrop backdrop = buildBackdrop(scene);
    const Screens screens = buildScreens(engine, options);
    out.data = &buildDataServices(scene);
    const BlockPools pools = buildBlockPools(scene);
    const BallParts ball = buildBall(scene);
    SceneObject& levelEnd = buildLevelEnd(scene);
    out.levels = &buildLevelBuilder(scene, *backdrop.gradient, levelEnd, pools);
    out.gameplay = &buildGameplay(scene, rig, ball, screens);
    out.menus = &buildMenus(scene, screens);
    if (!options.daily)
        out.dailyScreen = BuildDailyScreen(engine, *screens.canvasObject, *screens.main.panel, *out.menus,
                                           options.openDaily);
    out.audio = &buildAudio(engine, screens);
    out.sceneManager = &buildSceneManager(scene, rig, *ball.object);
    out.fit = &buildViewFit(engine, rig, *screens.canvas, backdrop);
    out.offer = &buildRewardedOffer(scene, options.offer);
    out.gameplay->_RewardedOffer = out.offer;
    out.dragHint = &buildDragHint(scene, screens, rig, ball);
    out.floatingScores = &buildFloatingScores(scene, screens, rig, ball);
    out.streakMeter = &buildStreakMeter(scene, screens);
    out.levelEndBurst = &buildLevelEndBurst(engine, screens, rig, ball, *out.audio);
    if (options.devPanel) buildDevPanel(engine, screens, *ball.ball, *out.levels, out);
    if (options.autoplay) out.autopilot = &scene.create("Autopilot").add<Autopilot>();
    if (options.daily) MakeDailyScene(scene, *out.gameplay);
    if (options.ghost) out.ghost = &buildGhost(scene, ball, *out.gameplay, *out.sceneManager, *out.levels);
    out.ball = ball.ball;
    out.camera = rig.camera;
    out.canvas = screens.canvas;
    out.saveReplay = screens.saveReplay;
    return out;
}

void ReplaySaveRequest::enable() {
    for (SceneObject* b : buttons)
        if (b) b->setActive(true);
}

void ReplaySaveRequest::show(const std::string& text) {
    for (bd::Label* note : notes)
        if (note) note->text = text;
}

bool ReplaySaveRequest::showing() const {
    for (const bd::Label* note : notes)
        if (note && !note->text.empty()) return true;
    return false;
}

void BuildIconScene(bd::Scene& scene, bool maskable) {
    // The sky, warming towards the bottom, as deep in a level.
    SceneObject& backdrop = scene.create("Icon Backdrop");
    backdrop.setPosition(Vec3(0.f, 7.f, 4.f));
    backdrop.setLocalScale(Vec3(40.f, 22.f, 1.f));
    backdrop.add<bd::MeshRenderer>(hangingQuad(),
                                   material("Icon Backdrop", Color::white(), bd::MaterialLook::VertexColor));
    auto& grad = backdrop.add<VQ_GradQuad>();
    grad.startColor = kBackdropBottom;
    grad.endColor = kBackdropUpper;
    // A bar of the game's blocks, the middle one a hole, the belt going on past the edges.
    const auto flat = material("Flat", kFlatColor);
    const auto red = material("Red", kRedColor, bd::MaterialLook::Lit, bd::MaterialPattern::Stripes);
    const float x[] = {-2.f, -1.f, 1.f, 2.f};
    for (int i = 0; i < 4; ++i) {
        SceneObject& slab = scene.create("Icon Block");
        slab.setPosition(Vec3(x[i], 0.f, 0.f));
        slab.setLocalScale(kBlockBodyScale);
        slab.add<bd::MeshRenderer>(bd::MeshKind::Cube, i == 3 ? red : flat);
    }
    // The ball, just above the hole it is about to drop through.
    SceneObject& ball = scene.create("Icon Ball");
    ball.setPosition(Vec3(0.f, 0.78f, 0.f));
    ball.setLocalScale(Vec3(0.9f));
    ball.add<bd::MeshRenderer>(bd::MeshKind::Sphere, material("Ball", kBallNormal));
    // A square view from a little above; the maskable one stands back so all of it fits the
    // launcher's safe circle.
    SceneObject& cameraObject = scene.create("Icon Camera");
    cameraObject.setPosition(Vec3(0.f, 1.45f, maskable ? -6.4f : -3.9f));
    cameraObject.setLocalEulerAngles(Vec3(14.f, 0.f, 0.f));
    auto& camera = cameraObject.add<bd::Camera>();
    camera.setMain(true);
    camera.setFieldOfView(kFieldOfView);
    camera.setClipPlanes(kClipNear, kClipFar);
}

void PressEscape() {
    VQ_MenuManagerInherited* menus = VQ_MenuManagerInherited::instance;
    VQ_GameplayManager* gm = VQ_GameplayManager::instance;
    if (!menus || !menus->GetCurrentMenu()) return;
    const std::string& current = menus->GetCurrentMenu()->s_MenuName;
    if (current == "Gameplay" && gm && gm->b_GameplayActive) {
        menus->PVO_PauseButtonDown();
    } else if (current == "Pause") {
        if (VQ_AudioManager::instance) VQ_AudioManager::instance->SettingsMenuClosed();
        menus->PVO_ContinueButtonFromPauseDown();
    } else if (current == "Settings") {
        if (VQ_AudioManager::instance) VQ_AudioManager::instance->SettingsMenuClosed();
        menus->PVO_SettingsOKDown();
    }
}

void ResizePlayScene(PlayScene& scene, int width, int height) {
    if (scene.fit) {
        scene.fit->Fit(width, height);
        return;
    }
    if (scene.camera) scene.camera->setPixelSize(width, height);
    if (scene.canvas)
        scene.canvas->setScreenSize(Vec2(static_cast<float>(width), static_cast<float>(height)));
}
