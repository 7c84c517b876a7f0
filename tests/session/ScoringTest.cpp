// Bar passes: base score, the growing on-the-fly bonus and the streak, the fire look, the
// progress display, the score label's colour flash and punch, the visual turning over, and the
// contact effects (first-contact shake and burst per bar).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "SessionTestSupport.h"
#include "platform/render/Material.h"
#include "platform/render/ParticleEffect.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/UiRect.h"
#include "support/GameFixture.h"

using sessiontest::Frames;
using sessiontest::HeadBar;

namespace {

// Checks what a bar pass and a ball contact do to score, streak, bonus, ball look and score label.
// The fixture starts a frozen run with known points and thresholds; tests then call the gameplay
// manager directly through PVO_BarPassed, or send a contact through the ball with bounce(), and
// read the resulting fields and labels. The ball is held still, so the call order in a test is the
// whole chain of events. Effects that take time are stepped by frames, 60 to the second, before
// they are read.
constexpr int kBase = 7;
constexpr int kBonus = 3;

class Scoring : public ::testing::Test {
  protected:
    // Both thresholds default to 100, which keeps smashes and the fire look out of reach unless a
    // test lowers one. An ASSERT failing in StartFrozenRun returns from that helper alone, so the
    // check after it is needed before gm is set, and callers of start() repeat it for the same
    // reason.
    void start(int bars = 7, int normal = 100, int trail = 100) {
        game = std::make_unique<bdtest::Game>(
            sessiontest::Options(sessiontest::LevelText({sessiontest::Rows(bars, "2,1,0,1,2")})));
        sessiontest::StartFrozenRun(*game);
        if (HasFatalFailure()) return;
        gm = game->scene().gameplay;
        gm->i_BaseScorePerBar = kBase;
        gm->i_OnTheFlyBonusPoints = kBonus;
        gm->i_MinStreakToBreakNormal = normal;
        gm->i_MinStreakToBreakRed = 100;
        gm->i_MinStreakToTrail = trail;
        gm->PVO_InitGameplay();  // takes the bonus step set above
        sessiontest::FreezeBall(*game);
    }
    void TearDown() override { game.reset(); }

    // A contact with a flat block of the head bar, as the ball reports it.
    void bounce() {
        game->frames(Frames(0.1f));  // past the ball's contact lock-out
        // The head bar is looked up anew at each contact, since a smash or a break makes another
        // bar the head. The frames run before the contact, not after it, so a caller sees the
        // state right after the contact.
        game->scene().ball->onCollisionEnter(*sessiontest::BlockOf(HeadBar(*game), false));
        sessiontest::FreezeBall(*game);
    }

    std::unique_ptr<bdtest::Game> game;
    VQ_GameplayManager* gm = nullptr;
};

}  // namespace

TEST_F(Scoring, ChainsScoreBasePlusGrowingBonusAndBuildTheStreak) {
    start();
    if (HasFatalFailure()) return;
    struct Step {
        bool contactFirst;
        int points;
        int streak;
    };
    // After the run start or a contact, the n-th pass of a chain scores base + (n - 1) × bonus
    // and every pass after the first raises the streak.
    const std::vector<Step> steps = {
        {false, kBase, 0},
        {false, kBase + kBonus, 1},
        {false, kBase + 2 * kBonus, 2},
        {false, kBase + 3 * kBonus, 3},
        {true, kBase, 3},
        {false, kBase + kBonus, 4},
        {false, kBase + 2 * kBonus, 5},
        {true, kBase, 5},
        {true, kBase, 5},
    };
    // The running score goes 7, 17, 30, 46, then after the first contact 53, 63, 76, and after two
    // more contacts 83 and 90.
    int score = 0;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("pass " + std::to_string(i + 1));
        if (steps[i].contactFirst) {
            gm->PVO_CollidedWithBar();
            EXPECT_FALSE(gm->IsOnTheFly());
            // The contact sets the bonus back to one step, 3, not to zero. The pass right after it
            // still scores only the base, because it is not on the fly.
            EXPECT_EQ(gm->GetBonusPoints(), kBonus);
        }
        gm->PVO_BarPassed();
        score += steps[i].points;
        EXPECT_EQ(gm->i_CurrentScore, score);
        EXPECT_EQ(gm->i_Streak, steps[i].streak);
        EXPECT_EQ(gm->txt_ScoreText->text, std::to_string(score));
        EXPECT_TRUE(gm->IsOnTheFly());
        EXPECT_EQ(gm->i_PassedBars, static_cast<int>(i + 1));
    }
}

