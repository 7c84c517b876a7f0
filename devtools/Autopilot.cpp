#include "devtools/Autopilot.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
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

// Names are looked at for every block of the bars near the ball on every frame: with the prefix's
// length known here the comparison stays a few instructions.
template <std::size_t N>
bool startsWith(std::string_view s, const char (&prefix)[N]) {
    return s.size() >= N - 1 && std::memcmp(s.data(), prefix, N - 1) == 0;
}

double now(const bd::Component& c) {
    return bd::required(c.services().clock).time();
}

}  // namespace

void Autopilot::start() {
    bd::Scene* scene = object().scene();
    _Levels.reserve(8);  // the level parents seen at once: a few, however long the play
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
    f_LastTapTime = now(*this);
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
    const bd::Vec2 screen = t_Canvas && t_Canvas->get<bd::Canvas>()
                                ? t_Canvas->get<bd::Canvas>()->screenSize()
                                : bd::Vec2(540, 960);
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
        f_ScreenSince = now(*this);
        b_RingTapped = false;
        b_HasBallY = false;  // the ball may have been moved: start watching it afresh
        b_HasHoleX = false;
        if (b_Holding) {
            b_Holding = false;
            input.setPointer(false, v2_Pointer);
            return;
        }
    }
    const double onScreenFor = now(*this) - f_ScreenSince;
    const bool tapReady = now(*this) - f_LastTapTime > 0.4;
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
            } else if ((!ring || !ring->activeInHierarchy() || onScreenFor > 3.5) && onScreenFor > 1.0 &&
                       tapReady) {
                // No offer, or the offer did not come through: start again.
                VO_TapControl(input, "SecondChance", "Restart");
            }
            break;
        }
        case Screen::Gameplay:
            VO_Play(input);
            break;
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
    // Where the towers stand changes only when top-level objects come or go: look again then.
    bool stale = scene->rootCount() != i_SeenRoots;
    for (const auto& r : _Levels) stale = stale || !r;
    if (stale) {
        i_SeenRoots = scene->rootCount();
        _Levels.clear();
        for (std::size_t i = 0; i < scene->rootCount(); ++i)
            if (startsWith(scene->root(i)->name(), "Level Parent")) _Levels.emplace_back(scene->root(i));
    }
    bd::SceneObject* best = nullptr;
    float bestY = -1e9f;
    for (const auto& ref : _Levels) {
        bd::SceneObject* level = ref.get();
        if (!level || !level->activeInHierarchy()) continue;
        for (std::size_t j = 0; j < level->childCount(); ++j) {
            bd::SceneObject* bar = level->child(j);
            if (!bar->activeInHierarchy() || bar->childCount() == 0) continue;
            const float y = bar->position().y;
            // A bar counts while its blocks still sit in their row (a broken bar's blocks fly off).
            bd::SceneObject* b0 = bar->child(0);
            if (std::fabs(b0->position().y - y) > 0.05f || b0->childCount() == 0 ||
                b0->child(0)->localScale().x < 0.5f)
                continue;
            if (y < ballY - 0.05f && y > bestY) {
                bestY = y;
                best = bar;
            }
        }
    }
    return best;
}

namespace {

bool isHole(const bd::SceneObject* block) {
    return startsWith(block->name(), "Hole");
}
bool isRed(const bd::SceneObject* block) {
    return startsWith(block->name(), "Red");
}

}  // namespace

float Autopilot::VO_BlockSpacing(const bd::SceneObject* bar) const {
    // Neighbouring blocks stand one block size apart; the pair across a wrap is further apart.
    float best = 1e9f;
    for (std::size_t k = 0; k + 1 < bar->childCount(); ++k) {
        const float d = std::fabs(bar->child(k + 1)->position().x - bar->child(k)->position().x);
        if (d > 1e-3f && d < best) best = d;
    }
    return best < 1e8f ? best : 1.f;
}

float Autopilot::VO_LookAhead(const bd::SceneObject* bar, float ballX) const {
    // The bar below the one in play, and the move that would bring its nearest hole under the ball.
    const bd::SceneObject* next = VO_NextBar(bar->position().y - 0.05f);
    if (!next) return 0.f;
    float best = 0.f, bestD = 1e9f;
    for (std::size_t k = 0; k < next->childCount(); ++k) {
        const bd::SceneObject* block = next->child(k);
        if (!isHole(block)) continue;
        const float d = ballX - block->position().x;
        if (std::fabs(d) < bestD) {
            bestD = std::fabs(d);
            best = d;
        }
    }
    return best;
}

