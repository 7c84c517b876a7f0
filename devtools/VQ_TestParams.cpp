/*
 * Links six text fields to six float constants owned by other objects. Small accessors look up a
 * constant's address at the moment of use and give null when its owner is missing; fill() and
 * read() then copy in one direction or the other, or log a warning. start() fills the fields once,
 * and after that the handlers carry edits back. BuildPanel() can create the fields in code from a
 * table and works before or after start(), with b_Filled telling it which case applies.
 */
#include "devtools/VQ_TestParams.h"

#include <iterator>
#include <string>
#include <string_view>
#include <utility>

#include "devtools/PermissiveNumber.h"
#include "levels/VQ_LevelGenerator.h"
#include "platform/core/Log.h"
#include "platform/scene/Scene.h"
#include "platform/scene/SceneObject.h"
#include "platform/ui/Image.h"
#include "platform/ui/InputField.h"
#include "platform/ui/Label.h"
#include "platform/ui/UiRect.h"
#include "session/VQ_Ball.h"
#include "session/VQ_GameplayManager.h"

namespace {

void warnMissing(std::string_view what) {
    bd::Log::warning("VQ_TestParams: no " + std::string(what));
}

// Writes a constant into its field; a missing field or owner leaves the field as it is.
void fill(bd::InputField* field, const float* constant, std::string_view fieldName,
          std::string_view ownerName, const NumberFormat& format) {
    // The field is checked before the owner, so a call logs at most one warning even when both are
    // missing.
    if (!field) return warnMissing(fieldName);
    if (!constant) return warnMissing(ownerName);
    field->setText(formatShortestFloat(*constant, format));
}

// Reads a field into its constant; text that is no number sets it to 0, without a message.
void read(const bd::InputField* field, float* constant, std::string_view fieldName,
          std::string_view ownerName, const NumberFormat& format) {
    if (!field) return warnMissing(fieldName);
    if (!constant) return warnMissing(ownerName);
    // The result can be dropped because a failed parse has already stored 0 in the constant.
    parsePermissiveFloat(field->text(), format, *constant);
}

// The address is taken anew for each fill or read and is not kept, so a ball assigned to _Ball
// later is picked up by the next call.
float* ballSpeed(VQ_Ball* b) {
    return b ? &b->f_Speed : nullptr;
}
float* ballGravity(VQ_Ball* b) {
    return b ? &b->f_GravScale : nullptr;
}
// Goes through the current instance, not through _LevelGen, so setting that member has no effect
// on which level builder is tuned.
float* barMovement() {
    VQ_LevelGenerator* g = VQ_LevelGenerator::instance;
    return g ? &g->f_BarMovementSpeed : nullptr;
}
float* barInterp() {
    VQ_LevelGenerator* g = VQ_LevelGenerator::instance;
    return g ? &g->f_BarInterpolationSpeed : nullptr;
}
float* swipeDead() {
    VQ_GameplayManager* m = VQ_GameplayManager::instance;
    return m ? &m->f_SwipeDeadMagnitude : nullptr;
}
float* swipeMax() {
    VQ_GameplayManager* m = VQ_GameplayManager::instance;
    return m ? &m->f_MaxSwipeDeltaMag : nullptr;
}

constexpr std::string_view kBall = "ball (_Ball)";
constexpr std::string_view kLevelGen = "level builder (VQ_LevelGenerator::instance)";
constexpr std::string_view kGameplay = "gameplay controller (VQ_GameplayManager::instance)";

// Panel layout in canvas units (the canvas is 1080 wide in portrait).
constexpr float kRowHeight = 80.f;
// Rows therefore start 92 units apart: at y = 16, 108, 200 and so on down to 476 for the sixth.
constexpr float kRowGap = 12.f;
constexpr float kLabelWidth = 420.f;
constexpr float kFieldWidth = 240.f;
constexpr float kPadding = 16.f;
constexpr float kFontSize = 30.f;

// An element placed by its upper-left corner inside its parent's rectangle, measured from the
// parent's upper-left corner (y grows downwards here, as rows are listed).
bd::SceneObject& element(bd::Scene& scene, bd::SceneObject& parent, std::string name, float x, float y,
                         float width, float height) {
    bd::SceneObject& o = scene.create(std::move(name), &parent);
    bd::UiRect& r = o.add<bd::UiRect>();
    // With both anchors on the same point the rectangle does not stretch with its parent, and
    // sizeDelta is its actual size.
    r.anchorMin = r.anchorMax = bd::Vec2(0.f, 1.f);
    r.pivot = bd::Vec2(0.f, 1.f);
    // The UI's y axis points up, so the row at y = 108 gets an anchored y of -108.
    r.anchoredPosition = bd::Vec2(x, -y);
    r.sizeDelta = bd::Vec2(width, height);
    return o;
}

}  // namespace

void VQ_TestParams::start() {
    FillFields();
}

void VQ_TestParams::FillFields() {
    // Set even if no field exists yet: it records that the first fill has run, so a panel built
    // later must fill itself.
    b_Filled = true;
    // The six calls are independent. Without a ball the first two log a warning and the other four
    // fields are still filled.
    fill(inp_BallGrav, ballGravity(_Ball), "inp_BallGrav", kBall, numberFormat);
    fill(inp_BallSpeed, ballSpeed(_Ball), "inp_BallSpeed", kBall, numberFormat);
    fill(inp_BarMovement, barMovement(), "inp_BarMovement", kLevelGen, numberFormat);
    fill(inp_BarInterp, barInterp(), "inp_BarInterp", kLevelGen, numberFormat);
    fill(inp_Dead, swipeDead(), "inp_Dead", kGameplay, numberFormat);
    fill(inp_MaxSwipeMag, swipeMax(), "inp_MaxSwipeMag", kGameplay, numberFormat);
}

