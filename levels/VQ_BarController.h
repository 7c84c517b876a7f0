// One bar: a row of blocks that slides sideways while the player drags, as an endless belt. The
// end block at the front of the motion jumps across to the rear once it is more than 7 units from
// the ball. The bar notices when the ball has dropped below it and then breaks apart.
#pragma once

#include <vector>

#include "platform/core/Math.h"
#include "platform/scene/Behaviour.h"
#include "platform/scene/SceneObject.h"
#include "session/SwipeStatus.h"

namespace bd {
class Collider;
}

class VQ_BarController : public bd::Behaviour {
  public:
    std::vector<bd::SceneObject*> _Blocks;  // left to right as laid out; order kept while wrapping
    std::vector<bd::Collider*> _Cols;       // the blocks' collision shapes, same order
    int i_FirstBlock = 0;                   // index in _Blocks of the leftmost block
    int i_LastBlock = 0;                    // index in _Blocks of the rightmost block
    static constexpr float f_DistToBall = 7.0f;
    float f_MovementSpeed = 0.f;  // set by the layout; not read
    static constexpr float f_HeightAddition = 0.2f;
    bd::SceneObject* t_Ball = nullptr;
    bd::Vec3 v3_TargetPos{0.f};
    int i_Index = 0;                     // position in its level; not read
    bd::Color col_Active, col_Deactive;  // set by the layout; not read
    static constexpr float f_XRandom = 5.0f, f_YRandom = 5.0f, f_ZRandom = 5.0f;
    bool b_Deformed = false;

    // One move step in the drag's direction; None does nothing.
    void PVO_Moving(SwipeStatus swpSt);
    // World units a bar slides in this frame for a drag of the current size (every bar alike).
    static float GetSlideStep();
    // Pass test: the ball below the bar's height + 0.2 passes it.
    void PVO_CheckHeight();
    // The ball smashed this bar.
    void PVO_BreakExternally();
    // Blocks back to their pools; the bar switches off.
    void PVO_Reset();
    // Exchange block t with its right / left neighbour.
    void PVO_SwitchRight(bd::SceneObject* t);
    void PVO_SwitchLeft(bd::SceneObject* t);

    void onEnable() override;

  private:
    void VO_MoveBlocks(float direction);
    void VO_BreakApart();
};
