// Short vibrations for moments of play (a smash, a death). Where the device or browser offers
// none, or the player turned them off, a call does nothing.
#pragma once

namespace bd {

// A vibration of about `milliseconds`; returns at once.
void vibrate(int milliseconds);

}  // namespace bd