// Like the other handlers, this leaves the typed text in the field. After unreadable input the
// field still shows that text while the constant is 0.
void VQ_TestParams::BallSpeed() {
    read(inp_BallSpeed, ballSpeed(_Ball), "inp_BallSpeed", kBall, numberFormat);
}

void VQ_TestParams::BallGravity() {
    read(inp_BallGrav, ballGravity(_Ball), "inp_BallGrav", kBall, numberFormat);
}

// Covers the dead zone field alone; the maximum swipe length has its own handler, SwipeMag().
void VQ_TestParams::Swipe() {
    read(inp_Dead, swipeDead(), "inp_Dead", kGameplay, numberFormat);
}

void VQ_TestParams::BarInterp() {
    read(inp_BarInterp, barInterp(), "inp_BarInterp", kLevelGen, numberFormat);
}

// There is no range check here or in read(), so a negative number or zero reaches the level
// builder as typed.
void VQ_TestParams::BarMovement() {
    read(inp_BarMovement, barMovement(), "inp_BarMovement", kLevelGen, numberFormat);
}

void VQ_TestParams::SwipeMag() {
    read(inp_MaxSwipeMag, swipeMax(), "inp_MaxSwipeMag", kGameplay, numberFormat);
}

VQ_TestParams::Panel VQ_TestParams::BuildPanel(bd::Scene& scene, bd::SceneObject& parent) {
    using Handler = void (VQ_TestParams::*)();
    // Pointers to members let one loop create all rows: a row names the member of this class to
    // set, the matching member of the result and the handler to run.
    struct Row {
        const char* constant;
        bd::InputField* VQ_TestParams::*field;
        bd::InputField* Panel::*panelField;
        Handler handler;
    };
    // Table order is the order on screen from top to bottom. A new row also enlarges the panel, as
    // its height is computed from the table's size.
    static constexpr Row kRows[] = {
        {"f_BarMovementSpeed", &VQ_TestParams::inp_BarMovement, &Panel::barMovement,
         &VQ_TestParams::BarMovement},
        {"f_BarInterpolationSpeed", &VQ_TestParams::inp_BarInterp, &Panel::barInterp,
         &VQ_TestParams::BarInterp},
        {"f_Speed", &VQ_TestParams::inp_BallSpeed, &Panel::ballSpeed, &VQ_TestParams::BallSpeed},
        {"f_GravScale", &VQ_TestParams::inp_BallGrav, &Panel::ballGrav, &VQ_TestParams::BallGravity},
        {"f_SwipeDeadMagnitude", &VQ_TestParams::inp_Dead, &Panel::dead, &VQ_TestParams::Swipe},
        {"f_MaxSwipeDeltaMag", &VQ_TestParams::inp_MaxSwipeMag, &Panel::maxSwipeMag,
         &VQ_TestParams::SwipeMag},
    };
    constexpr float rowCount = static_cast<float>(std::size(kRows));

    Panel panel;
    // For six rows this gives a width of 420 + 240 + 48 = 708 and a height of 6 * 92 - 12 + 32 =
    // 572. The last gap is taken off because no row follows it.
    panel.root =
        &element(scene, parent, "TuningPanel", kPadding, kPadding, kLabelWidth + kFieldWidth + 3.f * kPadding,
                 rowCount * (kRowHeight + kRowGap) - kRowGap + 2.f * kPadding);
    // Opaque, so that the screen beneath does not run into the rows.
    bd::Image& backdrop = panel.root->add<bd::Image>();
    backdrop.color = bd::Color(0.08f, 0.09f, 0.15f, 0.97f);

    float y = kPadding;
    for (const Row& row : kRows) {
        bd::SceneObject& labelObject = element(scene, *panel.root, std::string(row.constant) + "Label",
                                               kPadding, y, kLabelWidth, kRowHeight);
        bd::Label& label = labelObject.add<bd::Label>();
        label.text = row.constant;
        label.color = bd::Color::white();
        label.fontSize = kFontSize;
        label.alignment = bd::TextAlign::MiddleLeft;
        label.richText = false;

        bd::SceneObject& fieldObject = element(scene, *panel.root, std::string(row.constant) + "Field",
                                               2.f * kPadding + kLabelWidth, y, kFieldWidth, kRowHeight);
        fieldObject.add<bd::Image>();  // the field's white box, which also takes the press
        bd::InputField& field = fieldObject.add<bd::InputField>();
        field.placeholder = "0";
        // The field may outlive this behaviour (it lives under another parent).
        field.onEndEdit = [self = bd::Ref<VQ_TestParams>(this), handler = row.handler](const std::string&) {
            // Once the behaviour is gone the reference yields null, and ending an edit does
            // nothing.
            if (VQ_TestParams* p = self.get()) (p->*handler)();
        };

        // The handlers read through this member, not through the field that raised the event.
        // Building a second panel therefore redirects the handlers of the first one to the new
        // fields.
        this->*row.field = &field;
        panel.*row.panelField = &field;
        y += kRowHeight + kRowGap;
    }
    // Before start() has run nothing is filled here, because start() will do it with the fields
    // just stored.
    if (b_Filled) FillFields();
    return panel;
}
