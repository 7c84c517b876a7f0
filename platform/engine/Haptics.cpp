#include "platform/engine/Haptics.h"

namespace bd {

// The desktop window has nothing to vibrate.
void vibrate(int) {}

}  // namespace bd
