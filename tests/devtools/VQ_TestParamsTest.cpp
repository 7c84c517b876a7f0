// The tuning panel: filling its fields before the first frame, each handler writing exactly its
// own constant, the round trip of the filled text, failures reading as 0, other number formats,
// missing wiring, and the built panel driven through the UI's pointer and keyboard routing.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "devtools/VQ_TestParams.h"
#include "levels/VQ_LevelGenerator.h"
#include "platform/core/Log.h"
#include "platform/input/Input.h"
#include "platform/scene/Scene.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/InputField.h"
#include "platform/ui/Label.h"
#include "platform/ui/UiRect.h"
#include "platform/ui/UiSystem.h"
#include "session/VQ_Ball.h"
#include "session/VQ_GameplayManager.h"

namespace {

// Compares bit patterns, so 0 and -0 count as different, which == would not notice. No tolerance
// hides a lost last digit either.
bool sameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The owners of the constants live on templates: the panel touches only their values, so they
// need no running lifecycle of their own. The static instances are set by hand, as the first
// created owner would set them.
class TuningPanel : public ::testing::Test {
  protected:
    // Wires the panel but does not start the scene, so a test can still change formats, pointers
    // or fields before the fill. Call startScene() once that is done.
    void SetUp() override {
        ballObject = bd::Scene::makeTemplate("Ball");
        ball = &ballObject->add<VQ_Ball>();
        genObject = bd::Scene::makeTemplate("LevelGenerator");
        gen = &genObject->add<VQ_LevelGenerator>();
        gameplayObject = bd::Scene::makeTemplate("Gameplay");
        gameplay = &gameplayObject->add<VQ_GameplayManager>();
        VQ_LevelGenerator::instance = gen;
        VQ_GameplayManager::instance = gameplay;

        // The six start values all differ, so a field filled from the wrong constant shows the
        // wrong text instead of passing by chance.
        ball->f_Speed = 12.5f;
        ball->f_GravScale = 1.75f;
        gen->f_BarMovementSpeed = 0.02f;
        gen->f_BarInterpolationSpeed = 15.f;
        gameplay->f_SwipeDeadMagnitude = 3.f;
        gameplay->f_MaxSwipeDeltaMag = 40.f;

        bd::SceneObject& o = scene.create("TestParams");
        params = &o.add<VQ_TestParams>();
        params->numberFormat = NumberFormat::invariant();
        params->_Ball = ball;
        params->_LevelGen = gen;
        // One object per field, named after it. slot() returns a reference to the panel's own
        // member, so the assignment below is what wires the field in.
        for (const Binding& b : bindings()) {
            bd::InputField& f = scene.create(b.fieldName).add<bd::InputField>();
            slot(b) = &f;
        }
    }
    // The scene is cleared while the owners of the constants still exist. The static pointers are
    // then reset because they outlive the fixture and would otherwise point into freed templates
    // in the next test.
    void TearDown() override {
        scene.clear();
        VQ_LevelGenerator::instance = nullptr;
        VQ_GameplayManager::instance = nullptr;
    }

