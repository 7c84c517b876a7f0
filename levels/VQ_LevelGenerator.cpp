#include "levels/VQ_LevelGenerator.h"

#include <algorithm>
#include <string>

#include "levels/VQ_BarController.h"
#include "levels/VQ_ObjectPooler.h"
#include "platform/core/Log.h"
#include "platform/core/Services.h"
#include "platform/physics/Collider.h"
#include "platform/render/Camera.h"
#include "platform/scene/Scene.h"
#include "platform/storage/ResourceStore.h"
#include "session/VQ_GameplayManager.h"
#include "session/VQ_SceneManager.h"
#include "ui/VQ_MenuManagerInherited.h"

namespace {

// Zero local rotation. A block that stands upright already is left alone: setting the same value
// would only mark its children's world matrices stale again, a cost every block of a layout pays.
void zeroLocalRotation(bd::SceneObject& o) {
    const bd::Quat identity(1.f, 0.f, 0.f, 0.f);
    if (o.localRotation() != identity) o.setLocalRotation(identity);
}

}  // namespace

VQ_LevelGenerator::~VQ_LevelGenerator() {
    if (instance == this) instance = nullptr;
}

void VQ_LevelGenerator::awake() {
    if (!instance) instance = this;
    _LevelData = object().get<VQ_LevelData>();
    co_LevelDownload = startRoutine(CO_DownloadLevelText());
    startRoutine(CO_LevelLoadTimeOut());
}

void VQ_LevelGenerator::VO_ErrorInDynamicDataLoad() {
    bd::ResourceStore* resources = services().resources;
    _LevelTextFile = resources ? resources->loadText("DefaultLevelData") : nullptr;
    const LevelTextLoadResult result = VO_LoadLevelData();
    if (!result.ok && _LevelTextFile)
        bd::Log::error("Built-in level data could not be loaded: " + result.error);
}

LevelTextLoadResult VQ_LevelGenerator::VO_LoadLevelData() {
    b_LevelDataLoading = true;
    if (!_LevelTextFile) {
        bd::Log::warning("Level Data Text File Couldn't Be Found!");
        return {false, "no level text", 0};
    }
    static std::vector<Level> scratch;
    std::vector<Level>& levels = _LevelData ? _LevelData->_Levels : scratch;
    const LevelTextLoadResult result =
        LevelTextLoader::Load(_LevelTextFile->text, levels, s_LevelDataTextArr);
    if (result.ok) VO_InitOthers();
    return result;
}

void VQ_LevelGenerator::VO_InitOthers() {
    float h = 0.f;
    if (const bd::Camera* cam = scene() ? bd::Camera::main(*scene()) : nullptr)
        h = cam->viewportToWorld(bd::Vec3(0.f, 1.f, 10.f)).y -
            cam->viewportToWorld(bd::Vec3(0.f, 0.f, 10.f)).y;
    bd::Log::info(std::to_string(h));
    en_CurLevelDiff = LevelDiff::Hard;
    f_DistanceBetweenBars = h * f_BarDistanceMultiplier;
    if (VQ_MenuManagerInherited::instance)
        VQ_MenuManagerInherited::instance->PVO_HideLoading();
    else
        b_HideLoadingImmediate = true;
    b_LevelPrepRdy = true;
    if (b_LevelPrepCalled) PVO_PrepareLevel(i_CalledPrepIndex);
}

void VQ_LevelGenerator::PVO_RequestToPrepareLevel(int index) {
    if (b_LevelPrepRdy) {
        PVO_PrepareLevel(index);
        return;
    }
    i_CalledPrepIndex = index;
    b_LevelPrepCalled = true;
}

bd::SceneObject* VQ_LevelGenerator::GetBarParent() {
    if (!go_BarParentPool.empty()) {
        bd::SceneObject* p = go_BarParentPool.front();
        go_BarParentPool.erase(go_BarParentPool.begin());
        return p;
    }
    if (!go_SpareBarParents.empty()) {
        bd::SceneObject* p = go_SpareBarParents.back();
        go_SpareBarParents.pop_back();
        return p;
    }
    return &object().scene()->create("Bar Parent");
}