void Autopilot::VO_Drag(bd::Input& input, float drag) {
    f_PrevDrag = f_LastDrag;
    f_LastDrag = drag;
    if (drag != 0.f) v2_Pointer.x += drag;
    input.setPointer(true, v2_Pointer);
}

void Autopilot::VO_Lift(bd::Input& input) {
    f_PrevDrag = f_LastDrag;
    f_LastDrag = 0.f;
    if (b_Holding) input.setPointer(false, v2_Pointer);
    b_Holding = false;
}

// Watches the ball fall: its speed, and the pull that bends its path (learned, as a player does).
// Returns the ball's vertical speed.
float Autopilot::VO_WatchBall(float ballY, float dt) {
    const float vy = dt > 0.f && b_HasBallY ? (ballY - f_LastBallY) / dt : 0.f;
    if (b_HasBallY && dt > 0.f) {
        const float accel = (vy - f_BallVy) / dt;
        if (accel < -2.f && accel > -80.f) f_Fall = f_Fall * 0.8f - accel * 0.2f;
    }
    f_LastBallY = ballY;
    f_BallVy = vy;
    b_HasBallY = true;
    return vy;
}

// Learns the drag's effect from the last frame: how far did the target move, and was it moved by
// the drag of the last frame or of the one before (the bars may follow a frame late)?
void Autopilot::VO_LearnDrag(const bd::SceneObject* bar) {
    if (!t_TargetHole || !b_HasHoleX || t_TargetHole->parent() != bar) return;
    const float moved = t_TargetHole->position().x - f_LastHoleX;
    // A wrap jumps the block by the whole belt, many blocks; a drag moves it less than one.
    // (Judging by the learned gain instead would lock a gain learned too small for good.)
    if (!(std::fabs(moved) < f_Spacing * 4.f)) return;
    if (std::fabs(f_LastDrag - f_PrevDrag) > 4.f) {
        const float e0 = std::fabs(moved - f_Gain * f_LastDrag);
        const float e1 = std::fabs(moved - f_Gain * f_PrevDrag);
        f_LagBelief = f_LagBelief * 0.7f + (e1 < e0 ? 0.3f : 0.f);
    }
    const float source = f_LagBelief > 0.5f ? f_PrevDrag : f_LastDrag;
    if (std::fabs(source) > 2.f) {
        const float gain = moved / source;
        if (gain > 0.0005f && gain < 0.2f) f_Gain = f_Gain * 0.8f + gain * 0.2f;
    }
}

// Picks the hole that will be nearest once the pending drag is done; switches only to one clearly
// nearer, so that the choice does not flicker. Leaves t_TargetHole null when the bar has none.
void Autopilot::VO_PickHole(bd::SceneObject* bar, float ballX, float pending) {
    bd::SceneObject* nearest = nullptr;
    float nearestD = 1e9f;
    for (std::size_t k = 0; k < bar->childCount(); ++k) {
        bd::SceneObject* block = bar->child(k);
        if (!isHole(block)) continue;
        const float d = std::fabs(block->position().x + pending - ballX);
        if (d < nearestD) {
            nearestD = d;
            nearest = block;
        }
    }
    const bool keep = t_TargetHole && t_TargetHole->activeInHierarchy() && t_TargetHole->parent() == bar &&
                      std::fabs(t_TargetHole->position().x + pending - ballX) < nearestD + f_Spacing * 0.5f;
    if (!keep) {
        t_TargetHole = nearest;
        b_HasHoleX = false;
        b_NewTarget = true;
    }
}

// The ball's radius, from its visual.
float Autopilot::VO_BallRadius() const {
    return t_Ball->childCount() > 0 ? t_Ball->child(0)->lossyScale().x * 0.5f : 0.2f;
}

