// The name a tween carries so that later steps can kill all tweens of that name at once (for
// example "cmshk" for the camera shake). Short and stored inline, so tagging a tween costs nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace bd {

class TweenId {
  public:
    static constexpr std::size_t kMaxLength = 15;

    TweenId() = default;
    // Keeps the first kMaxLength characters of a longer name.
    explicit TweenId(std::string_view name) {
        size_ = static_cast<std::uint8_t>(name.size() < kMaxLength ? name.size() : kMaxLength);
        for (std::size_t i = 0; i < size_; ++i) chars_[i] = name[i];
    }

    std::string_view view() const { return {chars_, size_}; }
    bool empty() const { return size_ == 0; }
    bool operator==(std::string_view name) const { return view() == name; }
    bool operator==(const TweenId& other) const { return view() == other.view(); }

  private:
    char chars_[kMaxLength] = {};
    std::uint8_t size_ = 0;
};

}  // namespace bd