TEST_F(Scoring, APlainBounceKeepsTheStreak) {
    start(/*bars=*/9, /*normal=*/3);
    if (HasFatalFailure()) return;
    for (int i = 0; i < 3; ++i) gm->PVO_BarPassed();
    ASSERT_EQ(gm->i_Streak, 2);
    bounce();
    EXPECT_EQ(gm->i_Streak, 2);
    EXPECT_FALSE(HeadBar(*game)->b_Deformed) << "below the normal threshold the bar stays";
    // The first pass after the bounce is not on the fly and adds nothing to the streak, so three
    // passes raise it by two, from 2 to 4.
    for (int i = 0; i < 3; ++i) gm->PVO_BarPassed();
    EXPECT_EQ(gm->i_Streak, 4);
}

TEST_F(Scoring, ASmashCountsAsAPassNotOnTheFlyAndTheNextPassIsOnTheFly) {
    start(/*bars=*/9, /*normal=*/2);
    if (HasFatalFailure()) return;
    for (int i = 0; i < 3; ++i) gm->PVO_BarPassed();  // 7 + 10 + 13
    ASSERT_EQ(gm->i_Streak, 2);
    ASSERT_EQ(gm->i_CurrentScore, 30);
    // The streak of 2 meets the threshold of 2, so this contact breaks the bar instead of bouncing
    // off. The break counts as the fourth pass at base score, 30 + 7 = 37, and the streak starts
    // over.
    bounce();  // smash
    EXPECT_EQ(gm->i_Streak, 0);
    EXPECT_EQ(gm->i_PassedBars, 4);
    EXPECT_EQ(gm->i_CurrentScore, 30 + kBase);
    // 37 + 10 = 47: the smash leaves the chain open, so this pass gets one bonus step and the
    // first streak point. After a plain bounce it would score 7 and add none.
    gm->PVO_BarPassed();
    EXPECT_EQ(gm->i_CurrentScore, 30 + kBase + kBase + kBonus);
    EXPECT_EQ(gm->i_Streak, 1);
}

TEST_F(Scoring, FireLookFromTheTrailThresholdAndLitAgainByTheFirstPassAfterABounce) {
    start(/*bars=*/9, /*normal=*/100, /*trail=*/2);
    if (HasFatalFailure()) return;
    bd::ParticleEffect& trail = *gm->ps_Trail;
    bd::Material& mat = *gm->mat_Ball;
    gm->PVO_BarPassed();
    gm->PVO_BarPassed();
    EXPECT_FALSE(trail.isPlaying()) << "streak 1 is below the trail threshold";
    // The first pass of a chain adds no streak, so it takes three passes to reach the threshold of
    // 2.
    gm->PVO_BarPassed();
    EXPECT_TRUE(trail.isPlaying());
    game->frames(Frames(0.6f));
    EXPECT_EQ(mat.color(), gm->col_BallFire);

    bounce();
    EXPECT_FALSE(trail.isPlaying());
    game->frames(Frames(0.7f));
    EXPECT_EQ(mat.color(), gm->col_BallNormal);

    gm->PVO_BarPassed();  // not on the fly, but the streak is still 2
    EXPECT_EQ(gm->i_Streak, 2);
    EXPECT_TRUE(trail.isPlaying());
    game->frames(Frames(0.6f));
    EXPECT_EQ(mat.color(), gm->col_BallFire);
}

