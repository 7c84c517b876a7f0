// Death and the second chance: the failure screen's texts and animations, the once-per-run offer
// past the completion threshold, the countdown, accepting the offer, the three callbacks of the
// rewarded-offer service, and the restart with its failure report.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "SessionTestSupport.h"
#include "app/StandInRewardedOffer.h"
#include "platform/render/AnimationController.h"
#include "platform/render/ParticleEffect.h"
#include "platform/storage/SaveStore.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/UiRect.h"
#include "session/VQ_CameraController.h"
#include "support/GameFixture.h"
#include "ui/VQ_MenuManagerInherited.h"

using sessiontest::BallBody;
using sessiontest::Frames;
using sessiontest::HeadBar;

namespace {

constexpr float kSway = 0.45f;     // the scene's menu sway time; waits below add a margin
constexpr float kCountdown = 1.f;  // set on the controller by the fixture

// Fixture for a seven-bar level with the ball frozen. Tests call start(), then pass() to set the
// completion, then die(), so a death happens at a chosen percentage without waiting for physics.
// Other tests then play the offer service by calling the controller's callbacks themselves.
class Death : public ::testing::Test {
  protected:
    // A fatal assertion in a helper leaves only that helper, not the test. That is why callers
    // check HasFatalFailure() after start() and die() before they touch gm.
    void start(OfferMode offer = OfferMode::None, int threshold = 40,
               const std::filesystem::path& dataDir = {}) {
        bdtest::GameOptions o =
            sessiontest::Options(sessiontest::LevelText({sessiontest::Rows(7, "2,1,0,1,2")}), offer);
        o.dataDir = dataDir;
        game = std::make_unique<bdtest::Game>(o);
        sessiontest::StartFrozenRun(*game);
        // Without this return the lines below would go on with a game whose run did not start.
        if (HasFatalFailure()) return;
        gm = game->scene().gameplay;
        gm->i_MinCompletionPercToSecChance = threshold;
        gm->f_SecondChanceDuration = kCountdown;
        // Both limits are set far above the streak a few passes should build, so landing on a
        // block does not smash it. die() asserts this for the red limit.
        gm->i_MinStreakToBreakRed = 100;
        gm->i_MinStreakToBreakNormal = 100;
    }
    // gm points into the game, so it must not be used after this.
    void TearDown() override { game.reset(); }

    // Bar passes as the bars report them (the head bar stays where it is).
    void pass(int n) {
        // Only the controller hears of these passes, so the completion can be chosen freely and
        // die() still finds a head bar to land on.
        for (int i = 0; i < n; ++i) gm->PVO_BarPassed();
    }
    // The ball lands on a red block of the head bar with no streak to smash it.
    void die() {
        game->frames(Frames(0.1f));  // past the ball's contact lock-out
        ASSERT_LT(gm->i_Streak, gm->i_MinStreakToBreakRed);
        // The ball's collision handler is called directly, so the death is complete when this
        // returns. Tests can then check the first state of the failure screen before another frame
        // moves it.
        game->scene().ball->onCollisionEnter(*sessiontest::BlockOf(HeadBar(*game), true));
        ASSERT_FALSE(gm->b_GameplayActive);
    }
    bd::SceneObject& ring() { return gm->img_SecondChanceCircle->object(); }
    // This is the live list, not a copy. Take size() before the action under test to see what it
    // added.
    std::vector<VQ_DataServices::LevelPassData>& results() { return game->scene().data->_LevelFailData; }
    void wait(float seconds) { game->frames(Frames(seconds)); }

    std::unique_ptr<bdtest::Game> game;
    VQ_GameplayManager* gm = nullptr;
};

// One row: bars passed out of 7, the threshold in percent, and whether the death must bring the
// offer.
struct OfferCase {
    int passed;
    int threshold;
    bool offer;
};
// GoogleTest prints a parameter through this operator. It has to stay in the namespace of
// OfferCase to be found by argument lookup.
std::ostream& operator<<(std::ostream& os, const OfferCase& c) {
    return os << c.passed << " of 7 bars, threshold " << c.threshold;
}

// Death already derives from testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class OfferThreshold : public Death, public ::testing::WithParamInterface<OfferCase> {};

}  // namespace

