#include "devtools/Autopilot.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/core/GameClock.h"
#include "platform/core/Services.h"
#include "platform/input/Input.h"
#include "platform/render/Camera.h"
#include "platform/scene/Scene.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/PanelGroup.h"
#include "platform/ui/UiRect.h"

namespace {

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

double now() { return bd::services().clock ? bd::services().clock->time() : 0.0; }

}  // namespace

void Autopilot::start() {
    bd::Scene* scene = object().scene();
    t_Canvas = scene->findByName("Canvas");
    for (std::size_t i = 0; i < scene->rootCount(); ++i)
        if (scene->root(i)->tag() == "Player") t_Ball = scene->root(i);
}

bd::SceneObject* Autopilot::VO_FindUi(std::string_view panel, std::string_view name) const {
    if (!t_Canvas) return nullptr;
    for (std::size_t i = 0; i < t_Canvas->childCount(); ++i) {
        bd::SceneObject* p = t_Canvas->child(i);
        if (p->name() != panel) continue;
        if (name.empty()) return p;
        for (std::size_t j = 0; j < p->childCount(); ++j)
            if (p->child(j)->name() == name) return p->child(j);
    }
    return nullptr;
}

bool Autopilot::VO_Responsive(const bd::SceneObject* panel) const {
    if (!panel || !panel->activeInHierarchy()) return false;
    const bd::PanelGroup* g = panel->get<bd::PanelGroup>();
    return g && g->alpha > 0.98f && g->interactable && g->blocksPointerHits;
}

Autopilot::Screen Autopilot::VO_CurrentScreen() const {
    const bd::SceneObject* loading = VO_FindUi("Loading", "");
    if (loading && loading->get<bd::PanelGroup>() && loading->get<bd::PanelGroup>()->blocksPointerHits)
        return Screen::Loading;
    if (VO_Responsive(VO_FindUi("SecondChance", ""))) return Screen::SecondChance;
    if (VO_Responsive(VO_FindUi("LevelPassed", ""))) return Screen::LevelPassed;
    if (VO_Responsive(VO_FindUi("Main", ""))) return Screen::Main;
    if (VO_Responsive(VO_FindUi("Gameplay", ""))) return Screen::Gameplay;
    return Screen::Other;
}

void Autopilot::VO_Tap(bd::Input& input, bd::Vec2 at) {
    b_Holding = false;
    v2_TapAt = at;
    i_TapFrames = 2;  // held one frame, released the next
    ++i_Taps;
    f_LastTapTime = now();
    input.setPointer(true, at);
    --i_TapFrames;
}

bool Autopilot::VO_TapControl(bd::Input& input, std::string_view panelName, std::string_view controlName) {
    bd::SceneObject* control = VO_FindUi(panelName, controlName);
    if (!control || !control->activeInHierarchy()) return false;
    const bd::UiRect* rect = control->get<bd::UiRect>();
    if (!rect) return false;
    const bd::Rect r = rect->screenRect();
    const bd::Vec2 c = (r.min + r.max) * 0.5f;
    const bd::Vec2 screen = t_Canvas && t_Canvas->get<bd::Canvas>() ? t_Canvas->get<bd::Canvas>()->screenSize() : bd::Vec2(540, 960);
    if (c.x < 0.f || c.y < 0.f || c.x > screen.x || c.y > screen.y) return false;  // not on screen yet
    VO_Tap(input, c);
    return true;
}

void Autopilot::ApplyInput(bd::Input& input) {
    if (i_TapFrames > 0) {  // finish a tap: the release frame
        input.setPointer(false, v2_TapAt);
        --i_TapFrames;
        return;
    }
    const Screen screen = VO_CurrentScreen();
    if (screen != en_LastScreen) {
        en_LastScreen = screen;
        f_ScreenSince = now();
        b_RingTapped = false;
        if (b_Holding) {
            b_Holding = false;
            input.setPointer(false, v2_Pointer);
            return;
        }
    }
    const double onScreenFor = now() - f_ScreenSince;
    const bool tapReady = now() - f_LastTapTime > 0.4;
    switch (screen) {
        case Screen::Main:
            if (onScreenFor > 0.3 && tapReady) VO_TapControl(input, "Main", "Click Area");
            break;
        case Screen::LevelPassed:
            if (onScreenFor > 0.5 && tapReady) VO_TapControl(input, "LevelPassed", "Continue Button");
            break;
        case Screen::SecondChance: {
            bd::SceneObject* ring = VO_FindUi("SecondChance", "Second Chance Ring");
            if (ring && ring->activeInHierarchy() && !b_RingTapped && onScreenFor > 0.6) {
                if (VO_TapControl(input, "SecondChance", "Second Chance Ring")) b_RingTapped = true;
            } else if ((!ring || !ring->activeInHierarchy() || onScreenFor > 3.5) && onScreenFor > 1.0 && tapReady) {
                // No offer, or the offer did not come through: start again.
                VO_TapControl(input, "SecondChance", "Restart");
            }
            break;
        }
        case Screen::Gameplay: VO_Play(input); break;
        default:
            if (b_Holding) {
                b_Holding = false;
                input.setPointer(false, v2_Pointer);
            }
            break;
    }
}

