// The level builder: loads the level data, lays out one level at a time as a column of bars of
// pooled blocks at the current difficulty, keeps the bars the ball has not passed yet, and every
// frame lets them follow the drag and checks whether the ball dropped below the head bar.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "levels/BlockCodes.h"
#include "levels/LevelTextLoader.h"
#include "levels/VQ_LevelData.h"
#include "platform/core/Math.h"
#include "platform/routine/Routine.h"
#include "platform/scene/Behaviour.h"
#include "platform/scene/SceneObject.h"
#include "platform/storage/TextResource.h"
#include "session/VQ_Constants.h"

class VQ_BarController;
class VQ_ObjectPooler;
struct LevelDownloadReply;  // online/ApiReplies.h: read by the level-data source, not by the builder

class VQ_LevelGenerator : public bd::Behaviour {
  public:
    enum class LevelDiff : std::int32_t { Easy = 0, Med = 1, Hard = 2 };

    // Reply of the level-data query, member by member, as the API reply reader maps it.
    using LevelDownloadData = LevelDownloadReply;

    bd::SceneObject* t_GradientQuad = nullptr;               // backdrop, stretched to each level
    static constexpr float f_GradientQuadMultiplier = 25.f;  // backdrop height per bar
    float f_BarMovementSpeed = 0.f;                          // drag-to-offset factor of the bars
    float f_BarInterpolationSpeed = 0.f;                     // rate at which blocks follow their target
    static inline VQ_LevelGenerator* instance = nullptr;
    float f_BarDistanceMultiplier = 0.f;  // spacing factor, applied twice
    float f_BarMoveSpeed = 0.f;           // copied into every bar
    float f_DistanceBetweenBars = 0.f;
    VQ_LevelData* _LevelData = nullptr;
    std::vector<VQ_BarController*> _CurrentBars;  // bars not yet passed, top first
    VQ_BarController* _LastBar = nullptr;         // the head bar
    bd::Color col_Active, col_Deactive;
    int i_LastPreparedLevel = 0;  // the level being played
    int i_CountForSameLevel = 0;  // same level rebuilt in a row: 0, 1, 2, 0, ...
    static inline int i_AvgBlockAmountPerScreenX = 5;
    static inline float f_BlockSize = 0.f;
    bd::SceneObject* t_LevelEndBar = nullptr;
    std::string s_LevelDataPath;  // default level-data location
    VQ_ObjectPooler* _FlatBlockPooler = nullptr;
    VQ_ObjectPooler* _RedFlatBlockPooler = nullptr;
    VQ_ObjectPooler* _RedFlatMovingBlockPooler = nullptr;
    VQ_ObjectPooler* _HoleBlockPooler = nullptr;
    std::vector<bd::SceneObject*> go_BarParentPool;      // idle bar parents
    std::vector<bd::SceneObject*> go_CurrentBarParents;  // this level's bar parents, top first
    // The second block set: pools of the same kinds that take the first set's place when the
    // build variant switch is on. Nothing sets the switch, so every build lays out the first set;
    // the play scene still makes these pools, so that a build with the switch on has blocks.
    static inline bool b_UseV2Blocks = VQ_Constants::b_UseV2;
    VQ_ObjectPooler* _FlatBlockPooler2 = nullptr;
    VQ_ObjectPooler* _RedFlatBlockPooler2 = nullptr;
    VQ_ObjectPooler* _RedFlatMovingBlockPooler2 = nullptr;
    VQ_ObjectPooler* _HoleBlockPooler2 = nullptr;
    std::vector<std::string> s_LevelDataTextArr;  // lines of the last loaded text
    std::shared_ptr<const bd::TextResource> _LevelTextFile;
    bd::RoutineHandle co_LevelDownload;
    bool b_LevelPrepCalled = false;
    bool b_LevelPrepRdy = false;
    int i_CalledPrepIndex = 0;
    bool b_HideLoadingImmediate = false;
    bool b_LevelDataLoading = false;
    bool b_ShakenCamOnThisBar = false;
    LevelDiff en_CurLevelDiff = LevelDiff::Hard;
    // The bars' total signed slide since creation, world units, right positive (what headless
    // runs report of the player's drags).
    double f_TotalSlide = 0.0;
    // A replay's level data loads in the frame it loaded in the run recorded (that run's network
    // decided when; 0 is the start-up), with no online check: kLoadAsUsual loads it as usual,
    // kNeverLoad not at all.
    static constexpr std::int64_t kLoadAsUsual = -1;
    static constexpr std::int64_t kNeverLoad = INT64_MAX;
    std::int64_t i_LoadDataAtFrame = kLoadAsUsual;