TEST_P(OfferThreshold, TheOfferNeedsMoreThanTheThresholdPercent) {
    const OfferCase& c = GetParam();
    start(OfferMode::None, c.threshold);
    if (HasFatalFailure()) return;
    pass(c.passed);
    die();
    if (HasFatalFailure()) return;
    EXPECT_EQ(gm->IsOfferShownForThisDeath(), c.offer);
    EXPECT_EQ(ring().activeSelf(), c.offer);
    // The chance is spent when the offer appears, not when it is accepted, so letting it run out
    // uses it up too.
    EXPECT_EQ(gm->IsSecondChanceAvailable(), !c.offer) << "the offer is used up once shown";
    if (c.offer) {
        // No frame has run since the death: the ring is already active while the button is still
        // off.
        EXPECT_FALSE(gm->SecondChanceButton->activeSelf());
    }
}

// The percentage is cut to a whole number before the comparison: 3 of 7 is 42.86 and counts as 42,
// so threshold 42 gives no offer and 41 does. Likewise 1 of 7 counts as 14 and 6 of 7 as 85.
// Rounding or comparing fractions would turn the rows with an equal threshold into offers.
INSTANTIATE_TEST_SUITE_P(Percents, OfferThreshold,
                         ::testing::Values(OfferCase{3, 42, false},  // 42 % is not above 42
                                           OfferCase{3, 41, true},   // one percent more
                                           OfferCase{0, 0, false},   // 0 % is not above 0
                                           OfferCase{1, 13, true},   // 14 %
                                           OfferCase{1, 14, false}, OfferCase{6, 85, false},
                                           OfferCase{6, 84, true}));

TEST_F(Death, TheFailureScreenShowsClearedFloorsPercentAndPoints) {
    // The default threshold is 40, so the 42 % reached below brings the offer, and with it the
    // "Second Chance" title.
    start();
    if (HasFatalFailure()) return;
    pass(3);
    const int score = gm->i_CurrentScore;
    // Cleared so that the three numbers searched for below can only come from this death.
    game->log().clear();
    die();
    if (HasFatalFailure()) return;
    EXPECT_EQ(gm->txt_CompletionText->text, "You have cleared <color=red>3</color> floor(s).");
    // plainText() is the text without its colour tags.
    EXPECT_EQ(gm->txt_CompletionText->plainText(), "You have cleared 3 floor(s).");
    EXPECT_EQ(gm->txt_CompletionPerc->text, "42%");
    EXPECT_EQ(gm->txt_Points->text, std::to_string(score));
    EXPECT_EQ(gm->txt_SecChanceTitle->text, "Second Chance");
    EXPECT_EQ(gm->txt_NewHighscore->text, "");
    EXPECT_EQ(gm->img_OKButtonImg->sprite, gm->spr_TryAgain);
    EXPECT_FLOAT_EQ(gm->img_SecondChanceCircle->fillAmount(), 1.f);
    EXPECT_TRUE(game->scene().ball->anim_This->getBool("dead"));
    EXPECT_FALSE(game->scene().ball->enabled());
    EXPECT_FALSE(gm->_CamController->enabled());
    EXPECT_EQ(game->currentMenu(), "SecondChance");
    // Held by reference: the same rectangle is read here at its outside position and again after
    // the slide.
    const bd::UiRect& restart = *gm->rt_Restart;
    EXPECT_EQ(restart.anchoredPosition, bd::Vec2(gm->v3_RestartOut.x, gm->v3_RestartOut.y));
    EXPECT_EQ(gm->txt_CompletionText->object().get<bd::UiRect>()->anchoredPosition,
              bd::Vec2(gm->v3_CompletionTextOut.x, gm->v3_CompletionTextOut.y));
    // The percent, the passed bars and the bar count, as bare numbers in that order.
    const std::vector<std::string> lines = game->log().messages();
    const std::vector<std::string> numbers = {"42", "3", "7"};
    // std::search wants the three lines next to each other, so another log line between them would
    // fail the test.
    EXPECT_NE(std::search(lines.begin(), lines.end(), numbers.begin(), numbers.end()), lines.end());

    // The sway, a pause of 0.3 s and the slide itself, plus 0.2 s of margin. The two completion
    // texts move only sideways, to x = 29, and keep their y.
    wait(kSway + 0.3f + gm->f_CompTextsDur + 0.2f);
    EXPECT_EQ(gm->txt_CompletionPerc->object().get<bd::UiRect>()->anchoredPosition,
              bd::Vec2(29.f, gm->v3_CompletionPercOut.y));
    EXPECT_EQ(gm->txt_CompletionText->object().get<bd::UiRect>()->anchoredPosition,
              bd::Vec2(29.f, gm->v3_CompletionTextOut.y));
    EXPECT_EQ(restart.anchoredPosition, bd::Vec2(gm->v3_RestartDeadPos.x, gm->v3_RestartDeadPos.y));
}

