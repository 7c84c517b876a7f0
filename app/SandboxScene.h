// The developer sandbox: a small scene that shows the four developer behaviours at work, away
// from the game. An overview camera looks at
//   - an orthographic camera fitted by a ViewportHandler, whose view volume the window outlines
//     with debug lines, with a marker on each of the handler's nine anchor points;
//   - a pointer probe (`test`) that logs the horizontal pointer movement every frame;
//   - a walker (`tramb`) that the Horizontal axis (Left/Right, A/D) moves and that jumps off a
//     trampoline (tagged "tramb", with the "ziplama" bool on its animation controller, which
//     flashes the trampoline in the frame of each jump);
//   - a breakable block (`degme`) under a falling ball tagged "dravlin": the ball breaks it into
//     its pieces template; Space puts the block back and drops the ball again;
// and a label on the canvas explains the keys.
#pragma once

#include "platform/engine/Engine.h"

class ViewportHandler;
namespace bd {
class Camera;
class Canvas;
class Label;
class SceneObject;
}  // namespace bd

struct SandboxSceneOptions {
    // Screen size in pixels (the cameras and the canvas follow it).
    int width = 540, height = 960;
};

// Names of the breakable block and of its pieces in the scene.
inline constexpr const char* kSandboxBlock = "Breakable Block";
inline constexpr const char* kSandboxPieces = "Block Pieces";

// The objects that runners and tests reach. `block` is destroyed when the ball breaks it: watch it
// (block->watch()) rather than keep the pointer.
struct SandboxScene {
    bd::Camera* camera = nullptr;           // the overview camera, main
    ViewportHandler* viewport = nullptr;    // on the fitted orthographic camera
    bd::SceneObject* probe = nullptr;       // carries `test`
    bd::SceneObject* walker = nullptr;      // carries `tramb`
    bd::SceneObject* trampoline = nullptr;  // tagged "tramb"
    bd::SceneObject* block = nullptr;       // carries `degme`
    bd::SceneObject* ball = nullptr;        // tagged "dravlin"
    const bd::SceneObject* piecesTemplate = nullptr;
    bd::Canvas* canvas = nullptr;
    bd::Label* help = nullptr;
};

// Builds the sandbox into the engine's scene (before Engine::begin) and gives the engine's UI its
// canvas.
SandboxScene BuildSandboxScene(bd::Engine& engine, const SandboxSceneOptions& options);