TEST_F(Scoring, SeveralBouncesOnOneBarShakeAndBurstOnceTheNextBarShakesAgain) {
    start(/*bars=*/9);
    if (HasFatalFailure()) return;
    gm->f_CamShakeAmountSmall = 5.f;
    gm->f_CamShakeAmountBig = 5.f;
    gm->f_CamShakeDur = 0.35f;
    bd::ParticleEffect& burst = *gm->ps_HitGround;
    const auto before = burst.playCount();

    // Contacts at about 0, 0.12 and 0.23 s: a shake restarted by a later one would still run
    // at 0.4 s.
    game->scene().ball->onCollisionEnter(*sessiontest::BlockOf(HeadBar(*game), false));
    EXPECT_TRUE(game->scene().levels->b_ShakenCamOnThisBar);
    bounce();
    bounce();
    EXPECT_EQ(burst.playCount(), before + 1);
    // 24 - 14 = 10 frames, which with the 14 spent in the two bounces is 0.4 s after the first
    // contact. The one shake of 0.35 s is over then, while one restarted at frame 14 would last
    // until about 0.58 s.
    game->frames(Frames(0.37f) - 2 * Frames(0.1f));
    EXPECT_LT(sessiontest::PeakShake(*game, *gm->t_CamShake, 6), 1e-3f) << "one shake only";

    // The next bar.
    HeadBar(*game)->PVO_BreakExternally();
    EXPECT_FALSE(game->scene().levels->b_ShakenCamOnThisBar);
    bounce();
    EXPECT_EQ(burst.playCount(), before + 2);
    EXPECT_GT(sessiontest::PeakShake(*game, *gm->t_CamShake, 6), 0.5f) << "the new bar shakes";
}

TEST_F(Scoring, APassWhileNoRunIsActiveChangesNothing) {
    start();
    if (HasFatalFailure()) return;
    gm->PVO_BarPassed();
    gm->PVO_BarPassed();
    game->frames(Frames(0.3f));
    const int score = gm->i_CurrentScore, streak = gm->i_Streak, bars = gm->i_PassedBars;
    const std::string perc = gm->txt_PercText->text;
    const float fill = gm->img_ProgressFill->fillAmount();
    VQ_Ball& ball = *game->scene().ball;
    // The visual has to be straight before the stop, since an ignored pass is detected by
    // b_Rotated staying false.
    bounce();  // straightens the visual again
    const int scoreAfterBounce = gm->i_CurrentScore;
    ASSERT_EQ(scoreAfterBounce, score);
    ASSERT_FALSE(ball.b_Rotated);

    gm->PVO_StopGameplay();
    gm->PVO_BarPassed();
    game->frames(Frames(0.3f));
    EXPECT_EQ(gm->i_CurrentScore, score);
    EXPECT_EQ(gm->i_Streak, streak);
    EXPECT_EQ(gm->i_PassedBars, bars);
    EXPECT_EQ(gm->txt_PercText->text, perc);
    EXPECT_FLOAT_EQ(gm->img_ProgressFill->fillAmount(), fill);
    EXPECT_FALSE(ball.b_Rotated);
}

TEST_F(Scoring, ASevenBarLevelShowsTheTruncatedPercents) {
    start(/*bars=*/7);
    if (HasFatalFailure()) return;
    ASSERT_EQ(game->scene().levels->GetLevelBarCount(), 7);
    // 100 * n / 7 with the fraction cut off: two bars give 28.57 and show 28, where rounding would
    // show 29. The fill follows the cut number, 0.28, not 2/7.
    const std::vector<int> percents = {14, 28, 42, 57, 71, 85, 100};
    for (int p : percents) {
        gm->PVO_BarPassed();
        game->frames(Frames(0.25f));
        EXPECT_EQ(gm->txt_PercText->plainText(), std::to_string(p) + "%");
        EXPECT_FLOAT_EQ(gm->img_ProgressFill->fillAmount(), static_cast<float>(p) / 100.f);
    }
}

TEST_F(Scoring, APassTurnsTheVisualOverAndTheNextContactTurnsItBack) {
    start();
    if (HasFatalFailure()) return;
    VQ_Ball& ball = *game->scene().ball;
    gm->PVO_BarPassed();
    EXPECT_TRUE(ball.b_Rotated);
    game->frames(Frames(0.3f));
    EXPECT_TRUE(
        bd::sameRotation(ball.t_ToRotate->localRotation(), bd::eulerToQuat(bd::Vec3(-180.f, -180.f, 0.f))));
    gm->PVO_BarPassed();  // already turned: nothing more
    EXPECT_TRUE(ball.b_Rotated);
    bounce();
    EXPECT_FALSE(ball.b_Rotated);
    game->frames(Frames(0.2f));
    EXPECT_TRUE(bd::sameRotation(ball.t_ToRotate->rotation(), bd::Quat(1.f, 0.f, 0.f, 0.f)));
}

