/*
 * Counts each request for an offer and, depending on the mode, schedules the callbacks that report
 * its outcome to the gameplay manager.
 */
#include "app/StandInRewardedOffer.h"

#include "session/VQ_GameplayManager.h"

void StandInRewardedOffer::PVO_ShowOffer() {
    ++requests;
    // The service answers later, on the main thread, like a real one.
    switch (mode) {
        case OfferMode::Complete:
            invoke(1.f, [] {
                // The manager is looked up when the delayed call runs, not when it is scheduled,
                // because it may be gone by then. Completion is reported before closing.
                if (VQ_GameplayManager* gm = VQ_GameplayManager::instance) {
                    gm->PVO_RewardedCompletedCallback();
                    gm->PVO_RewardedClosedCallback();
                }
            });
            break;
        case OfferMode::Fail:
            invoke(0.f, [] {
                if (VQ_GameplayManager::instance) VQ_GameplayManager::instance->PVO_RewardedFailedCallback();
            });
            break;
        case OfferMode::Close:
            invoke(0.f, [] {
                if (VQ_GameplayManager::instance) VQ_GameplayManager::instance->PVO_RewardedClosedCallback();
            });
            break;
        case OfferMode::None:
            break;
    }
}
