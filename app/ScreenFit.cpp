#include "app/ScreenFit.h"

#include <algorithm>
#include <cmath>

#include "levels/VQ_LevelGenerator.h"
#include "platform/core/PortableMath.h"
#include "platform/core/Services.h"
#include "platform/input/Input.h"
#include "platform/render/Camera.h"
#include "platform/scene/SceneObject.h"
#include "platform/ui/Canvas.h"

void ScreenFit::start() {
    const bd::Vec2 screen = bd::required(services().input).screenSize();
    Fit(static_cast<int>(screen.x), static_cast<int>(screen.y));
}

void ScreenFit::Fit(int width, int height) {
    if (!camera || width <= 0 || height <= 0) return;
    camera->setPixelSize(width, height);
    camera->setFieldOfView(fieldOfView);
    if (canvas) canvas->setScreenSize(bd::Vec2(static_cast<float>(width), static_cast<float>(height)));
    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    const float canvasHeight = canvas ? canvas->size().y : 1920.f;
    const float hudShare = std::clamp(hudHeight / canvasHeight, 0.f, 0.6f);

    // Visible height at the bars: the bounce below the play display, and the blocks across.
    const float block =
        VQ_LevelGenerator::f_BlockSize > 0.f ? VQ_LevelGenerator::f_BlockSize : referenceBlockSize;
    const float forBounce = (bounceTop - bounceBottom) / (1.f - hudShare);
    const float forBlocks = blocksAcross * block / aspect;
    const float visibleHeight = std::max(forBounce, forBlocks);
    const float tanHalf = bd::pm::tan(fieldOfView * 0.5f * 3.14159265f / 180.f);
    f_Distance = visibleHeight / (2.f * tanHalf);
    // The bounce's top sits just under the play display; extra height goes below, where the next
    // bars come.
    f_Height = bounceTop + hudShare * visibleHeight - visibleHeight * 0.5f;
    camera->object().setLocalPosition(bd::Vec3(0.f, f_Height, cameraDistance - f_Distance));

    // Curtains: their inner edges, seen from the camera, fall where the belt is always whole. Those
    // below the gradient sit a little behind the ones over it.
    for (std::size_t i = 0; i < curtains.size(); ++i) {
        bd::SceneObject* c = curtains[i];
        if (!c) continue;
        const float z = curtainDepth + (i >= 2 ? 0.05f : 0.f);
        const float inner = beltHalfWidth * (f_Distance + z) / f_Distance;
        const float side = i % 2 == 0 ? -1.f : 1.f;
        const bd::SceneObject* parent = c->parent();
        const bd::Vec3 parentScale = parent ? parent->localScale() : bd::Vec3(1.f);
        const bd::Vec3 parentPos = parent ? parent->position() : bd::Vec3(0.f);
        const float width = c->localScale().x * parentScale.x;
        c->setLocalPosition(
            bd::Vec3(side * (inner + width * 0.5f) / parentScale.x, 0.f, (z - parentPos.z) / parentScale.z));
    }
}
