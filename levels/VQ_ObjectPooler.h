// A stock of ready-made copies of one or more template objects, so that laying out a level hands
// out existing blocks instead of creating new ones. A copy is free while it is not active in the
// scene; callers take one by switching it on and give it back by switching it off.
#pragma once

#include <vector>

#include "platform/core/Math.h"
#include "platform/scene/Behaviour.h"
#include "platform/scene/SceneObject.h"

class VQ_ObjectPooler : public bd::Behaviour {
  public:
    // --- scene values ---
    bool b_UseScreenScale = false;       // size copies from the screen width at creation
    float f_BlockScaleMultiplier = 1.f;  // copy size as a multiple of one-fifth of the screen width
    bool b_AddName = false;              // multiple-template mode: append the pool's name to each copy
    const bd::SceneObject* pooledObject = nullptr;            // single-template mode
    std::vector<const bd::SceneObject*> multiplePoolObjects;  // multiple-template mode
    int pooledAmount = 20;                                    // copies per template made at creation
    bool willGrow = true;                                     // make a new copy when none is free
    bool b_MultiplePool = false;
    bool b_BasedOnChance = false;  // pick the template by f_Chances instead of uniformly
    std::vector<float> f_Chances;  // one chance per template, non-increasing
    bool b_WaitForPool = false;    // no operation reads it

    // --- state ---
    bd::Vec3 v3_BlockScale{1.f};  // local scale of every copy this pool makes
    std::vector<bd::Ref<bd::SceneObject>> pooledObjects;
    std::vector<std::vector<bd::Ref<bd::SceneObject>>> multiplePooledObjectList;

    // A free copy (still switched off, or as made on growth), or null.
    bd::SceneObject* GetPooledObject();

    // Copies made since creation, growth and replacements included (for tests and benchmarks).
    int CreatedCount() const { return i_Created; }

    // The chance walk of the multiple-template mode for one draw r in [0, 1]: the first index i
    // with r < chances[i], r having lost the chances before i; -1 when the walk finds none and the
    // template is to be drawn uniformly. GetPooledObject feeds it the random draw; tests feed it
    // the draws that sit on the edges (exactly 0 or 1), which a random source hardly ever yields.
    static int PickByChance(const std::vector<float>& chances, float r);

    void awake() override;

  private:
    friend class VQ_PooledSlot;
    bd::SceneObject* VO_Scan(std::vector<bd::Ref<bd::SceneObject>>& list, const bd::SceneObject* tmpl,
                             std::size_t& hint);
    bd::SceneObject& VO_MakeCopy(const bd::SceneObject& tmpl, bool rename, std::size_t list,
                                 std::size_t slot);
    void VO_SlotFreed(std::size_t list, std::size_t slot);

    int i_Created = 0;
    // Lowest slot per list that may be free; copies report back when they are switched off, so a
    // scan never walks over the long run of taken copies at the front.
    std::vector<std::size_t> _ScanHints;
};