TEST_F(Death, ARunThatBeatsTheBestShowsNewHighScoreAndStoresIt) {
    start();
    if (HasFatalFailure()) return;
    pass(2);
    const int score = gm->i_CurrentScore;
    // Without a score above the stored best, the rest of the test would prove nothing.
    ASSERT_GT(score, game->scene().menus->GetBestScore());
    die();
    if (HasFatalFailure()) return;
    wait(kSway + 0.5f + 0.7f + 0.1f);
    EXPECT_EQ(gm->txt_NewHighscore->plainText(), "New Highscore!");
    // The best score must reach both the save file, as plain digits, and the value the menus hold.
    EXPECT_EQ(game->savedFile("zelKRT_bstscr"), std::to_string(score));
    EXPECT_EQ(game->scene().menus->GetBestScore(), score);
}

TEST_F(Death, ARunBelowTheBestShowsNoNewHighScore) {
    bdtest::TempDir dir;
    {
        // The store lives in its own block so that it is gone before the game opens the same
        // directory. The game then starts with a best score of 100000.
        bd::SaveStore store(dir.path());
        ASSERT_TRUE(store.saveInt("zelKRT_bstscr", 100000));
    }
    start(OfferMode::None, 40, dir.path());
    if (HasFatalFailure()) return;
    pass(2);
    die();
    if (HasFatalFailure()) return;
    // This waits 0.2 s longer than the test that expects the text, so a wrong "New Highscore!"
    // would have had time to show.
    wait(kSway + 0.5f + 0.7f + 0.3f);
    EXPECT_EQ(gm->txt_NewHighscore->text, "");
    EXPECT_EQ(game->savedFile("zelKRT_bstscr"), "100000");
}

