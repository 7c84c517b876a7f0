#include "app/SandboxScene.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "app/OwnedTemplates.h"
#include "devtools/ViewportHandler.h"
#include "devtools/degme.h"
#include "devtools/test.h"
#include "devtools/tramb.h"
#include "platform/core/Lifetime.h"
#include "platform/core/Services.h"
#include "platform/input/Input.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/RigidBody.h"
#include "platform/physics/SphereCollider.h"
#include "platform/render/AnimationController.h"
#include "platform/render/Camera.h"
#include "platform/render/Material.h"
#include "platform/render/MeshRenderer.h"
#include "platform/scene/Behaviour.h"
#include "platform/scene/Scene.h"
#include "platform/scene/SceneObject.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Label.h"
#include "platform/ui/UiRect.h"
#include "platform/ui/UiSystem.h"

using bd::Color;
using bd::SceneObject;
using bd::Vec2;
using bd::Vec3;

namespace {

// ---------------------------------------------------------------------------------------------
// The sandbox's layout: world units, x right, y up; everything stands on the plane z = 0.
// ---------------------------------------------------------------------------------------------

// The overview camera, far enough back to see the fitted camera's whole view volume.
constexpr Vec3 kOverviewPosition{0.f, 0.5f, -16.f};
constexpr float kOverviewFieldOfView = 60.f;  // vertical, degrees
constexpr float kOverviewNear = 0.3f;
constexpr float kOverviewFar = 100.f;

// The fitted orthographic camera: 8 units of visible height, a box from 2 to 12 in front of it.
constexpr Vec3 kFittedPosition{0.f, 0.f, -8.f};
constexpr float kFittedUnits = 8.f;
constexpr float kFittedNear = 2.f;
constexpr float kFittedFar = 12.f;
constexpr Color kOutlineColor{1.f, 0.f, 1.f, 1.f};  // magenta: nothing else in the scene has it
constexpr float kAnchorMarkerSize = 0.18f;

// Ground, with its top at y = −2.
constexpr Vec3 kGroundPosition{0.f, -2.5f, 0.f};
constexpr Vec3 kGroundSize{10.f, 1.f, 3.f};

// The walker starts above the trampoline, so it bounces there until it is walked off.
constexpr Vec3 kTrampolinePosition{-2.4f, -1.85f, 0.f};
constexpr Vec3 kTrampolineSize{1.6f, 0.3f, 1.2f};
constexpr Vec3 kWalkerStart{-2.4f, 1.f, 0.f};
constexpr float kWalkerSize = 0.6f;

// The block stands on the ground; the ball drops onto it from above (about a second's fall).
constexpr Vec3 kBlockPosition{2.2f, -1.4f, 0.f};
constexpr float kBlockSize = 1.2f;
constexpr Vec3 kBallStart{2.2f, 5.f, 0.f};
constexpr float kBallRadius = 0.35f;
// The block breaks into 2 × 2 × 2 pieces that fly apart.
constexpr float kPieceSize = 0.55f;
constexpr float kPieceMass = 0.2f;
constexpr float kPieceOffset = 0.3f;
constexpr float kPieceSpeed = 1.6f;

// The pointer probe floats over the middle.
constexpr Vec3 kProbePosition{0.f, 2.5f, 0.f};
constexpr float kProbeSize = 0.3f;

constexpr Color kGroundColor{0.35f, 0.38f, 0.45f};
constexpr Color kTrampolineColor{0.2f, 0.8f, 0.4f};
constexpr Color kWalkerColor{0.25f, 0.55f, 0.95f};
constexpr Color kBlockColor{0.92f, 0.55f, 0.16f};
constexpr Color kBallColor{1.0f, 0.86f, 0.2f};
constexpr Color kProbeColor{0.9f, 0.9f, 0.95f};
constexpr Color kMarkerColor{1.f, 1.f, 1.f};
constexpr Color kClearText{1.f, 1.f, 1.f};

// The help text hangs from the canvas's top edge, inset on both sides (canvas units of the
// 1080 × 1920 reference screen).
constexpr Vec2 kHelpPosition{0.f, -30.f};
constexpr Vec2 kHelpSize{-60.f, 300.f};  // the width is relative to the canvas's: 30 in on each side
constexpr float kHelpFontSize = 40.f;
constexpr const char* kHelpText =
    "Developer sandbox\n"
    "Left/Right or A/D: walk (tramb)\n"
    "Space: put the block back, drop the ball (degme)\n"
    "F2: debug lines (ViewportHandler outline)\n"
    "Moving the pointer logs Mouse X (test)";

// ---------------------------------------------------------------------------------------------

std::shared_ptr<bd::Material> material(const char* name, Color c) {
    return bd::Material::create(name, c, bd::MaterialLook::Lit);
}

// A visible box: a collider of `size` on the object, its mesh on a child scaled to that size.
void addBox(SceneObject& o, const Vec3& size, const std::shared_ptr<bd::Material>& mat) {
    o.add<bd::BoxCollider>(size);
    SceneObject& body = o.addChild("Body");
    body.setLocalScale(size);
    body.add<bd::MeshRenderer>(bd::MeshKind::Cube, mat);
}

// Places nine markers (its children) on the anchor points of a viewport handler once it has
// computed them.
class AnchorMarkers : public bd::Behaviour {
  public:
    const ViewportHandler* handler = nullptr;
    void start() override {
        if (!handler) return;
        const std::array<Vec3, 9> points = {
            handler->BottomLeft(), handler->BottomCenter(), handler->BottomRight(),
            handler->MiddleLeft(), handler->MiddleCenter(), handler->MiddleRight(),
            handler->TopLeft(),    handler->TopCenter(),    handler->TopRight()};
        for (std::size_t i = 0; i < points.size(); ++i)
            if (SceneObject* marker = object().child(i)) marker->setPosition(points[i]);
    }
};

// Shows the trampoline's "ziplama" bool: the frame it is on, the trampoline flashes (the
// renderer's hit reaction, started by the "init" trigger).
class TrampolineFlash : public bd::Behaviour {
  public:
    void update() override {
        bd::AnimationController* anim = object().get<bd::AnimationController>();
        if (anim && anim->getBool("ziplama")) anim->setTrigger("init");
    }
};

// Space: the block comes back whole (its pieces go) and the ball drops again from the start.
class SandboxReset : public bd::Behaviour {
  public:
    const SceneObject* blockTemplate = nullptr;
    SceneObject* ball = nullptr;
    bd::LifetimeWatch ballAlive;
    bd::LifetimeWatch blockAlive;