void VQ_LevelGenerator::VO_MakeRoomForLargestLevel(const std::vector<Level>& levels) {
    b_RoomMade = true;
    std::size_t bars = 0, blocks = 0;
    for (const Level& l : levels) {
        bars = std::max(bars, l._AllBars.size());
        for (const Bar& b : l._AllBars)
            blocks = std::max({blocks, b._BarOrder.size(), b._BarOrderAlt1.size(), b._BarOrderAlt2.size()});
    }
    i_MostBars = bars;
    for (const bd::Ref<bd::SceneObject>& r : _EarlierLevelParents)
        if (bd::SceneObject* p = r.get()) p->reserveChildren(bars);
    // One empty level parent up front: a build after a larger level finds the level parents it
    // took bars from still holding idle ones, and takes this one instead of making another.
    _EarlierLevelParents.reserve(8);
    bd::SceneObject& spare = object().scene()->create("Level Parent");
    spare.reserveChildren(bars);
    _EarlierLevelParents.emplace_back(&spare);
    _CurrentBars.reserve(bars);
    go_CurrentBarParents.reserve(bars);
    go_BarParentPool.reserve(bars);
    for (VQ_BarController* c : _CurrentBars) {
        c->_Blocks.reserve(blocks);
        c->_Cols.reserve(blocks);
        c->object().reserveChildren(blocks);
    }
    // Made here in the order GetBarParent would have made them, taken from the back.
    const std::size_t have = go_CurrentBarParents.size() + go_BarParentPool.size();
    if (have >= bars) return;
    go_SpareBarParents.resize(bars - have);
    for (std::size_t k = go_SpareBarParents.size(); k-- > 0;) {
        bd::SceneObject& p = object().scene()->create("Bar Parent");
        VQ_BarController& c = p.add<VQ_BarController>();
        c._Blocks.reserve(blocks);
        c._Cols.reserve(blocks);
        p.reserveChildren(blocks);
        c.setEnabled(false);
        go_SpareBarParents[k] = &p;
    }
}

bd::SceneObject& VQ_LevelGenerator::VO_TakeLevelParent(const Level& level, int levelIndex) {
    // The bar parents this build takes from the pool are its first ones (GetBarParent).
    const std::size_t taken = std::min(level._AllBars.size(), go_BarParentPool.size());
    const auto takenEnd = go_BarParentPool.begin() + static_cast<std::ptrdiff_t>(taken);
    const auto willEmpty = [&](const bd::SceneObject& old) {
        for (std::size_t j = 0; j < old.childCount(); ++j)
            if (std::find(go_BarParentPool.begin(), takenEnd, old.child(j)) == takenEnd) return false;
        return true;
    };
    // First choice: a level parent whose bars this build takes over, all of them, so it would be
    // left empty; then one left empty before; only then a new one.
    bd::SceneObject* reuse = nullptr;
    for (const bd::Ref<bd::SceneObject>& r : _EarlierLevelParents)
        if (bd::SceneObject* old = r.get(); old && old->childCount() > 0 && willEmpty(*old)) {
            reuse = old;
            break;
        }
    if (!reuse)
        for (const bd::Ref<bd::SceneObject>& r : _EarlierLevelParents)
            if (bd::SceneObject* old = r.get(); old && old->childCount() == 0) {
                reuse = old;
                break;
            }
    if (!reuse) {
        bd::SceneObject& made = object().scene()->create("Level Parent " + std::to_string(levelIndex));
        made.reserveChildren(i_MostBars);
        return made;
    }
    reuse->setName("Level Parent " + std::to_string(levelIndex));
    reuse->setActive(true);
    reuse->setLocalPosition(bd::Vec3(0.f));
    reuse->setLocalRotation(bd::Quat(1.f, 0.f, 0.f, 0.f));
    reuse->setLocalScale(bd::Vec3(1.f));
    return *reuse;
}

VQ_ObjectPooler* VQ_LevelGenerator::GetKindPooler(BlockKind kind) const {
    switch (kind) {
        case BlockKind::Hole:
            return b_UseV2Blocks ? _HoleBlockPooler2 : _HoleBlockPooler;
        case BlockKind::Flat:
            return b_UseV2Blocks ? _FlatBlockPooler2 : _FlatBlockPooler;
        case BlockKind::Red:
            return b_UseV2Blocks ? _RedFlatBlockPooler2 : _RedFlatBlockPooler;
        case BlockKind::RedMoving:
            return b_UseV2Blocks ? _RedFlatMovingBlockPooler2 : _RedFlatMovingBlockPooler;
    }
    return nullptr;
}

VQ_ObjectPooler* VQ_LevelGenerator::GetBlockPooler(int index) const {
    const BlockCodeInfo* code = FindBlockCode(index);
    VQ_ObjectPooler* pool = code ? GetKindPooler(code->kind) : nullptr;
    if (!pool) bd::Log::warning("Block Pooler Couldn't Be Identified");
    return pool;
}

