// A canvas in a scene for the UI tests: reference 1080×1920 on a 540×960 screen (half a pixel per
// canvas unit, so every test also goes through the screen/canvas conversion), and helpers that
// place elements by their lower-left corner and size in canvas units.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/scene/Scene.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/UiRect.h"

namespace bd::uitest {

inline void expectRectNear(const Rect& actual, const Rect& expected, float eps = 1e-3f) {
    EXPECT_NEAR(actual.min.x, expected.min.x, eps);
    EXPECT_NEAR(actual.min.y, expected.min.y, eps);
    EXPECT_NEAR(actual.max.x, expected.max.x, eps);
    EXPECT_NEAR(actual.max.y, expected.max.y, eps);
}

class UiScene : public ::testing::Test {
  protected:
    void SetUp() override {
        root = &scene.create("Canvas");
        canvas = &root->add<Canvas>();
        canvas->setScreenSize({540.f, 960.f});
        root->add<UiRect>().stretchToParent();
    }

    // An element whose lower-left corner sits at `min` of its parent's rectangle.
    SceneObject& element(SceneObject& parent, const std::string& name, Vec2 min, Vec2 size) {
        SceneObject& o = scene.create(name, &parent);
        UiRect& r = o.add<UiRect>();
        r.anchorMin = r.anchorMax = Vec2(0.f);
        r.pivot = Vec2(0.f);
        r.anchoredPosition = min;
        r.sizeDelta = size;
        return o;
    }

    Vec2 toScreen(Vec2 canvasPoint) const { return canvas->canvasToScreen(canvasPoint); }

    Scene scene;
    SceneObject* root = nullptr;
    Canvas* canvas = nullptr;
};

}  // namespace bd::uitest