TEST_F(Death, TitleIsTypedAfreshAsFailedLevelAndAsLevelFailedWhenTheCountdownRunsOut) {
    start(OfferMode::None, 40);
    if (HasFatalFailure()) return;
    pass(4);  // 57 %: the offer
    die();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(gm->IsOfferShownForThisDeath());
    bd::Label& title = *gm->txt_SecChanceTitle;
    EXPECT_EQ(title.text, "Second Chance");
    // Times since the death: at 0.65 s the old title still stands, at 0.95 s the new one is partly
    // typed, and at 1.2 s it is complete.
    wait(kSway + 0.2f);
    EXPECT_EQ(title.text, "Second Chance") << "typing starts 0.3 s after the screen is in";
    // Typed on a cleared line: halfway, only the start of the new title shows (no "Failed Lhance").
    wait(0.1f + 0.2f);
    // An empty string is a prefix of everything, so the prefix check below needs this one beside
    // it.
    EXPECT_FALSE(title.plainText().empty());
    // rfind(x, 0) == 0 means "starts with x".
    EXPECT_EQ(std::string("Failed Level").rfind(title.plainText(), 0), 0u) << title.plainText();
    wait(0.2f + 0.05f);
    EXPECT_EQ(title.plainText(), "Failed Level");
    EXPECT_TRUE(ring().activeSelf()) << "the offer is still running";
    // 1.2 s after the death the 1 s countdown is still partly full, so it did not start at the
    // moment of death.
    const float fill = gm->img_SecondChanceCircle->fillAmount();
    EXPECT_GT(fill, 0.f);
    EXPECT_LT(fill, 1.f);

    // By now the countdown is over: the ring is hidden and empty, and only then is the second
    // title typed.
    wait(kCountdown + 0.1f);
    EXPECT_FALSE(ring().activeSelf());
    EXPECT_FLOAT_EQ(gm->img_SecondChanceCircle->fillAmount(), 0.f);
    wait(0.15f);
    EXPECT_EQ(std::string("Level Failed").rfind(title.plainText(), 0), 0u) << title.plainText();
    wait(0.2f);
    EXPECT_EQ(title.plainText(), "Level Failed");
    EXPECT_EQ(gm->rt_Restart->anchoredPosition, bd::Vec2(gm->v3_RestartDeadPos.x, gm->v3_RestartDeadPos.y));
    EXPECT_FALSE(gm->b_GameplayActive) << "the run stays dead until the restart";
}

TEST_F(Death, WithoutTheOfferTheTitleStopsAtFailedLevel) {
    // 4 of 7 is 57 %, which is not above 90, so this death has no offer.
    start(OfferMode::None, 90);
    if (HasFatalFailure()) return;
    pass(4);
    die();
    if (HasFatalFailure()) return;
    ASSERT_FALSE(gm->IsOfferShownForThisDeath());
    // Long enough for a countdown to have run out if one had started. The ring is still full at
    // the end, so none did.
    wait(kSway + 0.3f + 0.4f + kCountdown + 0.5f);
    EXPECT_EQ(gm->txt_SecChanceTitle->plainText(), "Failed Level");
    EXPECT_FALSE(ring().activeSelf());
    EXPECT_FLOAT_EQ(gm->img_SecondChanceCircle->fillAmount(), 1.f);
}