    // Each field, its constant and its handler.
    struct Binding {
        const char* fieldName;
        // A pointer to the member, not to a field: the same table entry keeps working after the
        // member is pointed at another InputField.
        bd::InputField* VQ_TestParams::*field;
        void (VQ_TestParams::*handler)();
        // Takes the fixture because the table is static and shared by all tests, while the owners
        // are new for each one. The lambdas capture nothing, so they convert to this plain
        // function pointer.
        float* (*constant)(TuningPanel&);
    };
    // The order of the entries matters: it is the order in which the fill is expected to run, and
    // the index of a value in constants().
    static const std::vector<Binding>& bindings() {
        static const std::vector<Binding> b = {
            {"inp_BallGrav", &VQ_TestParams::inp_BallGrav, &VQ_TestParams::BallGravity,
             [](TuningPanel& t) { return &t.ball->f_GravScale; }},
            {"inp_BallSpeed", &VQ_TestParams::inp_BallSpeed, &VQ_TestParams::BallSpeed,
             [](TuningPanel& t) { return &t.ball->f_Speed; }},
            {"inp_BarMovement", &VQ_TestParams::inp_BarMovement, &VQ_TestParams::BarMovement,
             [](TuningPanel& t) { return &t.gen->f_BarMovementSpeed; }},
            {"inp_BarInterp", &VQ_TestParams::inp_BarInterp, &VQ_TestParams::BarInterp,
             [](TuningPanel& t) { return &t.gen->f_BarInterpolationSpeed; }},
            {"inp_Dead", &VQ_TestParams::inp_Dead, &VQ_TestParams::Swipe,
             [](TuningPanel& t) { return &t.gameplay->f_SwipeDeadMagnitude; }},
            {"inp_MaxSwipeMag", &VQ_TestParams::inp_MaxSwipeMag, &VQ_TestParams::SwipeMag,
             [](TuningPanel& t) { return &t.gameplay->f_MaxSwipeDeltaMag; }},
        };
        return b;
    }
    // Member pointers are applied to locals: g++ 12 with -fsanitize=undefined miscompiles
    // `(member->*pointer)` inside a derived class's member function (it reads the member
    // through the wrong object).
    bd::InputField*& slot(const Binding& b) {
        VQ_TestParams* p = params;
        bd::InputField* VQ_TestParams::*f = b.field;
        return p->*f;
    }
    // Needs a wired slot. After a test sets the member to null, go through slot() or leave that
    // field alone.
    bd::InputField& field(const Binding& b) { return *slot(b); }
    void callHandler(const Binding& b) {
        VQ_TestParams* p = params;
        void (VQ_TestParams::*h)() = b.handler;
        (p->*h)();
    }
    float& constant(const Binding& b) { return *b.constant(*this); }
    // A snapshot in the order of bindings(), so element i belongs to bindings()[i]. Comparing two
    // snapshots shows a write to the wrong constant as well as a missing one.
    std::vector<float> constants() {
        std::vector<float> v;
        for (const Binding& b : bindings()) v.push_back(constant(b));
        return v;
    }
    // The fill happens in runStarts(), not in begin(). A test that looks at the state between the
    // two calls them itself.
    void startScene() {
        scene.begin();
        scene.runStarts();
    }

