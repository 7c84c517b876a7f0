// The rewarded offer (a reward the player earns, e.g. by watching an advertisement) is presented
// by a service outside the game. The game asks for it through this interface; the service answers
// on the main thread through the gameplay controller's three callbacks: completed when the reward
// is earned, failed when the offer cannot be shown, closed when it ends (a close after a
// completion does nothing more).
#pragma once

class RewardedOffer {
  public:
    virtual ~RewardedOffer() = default;
    // Presents the offer; the answer comes later through the callbacks.
    virtual void PVO_ShowOffer() = 0;
};
