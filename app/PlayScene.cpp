#include "app/PlayScene.h"

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "app/ScreenFit.h"
#include "app/StandInRewardedOffer.h"
#include "devtools/Autopilot.h"
#include "devtools/DevPanelSwitch.h"
#include "devtools/VQ_TestParams.h"
#include "levels/VQ_GradQuad.h"
#include "levels/VQ_LevelData.h"
#include "levels/VQ_LevelGenerator.h"
#include "levels/VQ_ObjectPooler.h"
#include "online/VQ_DataServices.h"
#include "platform/audio/AudioPlayer.h"
#include "platform/audio/AudioSystem.h"
#include "platform/audio/Synth.h"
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
#include "platform/ui/PointerTarget.h"
#include "platform/ui/Slider.h"
#include "platform/ui/UiRect.h"
#include "platform/ui/UiSystem.h"
#include "platform/ui/UiTweens.h"
#include "session/VQ_Ball.h"
#include "session/VQ_Blocks.h"
#include "session/VQ_CameraController.h"
#include "session/VQ_GameplayManager.h"
#include "session/VQ_SceneManager.h"
#include "ui/VQ_AudioManager.h"
#include "ui/VQ_MenuManagerInherited.h"

using bd::Color;
using bd::Vec2;
using bd::Vec3;

namespace {

// ---------------------------------------------------------------------------------------------
// The game's tuning: every per-scene value, one named line each.
// ---------------------------------------------------------------------------------------------

// Camera and view
constexpr float kFieldOfView = 60.f;              // vertical, degrees
constexpr Vec3 kCamBasePosition{0.f, 1.0f, 0.f};  // x and y of the camera base (z is −7)
// The view fit (ScreenFit) moves the camera back from its base and up or down so that all of this
// shows below the play display on every screen shape:
constexpr float kBounceTop = 3.25f;      // the ball's top at the height of a bounce (2.87 + radius + room)
constexpr float kBounceBottom = -3.65f;  // the next bar below, with room (bars are ~2.9 apart)
constexpr float kBlocksAcross = 5.f;     // a bar's five blocks across
constexpr float kBeltHalfWidth = 6.2f;   // a sliding bar always covers this far either side of the ball
constexpr float kCurtainDepth = -0.6f;   // the side curtains hang just in front of the bars
constexpr float kCurtainWidth = 40.f;
constexpr Vec3 kBallStart{0.f, 2.5f, 0.f};  // where the ball starts a level, above the first bar

// Ball: bounces about one bar spacing high (v = sqrt(2 g h) with g = 19.6, h ≈ 2.9)
constexpr float kBallRadius = 0.2f;  // world units
constexpr float kBallMass = 1.f;
constexpr float kBallGravityScale = 2.f;     // 19.6 units/s² downward
constexpr float kBallBounceImpulse = 10.6f;  // upward impulse at each contact

// Blocks and bars
constexpr float kBlockScreenShare = 1.f;             // one block = a fifth of the screen width
constexpr float kBarDistanceMultiplier = 0.5f;       // bar spacing = visible height at 10 × 0.5²
constexpr float kBarMovementSpeed = 0.1f;            // drag pixels × this / 10 = world units
constexpr float kBarInterpolationSpeed = 60.f;       // blocks reach their target within a 60 Hz frame
constexpr float kBarMoveSpeed = 1.f;                 // copied into every bar (not read)
constexpr Vec3 kBlockBodyScale{0.94f, 0.32f, 0.9f};  // visible slab inside its slot
constexpr Vec3 kBlockColliderSize{1.f, 0.32f, 1.f};  // solid part of a block, in block units
constexpr Vec3 kHoleTriggerSize{0.9f, 0.32f, 1.f};   // the hole's trigger volume
constexpr float kMovingRedBobHeight = 0.08f;         // moving red blocks bob their body this high
constexpr float kMovingRedBobPeriod = 0.9f;          // seconds per bob
constexpr Vec3 kLevelEndSize{12.4f, 0.4f, 1.f};      // the floor below the last bar, as wide as a belt

// Pools: enough copies for the longest shipped level, so play never creates a block
constexpr int kFlatPool = 720;
constexpr int kRedPool = 260;
constexpr int kRedMovingPool = 140;
constexpr int kHolePool = 200;
constexpr int kSecondSetPool = 20;  // the second block set is not in use

// Drag, in reference pixels (the default 540 × 960 window's, fitted to the screen)
constexpr float kSwipeDeadZone = 1.5f;  // per frame
constexpr float kMaxSwipe = 60.f;       // per frame

// Scoring and streaks
constexpr int kBaseScorePerBar = 10;
constexpr int kOnTheFlyBonus = 5;
constexpr int kStreakToTrail = 3;        // a streak of 3 lights the fire look
constexpr int kStreakToBreakNormal = 4;  // a streak of 4 smashes a plain bar
constexpr int kStreakToBreakRed = 5;     // red blocks need one more
constexpr float kScorePunch = 30.f;      // UI units
constexpr float kScorePunchDuration = 0.3f;
constexpr float kCamShakeSmall = 1.5f;  // degrees
constexpr float kCamShakeBig = 5.f;
constexpr float kCamShakeDuration = 0.35f;

// Death and second chance
constexpr int kSecondChancePercent = 50;  // offered past half of the level
constexpr float kSecondChanceSeconds = 5.f;
constexpr float kCompletionTextsDuration = 0.5f;
constexpr bd::Ease kCompletionTextsEase = bd::Ease::OutBack;

// Telemetry
constexpr int kPollIntervalSeconds = 60;

// Start-up
constexpr float kLoadingCaptionDelay = 1.f;  // seconds of loading before "Loading..." shows

// Backdrop
constexpr float kBackdropTop = 8.f;            // world y of its top edge (above the view)
constexpr float kBackdropDepth = 3.f;          // behind the bars
constexpr float kBackdropWidth = 60.f;         // wider than any view, landscape included
constexpr float kBackdropHeightPerBar = 3.2f;  // world units per bar (bars are ~2.9 apart)

// Colours
constexpr Color kBackdropBottom{0.99f, 0.74f, 0.62f};  // deep in the level: warm
constexpr Color kBackdropUpper{0.70f, 0.87f, 1.0f};    // at the top: sky
constexpr Color kFlatColor{0.25f, 0.55f, 0.95f};
constexpr Color kRedColor{0.92f, 0.16f, 0.22f};
constexpr Color kRedMovingColor{1.0f, 0.42f, 0.12f};
constexpr Color kHoleColor{1.f, 1.f, 1.f, 0.18f};
constexpr Color kFlatColor2{0.35f, 0.8f, 0.45f};
constexpr Color kLevelEndColor{0.25f, 0.8f, 0.45f};
constexpr Color kBallNormal{1.0f, 0.86f, 0.2f};
constexpr Color kBallFire{1.0f, 0.35f, 0.08f};
// A panel hides what lies beneath it so only its own text reads; the screen around it is dimmed.
constexpr Color kPanelShade{0.12f, 0.14f, 0.23f, 0.97f};
constexpr Color kScreenDim{0.03f, 0.04f, 0.08f, 0.6f};
// The score flashes white and green over the sky and the warm backdrop: an outline keeps it legible.
constexpr Color kScoreOutline{0.05f, 0.06f, 0.14f, 0.92f};
constexpr float kScoreOutlineWidth = 6.f;  // canvas units
constexpr Color kButtonColor{0.15f, 0.45f, 0.95f};
constexpr Color kText{0.08f, 0.08f, 0.12f};
constexpr Color kLightText{1.f, 1.f, 1.f};

// The play display's band at the top edge: the progress bar, the score and the percent
// (canvas units of the 1080 × 1920 reference screen)
constexpr float kHudHeight = 440.f;

// Menus (canvas units of the 1080 × 1920 reference screen)
constexpr float kSwayDuration = 0.45f;
constexpr bd::Ease kSwayEase = bd::Ease::OutCubic;
constexpr Vec3 kOutAbove{0.f, 2300.f, 0.f};
constexpr Vec3 kOutBelow{0.f, -2300.f, 0.f};
constexpr Vec3 kOutRight{1400.f, 0.f, 0.f};
constexpr Vec3 kRestartOut{0.f, -1400.f, 0.f};
constexpr Vec3 kRestartShown{0.f, -640.f, 0.f};
constexpr Vec3 kCompletionTextOut{-1400.f, 430.f, 0.f};
constexpr Vec3 kCompletionPercOut{-1400.f, 300.f, 0.f};

// ---------------------------------------------------------------------------------------------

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
        const bd::GameClock* clock = bd::services().clock;
        if (!body || !clock) return;
        const double t = clock->time() + static_cast<double>(object().position().x);
        const Vec3 bob(0.f, height * static_cast<float>(std::sin(t * 6.2831853 / period)), 0.f);
        body->setLocalPosition(bob);
        // Components stay on their object for its whole life: found once, on the first frame.
        if (!collider_) collider_ = object().get<bd::BoxCollider>();
        if (collider_) collider_->setCenter(bob);
    }

  private:
    bd::BoxCollider* collider_ = nullptr;
};