    ~VQ_LevelGenerator() override;

    void PVO_RequestToPrepareLevel(int index);
    void PVO_PrepareLevel(int levelIndex);
    void PVO_ResetLevel(int lvl);
    void PVO_IncrementLevel();
    void PVO_IncrementLastBar();
    int GetLevelBarCount() const;
    bd::SceneObject* GetBarParent();
    // The pool of a block code (kBlockCodes), or null, with a warning, for a code that names no
    // block or a kind whose pool field is empty.
    VQ_ObjectPooler* GetBlockPooler(int index) const;
    // The pool of a kind in the block set in use (null when its field is empty).
    VQ_ObjectPooler* GetKindPooler(BlockKind kind) const;
    // Turns _LevelTextFile into level records; a failed load is reported with its line.
    LevelTextLoadResult VO_LoadLevelData();
    // Loads the built-in level text "DefaultLevelData".
    void VO_ErrorInDynamicDataLoad();
    void VO_InitOthers();

    // Level-data source routines: connectivity check, the level-data query, the fetch step; and
    // the 3-second guard that loads the built-in data if nothing has started loading. Defined in
    // online/LevelDataSource.cpp, beside the online services they use.
    bd::Routine CO_DownloadLevelText();
    bd::Routine CO_LevelLoadTimeOut();

    // Number of level parents made so far.
    std::size_t LevelParentCount() const { return i_LevelParents; }
    // Location and version the level-data query chose (the fetch step brings that text).
    const std::string& ChosenLevelDataPath() const { return _ChosenLevelDataPath; }
    int ChosenLevelDataVersion() const { return _ChosenLevelDataVersion; }

    void awake() override;
    void update() override;

  private:
    void VO_TakeLevelDown();
    // After the first build: bar parents (with their controllers) and list room for the largest
    // level of the set, so that later builds make no bar parent and grow no list.
    void VO_MakeRoomForLargestLevel(const std::vector<Level>& levels);
    // The level parent of a build: an earlier one this build empties or one left empty, reused,
    // or else a new one; the scene then makes no object for a level build once the set is laid out.
    bd::SceneObject& VO_TakeLevelParent(const Level& level, int levelIndex);
    // The steps of PVO_PrepareLevel.
    void VO_ChooseDifficulty(int levelIndex);
    // The level parent of a build, with room for its bars; the backdrop stretched to the level.
    bd::SceneObject& VO_StartLevelParent(const Level& level, int levelIndex);
    // One bar at height `y` under the level parent, from the row of the current difficulty.
    void VO_LayOutBar(const Bar& bar, std::size_t index, float y, bd::SceneObject& levelParent,
                      VQ_ObjectPooler* flat);
    // The row's blocks, left to right, each from its code's pool or else the flat pool; returns
    // how many were placed.
    int VO_PlaceBlocks(const std::vector<int>& codes, std::size_t barIndex, bd::SceneObject& bar,
                       VQ_BarController& c, VQ_ObjectPooler* flat);
    // Lists the level parent among the earlier ones, dropping those that are gone.
    void VO_KeepLevelParent(bd::SceneObject& levelParent);
    void VO_CountRepeat(int levelIndex);
    std::size_t i_MostBars = 0;                        // bars of the largest level of the set, once known
    std::vector<bd::SceneObject*> go_SpareBarParents;  // made up front, taken when the pool is empty
    bool b_RoomMade = false;
    std::size_t i_LevelParents = 0;
    // Level parents of this and earlier builds that may still hold idle bar parents.
    std::vector<bd::Ref<bd::SceneObject>> _EarlierLevelParents;
    std::string _ChosenLevelDataPath;
    int _ChosenLevelDataVersion = 0;
};