// The build of a level, in its steps: the difficulty, the level (wrapping past the last), its
// level parent and backdrop, the bars top first, the bookkeeping of level parents, the floor and
// the head bar, and the repeat counter.
void VQ_LevelGenerator::PVO_PrepareLevel(int levelIndex) {
    VO_ChooseDifficulty(levelIndex);
    std::vector<Level>* levels = _LevelData ? &_LevelData->_Levels : nullptr;
    if (!levels || levels->empty()) {
        bd::Log::error("No level data to lay out");
        _CurrentBars.clear();
        go_CurrentBarParents.clear();
        _LastBar = nullptr;
        return;
    }
    // Wrap past the last level.
    if (levelIndex < 0 || static_cast<std::size_t>(levelIndex) >= levels->size()) {
        if (VQ_SceneManager::instance) VQ_SceneManager::instance->PVO_SaveLastLevelAs(0);
        levelIndex = 0;
    }
    _CurrentBars.clear();
    go_CurrentBarParents.clear();
    const Level& level = (*levels)[static_cast<std::size_t>(levelIndex)];
    bd::SceneObject& levelParent = VO_StartLevelParent(level, levelIndex);

    VQ_ObjectPooler* const flat = GetKindPooler(BlockKind::Flat);
    float y = level.f_FirstBarY;
    for (std::size_t i = 0; i < level._AllBars.size(); ++i) {
        VO_LayOutBar(level._AllBars[i], i, y, levelParent, flat);
        y -= f_DistanceBetweenBars * f_BarDistanceMultiplier;
    }
    VO_KeepLevelParent(levelParent);
    if (!b_RoomMade) VO_MakeRoomForLargestLevel(*levels);

    // The floor one bar spacing below the last bar; the head bar.
    if (t_LevelEndBar) t_LevelEndBar->setPosition(bd::Vec3(0.f, y, 0.f));
    _LastBar = _CurrentBars.empty() ? nullptr : _CurrentBars.front();
    VO_CountRepeat(levelIndex);
}

void VQ_LevelGenerator::VO_ChooseDifficulty(int levelIndex) {
    // A rebuild of the same level goes one step easier.
    if (levelIndex == i_LastPreparedLevel) {
        if (en_CurLevelDiff == LevelDiff::Hard)
            en_CurLevelDiff = LevelDiff::Med;
        else
            en_CurLevelDiff = LevelDiff::Easy;
    } else {
        en_CurLevelDiff = i_CountForSameLevel == 1 ? LevelDiff::Hard : LevelDiff::Med;
    }
}

bd::SceneObject& VQ_LevelGenerator::VO_StartLevelParent(const Level& level, int levelIndex) {
    // Earlier level parents keep their idle bar parents until a build takes those over; one left
    // empty by that is reused (VO_KeepLevelParent), so that a long play does not pile up a level
    // parent per build.
    bd::SceneObject& levelParent = VO_TakeLevelParent(level, levelIndex);
    ++i_LevelParents;
    // Room for the whole level at once: lists grow in one step, not one doubling after another.
    levelParent.reserveChildren(level._AllBars.size());
    _CurrentBars.reserve(level._AllBars.size());
    go_CurrentBarParents.reserve(level._AllBars.size());
    // The backdrop stretches with the level.
    if (t_GradientQuad) {
        const bd::Vec3 s = t_GradientQuad->localScale();
        t_GradientQuad->setLocalScale(
            bd::Vec3(s.x, static_cast<float>(level._AllBars.size()) * f_GradientQuadMultiplier, s.z));
    }
    return levelParent;
}

void VQ_LevelGenerator::VO_LayOutBar(const Bar& bar, std::size_t index, float y, bd::SceneObject& levelParent,
                                     VQ_ObjectPooler* flat) {
    bd::SceneObject* p = GetBarParent();
    go_CurrentBarParents.push_back(p);
    VQ_BarController* c = p->get<VQ_BarController>();
    if (!c) c = &p->add<VQ_BarController>();
    c->setEnabled(true);
    c->i_Index = static_cast<int>(index);
    c->f_MovementSpeed = f_BarMoveSpeed;
    c->col_Active = col_Active;
    c->col_Deactive = col_Deactive;

    const std::vector<int>& codes = en_CurLevelDiff == LevelDiff::Easy  ? bar._BarOrder
                                    : en_CurLevelDiff == LevelDiff::Med ? bar._BarOrderAlt1
                                                                        : bar._BarOrderAlt2;
    const int placed = VO_PlaceBlocks(codes, index, *p, *c, flat);
    p->setPosition(bd::Vec3(0.f, y, 0.f));
    // A bar of a reused level parent goes to the end, so the children keep the bar order.
    if (p->parent() == &levelParent) p->setParent(nullptr, true);
    p->setParent(&levelParent, true);
    c->i_FirstBlock = 0;
    c->i_LastBlock = placed - 1;
    _CurrentBars.push_back(c);
}