// When will the ball touch this bar, in frames? From its height above the blocks, its speed and
// the pull.
float Autopilot::VO_FramesToContact(const bd::SceneObject* bar, float ballY, float vy, float dt,
                                    float radius) const {
    const bd::SceneObject* anyBlock = bar->childCount() > 0 ? bar->child(0) : nullptr;
    const float halfHeight =
        anyBlock && anyBlock->childCount() > 0 ? anyBlock->child(0)->lossyScale().y * 0.5f : 0.15f;
    const float clearance = ballY - radius - (bar->position().y + halfHeight);
    float framesToContact = 1e9f;
    if (clearance <= 0.f) {
        framesToContact = 0.f;
    } else if (f_Fall > 0.f && dt > 0.f) {
        const float t = (vy + std::sqrt(vy * vy + 2.f * f_Fall * clearance)) / f_Fall;
        framesToContact = t / dt;
    }
    return framesToContact;
}

// The move the bars can still make each way before the ball lands, in world units: the finger
// runs out of room at the screen's edge, and putting it down again elsewhere costs a lift and a
// press that move nothing.
Autopilot::Reach Autopilot::VO_Reach(float framesToContact, float screenWidth) const {
    const float lagFrames = f_LagBelief > 0.5f ? 1.f : 0.f;
    // A frame to spare: the landing is judged from a fall seen a frame ago.
    const float dragsLeft = std::max(0.f, std::floor(framesToContact) - lagFrames - 1.f);
    const float edgeL = screenWidth * 0.08f, edgeR = screenWidth * 0.92f;
    const auto reachPx = [&](float room) {
        const float straight = std::min(dragsLeft * kMaxDrag, std::max(room, 0.f));
        // Each new grip loses about two frames in ten.
        const float regrip = std::max(dragsLeft - 3.f, 0.f) * kMaxDrag * 0.8f;
        return std::max(straight, regrip);
    };
    Reach out;
    out.right = (b_Holding ? reachPx(edgeR - v2_Pointer.x) : reachPx(0.f)) * f_Gain;
    out.left = (b_Holding ? reachPx(v2_Pointer.x - edgeL) : reachPx(0.f)) * f_Gain;
    return out;
}

// Where the bars should stop when the hole cannot come under the ball before it lands: where no
// red block lies under it, as near the hole as can be (a bounce on a plain block buys time for
// the rest). Returns toHole when there is no such place within reach.
float Autopilot::VO_SafeStop(const bd::SceneObject* bar, float ballX, float radius, float pending,
                             const Reach& reach, float toHole) const {
    const float redReach = f_Spacing * 0.5f + radius + 0.05f;
    // The red blocks' places, read once for the samples below (read again for each sample, the
    // names and positions cost ~4,000 instructions of the headless frame's 127,000; callgrind).
    std::array<float, 128> redX{};
    std::size_t reds = 0;
    bool allRead = true;  // a bar of more red blocks than that is read as it goes
    for (std::size_t k = 0; k < bar->childCount() && allRead; ++k) {
        const bd::SceneObject* block = bar->child(k);
        if (!isRed(block)) continue;
        if (reds == redX.size())
            allRead = false;
        else
            redX[reds++] = block->position().x;
    }
    auto safe = [&](float m) {
        if (!allRead) {
            for (std::size_t k = 0; k < bar->childCount(); ++k) {
                const bd::SceneObject* block = bar->child(k);
                if (isRed(block) && std::fabs(block->position().x + m - ballX) < redReach) return false;
            }
            return true;
        }
        for (std::size_t i = 0; i < reds; ++i)
            if (std::fabs(redX[i] + m - ballX) < redReach) return false;
        return true;
    };
    const float lo = pending - reach.left, hi = pending + reach.right;
    float best = pending;
    bool found = false;
    constexpr int kSamples = 64;
    for (int i = 0; i <= kSamples; ++i) {
        const float m = lo + (hi - lo) * static_cast<float>(i) / static_cast<float>(kSamples);
        if (safe(m) && (!found || std::fabs(m - toHole) < std::fabs(best - toHole))) {
            best = m;
            found = true;
        }
    }
    return found ? best : toHole;
}