enum class BlockKind { Flat, Red, RedMoving, Hole };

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
    if (kind == BlockKind::Hole) {
        auto& trigger = t->add<bd::BoxCollider>(kHoleTriggerSize);
        trigger.setTrigger(true);
        t->add<bd::AnimationController>().addTrigger("init");
        t->add<VQ_NuvikHoleBlock>();
        return t;
    }
    t->add<bd::BoxCollider>(kBlockColliderSize);
    t->add<bd::AnimationController>().addTrigger("init");
    if (kind == BlockKind::Red || kind == BlockKind::RedMoving) t->add<VQ_RedBlock>();
    if (kind == BlockKind::RedMoving) t->add<MovingBlockBody>();
    return t;
}

VQ_ObjectPooler* makePool(bd::Scene& scene, const char* name, const SceneObject* tmpl, int amount) {
    SceneObject& o = scene.create(name);
    auto& pool = o.add<VQ_ObjectPooler>();
    pool.pooledObject = tmpl;
    pool.pooledAmount = amount;
    pool.willGrow = true;
    pool.b_UseScreenScale = true;
    pool.f_BlockScaleMultiplier = kBlockScreenShare;
    return &pool;
}

// --- UI helpers ---

bd::UiRect& rectOn(SceneObject& o, Vec2 pos, Vec2 size) {
    auto& r = o.add<bd::UiRect>();
    r.anchoredPosition = pos;
    r.sizeDelta = size;
    return r;
}

SceneObject& panel(bd::Scene& scene, SceneObject& parent, const char* name) {
    SceneObject& o = scene.create(name, &parent);
    o.add<bd::UiRect>().stretchToParent();
    o.add<bd::PanelGroup>();
    return o;
}

bd::Label& label(bd::Scene& scene, SceneObject& parent, const char* name, std::string text, Vec2 pos,
                 Vec2 size, float fontSize, Color color = kText) {
    SceneObject& o = scene.create(name, &parent);
    rectOn(o, pos, size);
    auto& l = o.add<bd::Label>();
    l.text = std::move(text);
    l.fontSize = fontSize;
    l.color = color;
    return l;
}

