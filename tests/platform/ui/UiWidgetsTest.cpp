/*
 * Checks the UI components by themselves, mostly as plain objects without a scene or pointer
 * input. Change handlers write into counters or lists, so the tests see how often a handler runs
 * as well as the final value. The label tests follow markup from its tags to plain text and to
 * styled runs. Scenes appear only where a component needs an owner or enclosing objects, as panel
 * groups do when they combine their values up the hierarchy.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "platform/core/Log.h"
#include "platform/scene/Scene.h"
#include "platform/ui/Image.h"
#include "platform/ui/InputField.h"
#include "platform/ui/Label.h"
#include "platform/ui/PanelGroup.h"
#include "platform/ui/RichText.h"
#include "platform/ui/Slider.h"

using namespace bd;

namespace {

// The tolerance is smaller than one step of an 8-bit channel (about 0.0039), so a colour that is
// off by one step still fails.
void expectColorNear(const Color& a, const Color& b) {
    EXPECT_NEAR(a.r, b.r, 1e-3f);
    EXPECT_NEAR(a.g, b.g, 1e-3f);
    EXPECT_NEAR(a.b, b.b, 1e-3f);
    EXPECT_NEAR(a.a, b.a, 1e-3f);
}

// --- sliders ---

TEST(SliderTest, HandlerRunsOnlyWhenTheValueChanges) {
    Slider s;
    std::vector<float> calls;
    s.onValueChanged = [&](float v) { calls.push_back(v); };
    s.setValue(0.4f);
    s.setValue(0.4f);
    s.setValue(2.f);   // clamped to 1
    s.setValue(1.5f);  // still 1: no change
    s.setValue(-3.f);  // clamped to 0
    // Stores the value silently. The following setValue with the same number then counts as no
    // change, so 0.7 is missing from the recorded calls.
    s.setValueWithoutNotify(0.7f);
    EXPECT_EQ(s.value(), 0.7f);
    s.setValue(0.7f);
    EXPECT_EQ(calls, (std::vector<float>{0.4f, 1.f, 0.f}));
}

TEST(SliderTest, HandlerSeesTheNewValueAlreadyInPlace) {
    Slider s;
    // Lies outside the slider's range, so a handler that never ran could not pass for one that saw
    // a real value.
    float seen = -1.f;
    s.onValueChanged = [&](float) { seen = s.value(); };
    s.setValue(0.25f);
    EXPECT_EQ(seen, 0.25f);
}

// The audio settings keep two pairs of sliders in step: each handler sets its twin.
struct MirroredPair {
    Slider a, b;
    int aCalls = 0, bCalls = 0;
    // Both handlers capture this, so a pair must stay where it was built; a copy's handlers would
    // still drive the original. The mutual calls end only because setValue stays quiet when the
    // value does not change.
    MirroredPair() {
        a.onValueChanged = [this](float) {
            ++aCalls;
            b.setValue(a.value());
        };
        b.onValueChanged = [this](float) {
            ++bCalls;
            a.setValue(b.value());
        };
    }
};

TEST(SliderTest, MirroredSlidersComeToRestAfterOneRound) {
    MirroredPair p;
    // Setting a to 0.3 runs its handler, which sets b; b's handler sets a to 0.3 again, which is
    // no change, and the chain stops after one call each.
    p.a.setValue(0.3f);
    EXPECT_EQ(p.a.value(), 0.3f);
    EXPECT_EQ(p.b.value(), 0.3f);
    EXPECT_EQ(p.aCalls, 1);
    EXPECT_EQ(p.bCalls, 1);
    p.b.setValue(0.9f);
    EXPECT_EQ(p.a.value(), 0.9f);
    EXPECT_EQ(p.aCalls, 2);
    EXPECT_EQ(p.bCalls, 2);
    p.a.setValue(0.9f);  // no change anywhere
    EXPECT_EQ(p.aCalls, 2);
    EXPECT_EQ(p.bCalls, 2);
}

TEST(SliderTest, MirroredSlidersWithDifferentRangesComeToRestAtTheNarrowerLimit) {
    MirroredPair p;
    p.b.setRange(0.f, 0.5f);
    p.a.setValue(0.8f);  // b clamps to 0.5 and sets a back to 0.5, which b already holds
    EXPECT_EQ(p.a.value(), 0.5f);
    EXPECT_EQ(p.b.value(), 0.5f);
    // The handler of a runs twice, once for 0.8 and once when b pushes it back to 0.5. The second
    // run sets b to the 0.5 it already has, so b counts a single call.
    EXPECT_EQ(p.aCalls, 2);
    EXPECT_EQ(p.bCalls, 1);
}

TEST(SliderTest, RangeWholeNumbersAndBadValues) {
    // Has to exist before setRange runs, or the warning about the reversed range would not be
    // captured.
    LogCapture log;
    Slider s;
    int calls = 0;
    s.onValueChanged = [&](float) { ++calls; };
    s.setRange(10.f, 0.f);  // reversed: put right
    EXPECT_EQ(s.minValue(), 0.f);
    EXPECT_EQ(s.maxValue(), 10.f);
    EXPECT_TRUE(log.contains(LogLevel::Warning, "Slider: reversed range 10.000000 .. 0.000000"));
    s.setWholeNumbers(true);
    s.setValue(3.4f);
    EXPECT_EQ(s.value(), 3.f);
    // In whole-number mode the result is rounded: 0.46 of the range 0 to 10 is 4.6, which becomes
    // 5.
    s.setNormalizedValue(0.46f);
    EXPECT_EQ(s.value(), 5.f);
    EXPECT_NEAR(s.normalizedValue(), 0.5f, 1e-6f);
    // Not a number is ignored: the old value stays and the handler is not called.
    s.setValue(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(s.value(), 5.f);
    s.setRange(0.f, 2.f);  // narrowing the range clamps the value and notifies
    EXPECT_EQ(s.value(), 2.f);
    // The three calls are for 3, 5 and 2. Neither the first setRange nor the NaN changed the
    // value.
    EXPECT_EQ(calls, 3);
}

// --- labels and rich text ---

struct PlainCase {
    const char* markup;
    const char* plain;
    // Shows the markup itself when a case fails, not a pair of pointers.
    friend void PrintTo(const PlainCase& c, std::ostream* os) { *os << c.markup; }
};

class LabelPlainText : public ::testing::TestWithParam<PlainCase> {};

TEST_P(LabelPlainText, StripsTheKnownTagsOnly) {
    Label label;
    label.text = GetParam().markup;
    EXPECT_EQ(label.plainText(), GetParam().plain);
}

// Tags are b, i, size and color, in upper or lower case. An unknown tag, a malformed one such as
// <b=1> or one that never closes its bracket stays as text. A known tag is removed even if its
// colour is nonsense or it closes nothing, which leaves the two spaces in the "stray" row. In
// "<<b>x" the first bracket is text and the second opens a tag.
INSTANTIATE_TEST_SUITE_P(
    Markup, LabelPlainText,
    ::testing::Values(PlainCase{"You have cleared <color=red>3</color> floor(s).",
                                "You have cleared 3 floor(s)."},
                      PlainCase{"<b>bold</b> <i>it</i> <size=40>big</size>", "bold it big"},
                      PlainCase{"<color=#FF000080><b><i>x</i></b></color>", "x"},
                      PlainCase{"<COLOR=\"blue\">up</Color>", "up"},
                      PlainCase{"<color=nonsense>kept</color>", "kept"},
                      PlainCase{"stray </b> closer", "stray  closer"},
                      PlainCase{"a <br> b <3 <b=1> <colour=red>", "a <br> b <3 <b=1> <colour=red>"},
                      PlainCase{"1 < 2 <b>and</b> 3 > 2", "1 < 2 and 3 > 2"},
                      PlainCase{"unclosed <color=red", "unclosed <color=red"}, PlainCase{"<<b>x", "<x"},
                      PlainCase{"", ""}, PlainCase{"42%", "42%"}));

TEST(LabelTest, WithoutRichTextTheMarkupIsText) {
    Label label;
    // With rich text off, both plainText() and runs() have to hand the markup through unparsed, as
    // one single run.
    label.richText = false;
    label.text = "<color=red>3</color>";
    EXPECT_EQ(label.plainText(), "<color=red>3</color>");
    std::vector<TextRun> runs;
    label.runs(runs);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].text, label.text);
}

TEST(LabelTest, CompletionTextSplitsIntoColouredRuns) {
    Label label;
    label.text = "You have cleared <color=red>3</color> floor(s).";
    label.color = Color(0.2f, 0.3f, 0.4f, 0.5f);
    label.fontSize = 50.f;
    std::vector<TextRun> runs;
    label.runs(runs);
    // The split falls at the tags, and the tags themselves belong to no run.
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].text, "You have cleared ");
    EXPECT_EQ(runs[1].text, "3");
    EXPECT_EQ(runs[2].text, " floor(s).");
    expectColorNear(runs[0].color, label.color);
    // The markup colour replaces the label's red, green and blue and takes on its alpha.
    expectColorNear(runs[1].color, Color(1.f, 0.f, 0.f, 0.5f));
    expectColorNear(runs[2].color, label.color);
    for (const TextRun& r : runs) EXPECT_EQ(r.size, 50.f);
}

TEST(LabelTest, StylesNestAndCloseInOrder) {
    std::vector<TextRun> runs;
    // Six letters, six runs. The 150% applies to the base size of 40 and gives 60 for "c"; its
    // closing tag restores 40 for "d". The last size tag is never closed and holds to the end of
    // the text.
    parseRichText("<b>a<i>b<size=150%>c</size><color=#0F08>d</color></i></b>e<size=20>f", Color::white(),
                  40.f, runs);
    ASSERT_EQ(runs.size(), 6u);
    EXPECT_TRUE(runs[0].bold);
    EXPECT_FALSE(runs[0].italic);
    EXPECT_TRUE(runs[1].bold && runs[1].italic);
    EXPECT_EQ(runs[2].text, "c");
    EXPECT_EQ(runs[2].size, 60.f);
    EXPECT_EQ(runs[3].size, 40.f);
    // Short hex digits are doubled, so the alpha digit 8 becomes 88, which is 136 of 255 or
    // 0.5333.
    expectColorNear(runs[3].color, Color(0.f, 1.f, 0.f, 0.5333f));
    EXPECT_EQ(runs[4].text, "e");
    EXPECT_FALSE(runs[4].bold || runs[4].italic);
    expectColorNear(runs[4].color, Color::white());
    EXPECT_EQ(runs[5].size, 20.f);
}

TEST(LabelTest, DeepNestingStaysBalanced) {
    std::string markup;
    // Each of the 40 openers needs its own closer. If deep levels were dropped without being
    // counted, the closers would no longer match and "y" could take the wrong colour.
    for (int i = 0; i < 40; ++i) markup += "<color=red>";
    markup += "x";
    for (int i = 0; i < 40; ++i) markup += "</color>";
    markup += "y";
    std::vector<TextRun> runs;
    parseRichText(markup, Color::black(), 10.f, runs);
    // Tags that follow each other directly enclose no text and must not leave empty runs behind.
    ASSERT_EQ(runs.size(), 2u);
    expectColorNear(runs[0].color, Color::red());
    expectColorNear(runs[1].color, Color::black());
}

TEST(LabelTest, EmptyPiecesMakeNoRunsAndTheBufferIsReused) {
    std::vector<TextRun> runs;
    parseRichText("<b></b><color=red></color>", Color::black(), 10.f, runs);
    EXPECT_TRUE(runs.empty());
    runs.reserve(8);
    // Remembers the buffer's address. Three runs fit into the reserved eight, so a parser that
    // fills the caller's vector in place leaves the address unchanged.
    const TextRun* storage = runs.data();
    parseRichText("a<b>b</b>c", Color::black(), 10.f, runs);
    EXPECT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs.data(), storage);
}

TEST(LabelTest, VisibilityIsTheEnabledSwitchAndKeepsTheText) {
    Scene scene;
    Label& label = scene.create("label").add<Label>();
    label.text = "12";
    // Hiding a label and disabling the component are the same switch, and the text is left alone
    // for when it is shown again.
    label.setVisible(false);
    EXPECT_FALSE(label.visible());
    EXPECT_FALSE(label.enabled());
    EXPECT_EQ(label.text, "12");
    label.setVisible(true);
    EXPECT_TRUE(label.enabled());
}

struct ColorCase {
    const char* value;
    bool valid;
    // Compared only for valid values; the rows that must fail leave it empty.
    Color color;
    friend void PrintTo(const ColorCase& c, std::ostream* os) { *os << c.value; }
};

class MarkupColor : public ::testing::TestWithParam<ColorCase> {};

TEST_P(MarkupColor, ParsesNamesAndHexForms) {
    const auto c = parseMarkupColor(GetParam().value);
    // An assert, so that a row with the wrong validity stops here and does not go on to compare
    // colours.
    ASSERT_EQ(c.has_value(), GetParam().valid);
    if (c) expectColorNear(*c, GetParam().color);
}

// Names ignore case, and "green" is the half-bright 128, not 255. Three or four hex digits are
// doubled, so F80 reads as FF8800; a fourth or eighth digit position carries alpha, which is
// otherwise 1. Quotes around the value are dropped. Five digits, letters beyond F, an empty value
// and a word that merely starts with a colour name are rejected.
INSTANTIATE_TEST_SUITE_P(
    Values, MarkupColor,
    ::testing::Values(ColorCase{"red", true, Color(1, 0, 0, 1)}, ColorCase{"White", true, Color(1, 1, 1, 1)},
                      ColorCase{"green", true, Color(0, 128.f / 255.f, 0, 1)},
                      ColorCase{"#F80", true, Color(1, 136.f / 255.f, 0, 1)},
                      ColorCase{"#F808", true, Color(1, 136.f / 255.f, 0, 136.f / 255.f)},
                      ColorCase{"#336699", true, Color(0.2f, 0.4f, 0.6f, 1)},
                      ColorCase{"#33669900", true, Color(0.2f, 0.4f, 0.6f, 0)},
                      ColorCase{"'#000'", true, Color(0, 0, 0, 1)}, ColorCase{"#12345", false, {}},
                      ColorCase{"#GG0000", false, {}}, ColorCase{"", false, {}},
                      ColorCase{"reddish", false, {}}));

// --- images ---

TEST(ImageTest, FillAmountIsClampedToZeroToOne) {
    Image img;
    EXPECT_EQ(img.fillAmount(), 1.f);
    // NaN needs a row of its own, since it compares false with both limits and could slip through
    // a plain clamp; it has to end as 0.
    const std::pair<float, float> cases[] = {{-0.5f, 0.f},
                                             {0.3f, 0.3f},
                                             {1.5f, 1.f},
                                             {1.f, 1.f},
                                             {std::numeric_limits<float>::quiet_NaN(), 0.f},
                                             {std::numeric_limits<float>::infinity(), 1.f}};
    for (const auto& [in, out] : cases) {
        img.setFillAmount(in);
        EXPECT_EQ(img.fillAmount(), out) << in;
    }
}

TEST(ImageTest, HorizontalFillGrowsFromTheLeft) {
    Image img;
    img.fillMethod = FillMethod::Horizontal;
    img.setFillAmount(0.25f);
    EXPECT_TRUE(img.fillCovers({0.2f, 0.5f}));
    EXPECT_FALSE(img.fillCovers({0.3f, 0.5f}));
    // At zero not even the left edge at x = 0 counts as covered.
    img.setFillAmount(0.f);
    EXPECT_FALSE(img.fillCovers({0.f, 0.5f}));
}

TEST(ImageTest, RadialFillRunsClockwiseFromTheTop) {
    Image img;
    img.fillMethod = FillMethod::Radial360;
    // Points run from 0 to 1 with the centre at 0.5. Seen from there, (0.75, 0.9) lies about 32
    // degrees clockwise from the top and is inside the 90-degree quarter, while (0.9, 0.45) lies
    // at about 97 degrees, just past it.
    img.setFillAmount(0.25f);  // the upper-right quarter
    EXPECT_TRUE(img.fillCovers({0.75f, 0.9f}));
    EXPECT_FALSE(img.fillCovers({0.25f, 0.9f}));
    EXPECT_FALSE(img.fillCovers({0.9f, 0.45f}));
    img.setFillAmount(0.5f);  // the right half
    EXPECT_TRUE(img.fillCovers({0.9f, 0.1f}));
    EXPECT_FALSE(img.fillCovers({0.1f, 0.1f}));
    img.setFillAmount(1.f);
    // This point sits at about 277 degrees, in the last quarter, so only a fill beyond three
    // quarters reaches it.
    EXPECT_TRUE(img.fillCovers({0.1f, 0.55f}));
    img.setFillAmount(0.f);
    EXPECT_FALSE(img.fillCovers({0.6f, 0.9f}));
    // Without a fill method the amount, still 0 here, is ignored and the whole image counts as
    // covered.
    img.fillMethod = FillMethod::None;
    EXPECT_TRUE(img.fillCovers({0.1f, 0.1f}));
}

// --- panel groups ---

TEST(PanelGroupTest, EffectiveValuesCombineWithEnclosingGroups) {
    Scene scene;
    SceneObject& outer = scene.create("outer");
    SceneObject& inner = scene.create("inner", &outer);
    SceneObject& leaf = scene.create("leaf", &inner);
    PanelGroup& a = outer.add<PanelGroup>();
    PanelGroup& b = inner.add<PanelGroup>();
    a.alpha = 0.5f;
    b.alpha = 0.5f;
    // Alphas multiply along the chain, 0.5 times 0.5 here. The outer group sees only its own
    // value, and the leaf, which has no group, takes the result of the groups around it.
    EXPECT_FLOAT_EQ(b.effectiveAlpha(), 0.25f);
    EXPECT_FLOAT_EQ(a.effectiveAlpha(), 0.5f);
    EXPECT_FLOAT_EQ(PanelGroup::alphaOf(leaf), 0.25f);
    b.alpha = 1.3f;  // an overshooting ease: counts as 1
    EXPECT_FLOAT_EQ(PanelGroup::alphaOf(leaf), 0.5f);
    b.setEnabled(false);
    // Would make the leaf invisible if the disabled group still counted; only the outer 0.5 may
    // remain.
    b.alpha = 0.f;
    EXPECT_FLOAT_EQ(PanelGroup::alphaOf(leaf), 0.5f);
    b.setEnabled(true);

    EXPECT_TRUE(b.effectiveInteractable());
    a.interactable = false;
    EXPECT_FALSE(b.effectiveInteractable());
    // The two switches are combined separately, so turning off interaction above does not stop the
    // inner group from blocking hits.
    EXPECT_TRUE(b.effectiveBlocksPointerHits());
    EXPECT_FALSE(PanelGroup::interactableAt(leaf));
    a.interactable = true;
    b.blocksPointerHits = false;
    EXPECT_FALSE(PanelGroup::blocksPointerHitsAt(leaf));
    // Values pass downwards only: a switch on the inner group leaves the outer one as it was.
    EXPECT_TRUE(a.effectiveBlocksPointerHits());
    // With no group around it, an object counts as fully opaque.
    EXPECT_FLOAT_EQ(PanelGroup::alphaOf(scene.create("loose")), 1.f);
}

// --- input fields ---

class InputFieldTest : public ::testing::Test {
  protected:
    void SetUp() override {
        field.onValueChanged = [this](const std::string& t) { changes.push_back(t); };
        // An unfocused field ignores typing, so without this the typing tests would change
        // nothing.
        field.focus();
    }
    InputField field;
    std::vector<std::string> changes;
};

TEST_F(InputFieldTest, TypingAndBackspaceWorkOnWholeCharacters) {
    // The last letter takes two bytes, and backspace has to remove both. Removing one would leave
    // a broken sequence in the text.
    field.typeText("caf\xC3\xA9");  // café
    field.backspace();
    EXPECT_EQ(field.text(), "caf");
    field.typeText("\t\x01ok\n");  // control characters are dropped
    field.typeText("\xC3");        // a truncated sequence too
    EXPECT_EQ(field.text(), "cafok");
    // Only five characters are left, so the last five calls find an empty field and must not
    // notify.
    for (int i = 0; i < 10; ++i) field.backspace();
    EXPECT_EQ(field.text(), "");
    // One entry for each call that changed the text, not for each character: "ok" arrives in one
    // step.
    EXPECT_EQ(changes,
              (std::vector<std::string>{"caf\xC3\xA9", "caf", "cafok", "cafo", "caf", "ca", "c", ""}));
}

TEST_F(InputFieldTest, CharacterLimitCountsCodePoints) {
    field.characterLimit = 3;
    // The two accented letters take four bytes but count as two characters, so x still fits the
    // limit of three while y and z are cut off.
    field.typeText("\xC3\xA9\xC3\xA9xyz");
    EXPECT_EQ(field.text(), "\xC3\xA9\xC3\xA9x");
    field.typeText("more");
    // The field was already full, so "more" changed nothing and the handler stayed quiet.
    EXPECT_EQ(changes.size(), 1u);
    field.setText("abcdef");
    EXPECT_EQ(field.text(), "abc");
}

TEST_F(InputFieldTest, SetTextNotifiesOnlyOnChangeAndUnfocusedFieldIgnoresTyping) {
    field.setText("1.5");
    field.setText("1.5");
    // Changes the text without a call, so only the first setText shows up in the list.
    field.setTextWithoutNotify("2");
    EXPECT_EQ(changes, (std::vector<std::string>{"1.5"}));
    field.unfocus();
    field.typeText("9");
    field.backspace();
    EXPECT_EQ(field.text(), "2");
}

TEST_F(InputFieldTest, PlaceholderShowsWhileEmptyAndCopiesStartUnfocused) {
    field.placeholder = "Enter a number";
    EXPECT_EQ(field.displayText(), "Enter a number");
    field.typeText("7");
    EXPECT_EQ(field.displayText(), "7");
    // The copy is taken while the field has focus. It gets the text but not the focus, so two
    // fields never react to the same typing.
    const InputField copy(field);
    EXPECT_FALSE(copy.focused());
    EXPECT_EQ(copy.text(), "7");
}

}  // namespace