bd::SceneObject* Autopilot::VO_NextBar(float ballY) const {
    // The nearest bar below the ball among the bars on screen (their blocks are visible).
    bd::Scene* scene = object().scene();
    bd::SceneObject* best = nullptr;
    float bestY = -1e9f;
    for (std::size_t i = 0; i < scene->rootCount(); ++i) {
        bd::SceneObject* level = scene->root(i);
        if (!level->activeInHierarchy() || !startsWith(level->name(), "Level Parent")) continue;
        for (std::size_t j = 0; j < level->childCount(); ++j) {
            bd::SceneObject* bar = level->child(j);
            if (!bar->activeInHierarchy() || bar->childCount() == 0) continue;
            const float y = bar->position().y;
            // A bar counts while its blocks still sit in their row (a broken bar's blocks fly off).
            bd::SceneObject* b0 = bar->child(0);
            if (std::fabs(b0->position().y - y) > 0.05f || b0->childCount() == 0 || b0->child(0)->localScale().x < 0.5f) continue;
            if (y < ballY - 0.05f && y > bestY) {
                bestY = y;
                best = bar;
            }
        }
    }
    return best;
}

void Autopilot::VO_Play(bd::Input& input) {
    const bd::Camera* cam = bd::Camera::main();
    if (!t_Ball || !cam) return;
    const bd::Vec3 ball = t_Ball->position();
    bd::SceneObject* bar = VO_NextBar(ball.y);
    const bd::Vec2 screen(static_cast<float>(cam->pixelWidth()), static_cast<float>(cam->pixelHeight()));
    if (!bar) {
        if (b_Holding) {
            b_Holding = false;
            input.setPointer(false, v2_Pointer);
        }
        return;
    }
    if (bar != t_TargetBar) {
        t_TargetBar = bar;
        t_TargetHole = nullptr;
    }
    // Learn the drag's effect from the last frame: how far did the target move per pixel?
    if (t_TargetHole && b_Holding && std::fabs(f_LastDrag) > 2.f) {
        const float moved = t_TargetHole->position().x - f_LastHoleX;
        const float gain = moved / f_LastDrag;
        if (gain > 0.0005f && gain < 0.2f) f_Gain = f_Gain * 0.8f + gain * 0.2f;
    }
    // Pick the nearest hole (keep it while it stays reachable, so the choice does not flicker).
    if (!t_TargetHole || !t_TargetHole->activeInHierarchy() || t_TargetHole->parent() != bar ||
        std::fabs(t_TargetHole->position().x - ball.x) > 6.5f) {
        t_TargetHole = nullptr;
        float bestD = 1e9f;
        for (std::size_t k = 0; k < bar->childCount(); ++k) {
            bd::SceneObject* block = bar->child(k);
            if (!startsWith(block->name(), "Hole")) continue;
            const float d = std::fabs(block->position().x - ball.x);
            if (d < bestD) {
                bestD = d;
                t_TargetHole = block;
            }
        }
    }
    if (!t_TargetHole) return;
    const float holeX = t_TargetHole->position().x;
    const float dx = ball.x - holeX;  // positive: the bar must move right
    f_LastHoleX = holeX;

    float drag = 0.f;
    if (std::fabs(dx) > 0.04f) {
        drag = std::clamp(dx / f_Gain, -45.f, 45.f);
        if (std::fabs(drag) < 2.5f) drag = drag < 0.f ? -2.5f : 2.5f;  // past the dead zone
    }
    if (!b_Holding) {
        // Put the finger down in the lower middle of the screen; the press frame moves nothing.
        v2_Pointer = bd::Vec2(screen.x * 0.5f, screen.y * 0.3f);
        b_Holding = true;
        f_LastDrag = 0.f;
        input.setPointer(true, v2_Pointer);
        return;
    }
    const float nextX = v2_Pointer.x + drag;
    if (nextX < screen.x * 0.08f || nextX > screen.x * 0.92f) {
        // Out of room: lift the finger and put it down again.
        b_Holding = false;
        f_LastDrag = 0.f;
        input.setPointer(false, v2_Pointer);
        return;
    }
    v2_Pointer.x = nextX;
    f_LastDrag = drag;
    input.setPointer(true, v2_Pointer);
}