    void update() override {
        if (!bd::required(services().input).keyPressed(bd::Key::Space)) return;
        bd::Scene* scene = object().scene();
        if (!scene) return;
        for (std::size_t i = 0; i < scene->rootCount(); ++i) {
            SceneObject* root = scene->root(i);
            if (root->name() == kSandboxPieces) scene->destroy(*root);
        }
        if (!blockAlive.alive() && blockTemplate) {
            SceneObject& block =
                scene->instantiate(*blockTemplate, kBlockPosition, bd::Quat(1.f, 0.f, 0.f, 0.f));
            blockAlive = block.watch();
        }
        if (ball && ballAlive.alive()) {
            ball->setPosition(kBallStart);
            if (bd::RigidBody* body = ball->get<bd::RigidBody>()) {
                body->setVelocity(Vec3(0.f));
                body->setAngularVelocity(Vec3(0.f));
            }
        }
    }
};

// --- cameras: the overview draws, the fitted one is what the outline shows, with a marker on
// each of its anchor points ---
void buildCameras(bd::Scene& scene, const SandboxSceneOptions& options, SandboxScene& out) {
    SceneObject& overview = scene.create("Overview Camera");
    overview.setPosition(kOverviewPosition);
    auto& camera = overview.add<bd::Camera>();
    camera.setMain(true);
    camera.setFieldOfView(kOverviewFieldOfView);
    camera.setClipPlanes(kOverviewNear, kOverviewFar);
    camera.setPixelSize(options.width, options.height);
    out.camera = &camera;

    SceneObject& fitted = scene.create("Fitted Camera");
    fitted.setPosition(kFittedPosition);
    auto& ortho = fitted.add<bd::Camera>();
    ortho.setProjection(bd::Projection::Orthographic);
    ortho.setClipPlanes(kFittedNear, kFittedFar);
    ortho.setPixelSize(options.width, options.height);
    auto& viewport = fitted.add<ViewportHandler>();
    viewport.UnitsSize = kFittedUnits;
    viewport.constraint = ViewportHandler::Constraint::Portrait;
    viewport.wireColor = kOutlineColor;
    out.viewport = &viewport;

    SceneObject& anchors = scene.create("Anchor Markers");
    auto markerMaterial = material("Anchor Marker", kMarkerColor);
    for (int i = 0; i < 9; ++i) {
        SceneObject& marker = scene.create("Anchor " + std::to_string(i), &anchors);
        marker.setLocalScale(Vec3(kAnchorMarkerSize));
        marker.add<bd::MeshRenderer>(bd::MeshKind::Sphere, markerMaterial);
    }
    anchors.add<AnchorMarkers>().handler = &viewport;
}

// --- the ground and the pointer probe ---
void buildGroundAndProbe(bd::Scene& scene, SandboxScene& out) {
    SceneObject& ground = scene.create("Ground");
    ground.setPosition(kGroundPosition);
    addBox(ground, kGroundSize, material("Ground", kGroundColor));

    SceneObject& probe = scene.create("Pointer Probe");
    probe.setPosition(kProbePosition);
    probe.setLocalScale(Vec3(kProbeSize));
    probe.add<bd::MeshRenderer>(bd::MeshKind::Cube, material("Probe", kProbeColor));
    probe.add<test>();
    out.probe = &probe;
}

// --- the trampoline and its walker ---
void buildTrampolineAndWalker(bd::Scene& scene, SandboxScene& out) {
    SceneObject& trampoline = scene.create("Trampoline");
    trampoline.setTag("tramb");
    trampoline.setPosition(kTrampolinePosition);
    addBox(trampoline, kTrampolineSize, material("Trampoline", kTrampolineColor));
    auto& bounce = trampoline.add<bd::AnimationController>();
    bounce.addBool("ziplama");
    bounce.addTrigger("init");
    trampoline.add<TrampolineFlash>();
    out.trampoline = &trampoline;

    SceneObject& walker = scene.create("Walker");
    walker.setPosition(kWalkerStart);
    addBox(walker, Vec3(kWalkerSize), material("Walker", kWalkerColor));
    auto& walkerBody = walker.add<bd::RigidBody>();
    walkerBody.setMass(1.f);
    walkerBody.setRotationLock(bd::AxisLocks::all());
    walkerBody.setPositionLock({false, false, true});
    walker.add<tramb>();
    out.walker = &walker;
}

// The pieces the block breaks into: 2 × 2 × 2 boxes, each flying out from its corner.
std::unique_ptr<SceneObject> makePiecesTemplate() {
    auto pieces = bd::Scene::makeTemplate(kSandboxPieces);
    auto pieceMaterial = material("Block Piece", kBlockColor);
    for (int i = 0; i < 8; ++i) {
        const Vec3 side((i & 1) ? 1.f : -1.f, (i & 2) ? 1.f : -1.f, (i & 4) ? 1.f : -1.f);
        SceneObject& piece = pieces->addChild("Piece " + std::to_string(i));
        piece.setLocalPosition(side * kPieceOffset);
        addBox(piece, Vec3(kPieceSize), pieceMaterial);
        auto& body = piece.add<bd::RigidBody>();
        body.setMass(kPieceMass);
        body.setPositionLock({false, false, true});
        body.setVelocity(Vec3(side.x * kPieceSpeed, kPieceSpeed, 0.f));  // a copy takes the velocity
    }
    return pieces;
}

SceneObject& buildDroppingBall(bd::Scene& scene) {
    SceneObject& ball = scene.create("Dropping Ball");
    ball.setTag("dravlin");
    ball.setPosition(kBallStart);
    ball.add<bd::SphereCollider>(kBallRadius);
    auto& ballBody = ball.add<bd::RigidBody>();
    ballBody.setMass(1.f);
    ballBody.setPositionLock({false, false, true});
    SceneObject& ballVisual = scene.create("Visual", &ball);
    ballVisual.setLocalScale(Vec3(kBallRadius * 2.f));
    ballVisual.add<bd::MeshRenderer>(bd::MeshKind::Sphere, material("Ball", kBallColor));
    return ball;
}

// --- the breakable block, its pieces, the ball that breaks it and the reset ---
void buildBreakableBlock(bd::Scene& scene, SandboxScene& out) {
    // The templates are this scene's: the reset object, made below, keeps them (it copies the
    // block again).
    std::unique_ptr<SceneObject> pieces = makePiecesTemplate();
    out.piecesTemplate = pieces.get();
    auto blockTemplate = bd::Scene::makeTemplate(kSandboxBlock);
    addBox(*blockTemplate, Vec3(kBlockSize), material("Block", kBlockColor));
    blockTemplate->add<degme>().kirilmaObj = out.piecesTemplate;
    const SceneObject* blockT = blockTemplate.get();
    SceneObject& block = scene.instantiate(*blockT, kBlockPosition, bd::Quat(1.f, 0.f, 0.f, 0.f));
    out.block = &block;

    SceneObject& ball = buildDroppingBall(scene);
    out.ball = &ball;

    SceneObject& director = scene.create("Sandbox Reset");
    auto& templates = director.add<OwnedTemplates>();
    templates.keep(std::move(pieces));
    templates.keep(std::move(blockTemplate));
    auto& reset = director.add<SandboxReset>();
    reset.blockTemplate = blockT;
    reset.ball = &ball;
    reset.ballAlive = ball.watch();
    reset.blockAlive = block.watch();
}

// --- the keys, on the canvas ---
void buildHelp(bd::Engine& engine, const SandboxSceneOptions& options, SandboxScene& out) {
    bd::Scene& scene = engine.scene();
    SceneObject& canvasObject = scene.create("Canvas");
    auto& canvas = canvasObject.add<bd::Canvas>();
    canvas.setScreenSize(Vec2(static_cast<float>(options.width), static_cast<float>(options.height)));
    canvasObject.add<bd::UiRect>().stretchToParent();
    engine.ui().setCanvas(&canvas);
    out.canvas = &canvas;

    SceneObject& helpObject = scene.create("Help", &canvasObject);
    auto& rect = helpObject.add<bd::UiRect>();
    rect.anchorMin = Vec2(0.f, 1.f);
    rect.anchorMax = Vec2(1.f, 1.f);
    rect.pivot = Vec2(0.5f, 1.f);
    rect.anchoredPosition = kHelpPosition;
    rect.sizeDelta = kHelpSize;
    auto& help = helpObject.add<bd::Label>();
    help.text = kHelpText;
    help.fontSize = kHelpFontSize;
    help.color = kClearText;
    help.alignment = bd::TextAlign::UpperLeft;
    help.richText = false;
    out.help = &help;
}

}  // namespace

SandboxScene BuildSandboxScene(bd::Engine& engine, const SandboxSceneOptions& options) {
    SandboxScene out;
    bd::Scene& scene = engine.scene();
    buildCameras(scene, options, out);
    buildGroundAndProbe(scene, out);
    buildTrampolineAndWalker(scene, out);
    buildBreakableBlock(scene, out);
    buildHelp(engine, options, out);
    return out;
}
