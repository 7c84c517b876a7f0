// Direction of the drag in the last frame, produced by the gameplay controller and consumed by
// the bars.
#pragma once

#include <cstdint>

enum class SwipeStatus : std::int32_t { None = 0, SwipingRight = 1, SwipingLeft = 2 };
