/*
 * Keeps lists of switched-off copies of template objects and hands out the first free one it
 * finds. Startup fixes the scale, fills the lists and sets one scan hint per list; a request picks
 * a list, by chance or uniformly, and scans it from its hint. A marker on each copy lowers that
 * hint when the copy is freed. Handing out reserves nothing, so a caller must switch a copy on
 * before asking for the next.
 */
#include "levels/VQ_ObjectPooler.h"

#include <string>

#include "levels/VQ_Utility.h"
#include "platform/core/Log.h"
#include "platform/core/Random.h"
#include "platform/core/Services.h"
#include "platform/render/Camera.h"
#include "platform/scene/Scene.h"

// Rides on every copy and tells its pool when the copy becomes free (switched off or destroyed),
// which keeps the pool's scan short without changing which slot is handed out first.
class VQ_PooledSlot : public bd::Component {
  public:
    bd::Ref<VQ_ObjectPooler> pool;
    std::size_t list = 0;
    std::size_t slot = 0;
    // The pool may be gone before its copies, and then there is nobody to tell.
    void onDisable() override {
        if (VQ_ObjectPooler* p = pool.get()) p->VO_SlotFreed(list, slot);
    }
    void onDestroy() override { onDisable(); }
};

void VQ_ObjectPooler::awake() {
    v3_BlockScale = bd::Vec3(1.f);
    if (b_UseScreenScale)
        v3_BlockScale =
            VQ_Utility::PSVO_GetScaleBasedOnScreen(bd::Camera::main(*scene()), f_BlockScaleMultiplier);

    if (b_MultiplePool && b_BasedOnChance) {
        if (f_Chances.size() != multiplePoolObjects.size()) bd::Log::error("Array sizes don't fit! Bitch!");
        for (std::size_t i = 1; i < multiplePoolObjects.size() && i < f_Chances.size(); ++i)
            if (f_Chances[i] > f_Chances[i - 1])
                bd::Log::error("Objects are not ordered correctly for chances biatch!");
    }

    pooledObjects.clear();
    if (b_MultiplePool) {
        multiplePooledObjectList.clear();
        _ScanHints.assign(multiplePoolObjects.size(), 0);
        for (std::size_t t = 0; t < multiplePoolObjects.size(); ++t) {
            multiplePooledObjectList.emplace_back();
            auto& list = multiplePooledObjectList.back();
            list.reserve(static_cast<std::size_t>(pooledAmount > 0 ? pooledAmount : 0) * 2);
            // A null template still gets its empty list, so list, template and hint indices stay
            // aligned.
            if (!multiplePoolObjects[t]) continue;
            for (int i = 0; i < pooledAmount; ++i) {
                list.emplace_back();
                list.back() = &VO_MakeCopy(*multiplePoolObjects[t], b_AddName, t, list.size() - 1);
            }
        }
    } else {
        _ScanHints.assign(1, 0);
        pooledObjects.reserve(static_cast<std::size_t>(pooledAmount > 0 ? pooledAmount : 0) * 2);
        if (pooledObject) {
            for (int i = 0; i < pooledAmount; ++i) {
                pooledObjects.emplace_back();
                pooledObjects.back() = &VO_MakeCopy(*pooledObject, false, 0, pooledObjects.size() - 1);
            }
        }
    }
}

bd::SceneObject& VQ_ObjectPooler::VO_MakeCopy(const bd::SceneObject& tmpl, bool rename, std::size_t list,
                                              std::size_t slot) {
    bd::SceneObject& copy = object().scene()->instantiate(tmpl);
    ++i_Created;
    if (rename) copy.setName(copy.name() + object().name());
    // Switched off before the marker exists, so making a copy sends no report to the pool.
    copy.setActive(false);
    copy.setLocalScale(v3_BlockScale);
    auto& marker = copy.add<VQ_PooledSlot>();
    marker.pool = this;
    marker.list = list;
    marker.slot = slot;
    return copy;
}

// Can only lower the hint: with the hint at 7, freeing slot 3 moves it to 3, while freeing slot 9
// changes nothing because the scan gets there anyway.
void VQ_ObjectPooler::VO_SlotFreed(std::size_t list, std::size_t slot) {
    if (list < _ScanHints.size() && slot < _ScanHints[list]) _ScanHints[list] = slot;
}

bd::SceneObject* VQ_ObjectPooler::VO_Scan(std::vector<bd::Ref<bd::SceneObject>>& list,
                                          const bd::SceneObject* tmpl, std::size_t& hint) {
    // The hint must be an element of _ScanHints, since its position there gives the list number
    // for a new copy's marker.
    const std::size_t listIndex = static_cast<std::size_t>(&hint - _ScanHints.data());
    for (std::size_t i = hint; i < list.size(); ++i) {
        bd::SceneObject* o = list[i].get();
        // A destroyed copy is replaced in its own slot, so the slot numbers held by the other
        // markers stay valid.
        if (!o) {
            if (!tmpl) continue;
            bd::SceneObject& fresh = VO_MakeCopy(*tmpl, false, listIndex, i);
            list[i] = &fresh;
            hint = i;
            return &fresh;
        }
        if (!o->activeInHierarchy()) {
            // The hint stays on this slot, not the next, because the copy remains free until the
            // caller switches it on.
            hint = i;
            return o;
        }
    }
    hint = list.size();
    if (!willGrow || !tmpl) return nullptr;
    list.emplace_back();
    bd::SceneObject& grown = VO_MakeCopy(*tmpl, false, listIndex, list.size() - 1);
    grown.setActive(tmpl->activeSelf());  // made on growth: handed out as the template makes it
    list.back() = &grown;
    return &grown;
}

// With chances 0.5, 0.25, 0.25, a draw of 0.6 fails the first, drops to about 0.1 and picks index
// 1; a draw of 1 ends at 0.25, which is not below the last chance, and gives -1.
int VQ_ObjectPooler::PickByChance(const std::vector<float>& chances, float r) {
    for (std::size_t i = 0; i < chances.size(); ++i) {
        if (r < chances[i]) return static_cast<int>(i);
        r -= chances[i];
    }
    return -1;
}

bd::SceneObject* VQ_ObjectPooler::GetPooledObject() {
    if (!b_MultiplePool) {
        if (_ScanHints.empty()) _ScanHints.assign(1, 0);
        return VO_Scan(pooledObjects, pooledObject, _ScanHints[0]);
    }
    if (multiplePooledObjectList.empty()) return nullptr;
    bd::Random& rnd = *services().random;
    int t = b_BasedOnChance ? PickByChance(f_Chances, rnd.range(0.f, 1.f)) : -1;
    // Covers uniform mode, a draw that no chance took, and a chance index beyond the lists.
    if (t < 0 || static_cast<std::size_t>(t) >= multiplePooledObjectList.size())
        t = rnd.range(0, static_cast<int>(multiplePooledObjectList.size()));
    const std::size_t ti = static_cast<std::size_t>(t);
    const bd::SceneObject* tmpl = ti < multiplePoolObjects.size() ? multiplePoolObjects[ti] : nullptr;
    return VO_Scan(multiplePooledObjectList[ti], tmpl, _ScanHints[ti]);
}