TEST_F(Death, AcceptingFreezesTheRingAndCompletionResumesAboveTheSmashedBar) {
    start(OfferMode::None, 40);
    if (HasFatalFailure()) return;
    pass(4);
    const int score = gm->i_CurrentScore;
    const int streak = gm->i_Streak;
    // Remembered before the death, because once the bar is smashed HeadBar() returns the next one.
    VQ_BarController* killer = HeadBar(*game);
    die();
    if (HasFatalFailure()) return;
    wait(kSway + 0.3f + 0.4f);
    game->log().clear();
    gm->PVO_SecondChancePressed();
    EXPECT_TRUE(game->log().contains(bd::LogLevel::Info, "show AD"));
    EXPECT_TRUE(gm->b_WaitingRewardedCallback);
    // In mode None the request is counted but no answer comes, so the test gives the answer itself
    // further down.
    EXPECT_EQ(game->scene().offer->requests, 1);
    const float frozen = gm->img_SecondChanceCircle->fillAmount();
    // Twice the length of the countdown. An unchanged fill shows that accepting stopped it, so it
    // cannot end the offer while the service is still busy.
    wait(kCountdown + 1.f);
    EXPECT_FLOAT_EQ(gm->img_SecondChanceCircle->fillAmount(), frozen);
    EXPECT_TRUE(ring().activeSelf()) << "the countdown can no longer run out";
    EXPECT_NE(gm->txt_SecChanceTitle->plainText(), "Level Failed");
    EXPECT_FALSE(gm->b_GameplayActive) << "an accepted offer waits for its answer";

    bd::SceneObject& ball = game->scene().ball->object();
    // A known height makes the lift checkable: -0.75 + 5 = 4.25.
    ball.setPosition(bd::Vec3(0.f, -0.75f, 0.f));
    // A failure is reported by the restart, not by the death, so the count must stay the same
    // across an earned second chance.
    const std::size_t reports = results().size();
    game->log().clear();
    gm->PVO_RewardedCompletedCallback();
    EXPECT_FLOAT_EQ(ball.position().y, -0.75f + 5.f);
    EXPECT_TRUE(gm->b_GameplayActive);
    EXPECT_TRUE(gm->IsSwipeEnabled());
    EXPECT_TRUE(gm->_CamController->enabled());
    EXPECT_TRUE(game->scene().ball->enabled());
    EXPECT_FALSE(game->scene().ball->anim_This->getBool("dead"));
    EXPECT_FALSE(gm->b_WaitingRewardedCallback);
    EXPECT_TRUE(killer->b_Deformed) << "the bar that killed the run falls apart";
    // The 4 passed bars plus the smashed one. It adds only the base score for a bar and leaves the
    // streak as it was.
    EXPECT_EQ(gm->i_PassedBars, 5) << "and counts as passed";
    EXPECT_EQ(gm->i_CurrentScore, score + gm->i_BaseScorePerBar);
    EXPECT_EQ(gm->i_Streak, streak);
    EXPECT_NE(HeadBar(*game), killer);
    EXPECT_EQ(game->currentMenu(), "Gameplay");
    EXPECT_EQ(results().size(), reports) << "a death followed by an earned offer reports nothing";

    // The trace lines, in order.
    std::vector<std::string> trace;
    // Picked by prefix, so unrelated log lines do not matter, but the order and number of the
    // picked ones must match exactly.
    for (const std::string& m : game->log().messages())
        if (m.rfind("Rewarded Completed Callback", 0) == 0 || m.rfind("Ps System:", 0) == 0 ||
            m.rfind("SceneManInst: ", 0) == 0 || m.rfind("BC: ", 0) == 0)
            trace.push_back(m);
    const std::vector<std::string> expected = {
        "Rewarded Completed Callback Run",
        "Rewarded Completed Callback Pass",
        "Rewarded Completed Callback Interstitial pass",
        "Rewarded Completed Callback Menu BGN",
        "Rewarded Completed Callback Menu END",
        "Rewarded Completed Callback Ball BGN",
        "Rewarded Completed Callback Ball END",
        "Ps System:" + gm->ps_SecChance->displayName(),
        "Rewarded Completed Callback Init Ball BGN",
        "SceneManInst: " + game->scene().sceneManager->object().name(),
        "BC: " + ball.name(),
        "Rewarded Completed Callback End",
        "Rewarded Completed Callback End2",
    };
    EXPECT_EQ(trace, expected);
}