    // These own the templates that the raw pointers below point into. They are declared before the
    // scene, so they are destroyed after it.
    std::unique_ptr<bd::SceneObject> ballObject, genObject, gameplayObject;
    VQ_Ball* ball = nullptr;
    VQ_LevelGenerator* gen = nullptr;
    VQ_GameplayManager* gameplay = nullptr;
    bd::Scene scene;
    VQ_TestParams* params = nullptr;
};

TEST_F(TuningPanel, FillsEveryFieldBeforeTheFirstFrameInOrder) {
    // Collects the name of a field whenever its text changes. Comparing the whole list at the end
    // checks the order and also that no field was filled twice.
    std::vector<std::string> order;
    for (const Binding& b : bindings())
        field(b).onValueChanged = [&order, name = std::string(b.fieldName)](const std::string&) {
            order.push_back(name);
        };
    scene.begin();
    // Still empty after begin(), which pins the fill to the start step.
    for (const Binding& b : bindings()) EXPECT_EQ(field(b).text(), "") << b.fieldName;
    scene.runStarts();

    EXPECT_EQ(params->inp_BallGrav->text(), "1.75");
    EXPECT_EQ(params->inp_BallSpeed->text(), "12.5");
    EXPECT_EQ(params->inp_BarMovement->text(), "0.02");
    EXPECT_EQ(params->inp_BarInterp->text(), "15");
    EXPECT_EQ(params->inp_Dead->text(), "3");
    EXPECT_EQ(params->inp_MaxSwipeMag->text(), "40");
    const std::vector<std::string> expected = {"inp_BallGrav",  "inp_BallSpeed", "inp_BarMovement",
                                               "inp_BarInterp", "inp_Dead",      "inp_MaxSwipeMag"};
    EXPECT_EQ(order, expected);
}

TEST_F(TuningPanel, EachHandlerWritesOnlyItsOwnConstant) {
    startScene();
    for (std::size_t i = 0; i < bindings().size(); ++i) {
        const Binding& b = bindings()[i];
        // The other fields hold a valid number too, 100. A handler that reads the wrong field
        // therefore writes 100 and not -7.5.
        for (const Binding& other : bindings()) field(other).setText(" 1e2 ");
        field(b).setText("(7.5)");
        // Taken anew in each round, since earlier rounds leave their -7.5 behind. In the second
        // round, for example, the first two expected values are -7.5 and the other four are still
        // the start values.
        std::vector<float> expected = constants();
        expected[i] = -7.5f;
        callHandler(b);
        EXPECT_EQ(constants(), expected) << b.fieldName;
    }
}

TEST_F(TuningPanel, FilledTextParsesBackToTheSameValue) {
    // Values that expose a writer with too few digits (1/3, 123456.79), both directions of
    // exponent, a negative number and zero.
    const float values[] = {0.1f, 1.f / 3.f, 1e-7f, 123456.79f, -2.5e12f, 0.f};
    for (float v : values) {
        for (const Binding& b : bindings()) constant(b) = v;
        params->BuildPanel(scene, scene.create("Parent"));  // built after the start: fills at once
        // Runs for the first value only, where the start does the fill. For the later values the
        // scene has already begun and BuildPanel has to fill by itself, so both ways are covered.
        if (!scene.begun()) startScene();
        for (const Binding& b : bindings()) {
            // Overwrites the constant with a value not in the list, so a handler that does nothing
            // cannot pass.
            constant(b) = 99.f;
            callHandler(b);
            EXPECT_TRUE(sameBits(constant(b), v)) << b.fieldName << " shows " << field(b).text();
        }
    }
}

TEST_F(TuningPanel, EditingChangesNothingUntilTheHandlerRuns) {
    startScene();
    const std::vector<float> before = constants();
    for (const Binding& b : bindings()) {
        field(b).setText("42");
        field(b).focus();
        // Typing appends to the text already there: "42" becomes "427", the number the handler
        // reads below.
        field(b).typeText("7");
    }
    EXPECT_EQ(constants(), before);
    params->Swipe();
    EXPECT_FLOAT_EQ(gameplay->f_SwipeDeadMagnitude, 427.f);
}

TEST_F(TuningPanel, TextThatIsNoNumberSetsZeroSilently) {
    startScene();
    // Starts after the fill, so the log holds just what the handlers write.
    bd::LogCapture log;
    for (const char* text : {"", "abc", "1e", "--1", "(3"}) {
        for (const Binding& b : bindings()) {
            // Set to 5 first, so that reading 0 afterwards proves the handler wrote it.
            constant(b) = 5.f;
            field(b).setText(text);
            callHandler(b);
            EXPECT_EQ(constant(b), 0.f) << b.fieldName << " \"" << text << '"';
            EXPECT_EQ(field(b).text(), text);  // the field keeps its text
        }
    }
    EXPECT_TRUE(log.entries().empty());
}

TEST_F(TuningPanel, ReadsAndWritesTheDeviceFormat) {
    // The format has to be set before the start, because the fill already writes with it.
    params->numberFormat.decimalSeparator = ",";
    params->numberFormat.groupSeparator = ".";
    params->numberFormat.currencySymbol = "kr";
    startScene();
    EXPECT_EQ(params->inp_BallGrav->text(), "1,75");
    EXPECT_EQ(params->inp_BarMovement->text(), "0,02");
    // With "." for groups and "," for decimals this is 1234.5. The invariant format would refuse
    // it, as a comma may not follow its decimal point, and the speed would become 0.
    params->inp_BallSpeed->setText("1.234,5 kr");
    params->BallSpeed();
    EXPECT_FLOAT_EQ(ball->f_Speed, 1234.5f);
}

TEST_F(TuningPanel, MissingWiringWarnsAndChangesNothingElse) {
    params->_Ball = nullptr;
    params->inp_Dead = nullptr;
    // _LevelGen still points at the generator, so the empty bar field below shows that the static
    // instance is the one that counts.
    VQ_LevelGenerator::instance = nullptr;
    bd::LogCapture log;
    startScene();
    // The fields that can be filled are.
    EXPECT_EQ(params->inp_BallGrav->text(), "");
    EXPECT_EQ(params->inp_BarInterp->text(), "");
    EXPECT_EQ(params->inp_MaxSwipeMag->text(), "40");
    EXPECT_TRUE(log.contains(bd::LogLevel::Warning, "VQ_TestParams: no ball (_Ball)"));
    EXPECT_TRUE(log.contains(bd::LogLevel::Warning, "VQ_TestParams: no inp_Dead"));
    EXPECT_TRUE(
        log.contains(bd::LogLevel::Warning, "VQ_TestParams: no level builder (VQ_LevelGenerator::instance)"));

    // Drops the warnings of the fill, so the count at the end covers the three handler calls: no
    // ball, no level builder, no inp_Dead.
    log.clear();
    const std::vector<float> before = constants();
    // Valid numbers, so the missing owner is the sole reason why nothing is written.
    for (bd::InputField* f : {params->inp_BallSpeed, params->inp_BarMovement}) f->setText("8");
    params->BallSpeed();
    params->BarMovement();
    params->Swipe();
    EXPECT_EQ(constants(), before);
    EXPECT_EQ(log.entries().size(), 3u);
}

// The panel as the play scene builds it: labelled fields under a canvas, pressed, typed into and
// submitted through the UI routing.
class BuiltPanel : public TuningPanel {
  protected:
    void SetUp() override {
        TuningPanel::SetUp();
        // The panel brings its own fields.
        for (const Binding& b : bindings()) slot(b) = nullptr;
        canvasObject = &scene.create("Canvas");
        canvas = &canvasObject->add<bd::Canvas>();
        canvasObject->add<bd::UiRect>().stretchToParent();
        ui.setCanvas(canvas);
        // Built before the start, so the fields are filled by startScene() below. The fields made
        // by the base fixture stay in the scene, but the panel no longer refers to them.
        panel = params->BuildPanel(scene, *canvasObject);
        startScene();
    }

