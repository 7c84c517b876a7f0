// Screen-relative sizing: the width of one block is a fixed share of the visible width of the
// world at the camera distance, so a bar looks the same on every phone.
#pragma once

#include "platform/core/Math.h"

namespace bd {
class Camera;
}

class VQ_Utility {
  public:
    // Uniform scale of one block of `sizeOnScreen` fifths of the visible width at the camera
    // distance; also publishes that width as VQ_LevelGenerator::f_BlockSize. A missing camera
    // gives a zero size.
    static bd::Vec3 PSVO_GetScaleBasedOnScreen(const bd::Camera* targetCam, float sizeOnScreen);
};