TEST_F(Death, ASecondDeathInTheSameRunNeverOffersAndARestartMakesItAvailableAgain) {
    start(OfferMode::None, 40);
    if (HasFatalFailure()) return;
    pass(4);
    die();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(gm->IsOfferShownForThisDeath());
    wait(kSway + 0.2f);
    gm->PVO_SecondChancePressed();
    gm->PVO_RewardedCompletedCallback();
    // Closing after a completion must not restart the run, which the next assertion relies on.
    gm->PVO_RewardedClosedCallback();
    ASSERT_TRUE(gm->b_GameplayActive);
    // The resumed ball falls again. It has to be frozen after each resume, or it would pass or hit
    // bars by itself and upset the counts.
    sessiontest::FreezeBall(*game);
    // 4 passed, 1 smashed and 1 more make 6 of 7, or 85 %. That is well above the threshold of 40,
    // so only the spent chance can hold back the offer.
    pass(1);  // 6 of 7 bars
    die();
    if (HasFatalFailure()) return;
    EXPECT_FALSE(gm->IsOfferShownForThisDeath());
    EXPECT_FALSE(ring().activeSelf());

    wait(kSway + 0.2f);
    // Cancelling restarts the run: the bar count returns to 0 and the chance is given back, so the
    // same 4 bars earn an offer again.
    gm->PVO_CancelSecondChance();
    ASSERT_TRUE(gm->b_GameplayActive);
    EXPECT_TRUE(gm->IsSecondChanceAvailable());
    EXPECT_EQ(gm->i_PassedBars, 0);
    sessiontest::FreezeBall(*game);
    pass(4);
    die();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(gm->IsOfferShownForThisDeath());
    EXPECT_TRUE(ring().activeSelf());
}

// --- the service's answers ------------------------------------------------------------------------

namespace {

// One way the service can answer, and whether the run must then start over instead of going on.
struct AnswerCase {
    const char* name;
    OfferMode mode;
    bool restarts;
};
std::ostream& operator<<(std::ostream& os, const AnswerCase& c) {
    return os << c.name;
}

class OfferAnswer : public Death, public ::testing::WithParamInterface<AnswerCase> {};

}  // namespace

TEST_P(OfferAnswer, RestartsUnlessTheRewardWasEarned) {
    const AnswerCase& c = GetParam();
    start(c.mode, 40);
    if (HasFatalFailure()) return;
    pass(4);
    die();
    if (HasFatalFailure()) return;
    wait(kSway + 0.2f);
    const std::size_t reports = results().size();
    const std::size_t parents = game->scene().levels->LevelParentCount();
    const int level = game->scene().levels->i_LastPreparedLevel;
    // The answer arrives during the frames below and the run goes on at once. A moving ball could
    // pass a bar before the counts are read.
    sessiontest::FreezeBall(*game);
    gm->PVO_SecondChancePressed();
    // The stand-in answers in the next frame or after 1 s; either way a run is on again.
    ASSERT_TRUE(game->until([&] { return gm->b_GameplayActive; }, 120));
    EXPECT_FALSE(gm->b_WaitingRewardedCallback);
    EXPECT_FALSE(game->scene().ball->anim_This->getBool("dead"));
    EXPECT_EQ(game->currentMenu(), "Gameplay");
    // A restart and a resume both leave a live run on the Gameplay menu. They differ in the
    // counts, the chance, the newly laid out level and the failure report.
    if (c.restarts) {
        EXPECT_EQ(gm->i_PassedBars, 0);
        EXPECT_EQ(gm->i_CurrentScore, 0);
        EXPECT_TRUE(gm->IsSecondChanceAvailable());
        EXPECT_EQ(game->scene().levels->LevelParentCount(), parents + 1) << "the level is laid out afresh";
        ASSERT_EQ(results().size(), reports + 1);
        EXPECT_EQ(results().back().levelID, level);
        EXPECT_TRUE(results().back().b_Fail);
    } else {
        // The 4 passed bars plus the one smashed by the second chance; the level is not laid out
        // again and nothing is reported.
        EXPECT_EQ(gm->i_PassedBars, 5);
        EXPECT_FALSE(gm->IsSecondChanceAvailable());
        EXPECT_EQ(game->scene().levels->LevelParentCount(), parents);
        EXPECT_EQ(results().size(), reports);
    }
}

INSTANTIATE_TEST_SUITE_P(Service, OfferAnswer,
                         ::testing::Values(AnswerCase{"Failed", OfferMode::Fail, true},
                                           AnswerCase{"ClosedWithoutCompletion", OfferMode::Close, true},
                                           AnswerCase{"CompletedThenClosed", OfferMode::Complete, false}),
                         [](const ::testing::TestParamInfo<AnswerCase>& info) {
                             // This becomes part of the test's name, so the case names must be
                             // unique and hold only letters, digits and underscores.
                             return std::string(info.param.name);
                         });

