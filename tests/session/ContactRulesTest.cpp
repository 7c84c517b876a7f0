// The contact rules the ball applies: by the touched block's colour and the streak before the
// contact, a contact kills the run, smashes the bar or is a plain bounce; the camera-shake angle
// is chosen against the red threshold for red blocks and the normal one otherwise.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "SessionTestSupport.h"
#include "platform/render/AnimationController.h"
#include "platform/render/ParticleEffect.h"
#include "support/GameFixture.h"

using sessiontest::HeadBar;

namespace {

// The gap between the thresholds is what the cases exploit: a streak of 4 smashes a flat block but
// dies on a red one. The fixture writes both values into the manager, so the outcomes do not
// depend on the scene's own settings.
constexpr int kNormal = 3;
constexpr int kRed = 5;
// The two shake values lie far apart, so the recorded amount shows which side of the threshold the
// contact fell on.
constexpr float kSmall = 1.f;
constexpr float kBig = 9.f;

// The results of a contact during a run. Death needs a red block and Bounce a block that is not
// red; Smash is possible on both.
enum class Outcome { Death, Smash, Bounce };

// One row of the rule table: the block's colour and the streak before the contact, then the
// expected outcome and shake. The shake is listed separately because Death and Bounce share the
// small value.
struct ContactCase {
    const char* name;
    bool red;
    int streak;
    Outcome outcome;
    float shake;
};

// GoogleTest uses this operator to print a parameter in its messages; without it the struct would
// appear as raw bytes.
std::ostream& operator<<(std::ostream& os, const ContactCase& c) {
    return os << c.name;
}

// Bars of flat, red and hole blocks: framed as flat, red, flat, hole, flat, red, flat.
std::string RedAndFlatLevel() {
    return sessiontest::LevelText({sessiontest::Rows(5, "2,1,0,1,2")});
}

// Starts a held run with known thresholds and shake values. It serves the parameterised rules as
// well as the single tests below, which need the same setup without a table row.
class ContactGame : public ::testing::Test {
  protected:
    void SetUp() override {
        game = std::make_unique<bdtest::Game>(sessiontest::Options(RedAndFlatLevel()));
        sessiontest::StartFrozenRun(*game);
        if (HasFatalFailure()) return;
        gm = game->scene().gameplay;
        gm->i_MinStreakToBreakNormal = kNormal;
        gm->i_MinStreakToBreakRed = kRed;
        // Puts the trail threshold above the streaks used here, the largest being 7, so the trail
        // plays no part in the results.
        gm->i_MinStreakToTrail = 100;
        gm->f_CamShakeAmountSmall = kSmall;
        gm->f_CamShakeAmountBig = kBig;
    }
    void TearDown() override { game.reset(); }

    std::unique_ptr<bdtest::Game> game;
    VQ_GameplayManager* gm = nullptr;
};

class ContactRules : public ContactGame, public ::testing::WithParamInterface<ContactCase> {};

}  // namespace

// Sets the streak, delivers one contact straight to the ball's handler and checks the results
// without running a frame, so everything expected here has to happen inside that call.
TEST_P(ContactRules, OutcomeAndShakeAngle) {
    if (HasFatalFailure()) return;
    const ContactCase& c = GetParam();
    VQ_BarController* bar = HeadBar(*game);
    ASSERT_NE(bar, nullptr);
    bd::SceneObject* block = sessiontest::BlockOf(bar, c.red);
    ASSERT_NE(block, nullptr);
    // Remembered before the contact because a smash changes the list of current bars. The checked
    // access throws if the level has no second bar.
    VQ_BarController* nextBar = game->scene().levels->_CurrentBars.at(1);
    bd::ParticleEffect* breakBurst = gm->ps_HitGroundBreak;
    const auto breaksBefore = breakBurst->playCount();
    gm->i_Streak = c.streak;

    game->scene().ball->onCollisionEnter(*block);

    // Checked for each outcome, so the shake is chosen even when the contact ends the run.
    EXPECT_FLOAT_EQ(gm->f_CamShakeAmount, c.shake);
    switch (c.outcome) {
        // The bar stays whole and the streak stays as it was. A second chance relies on both: it
        // breaks this bar later and resumes with the old streak.
        case Outcome::Death:
            EXPECT_FALSE(gm->b_GameplayActive);
            EXPECT_EQ(game->currentMenu(), "SecondChance");
            EXPECT_TRUE(game->scene().ball->anim_This->getBool("dead"));
            EXPECT_FALSE(bar->b_Deformed);
            EXPECT_EQ(gm->i_PassedBars, 0);
            EXPECT_EQ(gm->i_Streak, c.streak);
            EXPECT_EQ(breakBurst->playCount(), breaksBefore);
            break;
        // Passing a bar normally raises the streak, yet it must end at 0 here, so the reset has to
        // win over the pass that the smash causes.
        case Outcome::Smash:
            EXPECT_TRUE(gm->b_GameplayActive);
            EXPECT_EQ(game->currentMenu(), "Gameplay");
            EXPECT_TRUE(bar->b_Deformed);
            EXPECT_EQ(gm->i_PassedBars, 1) << "the smashed bar counts as passed";
            EXPECT_EQ(gm->i_Streak, 0);
            EXPECT_EQ(HeadBar(*game), nextBar) << "the head bar moved on";
            EXPECT_EQ(breakBurst->playCount(), breaksBefore + 1);
            // The pass turned the visual over; the bounce after the rules turns it straight again.
            EXPECT_FALSE(game->scene().ball->b_Rotated);
            break;
        case Outcome::Bounce:
            EXPECT_TRUE(gm->b_GameplayActive);
            EXPECT_FALSE(bar->b_Deformed);
            EXPECT_EQ(gm->i_PassedBars, 0);
            EXPECT_EQ(gm->i_Streak, c.streak) << "a plain bounce keeps the streak";
            EXPECT_EQ(HeadBar(*game), bar);
            EXPECT_EQ(breakBurst->playCount(), breaksBefore);
            break;
    }
}

