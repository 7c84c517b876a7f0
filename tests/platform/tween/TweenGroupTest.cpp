/*
 * Checks when a tween group completes and in what order callbacks run. The member helper makes
 * linear tweens that write a slot in values and add a line to log; group callbacks add to the same
 * log, so one comparison shows both what finished and in which order. A group with members
 * completes once none is left running if at least one of them completed, and ends without its
 * callback if all were killed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TweenFixture.h"
#include "platform/core/Lifetime.h"
#include "platform/core/Log.h"

using namespace bd;

namespace {

class TweenGroupTest : public TweenFixture {
  protected:
    // A linear tween of values[i] to 1 that logs its completion.
    TweenRef member(int i, float duration) {
        // i indexes values unchecked, so it must be 0 to 3. The returned handle lets a test kill
        // the tween after joining it.
        return tweens
            .to([this, i] { return values[i]; }, [this, i](float v) { values[i] = v; }, 1.f, duration)
            .ease(Ease::Linear)
            .onComplete([this, i] { log.push_back("member " + std::to_string(i)); });
    }
    float values[4] = {0.f, 0.f, 0.f, 0.f};
    std::vector<std::string> log;
};

}  // namespace

TEST_F(TweenGroupTest, CompletesOnceWhenItsLongestMemberEnds) {
    TweenGroup g = tweens.group();
    g.join(member(0, 0.25f)).join(member(1, 0.75f)).join(member(2, 0.5f));
    g.onComplete([this] { log.push_back("group"); });
    // At 0.625 s members 0 and 2 have ended, at 0.25 and 0.5 s; member 1 is due at 0.75 s, on the
    // next frame.
    frames(5, 0.125f);
    EXPECT_EQ(log, (std::vector<std::string>{"member 0", "member 2"}));
    EXPECT_TRUE(g.isActive());
    frame(0.125f);
    EXPECT_EQ(log, (std::vector<std::string>{"member 0", "member 2", "member 1", "group"}));
    EXPECT_FALSE(g.isActive());
    frames(10, 0.125f);
    EXPECT_EQ(log.size(), 4u);
}

TEST_F(TweenGroupTest, KillingTheGroupKillsItsMembersWithoutCompletion) {
    TweenGroup g = tweens.group();
    TweenRef a = member(0, 0.5f), b = member(1, 1.f);
    g.join(a).join(b).onComplete([this] { log.push_back("group"); });
    frame(0.125f);
    g.kill();
    EXPECT_FALSE(a.isActive());
    EXPECT_FALSE(b.isActive());
    frames(20, 0.125f);
    EXPECT_TRUE(log.empty());
    // A kill leaves the value reached so far: 0.125 / 0.5 = 0.25.
    EXPECT_EQ(values[0], 0.25f);
    EXPECT_EQ(tweens.activeCount(), 0u);
}

TEST_F(TweenGroupTest, AMemberKilledAloneLeavesTheGroupToTheOthers) {
    TweenGroup g = tweens.group();
    TweenRef longOne = member(1, 1.f);
    g.join(member(0, 0.25f)).join(longOne).onComplete([this] { log.push_back("group"); });
    frame(0.125f);
    // The long member would have held the group until 1 s. With it gone, the end of member 0 at
    // 0.25 s is enough.
    longOne.kill();
    frame(0.125f);
    EXPECT_EQ(log, (std::vector<std::string>{"member 0", "group"}));
}

TEST_F(TweenGroupTest, AllMembersKilledEndsTheGroupSilently) {
    TweenGroup g = tweens.group();
    TweenRef a = member(0, 0.5f), b = member(1, 0.5f);
    g.join(a).join(b).onComplete([this] { log.push_back("group"); });
    frame(0.125f);
    a.kill();
    EXPECT_TRUE(g.isActive());
    b.kill();
    // The group ends with the second kill itself; no step is needed.
    EXPECT_FALSE(g.isActive());
    frames(10, 0.125f);
    EXPECT_TRUE(log.empty());
}

TEST_F(TweenGroupTest, LastMemberKilledAfterOthersCompletedCompletesAtTheNextStep) {
    TweenGroup g = tweens.group();
    TweenRef longOne = member(1, 1.f);
    g.join(member(0, 0.25f)).join(longOne).onComplete([this] { log.push_back("group"); });
    frames(3, 0.125f);
    longOne.kill();
    EXPECT_EQ(log, std::vector<std::string>{"member 0"});  // never from inside the kill
    frame(0.125f);
    EXPECT_EQ(log, (std::vector<std::string>{"member 0", "group"}));
}

TEST_F(TweenGroupTest, AMemberWhoseTargetIsGoneCountsAsKilled) {
    auto owner = std::make_unique<Lifetime>();
    TweenGroup g = tweens.group();
    g.join(member(0, 0.5f).target(owner->watch())).onComplete([this] { log.push_back("group"); });
    frame(0.125f);
    // Nobody calls kill here: the owner's end alone must stop the tween, and losing its only
    // member this way ends the group silently.
    owner.reset();
    frames(10, 0.125f);
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(g.isActive());
}

TEST_F(TweenGroupTest, KillByIdReachesGroupsAndTheirMembers) {
    TweenGroup g = tweens.group().id("sway");
    TweenRef a = member(0, 0.5f);
    g.join(a).onComplete([this] { log.push_back("group"); });
    // Only the group has the id, and the result counts it alone although its member dies too.
    EXPECT_EQ(tweens.killById("sway"), 1);
    EXPECT_FALSE(a.isActive());
    frames(10, 0.125f);
    EXPECT_TRUE(log.empty());
}

TEST_F(TweenGroupTest, KillWithCompleteFinishesMembersThenTheGroupOnce) {
    TweenGroup g = tweens.group();
    g.join(member(0, 0.5f)).join(member(1, 2.f)).onComplete([this] { log.push_back("group"); });
    frame(0.125f);
    // With true the members jump to their end values and call back, member 0 before member 1, and
    // the group follows last.
    g.kill(true);
    EXPECT_EQ(values[0], 1.f);
    EXPECT_EQ(values[1], 1.f);
    EXPECT_EQ(log, (std::vector<std::string>{"member 0", "member 1", "group"}));
    frames(20, 0.125f);
    EXPECT_EQ(log.size(), 3u);
}

TEST_F(TweenGroupTest, AnEmptyGroupCompletesAtTheNextStep) {
    TweenGroup g = tweens.group();
    g.onComplete([this] { log.push_back("group"); });
    EXPECT_TRUE(log.empty());
    frame(0.125f);
    EXPECT_EQ(log, std::vector<std::string>{"group"});
}

// A sway out that waits: the out-group's completion builds the in-group, whose completion ends it.
TEST_F(TweenGroupTest, AGroupCompletionCanStartTheNextGroup) {
    TweenGroup out = tweens.group();
    out.join(member(0, 0.25f)).join(member(1, 0.5f)).onComplete([this] {
        log.push_back("out");
        // The handle is gone when this callback returns, but the group runs on in the manager.
        TweenGroup in = tweens.group();
        in.join(member(2, 0.25f)).join(member(3, 0.375f)).onComplete([this] { log.push_back("in"); });
    });
    frames(4, 0.125f);
    EXPECT_EQ(log.back(), "out");
    // Members made during a step do not advance in it, so the in-group counts its 0.375 s from the
    // next frame: exactly the three below.
    EXPECT_EQ(values[2], 0.f);
    frames(3, 0.125f);
    EXPECT_EQ(log, (std::vector<std::string>{"member 0", "member 1", "out", "member 2", "member 3", "in"}));
}

TEST_F(TweenGroupTest, ATweenJoinsOneGroupOnly) {
    LogCapture capture;
    TweenGroup first = tweens.group(), second = tweens.group();
    TweenRef a = member(0, 0.25f);
    first.join(a).onComplete([this] { log.push_back("first"); });
    // The tween already belongs to the first group, so this join is refused and logs one entry.
    second.join(a).onComplete([this] { log.push_back("second"); });
    EXPECT_EQ(capture.entries().size(), 1u);
    frames(2, 0.125f);
    // The second group stayed empty and completed at the first step.
    EXPECT_EQ(log, (std::vector<std::string>{"second", "member 0", "first"}));
}