// Where the finger goes. It is put down on the side that leaves room for the way to go (the press
// frame moves nothing): the planned way, or with nothing to do, the way the bar after this one
// will most likely need. It is lifted when it runs out of room, when a new way needs more room
// than is left and there is time to put it down again, or when nothing is to be done and it rests
// on the wrong side.
void Autopilot::VO_MoveFinger(bd::Input& input, const bd::SceneObject* bar, float ballX, bd::Vec2 screen,
                              const Move& move) {
    const float left = screen.x * 0.08f, right = screen.x * 0.92f;
    float toGo = (std::fabs(move.rest) > 0.01f ? move.rest : move.toHole - move.pending) / f_Gain;  // pixels
    // Lined up within the dead band counts as nothing to do: the finger may go where the next
    // bar will need room.
    const bool nothingToDo = std::fabs(toGo) < 1.f ||
                             (std::fabs(move.rest) <= 0.01f && std::fabs(move.toHole - move.pending) < 0.04f);
    if (nothingToDo) toGo = VO_LookAhead(bar, ballX) / f_Gain;
    const float restX = screen.x * (toGo > 1.f ? 0.25f : toGo < -1.f ? 0.75f : 0.5f);
    if (!b_Holding) {
        v2_Pointer = bd::Vec2(restX, screen.y * 0.3f);
        b_Holding = true;
        VO_Drag(input, 0.f);
        return;
    }
    const float nextX = v2_Pointer.x + move.drag;
    const float room = toGo > 0.f ? right - v2_Pointer.x : v2_Pointer.x - left;
    const float framesToGo = std::fabs(toGo) / kMaxDrag;
    const bool fresh = !nothingToDo && b_NewTarget && std::fabs(toGo) > room &&
                       std::fabs(toGo) < right - left && move.framesToContact > framesToGo + 4.f;
    const bool idle = nothingToDo && move.drag == 0.f && std::fabs(v2_Pointer.x - restX) > screen.x * 0.15f;
    b_NewTarget = false;
    if (nextX < left || nextX > right || fresh || idle) {
        VO_Lift(input);
        return;
    }
    VO_Drag(input, move.drag);
}

void Autopilot::VO_Play(bd::Input& input) {
    const bd::Camera* cam = scene() ? bd::Camera::main(*scene()) : nullptr;
    if (!t_Ball || !cam) return;
    const bd::Vec3 ball = t_Ball->position();
    const float dt = bd::required(services().clock).deltaTime();
    const float vy = VO_WatchBall(ball.y, dt);

    bd::SceneObject* bar = VO_NextBar(ball.y);
    const bd::Vec2 screen(static_cast<float>(cam->pixelWidth()), static_cast<float>(cam->pixelHeight()));
    if (!bar) {
        VO_Lift(input);
        b_HasHoleX = false;
        return;
    }
    if (bar != t_TargetBar) {
        t_TargetBar = bar;
        t_TargetHole = nullptr;
        b_HasHoleX = false;
        f_Spacing = VO_BlockSpacing(bar);
    }
    VO_LearnDrag(bar);
    // What the bars will still move from the drag already given.
    const float pending = f_LagBelief > 0.5f ? f_Gain * f_LastDrag : 0.f;
    VO_PickHole(bar, ball.x, pending);
    if (!t_TargetHole) {
        VO_Lift(input);
        return;
    }
    const float holeX = t_TargetHole->position().x;
    f_LastHoleX = holeX;
    b_HasHoleX = true;

    // The total move wanted from the bars' present place (positive: the bars move right): to the
    // hole, or when it cannot come under the ball before it lands, to a safe stop.
    const float radius = VO_BallRadius();
    Move move;
    move.pending = pending;
    move.framesToContact = VO_FramesToContact(bar, ball.y, vy, dt, radius);
    move.toHole = ball.x - holeX;
    float want = move.toHole;
    const Reach reach = VO_Reach(move.framesToContact, screen.x);
    const float needed = move.toHole - pending;
    if (needed > reach.right || -needed > reach.left)
        want = VO_SafeStop(bar, ball.x, radius, pending, reach, want);
    if (std::fabs(want - pending) < 0.04f) want = pending;

    move.rest = want - pending;
    if (std::fabs(move.rest) > 0.01f) {
        move.drag = std::clamp(move.rest / f_Gain, -kMaxDrag, kMaxDrag);
        if (std::fabs(move.drag) < kMinDrag)
            move.drag = move.drag < 0.f ? -kMinDrag : kMinDrag;  // past the dead zone
    }
    VO_MoveFinger(input, bar, ball.x, screen, move);
}