// A threshold counts as reached when the streak equals it. On red, 4 < 5 dies and 5 smashes; on
// flat, 2 < 3 bounces and 3 smashes. Red at streak 3 shows that the lower threshold does not help
// there. The names become part of the test names, so they must be unique and hold letters and
// digits only.
INSTANTIATE_TEST_SUITE_P(
    ByColourAndStreak, ContactRules,
    ::testing::Values(
        ContactCase{"RedBelowRedThresholdDies", true, kRed - 1, Outcome::Death, kSmall},
        ContactCase{"RedAtRedThresholdSmashes", true, kRed, Outcome::Smash, kBig},
        ContactCase{"RedAboveRedThresholdSmashes", true, kRed + 2, Outcome::Smash, kBig},
        ContactCase{"RedAtNormalThresholdStillDies", true, kNormal, Outcome::Death, kSmall},
        ContactCase{"RedWithNoStreakDies", true, 0, Outcome::Death, kSmall},
        ContactCase{"FlatAtNormalThresholdSmashes", false, kNormal, Outcome::Smash, kBig},
        ContactCase{"FlatBetweenThresholdsSmashesWithBigShake", false, kRed - 1, Outcome::Smash, kBig},
        ContactCase{"FlatBelowNormalThresholdBounces", false, kNormal - 1, Outcome::Bounce, kSmall},
        ContactCase{"FlatWithNoStreakBounces", false, 0, Outcome::Bounce, kSmall}),
    [](const ::testing::TestParamInfo<ContactCase>& info) { return std::string(info.param.name); });

// A streak of 4 is enough to smash, but the touched object has no bar controller. There is then
// nothing to pass or break, and the head bar must not be taken in its place.
TEST_F(ContactGame, SmashWithoutABarControllerOnlyResetsTheStreak) {
    if (HasFatalFailure()) return;
    bd::SceneObject& loose = game->engine().scene().create("Loose Block");
    const auto breaksBefore = gm->ps_HitGroundBreak->playCount();
    VQ_BarController* bar = HeadBar(*game);
    gm->i_Streak = kNormal + 1;
    game->scene().ball->onCollisionEnter(loose);
    EXPECT_EQ(gm->i_Streak, 0);
    EXPECT_EQ(gm->i_PassedBars, 0);
    EXPECT_EQ(gm->ps_HitGroundBreak->playCount(), breaksBefore);
    EXPECT_EQ(HeadBar(*game), bar);
    EXPECT_FALSE(bar->b_Deformed);
    EXPECT_TRUE(gm->b_GameplayActive);
}

// At a streak of 3 a floor judged as red would kill, since 3 < 5, with the small shake. The big
// shake and the streak of 0 show the smash branch, and the pass count shows that no bar was
// broken. Just the ball's side of the contact is called, so the level does not end.
TEST_F(ContactGame, TheLevelEndBarIsNeverRedAndNeverSmashed) {
    if (HasFatalFailure()) return;
    bd::SceneObject& floor = *game->scene().levels->t_LevelEndBar;
    gm->i_Streak = kNormal;
    game->scene().ball->onCollisionEnter(floor);
    EXPECT_EQ(gm->i_Streak, 0);
    EXPECT_EQ(gm->i_PassedBars, 0);
    EXPECT_FLOAT_EQ(gm->f_CamShakeAmount, kBig) << "judged against the normal threshold";
}

// PVO_BarBroke plays the burst. B_StreakPasses takes 1 for the normal threshold and 2 for the red
// one: a streak of 3 passes the first but not the second, 5 passes the second, and 2 fails the
// first.
TEST_F(ContactGame, BreakBurstAndBreakOperations) {
    if (HasFatalFailure()) return;
    const auto before = gm->ps_HitGroundBreak->playCount();
    gm->PVO_BarBroke();
    EXPECT_EQ(gm->ps_HitGroundBreak->playCount(), before + 1);
    gm->i_Streak = kNormal;
    EXPECT_TRUE(gm->B_StreakPasses(1));
    EXPECT_FALSE(gm->B_StreakPasses(2));
    gm->i_Streak = kRed;
    EXPECT_TRUE(gm->B_StreakPasses(2));
    gm->i_Streak = kNormal - 1;
    EXPECT_FALSE(gm->B_StreakPasses(1));
}