bd::Image& image(bd::Scene& scene, SceneObject& parent, const char* name, std::string sprite, Vec2 pos,
                 Vec2 size, Color color = Color::white()) {
    SceneObject& o = scene.create(name, &parent);
    rectOn(o, pos, size);
    auto& img = o.add<bd::Image>();
    img.sprite = std::move(sprite);
    img.color = color;
    img.receivesPointerHits = false;
    return img;
}

// A button: an image that takes hits with a pointer target, and an optional caption.
SceneObject& button(bd::Scene& scene, SceneObject& parent, const char* name, std::string sprite, Vec2 pos,
                    Vec2 size, std::function<void()> onDown, std::string caption = {}) {
    bd::Image& img = image(scene, parent, name, std::move(sprite), pos, size, kButtonColor);
    img.receivesPointerHits = true;
    auto& target = img.object().add<bd::PointerTarget>();
    target.onPointerDown = std::move(onDown);
    if (!caption.empty())
        label(scene, img.object(), "Caption", std::move(caption), Vec2(0.f), size, size.y * 0.42f,
              kLightText);
    return img.object();
}

// Marks a button as its screen's main control: Space/Enter press it.
SceneObject& focus(SceneObject& buttonObject) {
    if (auto* t = buttonObject.get<bd::PointerTarget>()) t->focused = true;
    return buttonObject;
}

bd::Slider& slider(bd::Scene& scene, SceneObject& parent, const char* name, const char* caption, Vec2 pos) {
    label(scene, parent, "Caption", caption, pos + Vec2(0.f, 70.f), Vec2(800.f, 70.f), 48.f, kLightText);
    SceneObject& o = scene.create(name, &parent);
    rectOn(o, pos, Vec2(760.f, 60.f));
    auto& s = o.add<bd::Slider>();
    s.setRange(0.f, 1.f);
    return s;
}

// A full-screen dim under a panel's content that also swallows taps meant for the screens below.
void dimScreen(bd::Scene& scene, SceneObject& panelObject) {
    SceneObject& o = scene.create("Dim", &panelObject);
    o.add<bd::UiRect>().stretchToParent();
    auto& img = o.add<bd::Image>();
    img.color = kScreenDim;
    img.receivesPointerHits = true;
}

// Anchors a control to a point of its panel (fractions of the panel, as UI anchors are): its
// anchored position is then measured from that edge or corner.
constexpr Vec2 kTop{0.5f, 1.f};
constexpr Vec2 kTopLeft{0.f, 1.f};
constexpr Vec2 kTopRight{1.f, 1.f};
constexpr Vec2 kBottomLeft{0.f, 0.f};
void pin(bd::SceneObject& o, Vec2 anchor) {
    if (auto* r = o.get<bd::UiRect>()) r->anchorMin = r->anchorMax = anchor;
}
void pin(bd::Component& c, Vec2 anchor) {
    pin(c.object(), anchor);
}