// The offer is shown but never accepted. A completion in that state leaves a mark and does not
// resume the run; the next close uses the mark up, and a close without a mark restarts.
TEST_F(Death, ACompletionWhileNothingWaitsOnlyMarksIt) {
    start(OfferMode::None, 40);
    if (HasFatalFailure()) return;
    pass(4);
    die();
    if (HasFatalFailure()) return;
    wait(kSway + 0.2f);
    const std::size_t reports = results().size();
    game->log().clear();
    gm->PVO_RewardedCompletedCallback();
    EXPECT_FALSE(gm->b_GameplayActive);
    EXPECT_EQ(gm->i_PassedBars, 4);
    EXPECT_FALSE(HeadBar(*game)->b_Deformed);
    // The callback logs "Run" on entry and stops before "Pass", so the missing second line shows
    // that it turned back at the waiting check.
    EXPECT_EQ(game->log().count("Rewarded Completed Callback Run"), 1);
    EXPECT_FALSE(game->log().contains("Rewarded Completed Callback Pass"));

    gm->PVO_RewardedClosedCallback();  // the earlier completion was marked: no restart
    EXPECT_FALSE(gm->b_GameplayActive);
    EXPECT_EQ(results().size(), reports);

    gm->PVO_RewardedClosedCallback();  // the mark was used up: this close restarts
    EXPECT_TRUE(gm->b_GameplayActive);
    EXPECT_EQ(results().size(), reports + 1);
}

TEST_F(Death, TheRestartControlReportsTheFailedLevelAndStartsANewRun) {
    // 2 of 7 is 28 %, below 90, so there is no offer and the restart control is the way on.
    start(OfferMode::None, 90);
    if (HasFatalFailure()) return;
    pass(2);
    die();
    if (HasFatalFailure()) return;
    wait(kSway + 0.2f + 0.6f + 0.1f);  // the restart control has slid in
    const std::size_t reports = results().size();
    const int level = game->scene().levels->i_LastPreparedLevel;
    const int saved = game->scene().sceneManager->i_LastLevel;
    // A real tap through the menu, which is why the wait above lets the control reach its place
    // first.
    ASSERT_TRUE(game->tap("SecondChance", "Restart"));
    EXPECT_TRUE(gm->b_GameplayActive);
    EXPECT_EQ(gm->i_PassedBars, 0);
    ASSERT_EQ(results().size(), reports + 1);
    EXPECT_EQ(results().back().levelID, level);
    EXPECT_TRUE(results().back().b_Fail);
    // Both the stored index and the prepared level stay the same, so the player tries the failed
    // level again.
    EXPECT_EQ(game->scene().sceneManager->i_LastLevel, saved) << "a death keeps the level index";
    EXPECT_EQ(game->scene().levels->i_LastPreparedLevel, level);
    EXPECT_FALSE(game->scene().ball->anim_This->getBool("dead"));
    EXPECT_TRUE(game->scene().ball->enabled());
    EXPECT_EQ(game->currentMenu(), "Gameplay");
}

TEST_F(Death, WithoutAServiceAnAcceptedOfferWaitsAndTheRestartStaysAvailable) {
    start(OfferMode::None, 40);
    if (HasFatalFailure()) return;
    // Removed after the start, so accepting finds no service. The press must still set the waiting
    // flag and must not fail on the null pointer.
    gm->_RewardedOffer = nullptr;
    pass(4);
    die();
    if (HasFatalFailure()) return;
    wait(kSway + 0.2f);
    gm->PVO_SecondChancePressed();
    wait(kCountdown + 1.f);
    EXPECT_TRUE(gm->b_WaitingRewardedCallback);
    EXPECT_FALSE(gm->b_GameplayActive);
    // The restart control slides in even while an offer is pending. With no answer coming, it is
    // the player's only way out, and using it must also clear the waiting flag.
    EXPECT_EQ(gm->rt_Restart->anchoredPosition, bd::Vec2(gm->v3_RestartDeadPos.x, gm->v3_RestartDeadPos.y));
    ASSERT_TRUE(game->tap("SecondChance", "Restart"));
    EXPECT_TRUE(gm->b_GameplayActive);
    EXPECT_FALSE(gm->b_WaitingRewardedCallback);
}

