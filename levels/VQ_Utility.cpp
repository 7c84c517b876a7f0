/*
 * Measures the visible world width between the two bottom corners of the view and turns a share of
 * it into a block scale, leaving the same size in a static that the latest call overwrites.
 */
#include "levels/VQ_Utility.h"

#include "levels/VQ_LevelGenerator.h"
#include "platform/core/Log.h"
#include "platform/render/Camera.h"
#include "session/VQ_SceneManager.h"

bd::Vec3 VQ_Utility::PSVO_GetScaleBasedOnScreen(const bd::Camera* targetCam, float sizeOnScreen) {
    if (!targetCam) {
        bd::Log::warning("No camera to measure the screen with");
        VQ_LevelGenerator::f_BlockSize = 0.f;
        return bd::Vec3(0.f);
    }
    const float d = VQ_SceneManager::f_CameraDistance;
    const bd::Vec3 left = targetCam->viewportToWorld(bd::Vec3(0.f, 0.f, d));
    const bd::Vec3 right = targetCam->viewportToWorld(bd::Vec3(1.f, 0.f, d));
    const float w = glm::length(right - left);
    // A visible width of 10 at 5 blocks gives a unit of 2, so a size of 1.5 yields 3.
    const float unit = w / static_cast<float>(VQ_LevelGenerator::i_AvgBlockAmountPerScreenX);
    VQ_LevelGenerator::f_BlockSize = unit * sizeOnScreen;
    return bd::Vec3(1.f) * unit * sizeOnScreen;
}