VQ_MenuManager::Menu menu(const char* name, SceneObject& panelObject, Vec3 out, bool closedAtInit) {
    VQ_MenuManager::Menu m;
    m.s_MenuName = name;
    m.rt_Target = panelObject.get<bd::UiRect>();
    m.cg_Target = panelObject.get<bd::PanelGroup>();
    m.b_SwayCG = true;
    m.b_ClosedAtInit = closedAtInit;
    m.v3_InPos = Vec3(0.f);
    m.v3_OutPos = out;
    m.f_CGSwayDuration = kSwayDuration;
    m.f_InDuration = kSwayDuration;
    m.f_OutDuration = kSwayDuration;
    m.ease_Sway = kSwayEase;
    return m;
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

    // --- camera rig: base (moved by resets and the follow) → shake → camera ---
    SceneObject& camBase = scene.create("Camera Base");
    camBase.setPosition(Vec3(kCamBasePosition.x, kCamBasePosition.y, -VQ_SceneManager::f_CameraDistance));
    auto& follow = camBase.add<VQ_CameraController>();
    follow.setEnabled(false);
    SceneObject& camShake = scene.create("Camera Shake", &camBase);
    SceneObject& camObject = scene.create("Main Camera", &camShake);
    auto& camera = camObject.add<bd::Camera>();
    camera.setMain(true);
    camera.setFieldOfView(kFieldOfView);
    camera.setClipPlanes(0.3f, 200.f);
    // The level is measured on the reference screen (the pools take their block size from the
    // view when they are created), so blocks and bars have the same size on every screen; the view
    // fit then fits the camera to the real screen before the first frame and after every resize.
    camera.setPixelSize(static_cast<int>(bd::kReferenceScreen.x), static_cast<int>(bd::kReferenceScreen.y));
    out.camera = &camera;

    // --- backdrop: hangs from the top of the level; the builder stretches it by 25 per bar, and
    // its frame scales that to about the level's height, so the colours change on the way down ---
    SceneObject& backdropFrame = scene.create("Backdrop Frame");
    backdropFrame.setPosition(Vec3(0.f, kBackdropTop, kBackdropDepth));
    backdropFrame.setLocalScale(
        Vec3(1.f, kBackdropHeightPerBar / VQ_LevelGenerator::f_GradientQuadMultiplier, 1.f));
    SceneObject& backdrop = scene.create("Backdrop", &backdropFrame);
    backdrop.setLocalScale(Vec3(kBackdropWidth, VQ_LevelGenerator::f_GradientQuadMultiplier * 8.f, 1.f));
    backdrop.add<bd::MeshRenderer>(hangingQuad(),
                                   material("Backdrop", Color::white(), bd::MaterialLook::VertexColor));
    // Below the gradient's foot the backdrop goes on in its bottom colour, however long the level.
    SceneObject& backdropBase = scene.create("Backdrop Base");
    backdropBase.setPosition(Vec3(0.f, kBackdropTop, kBackdropDepth + 0.5f));
    backdropBase.setLocalScale(Vec3(kBackdropWidth * 2.f, 1000.f, 1.f));
    backdropBase.add<bd::MeshRenderer>(hangingQuad(),
                                       material("Backdrop Base", kBackdropBottom, bd::MaterialLook::Unlit));
    // Above the gradient's top the sky goes on, for views that reach higher than the level's top.
    SceneObject& backdropSky = scene.create("Backdrop Sky");
    backdropSky.setPosition(Vec3(0.f, kBackdropTop + 40.f, kBackdropDepth + 0.5f));
    backdropSky.setLocalScale(Vec3(kBackdropWidth * 2.f, 40.f, 1.f));
    backdropSky.add<bd::MeshRenderer>(hangingQuad(),
                                      material("Backdrop Sky", kBackdropUpper, bd::MaterialLook::Unlit));
    auto& grad = backdrop.add<VQ_GradQuad>();
    grad.startColor = kBackdropBottom;
    grad.endColor = kBackdropUpper;
    // Side curtains in the backdrop's colours, in front of the bars, beyond the width that a belt
    // always covers: on wide screens they hide the belts' ends. Those over the gradient share its
    // stretch, those below it the base colour. The view fit places them.
    std::array<SceneObject*, 4> curtains{};
    for (int i = 0; i < 4; ++i) {
        SceneObject& parent = i < 2 ? backdrop : backdropBase;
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
        curtains[static_cast<std::size_t>(i)] = &c;
    }

    // --- screens ---
    SceneObject& canvasObject = scene.create("Canvas");
    auto& canvas = canvasObject.add<bd::Canvas>();
    canvas.setScreenSize(Vec2(static_cast<float>(options.width), static_cast<float>(options.height)));
    canvasObject.add<bd::UiRect>()
        .stretchToParent();  // the whole screen, so that full-screen panels cover it
    out.canvas = &canvas;
    engine.ui().setCanvas(&canvas);

    // Handlers reach the controllers through their instances, which exist once the scene begins.
    auto menus = [] { return VQ_MenuManagerInherited::instance; };
    auto gameplay = [] { return VQ_GameplayManager::instance; };
    auto sound = [] { return VQ_AudioManager::instance; };

    // Main
    SceneObject& mainPanel = panel(scene, canvasObject, "Main");
    bd::Image& clickArea =
        image(scene, mainPanel, "Click Area", "", Vec2(0.f), Vec2(1080.f, 1920.f), Color(0, 0, 0, 0));
    clickArea.object().get<bd::UiRect>()->stretchToParent();
    clickArea.receivesPointerHits = true;
    auto& clickTarget = clickArea.object().add<bd::PointerTarget>();
    clickTarget.focused = true;  // Space/Enter press each screen's main control
    clickTarget.onPointerDown = [menus] {
        if (menus()) menus()->PVO_ClickAreaDown();
    };
    clickTarget.onPointerUp = [menus] {
        if (menus()) menus()->PVO_ClickAreaUp();
    };
    label(scene, mainPanel, "Title", "<b>beltdrop</b>", Vec2(0.f, 560.f), Vec2(1000.f, 220.f), 150.f);
    label(scene, mainPanel, "Best Caption", "BEST", Vec2(0.f, 360.f), Vec2(600.f, 70.f), 54.f);
    bd::Label& bestScore =
        label(scene, mainPanel, "Best Score", "0", Vec2(0.f, 270.f), Vec2(600.f, 110.f), 96.f);
    label(scene, mainPanel, "Tap To Play", "tap to play", Vec2(0.f, -640.f), Vec2(900.f, 110.f),
          72.f);  // between the first two bars
    pin(button(scene, mainPanel, "Settings Button", "gear", Vec2(110.f, -120.f), Vec2(130.f, 130.f),
               [menus] {
                   if (menus()) menus()->PVO_SettingsButtonDown();
               }),
        kTopLeft);

    // Gameplay
    // The play display is pinned to the top edge, the pause button to the top-right corner and the
    // level index to the bottom-left, whatever the screen's shape.
    SceneObject& gamePanel = panel(scene, canvasObject, "Gameplay");
    pin(image(scene, gamePanel, "Progress Back", "bar", Vec2(0.f, -140.f), Vec2(640.f, 34.f),
              Color(1, 1, 1, 0.6f)),
        kTop);
    bd::Image& progressFill =
        image(scene, gamePanel, "Progress Fill", "bar", Vec2(0.f, -140.f), Vec2(640.f, 34.f), kButtonColor);
    pin(progressFill, kTop);
    progressFill.fillMethod = bd::FillMethod::Horizontal;
    progressFill.setFillAmount(0.f);
    bd::Label& currentLevel =
        label(scene, gamePanel, "Current Level", "1", Vec2(-380.f, -140.f), Vec2(100.f, 80.f), 56.f);
    bd::Label& nextLevel =
        label(scene, gamePanel, "Next Level", "2", Vec2(380.f, -140.f), Vec2(100.f, 80.f), 56.f);
    bd::Label& scoreText =
        label(scene, gamePanel, "Score", "0", Vec2(0.f, -280.f), Vec2(700.f, 150.f), 120.f, Color::black());
    scoreText.outlineWidth = kScoreOutlineWidth;
    scoreText.outlineColor = kScoreOutline;
    bd::Label& percText =
        label(scene, gamePanel, "Percent", "0%", Vec2(0.f, -390.f), Vec2(400.f, 70.f), 52.f);
    for (bd::Component* c :
         {static_cast<bd::Component*>(&currentLevel), static_cast<bd::Component*>(&nextLevel),
          static_cast<bd::Component*>(&scoreText), static_cast<bd::Component*>(&percText)})
        pin(*c, kTop);
    bd::Label& levelIndex =
        label(scene, gamePanel, "Level Index", "0", Vec2(70.f, 50.f), Vec2(120.f, 50.f), 30.f);
    pin(levelIndex, kBottomLeft);
    pin(button(scene, gamePanel, "Pause Button", "pause", Vec2(-70.f, -280.f), Vec2(110.f, 110.f),
               [menus] {
                   if (menus()) menus()->PVO_PauseButtonDown();
               }),
        kTopRight);

    // Settings
    SceneObject& settingsPanel = panel(scene, canvasObject, "Settings");
    // Settings open over "Main", which stays open: a full-screen blocker keeps taps off the
    // click area beneath.
    bd::Image& settingsBlocker =
        image(scene, settingsPanel, "Blocker", "", Vec2(0.f), Vec2(1080.f, 1920.f), kScreenDim);
    settingsBlocker.object().get<bd::UiRect>()->stretchToParent();
    settingsBlocker.receivesPointerHits = true;
    image(scene, settingsPanel, "Shade", "rounded", Vec2(0.f, 0.f), Vec2(940.f, 1100.f), kPanelShade);
    label(scene, settingsPanel, "Title", "Settings", Vec2(0.f, 420.f), Vec2(800.f, 120.f), 96.f, kLightText);
    bd::Slider& sfx1 = slider(scene, settingsPanel, "SFX Slider", "Sound effects", Vec2(0.f, 160.f));
    bd::Slider& music1 = slider(scene, settingsPanel, "Music Slider", "Music", Vec2(0.f, -80.f));
    focus(button(
        scene, settingsPanel, "OK Button", "rounded", Vec2(0.f, -380.f), Vec2(360.f, 130.f),
        [menus, sound] {
            if (sound()) sound()->SettingsMenuClosed();
            if (menus()) menus()->PVO_SettingsOKDown();
        },
        "OK"));

    // Pause
    SceneObject& pausePanel = panel(scene, canvasObject, "Pause");
    dimScreen(scene, pausePanel);
    image(scene, pausePanel, "Shade", "rounded", Vec2(0.f), Vec2(940.f, 1300.f), kPanelShade);
    label(scene, pausePanel, "Title", "Paused", Vec2(0.f, 520.f), Vec2(800.f, 120.f), 96.f, kLightText);
    // The pause screen carries the second pair of volume sliders, so leaving it closes settings too.
    focus(button(
        scene, pausePanel, "Continue Button", "rounded", Vec2(0.f, 300.f), Vec2(560.f, 130.f),
        [menus, sound] {
            if (sound()) sound()->SettingsMenuClosed();
            if (menus()) menus()->PVO_ContinueButtonFromPauseDown();
        },
        "Continue"));
    button(
        scene, pausePanel, "Menu Button", "rounded", Vec2(0.f, 130.f), Vec2(560.f, 130.f),
        [menus, sound] {
            if (sound()) sound()->SettingsMenuClosed();
            if (menus()) menus()->PVO_GoBackToMenuFromPauseDown();
        },
        "Main menu");
    bd::Slider& sfx2 = slider(scene, pausePanel, "SFX Slider 2", "Sound effects", Vec2(0.f, -160.f));
    bd::Slider& music2 = slider(scene, pausePanel, "Music Slider 2", "Music", Vec2(0.f, -400.f));

    // SecondChance (the failure screen)
    SceneObject& failPanel = panel(scene, canvasObject, "SecondChance");
    dimScreen(scene, failPanel);
    image(scene, failPanel, "Shade", "rounded", Vec2(0.f, 60.f), Vec2(980.f, 1640.f), kPanelShade);
    bd::Label& secTitle =
        label(scene, failPanel, "Title", "", Vec2(0.f, 690.f), Vec2(960.f, 130.f), 96.f, kLightText);
    bd::Label& completionText = label(scene, failPanel, "Completion Text", "", Vec2(kCompletionTextOut),
                                      Vec2(900.f, 80.f), 52.f, kLightText);
    bd::Label& completionPerc = label(scene, failPanel, "Completion Percent", "", Vec2(kCompletionPercOut),
                                      Vec2(400.f, 110.f), 90.f, kLightText);
    bd::Label& points =
        label(scene, failPanel, "Points", "", Vec2(0.f, 160.f), Vec2(600.f, 100.f), 80.f, kLightText);
    bd::Label& newHighscore = label(scene, failPanel, "New Highscore", "", Vec2(0.f, 50.f), Vec2(800.f, 80.f),
                                    60.f, Color(1.f, 0.85f, 0.2f));
    SceneObject& restart =
        button(scene, failPanel, "Restart", "tryagain", Vec2(kRestartOut), Vec2(200.f, 200.f), [gameplay] {
            if (gameplay()) gameplay()->PVO_CancelSecondChance();
        });
    focus(restart);  // Space/Enter press the offer while it shows (made later, so on top), else this
    bd::Image* okButtonImage = restart.get<bd::Image>();
    bd::Image& ring = image(scene, failPanel, "Second Chance Ring", "ring", Vec2(0.f, -230.f),
                            Vec2(380.f, 380.f), Color(1.f, 0.85f, 0.2f));
    ring.fillMethod = bd::FillMethod::Radial360;
    ring.receivesPointerHits = true;
    auto& ringTarget = ring.object().add<bd::PointerTarget>();
    ringTarget.onPointerDown = [gameplay] {
        if (gameplay()) gameplay()->PVO_SecondChancePressed();
    };
    ringTarget.focused = true;
    image(scene, ring.object(), "Play Icon", "play", Vec2(0.f), Vec2(150.f, 150.f), kLightText);
    label(scene, ring.object(), "Caption", "continue?", Vec2(0.f, -250.f), Vec2(500.f, 70.f), 50.f,
          kLightText);
    SceneObject& secondChanceButton = scene.create("Second Chance Button", &failPanel);
    rectOn(secondChanceButton, Vec2(0.f, -230.f), Vec2(10.f, 10.f));

    // LevelPassed
    SceneObject& passPanel = panel(scene, canvasObject, "LevelPassed");
    dimScreen(scene, passPanel);
    image(scene, passPanel, "Shade", "rounded", Vec2(0.f, 60.f), Vec2(940.f, 1300.f), kPanelShade);
    label(scene, passPanel, "Title", "Level passed!", Vec2(0.f, 560.f), Vec2(900.f, 130.f), 96.f, kLightText);
    bd::Label& levelEndNewHS = label(scene, passPanel, "New Highscore", "", Vec2(0.f, 380.f),
                                     Vec2(800.f, 90.f), 64.f, Color(1.f, 0.85f, 0.2f));
    bd::Label& levelEndScore =
        label(scene, passPanel, "Score", "0", Vec2(0.f, 200.f), Vec2(700.f, 160.f), 130.f, kLightText);
    focus(button(scene, passPanel, "Continue Button", "ok", Vec2(0.f, -420.f), Vec2(220.f, 220.f), [menus] {
        if (menus()) menus()->PVO_LevelEndPass();
    }));

    // Loading overlay, on top of everything
    SceneObject& loading = panel(scene, canvasObject, "Loading");
    // In the launch frame's colour, so that start-up shows one steady picture until the level is
    // built; the caption comes up only if that takes a while.
    bd::Image& loadingShade =
        image(scene, loading, "Shade", "", Vec2(0.f), Vec2(1080.f, 1920.f), kBackdropUpper);
    loadingShade.object().get<bd::UiRect>()->stretchToParent();
    loadingShade.receivesPointerHits = true;
    bd::Label& loadingCaption =
        label(scene, loading, "Caption", "Loading...", Vec2(0.f), Vec2(800.f, 100.f), 72.f, kText);
    loadingCaption.color.a = 0.f;
    bd::tweenAlpha(engine.tweens(), loadingCaption, 1.f, 0.3f).delay(kLoadingCaptionDelay);

    // --- telemetry, created before the level builder whose level-data routine uses it ---
    SceneObject& dataObject = scene.create("Data Services");
    auto& data = dataObject.add<VQ_DataServices>();
    data.i_IntervalTime = kPollIntervalSeconds;
    out.data = &data;

    // --- block templates and pools ---
    static std::vector<std::unique_ptr<SceneObject>> templates;  // live as long as the process
    templates.clear();
    auto keep = [](std::unique_ptr<SceneObject> t) {
        templates.push_back(std::move(t));
        return templates.back().get();
    };
    const SceneObject* flatT =
        keep(makeBlockTemplate("Flat Block", BlockKind::Flat, material("Flat", kFlatColor)));
    const SceneObject* redT = keep(
        makeBlockTemplate("Red Block", BlockKind::Red,
                          material("Red", kRedColor, bd::MaterialLook::Lit, bd::MaterialPattern::Stripes)));
    const SceneObject* movingT = keep(makeBlockTemplate(
        "Red Moving Block", BlockKind::RedMoving,
        material("Red Moving", kRedMovingColor, bd::MaterialLook::Lit, bd::MaterialPattern::Dots)));
    const SceneObject* holeT = keep(makeBlockTemplate("Hole Block", BlockKind::Hole,
                                                      material("Hole", kHoleColor, bd::MaterialLook::Unlit)));
    const SceneObject* flatT2 =
        keep(makeBlockTemplate("Flat Block 2", BlockKind::Flat, material("Flat 2", kFlatColor2)));
    const SceneObject* redT2 = keep(
        makeBlockTemplate("Red Block 2", BlockKind::Red,
                          material("Red 2", kRedColor, bd::MaterialLook::Lit, bd::MaterialPattern::Stripes)));
    const SceneObject* movingT2 = keep(makeBlockTemplate(
        "Red Moving Block 2", BlockKind::RedMoving,
        material("Red Moving 2", kRedMovingColor, bd::MaterialLook::Lit, bd::MaterialPattern::Dots)));
    const SceneObject* holeT2 = keep(makeBlockTemplate(
        "Hole Block 2", BlockKind::Hole, material("Hole 2", kHoleColor, bd::MaterialLook::Unlit)));

    VQ_ObjectPooler* flatPool = makePool(scene, "Flat Pool", flatT, kFlatPool);
    VQ_ObjectPooler* redPool = makePool(scene, "Red Pool", redT, kRedPool);
    VQ_ObjectPooler* movingPool = makePool(scene, "Red Moving Pool", movingT, kRedMovingPool);
    VQ_ObjectPooler* holePool = makePool(scene, "Hole Pool", holeT, kHolePool);
    VQ_ObjectPooler* flatPool2 = makePool(scene, "Flat Pool 2", flatT2, kSecondSetPool);
    VQ_ObjectPooler* redPool2 = makePool(scene, "Red Pool 2", redT2, kSecondSetPool);
    VQ_ObjectPooler* movingPool2 = makePool(scene, "Red Moving Pool 2", movingT2, kSecondSetPool);
    VQ_ObjectPooler* holePool2 = makePool(scene, "Hole Pool 2", holeT2, kSecondSetPool);

    // --- the ball ---
    SceneObject& ballObject = scene.create("Ball");
    ballObject.setTag("Player");
    ballObject.setPosition(kBallStart);
    ballObject.add<bd::SphereCollider>(kBallRadius);
    auto& body = ballObject.add<bd::RigidBody>();
    body.setMass(kBallMass);
    body.setUseGravity(false);
    body.setContinuousCollision(true);
    body.setRestitution(0.f);
    body.setFriction(0.f);
    body.setPositionLock({true, false, true});
    body.setRotationLock({true, true, true});
    auto& ballAnim = ballObject.add<bd::AnimationController>();
    ballAnim.addBool("dead");
    auto ballMaterial = material("Ball", kBallNormal);
    SceneObject& visual = scene.create("Visual", &ballObject);
    visual.setLocalScale(Vec3(kBallRadius * 2.f));
    visual.add<bd::MeshRenderer>(bd::MeshKind::Sphere, ballMaterial);
    auto effect = [&scene, &ballObject](const char* name, const char* kind, float duration, bool looping,
                                        Color c) {
        SceneObject& o = scene.create(name, &ballObject);
        auto& ps = o.add<bd::ParticleEffect>(kind, duration, looping);
        ps.look().color = c;
        return &ps;
    };
    bd::ParticleEffect* trail = effect("Trail", "trail", 1.f, true, kBallFire);
    trail->look().particlesPerSecond = 60.f;
    bd::ParticleEffect* hitGround = effect("Hit Ground", "hitBurst", 0.4f, false, Color(1.f, 1.f, 1.f, 0.9f));
    bd::ParticleEffect* hitBreak = effect("Hit Ground Break", "breakBurst", 0.6f, false, kBallFire);
    hitBreak->look().particlesPerBurst = 24;
    bd::ParticleEffect* secChance = effect("Second Chance", "sparkle", 0.8f, false, kBallNormal);
    auto& ball = ballObject.add<VQ_Ball>();
    ball.t_ToRotate = &visual;
    ball.anim_This = &ballAnim;
    ball.f_Speed = kBallBounceImpulse;
    ball.f_GravScale = kBallGravityScale;
    ball.setEnabled(false);
    out.ball = &ball;

    // --- the floor below the last bar (after the ball, which so hears a contact first) ---
    SceneObject& levelEnd = scene.create("Level End");
    levelEnd.add<bd::BoxCollider>(kLevelEndSize);
    levelEnd.add<VQ_LevelEndCollision>();
    SceneObject& levelEndBody = scene.create("Body", &levelEnd);
    levelEndBody.setLocalScale(kLevelEndSize);
    levelEndBody.add<bd::MeshRenderer>(bd::MeshKind::Cube, material("Level End", kLevelEndColor));

    // --- the level builder ---
    SceneObject& builderObject = scene.create("Level Generator");
    builderObject.add<VQ_LevelData>();
    auto& gen = builderObject.add<VQ_LevelGenerator>();
    gen.t_GradientQuad = &backdrop;
    gen.f_BarMovementSpeed = kBarMovementSpeed;
    gen.f_BarInterpolationSpeed = kBarInterpolationSpeed;
    gen.f_BarDistanceMultiplier = kBarDistanceMultiplier;
    gen.f_BarMoveSpeed = kBarMoveSpeed;
    gen.col_Active = Color::white();
    gen.col_Deactive = Color(0.6f, 0.6f, 0.6f, 1.f);
    gen.t_LevelEndBar = &levelEnd;
    gen.s_LevelDataPath = "";
    gen._FlatBlockPooler = flatPool;
    gen._RedFlatBlockPooler = redPool;
    gen._RedFlatMovingBlockPooler = movingPool;
    gen._HoleBlockPooler = holePool;
    gen._FlatBlockPooler2 = flatPool2;
    gen._RedFlatBlockPooler2 = redPool2;
    gen._RedFlatMovingBlockPooler2 = movingPool2;
    gen._HoleBlockPooler2 = holePool2;
    out.levels = &gen;

    // --- the gameplay controller ---
    SceneObject& gmObject = scene.create("Gameplay Manager");
    auto& gm = gmObject.add<VQ_GameplayManager>();
    gm.f_SwipeDeadMagnitude = kSwipeDeadZone;
    gm.f_MaxSwipeDeltaMag = kMaxSwipe;
    gm._CamController = &follow;
    gm._BallControls = &ball;
    gm.txt_Level = &levelIndex;
    gm.txt_CurrentLevel = &currentLevel;
    gm.txt_NextLevel = &nextLevel;
    gm.txt_ScoreText = &scoreText;
    gm.txt_PercText = &percText;
    gm.img_ProgressFill = &progressFill;
    gm.t_CamShake = &camShake;
    gm.f_CamShakeAmountSmall = kCamShakeSmall;
    gm.f_CamShakeAmountBig = kCamShakeBig;
    gm.f_CamShakeDur = kCamShakeDuration;
    gm.b_BypassJsonCheck = false;
    gm.mat_Ball = ballMaterial;
    gm.col_BallNormal = kBallNormal;
    gm.col_BallFire = kBallFire;
    gm.i_BaseScorePerBar = kBaseScorePerBar;
    gm.i_OnTheFlyBonusPoints = kOnTheFlyBonus;
    gm.i_MinStreakToBreakNormal = kStreakToBreakNormal;
    gm.i_MinStreakToBreakRed = kStreakToBreakRed;
    gm.i_MinStreakToTrail = kStreakToTrail;
    gm.f_ScorePunch = kScorePunch;
    gm.f_ScorePunchDur = kScorePunchDuration;
    gm.ps_Trail = trail;
    gm.ps_HitGround = hitGround;
    gm.ps_HitGroundBreak = hitBreak;
    gm.i_MinCompletionPercToSecChance = kSecondChancePercent;
    gm.ps_SecChance = secChance;
    gm.txt_CompletionText = &completionText;
    gm.txt_CompletionPerc = &completionPerc;
    gm.txt_SecChanceTitle = &secTitle;
    gm.txt_Points = &points;
    gm.txt_NewHighscore = &newHighscore;
    gm.rt_Restart = restart.get<bd::UiRect>();
    gm.v3_RestartOut = kRestartOut;
    gm.v3_RestartDeadPos = kRestartShown;
    gm.v3_CompletionTextOut = kCompletionTextOut;
    gm.v3_CompletionPercOut = kCompletionPercOut;
    gm.f_CompTextsDur = kCompletionTextsDuration;
    gm.ease_CompTexts = kCompletionTextsEase;
    gm.img_SecondChanceCircle = &ring;
    gm.f_SecondChanceDuration = kSecondChanceSeconds;
    gm.img_OKButtonImg = okButtonImage;
    gm.spr_OK = "ok";
    gm.spr_TryAgain = "tryagain";
    gm.SecondChanceButton = &secondChanceButton;
    out.gameplay = &gm;

    // --- the menu controller ---
    SceneObject& menuObject = scene.create("Menu Manager");
    auto& mm = menuObject.add<VQ_MenuManagerInherited>();
    mm._AllMenus = {
        menu("Main", mainPanel, kOutAbove, false),        menu("Gameplay", gamePanel, kOutAbove, true),
        menu("Settings", settingsPanel, kOutRight, true), menu("Pause", pausePanel, kOutRight, true),
        menu("SecondChance", failPanel, kOutBelow, true), menu("LevelPassed", passPanel, kOutBelow, true)};
    mm.img_ClickArea = &clickArea;
    mm.txt_BestScore = &bestScore;
    mm.txt_LevelEndNewHS = &levelEndNewHS;
    mm.txt_LevelEndScore = &levelEndScore;
    mm.cg_Loading = loading.get<bd::PanelGroup>();
    mm.f_ClickAreaTimeLimit = 0.5f;
    out.menus = &mm;

    // --- audio ---
    bd::AudioSystem& audioSystem = engine.audio();
    const bd::SoundClip* hit =
        audioSystem.findClip("hit") ? audioSystem.findClip("hit") : audioSystem.addClip(bd::Synth::hit());
    const bd::SoundClip* pass =
        audioSystem.findClip("pass") ? audioSystem.findClip("pass") : audioSystem.addClip(bd::Synth::pass());
    const bd::SoundClip* music = audioSystem.findClip("music") ? audioSystem.findClip("music")
                                                               : audioSystem.addClip(bd::Synth::musicLoop());
    SceneObject& audioObject = scene.create("Audio Manager");
    auto& sfxSource = audioObject.add<bd::AudioPlayer>(nullptr);
    SceneObject& musicObject = scene.create("Music", &audioObject);
    auto& musicSource = musicObject.add<bd::AudioPlayer>(music, 1.f, true);
    musicSource.setPlayOnEnable(true);  // the music starts with the game
    auto& am = audioObject.add<VQ_AudioManager>();
    am.as_SFXSource = &sfxSource;
    am.as_MusicSource = &musicSource;
    am.sld_SFXSlider = &sfx1;
    am.sld_MusicSlider = &music1;
    am.sld_SFXSlider2 = &sfx2;
    am.sld_MusicSlider2 = &music2;
    am.ac_Hit = hit;
    am.ac_Pass = pass;
    sfx1.onValueChanged = [sound](float) {
        if (sound()) sound()->SetSFXVolume();
    };
    music1.onValueChanged = [sound](float) {
        if (sound()) sound()->SetMusicVolume();
    };
    sfx2.onValueChanged = [sound](float) {
        if (sound()) sound()->SetSFXVolume2();
    };
    music2.onValueChanged = [sound](float) {
        if (sound()) sound()->SetMusicVolume2();
    };
    out.audio = &am;

    // --- the scene manager ---
    SceneObject& smObject = scene.create("Scene Manager");
    auto& sm = smObject.add<VQ_SceneManager>();
    sm.v3_BallStartPos = kBallStart;
    sm.t_CamBase = &camBase;
    sm.v3_CamPosition = kCamBasePosition;
    sm.t_Ball = &ballObject;
    out.sceneManager = &sm;

    // --- the view fit: the camera to the screen's shape, now and after every resize ---
    auto& fit = camObject.add<ScreenFit>();
    fit.camera = &camera;
    fit.canvas = &canvas;
    fit.cameraDistance = VQ_SceneManager::f_CameraDistance;
    fit.fieldOfView = kFieldOfView;
    fit.hudHeight = kHudHeight;
    fit.bounceTop = kBounceTop;
    fit.bounceBottom = kBounceBottom;
    fit.blocksAcross = kBlocksAcross;
    fit.beltHalfWidth = kBeltHalfWidth;
    fit.curtainDepth = kCurtainDepth;
    fit.curtains = curtains;
    bd::Ref<ScreenFit> fitRef = &fit;
    engine.setScreenSizeHook([fitRef](int w, int h) {
        if (ScreenFit* f = fitRef.get()) f->Fit(w, h);
    });
    out.fit = &fit;

    // --- the outside rewarded-offer service's stand-in ---
    SceneObject& offerObject = scene.create("Rewarded Offer");
    auto& offer = offerObject.add<StandInRewardedOffer>();
    offer.mode = options.offer;
    gm._RewardedOffer = &offer;
    out.offer = &offer;

    // --- the developer tuning panel: over every other screen, closed until F1 or a three-finger
    // tap opens it; the game goes on beneath it ---
    if (options.devPanel) {
        SceneObject& devPanel = panel(scene, canvasObject, "Dev Panel");
        // The screens lay out about the canvas centre; the panel takes the whole reference area,
        // so that the tuning rows start at its upper-left corner.
        bd::UiRect& area = *devPanel.get<bd::UiRect>();
        area.anchorMin = area.anchorMax = Vec2(0.5f);
        area.sizeDelta = canvas.referenceResolution;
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

    if (options.autoplay) {
        SceneObject& pilotObject = scene.create("Autopilot");
        out.autopilot = &pilotObject.add<Autopilot>();
    }
    return out;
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