// --- real physics: a second chance over the deadly bar ------------------------------------------------

TEST(SecondChanceDrop, TheResumedBallFallsThroughTheSmashedBarOntoTheNextOne) {
    // The block under the ball's start (x = 0) is red on the first bar and flat on the others.
    bdtest::Game game(sessiontest::Options(
        sessiontest::LevelText({{"1,1,2,1,1", "1,1,1,1,1", "1,1,1,1,1", "1,1,1,1,1"}}), OfferMode::None));
    ASSERT_TRUE(game.waitUntilReady());
    VQ_GameplayManager& gm = *game.scene().gameplay;
    gm.i_MinCompletionPercToSecChance = -1;  // even 0 % earns the offer
    ASSERT_TRUE(game.startRun());
    VQ_BarController* deadly = HeadBar(game);
    // The ball is not frozen here: it has to fall onto the red block by itself within 180 frames.
    ASSERT_TRUE(game.until([&] { return !gm.b_GameplayActive; }, 60 * 3));
    ASSERT_TRUE(gm.IsOfferShownForThisDeath());
    bd::SceneObject& ball = game.scene().ball->object();
    // The resume is measured from this height, so the ball must stay where it died during the 3.45
    // s of waiting below.
    const float diedAt = ball.position().y;
    EXPECT_LT(diedAt, deadly->object().position().y + 0.6f) << "it died on the deadly bar";
    game.frames(Frames(kSway + 2.f));  // the player takes a while to accept
    gm.PVO_SecondChancePressed();
    game.frames(Frames(1.f));  // and the offer takes a while
    gm.PVO_RewardedCompletedCallback();
    // Sent after the completion, as a service does. The completion was marked, so this close must
    // not restart the run.
    gm.PVO_RewardedClosedCallback();
    ASSERT_TRUE(gm.b_GameplayActive);
    EXPECT_FLOAT_EQ(ball.position().y, diedAt + 5.f) << "resumed just above where it died";
    EXPECT_EQ(BallBody(game).velocity(), bd::Vec3(0.f)) << "from rest";
    EXPECT_TRUE(deadly->b_Deformed);
    // No bar had been passed before, so the 1 is the smashed deadly bar.
    EXPECT_EQ(gm.i_PassedBars, 1);

    const float deadlyY = deadly->object().position().y;
    // The deadly bar is no longer the head, so HeadBar() now gives the one below it.
    const float nextY = HeadBar(game)->object().position().y;
    // The ball bounces and may be high up when the loop ends, so its lowest point over the 180
    // frames is kept.
    float lowest = ball.position().y;
    for (int i = 0; i < 60 * 3; ++i) {
        game.frames(1);
        lowest = std::min(lowest, ball.position().y);
    }
    EXPECT_TRUE(gm.b_GameplayActive) << "bouncing on the flat bar below";
    // The ball falls through the place of the smashed bar, and that must not count it a second
    // time.
    EXPECT_EQ(gm.i_PassedBars, 1) << "the smashed bar counts once";
    EXPECT_LT(lowest, deadlyY - 1.f) << "fell through where the deadly bar was";
    // Together with the check above, this puts the lowest point between the two bars: below the
    // deadly one, but not through the next.
    EXPECT_GT(lowest, nextY - 0.5f) << "and landed on the next bar";
}
