// A real headless engine for tests of one part of the platform: its own fresh save folder, the
// fixed frame time and physics step of 1/60 s, sound recorded only. Tests run frames of it with
// frame() or runFrames() instead of calling the scene's steps by hand, so they see the same frame
// order as the game.
#pragma once

#include <memory>

#include "platform/engine/Engine.h"
#include "platform/storage/TempFolder.h"

namespace bdtest {

class HeadlessEngine {
  public:
    explicit HeadlessEngine(bd::EngineOptions options = {}) {
        options.saveFolder = folder_.path();
        engine_ = std::make_unique<bd::Engine>(options);
    }
    HeadlessEngine(const HeadlessEngine&) = delete;
    HeadlessEngine& operator=(const HeadlessEngine&) = delete;

    bd::Engine& engine() { return *engine_; }
    bd::Engine* operator->() { return engine_.get(); }
    const std::filesystem::path& saveFolder() const { return folder_.path(); }

  private:
    TempFolder folder_;  // outlives the engine, whose save store writes into it
    std::unique_ptr<bd::Engine> engine_;
};

}  // namespace bdtest