int VQ_LevelGenerator::VO_PlaceBlocks(const std::vector<int>& codes, std::size_t barIndex,
                                      bd::SceneObject& bar, VQ_BarController& c, VQ_ObjectPooler* flat) {
    const int n = static_cast<int>(codes.size());
    c._Blocks.reserve(codes.size());
    c._Cols.reserve(codes.size());
    bar.reserveChildren(codes.size());
    const float x0 = f_BlockSize * static_cast<float>(-(n - (n % 2)) / 2);
    int placed = 0;
    for (int j = 0; j < n; ++j) {
        VQ_ObjectPooler* pool = GetBlockPooler(codes[static_cast<std::size_t>(j)]);
        bd::SceneObject* o = pool ? pool->GetPooledObject() : nullptr;
        // A code without a pool, or a pool with nothing left, becomes a flat block, so the bar
        // stays whole and plays like a plain row.
        if (!o && pool != flat) o = flat ? flat->GetPooledObject() : nullptr;
        if (!o) {
            bd::Log::warning("No block for bar " + std::to_string(barIndex) + " position " +
                             std::to_string(j));
            continue;
        }
        zeroLocalRotation(*o);
        bd::Collider* col = o->getInChildren<bd::Collider>(true);
        if (col) col->setEnabled(true);
        o->setParent(&bar, true);
        o->setLocalPosition(bd::Vec3(x0 + static_cast<float>(placed) * f_BlockSize, 0.f, 0.f));
        zeroLocalRotation(*o);
        o->setActive(true);
        c._Blocks.push_back(o);
        if (col) c._Cols.push_back(col);
        ++placed;
    }
    return placed;
}

void VQ_LevelGenerator::VO_KeepLevelParent(bd::SceneObject& levelParent) {
    // Level parents left empty stay in the list, to be taken by a later build.
    std::erase_if(_EarlierLevelParents, [](const bd::Ref<bd::SceneObject>& r) { return !r; });
    const bool listed =
        std::any_of(_EarlierLevelParents.begin(), _EarlierLevelParents.end(),
                    [&levelParent](const bd::Ref<bd::SceneObject>& r) { return r.get() == &levelParent; });
    if (!listed) _EarlierLevelParents.emplace_back(&levelParent);
}

void VQ_LevelGenerator::VO_CountRepeat(int levelIndex) {
    // The same level built again in a row: 0, 1, 2, 0, ...
    if (levelIndex == i_LastPreparedLevel)
        i_CountForSameLevel = (i_CountForSameLevel + 1) % 3;
    else
        i_CountForSameLevel = 0;
    i_LastPreparedLevel = levelIndex;
}

void VQ_LevelGenerator::VO_TakeLevelDown() {
    for (bd::SceneObject* p : go_CurrentBarParents) {
        go_BarParentPool.push_back(p);
        if (VQ_BarController* c = p->get<VQ_BarController>()) c->PVO_Reset();
    }
    go_CurrentBarParents.clear();
}

void VQ_LevelGenerator::PVO_ResetLevel(int /*lvl*/) {
    bd::Log::info("Resetting Level");
    VO_TakeLevelDown();
    PVO_PrepareLevel(VQ_SceneManager::instance ? VQ_SceneManager::instance->i_LastLevel : 0);
}

void VQ_LevelGenerator::PVO_IncrementLevel() {
    VO_TakeLevelDown();
    if (VQ_SceneManager::instance) VQ_SceneManager::instance->PVO_IncrementLevel();
    PVO_PrepareLevel(VQ_SceneManager::instance ? VQ_SceneManager::instance->i_LastLevel : 0);
}

void VQ_LevelGenerator::PVO_IncrementLastBar() {
    auto it = std::find(_CurrentBars.begin(), _CurrentBars.end(), _LastBar);
    if (it == _CurrentBars.end() || it + 1 == _CurrentBars.end()) {
        _CurrentBars.clear();
    } else {
        _LastBar = *(it + 1);
        _CurrentBars.erase(_CurrentBars.begin());
    }
    b_ShakenCamOnThisBar = false;
}

int VQ_LevelGenerator::GetLevelBarCount() const {
    if (!_LevelData || !VQ_SceneManager::instance) return 0;
    const int idx = VQ_SceneManager::instance->i_LastLevel;
    if (idx < 0 || static_cast<std::size_t>(idx) >= _LevelData->_Levels.size()) return 0;
    return static_cast<int>(_LevelData->_Levels[static_cast<std::size_t>(idx)]._AllBars.size());
}

void VQ_LevelGenerator::update() {
    const VQ_GameplayManager* gm = VQ_GameplayManager::instance;
    if (!gm || !gm->b_GameplayActive) return;
    if (gm->en_SwipeStatus != SwipeStatus::None && !_CurrentBars.empty()) {
        const float step = VQ_BarController::GetSlideStep();
        f_TotalSlide += gm->en_SwipeStatus == SwipeStatus::SwipingRight ? step : -step;
    }
    for (std::size_t i = 0; i < _CurrentBars.size(); ++i) {
        if (gm->en_SwipeStatus != SwipeStatus::None) _CurrentBars[i]->PVO_Moving(gm->en_SwipeStatus);
        if (!_CurrentBars.empty()) _CurrentBars[0]->PVO_CheckHeight();
    }
}
