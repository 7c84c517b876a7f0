// A local stand-in for the outside service that presents the rewarded offer, steered from the
// command line: complete (earned after 1 s of game time, then closed), fail (cannot be shown),
// close (closed without earning) or none (never answers).
#pragma once

#include "app/PlayScene.h"
#include "platform/scene/Behaviour.h"
#include "session/RewardedOffer.h"

class StandInRewardedOffer : public bd::Behaviour, public RewardedOffer {
  public:
    OfferMode mode = OfferMode::Complete;
    int requests = 0;

    void PVO_ShowOffer() override;
};