    // Presses the field on screen, types, and presses Enter.
    void typeInto(bd::InputField& f, const std::string& text) {
        const bd::Rect r = f.object().get<bd::UiRect>()->screenRect();
        const bd::Vec2 centre = (r.min + r.max) * 0.5f;
        // Press and release are two separate input frames at the same point, each opened with
        // beginFrame(), so the routing sees a full click.
        input.beginFrame();
        input.setPointer(true, centre);
        ui.process(input);
        input.beginFrame();
        input.setPointer(false, centre);
        ui.process(input);
        ASSERT_EQ(ui.focusedField(), &f);
        // Clears the old text, as typing appends: "20" after "12.5" would read "12.520". The
        // filled texts have at most four characters, and the surplus backspaces must do nothing on
        // an empty field.
        for (int i = 0; i < 8; ++i) ui.backspace();
        ui.typeText(text);
        ui.submit();
    }

    bd::SceneObject* canvasObject = nullptr;
    bd::Canvas* canvas = nullptr;
    bd::UiSystem ui;
    bd::Input input;
    VQ_TestParams::Panel panel;
};

TEST_F(BuiltPanel, SixLabelledFieldsWiredToTheirHandlers) {
    ASSERT_NE(panel.root, nullptr);
    EXPECT_EQ(panel.root->parent(), canvasObject);

    // Each field in the panel's order, the label that names its constant, what it shows after the
    // start, and the constant an edit of it changes.
    struct Wiring {
        bd::InputField* field;
        const char* label;
        const char* shown;
        float* constant;
    };
    const std::vector<Wiring> wiring = {
        {panel.barMovement, "f_BarMovementSpeed", "0.02", &gen->f_BarMovementSpeed},
        {panel.barInterp, "f_BarInterpolationSpeed", "15", &gen->f_BarInterpolationSpeed},
        {panel.ballSpeed, "f_Speed", "12.5", &ball->f_Speed},
        {panel.ballGrav, "f_GravScale", "1.75", &ball->f_GravScale},
        {panel.dead, "f_SwipeDeadMagnitude", "3", &gameplay->f_SwipeDeadMagnitude},
        {panel.maxSwipeMag, "f_MaxSwipeDeltaMag", "40", &gameplay->f_MaxSwipeDeltaMag},
    };
    std::vector<std::string> labels;
    for (std::size_t i = 0; i < panel.root->childCount(); ++i)
        if (const bd::Label* l = panel.root->child(i)->get<bd::Label>()) labels.push_back(l->text);
    // Must stop the test on a mismatch, since the loop below indexes labels by the position in
    // wiring.
    ASSERT_EQ(labels.size(), wiring.size());
    for (std::size_t i = 0; i < wiring.size(); ++i) {
        ASSERT_NE(wiring[i].field, nullptr) << wiring[i].label;
        EXPECT_EQ(labels[i], wiring[i].label);
        EXPECT_EQ(wiring[i].field->text(), wiring[i].shown) << wiring[i].label;
    }

    // The fields lie inside the screen and do not overlap.
    std::vector<bd::Rect> rects;
    for (const Wiring& w : wiring) {
        const bd::Rect r = w.field->object().get<bd::UiRect>()->screenRect();
        EXPECT_GE(r.min.x, 0.f) << w.label;
        EXPECT_LE(r.max.y, canvas->screenSize().y) << w.label;
        // Compares with the fields before it, so each pair is checked once. Two fields are apart
        // if one ends where the other begins or earlier, on either axis; touching edges are
        // allowed.
        for (const bd::Rect& o : rects)
            EXPECT_TRUE(r.max.y <= o.min.y || r.min.y >= o.max.y || r.max.x <= o.min.x || r.min.x >= o.max.x)
                << w.label;
        rects.push_back(r);
    }

    // An edit typed into a field on screen changes the constant its label names, and no other.
    for (std::size_t i = 0; i < wiring.size(); ++i) {
        SCOPED_TRACE(wiring[i].label);
        std::vector<float> expected;
        for (const Wiring& w : wiring) expected.push_back(*w.constant);
        // A different number for each field, 70 to 75, none of them a start value. Earlier edits
        // stay in place, because expected is read again in every round.
        expected[i] = 70.f + static_cast<float>(i);
        typeInto(*wiring[i].field, std::to_string(70 + i));
        std::vector<float> now;
        for (const Wiring& w : wiring) now.push_back(*w.constant);
        EXPECT_EQ(now, expected);
    }
}

TEST_F(BuiltPanel, EndingAnEditRunsTheHandler) {
    typeInto(*panel.ballSpeed, "20");
    EXPECT_FLOAT_EQ(ball->f_Speed, 20.f);
    typeInto(*panel.maxSwipeMag, "$ 55.5");
    EXPECT_FLOAT_EQ(gameplay->f_MaxSwipeDeltaMag, 55.5f);
    typeInto(*panel.barInterp, " -2.5 ");
    EXPECT_FLOAT_EQ(gen->f_BarInterpolationSpeed, -2.5f);
    // Typing alone, before the edit ends, changes nothing.
    const float dead = gameplay->f_SwipeDeadMagnitude;
    ui.focus(panel.dead);
    // The field was not cleared and still shows "3", so this makes "39".
    ui.typeText("9");
    EXPECT_EQ(gameplay->f_SwipeDeadMagnitude, dead);
    ui.focus(nullptr);  // losing the focus ends the edit
    EXPECT_FLOAT_EQ(gameplay->f_SwipeDeadMagnitude, 39.f);
}

TEST_F(BuiltPanel, FieldsOutlivingTheBehaviourDoNothing) {
    bd::InputField* f = panel.ballSpeed;
    bd::SceneObject* fieldObject = &f->object();
    // The fields hang under the canvas, not under the panel's behaviour, so they survive this.
    // flushDestroyed() makes the removal take effect before the field is used again.
    scene.destroy(params->object());
    scene.flushDestroyed();
    ASSERT_EQ(fieldObject->get<bd::InputField>(), f);
    const float before = ball->f_Speed;
    f->focus();
    // The text becomes "12.51", a valid number other than the current 12.5, so a handler that
    // still ran on submit would be noticed.
    f->typeText("1");
    f->submit();
    EXPECT_EQ(ball->f_Speed, before);
}

}  // namespace
