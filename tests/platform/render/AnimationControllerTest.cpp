/*
 * Exercises an AnimationController through its public calls, checking both the current parameter
 * values and the bounded record of events that changes leave behind. Bools and triggers share one
 * set of names. Setting a parameter raises its set count, and only real changes enter the record,
 * so the tests compare counts, values and events separately. The last test goes through a scene
 * template to show which of these a copy takes along.
 */
#include <gtest/gtest.h>

#include "platform/core/Log.h"
#include "platform/render/AnimationController.h"
#include "platform/scene/Scene.h"

using namespace bd;

namespace {

using Kind = AnimationController::EventKind;

TEST(AnimationBools, SetAndGetByCaseSensitiveName) {
    AnimationController anim;
    EXPECT_FALSE(anim.getBool("dead"));
    EXPECT_FALSE(anim.hasParameter("dead"));
    anim.setBool("dead", true);
    EXPECT_TRUE(anim.getBool("dead"));
    EXPECT_FALSE(anim.getBool("Dead"));
    EXPECT_FALSE(anim.getBool("dead "));
    // "Dead" becomes a second parameter here, so writing false to it leaves "dead" true.
    anim.setBool("Dead", false);
    EXPECT_TRUE(anim.getBool("dead"));
    anim.setBool("dead", false);
    EXPECT_FALSE(anim.getBool("dead"));

    anim.addBool("alive", true);
    EXPECT_TRUE(anim.getBool("alive"));
}

TEST(AnimationTriggers, StaySetUntilConsumedOrReset) {
    AnimationController anim;
    EXPECT_FALSE(anim.consumeTrigger("init"));
    anim.setTrigger("init");
    EXPECT_TRUE(anim.isTriggerSet("init"));
    EXPECT_FALSE(anim.isTriggerSet("Init"));
    EXPECT_FALSE(anim.getBool("init"));  // a trigger is not a bool
    EXPECT_TRUE(anim.consumeTrigger("init"));
    EXPECT_FALSE(anim.isTriggerSet("init"));
    EXPECT_FALSE(anim.consumeTrigger("init"));

    anim.setTrigger("init");
    anim.setTrigger("init");
    anim.resetTrigger("init");
    EXPECT_FALSE(anim.isTriggerSet("init"));
    // One set before the consume and two after it make 3; consuming and resetting do not lower the
    // count.
    EXPECT_EQ(anim.setCount("init"), 3u);
    EXPECT_EQ(anim.setCount("never"), 0u);
}

TEST(AnimationRecord, KeepsTheLastEventsInOrder) {
    AnimationController anim(3);
    anim.setBool("ziplama", true);
    anim.setBool("ziplama", true);  // no change: counted, not recorded
    anim.setBool("ziplama", false);
    anim.setTrigger("init");
    // The three recorded events are true, false and the trigger, which fills the capacity of 3
    // exactly.
    ASSERT_EQ(anim.recentEvents().size(), 3u);
    EXPECT_EQ(anim.setCount("ziplama"), 3u);

    EXPECT_TRUE(anim.consumeTrigger("init"));
    const auto events = anim.recentEvents();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].kind, Kind::BoolChanged);
    EXPECT_EQ(events[0].name, "ziplama");
    EXPECT_FALSE(events[0].value);
    EXPECT_EQ(events[1].kind, Kind::TriggerSet);
    EXPECT_EQ(events[2].kind, Kind::TriggerConsumed);
    EXPECT_EQ(anim.lastEvent()->kind, Kind::TriggerConsumed);
    // The consume was the fourth event and pushed out the first change to true, yet the total
    // still includes the dropped one.
    EXPECT_EQ(anim.eventCount(), 4u);

    anim.clearEvents();
    EXPECT_TRUE(anim.recentEvents().empty());
    EXPECT_EQ(anim.lastEvent(), nullptr);
    anim.setBool("dead", true);
    // lastEvent() is null on an empty record, so this must stop the test before the pointer is
    // used.
    ASSERT_NE(anim.lastEvent(), nullptr);
    EXPECT_EQ(anim.lastEvent()->name, "dead");
}

TEST(AnimationParameters, NameUsedBothWaysWarnsAndTakesTheNewerUse) {
    LogCapture log;
    AnimationController anim;
    anim.setBool("init", true);
    anim.setTrigger("init");
    EXPECT_TRUE(log.contains(LogLevel::Warning,
                             "AnimationController: parameter \"init\" used as trigger but was a bool"));
    EXPECT_TRUE(anim.isTriggerSet("init"));
    EXPECT_FALSE(anim.getBool("init"));
}

TEST(AnimationParameters, TemplateCopyKeepsValuesNotRecord) {
    auto prototype = Scene::makeTemplate("Block");
    AnimationController& original = prototype->add<AnimationController>();
    original.addTrigger("init");
    original.setBool("lit", true);

    Scene scene;
    scene.begin();
    AnimationController* copy = scene.instantiate(*prototype).get<AnimationController>();
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->hasParameter("init"));
    EXPECT_TRUE(copy->getBool("lit"));
    EXPECT_TRUE(copy->recentEvents().empty());
    EXPECT_EQ(copy->setCount("lit"), 0u);
    copy->setTrigger("init");
    // Firing the copy's trigger must not reach the template, or later copies would start with it
    // set.
    EXPECT_FALSE(original.isTriggerSet("init"));
    scene.clear();
}

}  // namespace