// --- score label --------------------------------------------------------------------------------

namespace {

// The label colour at every frame for a number of frames.
std::vector<bd::Color> RecordColours(bdtest::Game& game, const bd::Label& label, int frames) {
    std::vector<bd::Color> out;
    for (int i = 0; i < frames; ++i) {
        game.frames(1);
        out.push_back(label.color);
    }
    return out;
}

// Compares exactly, so a flash has to land on its target colour in some recorded frame; a near
// miss does not count.
bool Reaches(const std::vector<bd::Color>& colours, const bd::Color& c) {
    return std::find(colours.begin(), colours.end(), c) != colours.end();
}

}  // namespace

TEST_F(Scoring, ScoreFlashesWhiteForAPlainPassAndGreenOnTheFlyThenBlack) {
    start();
    if (HasFatalFailure()) return;
    bd::Label& label = *gm->txt_ScoreText;
    gm->PVO_BarPassed();
    std::vector<bd::Color> c = RecordColours(*game, label, 25);
    EXPECT_TRUE(Reaches(c, bd::Color::white()));
    EXPECT_FALSE(Reaches(c, bd::Color::green()));
    EXPECT_EQ(label.color, bd::Color::black());

    gm->PVO_BarPassed();
    c = RecordColours(*game, label, 25);
    EXPECT_TRUE(Reaches(c, bd::Color::green()));
    EXPECT_EQ(label.color, bd::Color::black());
}

TEST_F(Scoring, APassDuringTheFlashKillsItsReturnToBlack) {
    start();
    if (HasFatalFailure()) return;
    bd::Label& label = *gm->txt_ScoreText;
    gm->PVO_BarPassed();
    game->frames(6);  // 0.1 s into the 0.15 s white flash
    const bd::Color reached = label.color;
    ASSERT_GT(reached.r, 0.5f);
    // The new pass must kill both the white flash and its return to black; a survivor would write
    // the same colour and break the steady change checked below.
    gm->PVO_BarPassed();  // on the fly: green
    std::vector<bd::Color> c = RecordColours(*game, label, 30);
    const auto green = std::find(c.begin(), c.end(), bd::Color::green());
    ASSERT_NE(green, c.end()) << "the green flash runs to its end undisturbed";
    // From the colour reached straight to green: red falls and green rises, frame after frame.
    bd::Color prev = reached;
    for (auto it = c.begin(); it != green + 1; ++it) {
        EXPECT_LE(it->r, prev.r + 1e-6f);
        EXPECT_GE(it->g, prev.g - 1e-6f);
        prev = *it;
    }
    EXPECT_LT(c.front().r, reached.r + 1e-6f);
    // A flash restarted from black would begin with red near 0, and so fail here.
    EXPECT_GT(c.front().r, 0.3f) << "the new flash starts from the colour reached";
    EXPECT_EQ(label.color, bd::Color::black());
}

TEST_F(Scoring, TheScorePunchAlwaysStartsFromTheOriginalPosition) {
    start();
    if (HasFatalFailure()) return;
    gm->f_ScorePunch = 40.f;
    gm->f_ScorePunchDur = 0.5f;
    bd::UiRect& rect = *gm->txt_ScoreText->object().get<bd::UiRect>();
    const bd::Vec2 original = rect.anchoredPosition;
    gm->PVO_BarPassed();
    game->frames(4);
    ASSERT_NE(rect.anchoredPosition, original) << "mid-punch";
    gm->PVO_BarPassed();
    // Checked before any frame runs: the reset happens inside the call. A punch started from the
    // displaced point would come to rest there and shift the label a little with each pass.
    EXPECT_EQ(rect.anchoredPosition, original) << "put back before the new punch";
    float peak = 0.f;
    for (int i = 0; i < Frames(0.5f); ++i) {
        game->frames(1);
        EXPECT_FLOAT_EQ(rect.anchoredPosition.x, original.x);
        peak = std::max(peak, std::abs(rect.anchoredPosition.y - original.y));
    }
    EXPECT_GT(peak, 1.f);
    EXPECT_LE(peak, 40.f + 1e-3f);
    EXPECT_EQ(rect.anchoredPosition, original);
}
