/*
 * Copies the gameplay controller's streak onto the row of pips each frame, choosing each pip's
 * colour from the streak thresholds and scaling the lit ones together while a smash is armed.
 */
#include "ui/StreakMeter.h"

#include <cmath>

#include "platform/core/GameClock.h"
#include "platform/core/Services.h"
#include "platform/scene/SceneObject.h"
#include "platform/ui/Image.h"
#include "session/VQ_GameplayManager.h"

void StreakMeter::update() {
    const VQ_GameplayManager* gm = VQ_GameplayManager::instance;
    if (!gm) return;
    const int streak = gm->i_Streak;
    i_Lit = std::min(streak, static_cast<int>(_Pips.size()));
    b_Armed = streak >= gm->i_MinStreakToBreakNormal;
    if (b_Armed && f_PulsePeriod > 0.f)
        f_Phase = std::fmod(f_Phase + bd::required(services().clock).deltaTime(), f_PulsePeriod);
    else
        f_Phase = 0.f;
    // Half a sine wave a period: with a period of 0.5 and a scale of 0.3, a phase of 0.25 gives
    // 1.3. Unarmed, the phase is 0 and the swell 1.
    const float swell = 1.f + f_PulseScale * std::sin(3.14159265f * f_Phase / std::max(f_PulsePeriod, 1e-3f));
    for (std::size_t i = 0; i < _Pips.size(); ++i) {
        bd::Image* pip = _Pips[i];
        if (!pip) continue;
        const int needs = static_cast<int>(i) + 1;  // the streak that lights this pip
        const bool lit = streak >= needs;
        // Red is tested before fire, so a pip that reaches both thresholds shows red.
        pip->color = !lit                                 ? col_Off
                     : needs >= gm->i_MinStreakToBreakRed ? col_Red
                     : needs >= gm->i_MinStreakToTrail    ? col_Fire
                                                          : col_Charge;
        const float s = lit && b_Armed ? swell : 1.f;
        pip->object().setLocalScale(bd::Vec3(s, s, 1.f));
    }
}
