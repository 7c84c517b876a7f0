// A hidden SDL window with a GL context on the offscreen video driver (no display needed), made
// once per test program, and a fixture that draws scenes with a fresh GlRenderer into it and
// reads the pixels back. Without the offscreen driver or a GL context the tests fail, saying so.
#pragma once

#include <SDL.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/render/Camera.h"
#include "platform/render/gl/FrameCapture.h"
#include "platform/render/gl/GlDriverPin.h"
#include "platform/render/gl/GlRenderer.h"
#include "platform/scene/Scene.h"

namespace bd::gltest {

class GlContext {
  public:
    static GlContext& get() {
        static GlContext context;
        return context;
    }
    bool ok() const { return window_ && context_; }
    const std::string& error() const { return error_; }

  private:
    GlContext() {
        if (!std::getenv("SDL_VIDEODRIVER")) SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            error_ = std::string("SDL video (offscreen driver) does not start: ") + SDL_GetError();
            return;
        }
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        window_ = SDL_CreateWindow("gl test", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!window_) {
            error_ = std::string("no GL window on the offscreen driver: ") + SDL_GetError();
            return;
        }
        context_ = SDL_GL_CreateContext(window_);
        if (!context_) {
            error_ = std::string("no GL context on the offscreen driver: ") + SDL_GetError();
            return;
        }
        pinGlDrivers();
    }
    ~GlContext() {
        if (context_) SDL_GL_DeleteContext(context_);
        if (window_) SDL_DestroyWindow(window_);
        SDL_Quit();
    }
    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
    std::string error_;
};

// Draws into an offscreen framebuffer object of kWidth × kHeight, so the size does not depend on
// the window.
class GlFixture : public ::testing::Test {
  protected:
    static constexpr int kWidth = 270;
    static constexpr int kHeight = 480;

    void SetUp() override {
        GlContext& gl = GlContext::get();
        ASSERT_TRUE(gl.ok()) << gl.error();
        glGenFramebuffers(1, &fbo_);
        glGenRenderbuffers(2, rbo_);
        glBindRenderbuffer(GL_RENDERBUFFER, rbo_[0]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kWidth, kHeight);
        glBindRenderbuffer(GL_RENDERBUFFER, rbo_[1]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, kWidth, kHeight);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rbo_[0]);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, rbo_[1]);
        ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        ASSERT_TRUE(renderer.init());
        renderer.setClearColor(Color(0.f, 0.f, 0.f, 1.f));
    }
    void TearDown() override {
        renderer.shutdown();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        if (fbo_) glDeleteFramebuffers(1, &fbo_);
        if (rbo_[0]) glDeleteRenderbuffers(2, rbo_);
    }

    // A camera at (0, 0, −10) looking along +z with a 60° view.
    Camera& makeCamera() {
        SceneObject& o = scene.create("Camera");
        o.setPosition({0.f, 0.f, -10.f});
        Camera& c = o.add<Camera>();
        c.setPixelSize(kWidth, kHeight);
        return c;
    }

    // One frame, read back (row 0 at the top).
    FramePixels draw(const Camera* camera, float dt = 1.f / 60.f, double time = 0.0) {
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        renderer.render(scene, camera, kWidth, kHeight, dt, time);
        FramePixels px;
        readFbo(px);
        return px;
    }

    void readFbo(FramePixels& px) {
        px.width = kWidth;
        px.height = kHeight;
        px.rgba.resize(static_cast<std::size_t>(kWidth) * kHeight * 4);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, px.rgba.data());
        // Bottom-up from GL: flip to top-down as FrameCapture does.
        const std::size_t row = static_cast<std::size_t>(kWidth) * 4;
        for (int y = 0; y < kHeight / 2; ++y)
            std::swap_ranges(px.rgba.begin() + static_cast<long>(y * row),
                             px.rgba.begin() + static_cast<long>((y + 1) * row),
                             px.rgba.begin() + static_cast<long>((kHeight - 1 - y) * row));
    }

    // Pixels in a box (x0 ≤ x < x1, y0 ≤ y < y1, y from the top) for which `pred` holds.
    template <typename Pred>
    static int count(const FramePixels& px, int x0, int y0, int x1, int y1, Pred pred) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (pred(px.at(x, y))) ++n;
        return n;
    }
    static bool lit(const FramePixels::Rgba& p) { return p.r > 24 || p.g > 24 || p.b > 24; }

    Scene scene;
    GlRenderer renderer;

  private:
    GLuint fbo_ = 0;
    GLuint rbo_[2] = {0, 0};
};

}  // namespace bd::gltest
