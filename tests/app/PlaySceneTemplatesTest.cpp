// The block templates of a play scene belong to that scene: building a second play scene in
// another engine leaves the first one's pools copying their own templates, whatever the order in
// which the engines live and die.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "levels/VQ_ObjectPooler.h"
#include "platform/render/MeshRenderer.h"
#include "platform/scene/SceneObject.h"
#include "support/GameFixture.h"

namespace {

const bd::SceneObject* childNamed(const bd::SceneObject* o, const std::string& name) {
    for (std::size_t i = 0; o && i < o->childCount(); ++i)
        if (o->child(i)->name() == name) return o->child(i);
    return nullptr;
}

// The material on a block copy's slab (its body's mesh child), or null.
const bd::Material* slabMaterial(const bd::SceneObject& block) {
    const bd::SceneObject* slab = childNamed(childNamed(&block, "Body"), "Slab");
    const bd::MeshRenderer* mesh = slab ? slab->get<bd::MeshRenderer>() : nullptr;
    return mesh ? mesh->material().get() : nullptr;
}

VQ_ObjectPooler* pool(bdtest::Game& game, const std::string& name) {
    bd::SceneObject* o = game.engine().scene().findByName(name);
    return o ? o->get<VQ_ObjectPooler>() : nullptr;
}

// Takes free copies until the pool has to make a new one from its template; returns that copy.
bd::SceneObject* takeUntilGrown(VQ_ObjectPooler& p) {
    const int made = p.CreatedCount();
    for (int i = 0; i < 10000; ++i) {
        bd::SceneObject* o = p.GetPooledObject();
        if (!o) return nullptr;
        o->setActive(true);
        if (p.CreatedCount() > made) return o;
    }
    return nullptr;
}

class PlaySceneTemplates : public ::testing::TestWithParam<const char*> {};

TEST_P(PlaySceneTemplates, APoolStillCopiesItsOwnTemplateAfterAnotherSceneIsBuilt) {
    const std::string name = GetParam();
    bdtest::Game first;
    VQ_ObjectPooler* p = pool(first, name);
    ASSERT_NE(p, nullptr);
    ASSERT_FALSE(p->pooledObjects.empty());
    const bd::SceneObject* early = p->pooledObjects.front().get();
    ASSERT_NE(early, nullptr);
    const bd::Material* own = slabMaterial(*early);
    ASSERT_NE(own, nullptr);

    // A second game, built while the first lives, then gone again before the first grows.
    {
        bdtest::Game second;
        second.frames(2);
        VQ_ObjectPooler* other = pool(second, name);
        ASSERT_NE(other, nullptr);
        ASSERT_FALSE(other->pooledObjects.empty());
        EXPECT_NE(slabMaterial(*other->pooledObjects.front().get()), own) << "each scene makes its own";
    }

    bd::SceneObject* grown = takeUntilGrown(*p);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(grown->name(), early->name());
    ASSERT_NE(childNamed(grown, "Sparkle"), nullptr);
    EXPECT_EQ(slabMaterial(*grown), own) << "a copy made on growth comes from this scene's template";
    first.frames(2);
}

INSTANTIATE_TEST_SUITE_P(Pools, PlaySceneTemplates,
                         ::testing::Values("Flat Pool", "Hole Pool", "Red Moving Pool 2"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             std::erase(name, ' ');
                             return name;
                         });

}  // namespace
