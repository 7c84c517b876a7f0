/* Included first in every file of Bullet's own build (tools/build-bullet.sh) and of ours that
 * includes Bullet's headers: Bullet's single-precision sines, cosines, arc functions, exponentials
 * and powers (btSin, btPow, ...) call the simulation's portable functions (platform/core/
 * PortableMath.h), so that its steps give the same bits on every platform and C library. The
 * names are swapped before Bullet's code sees them; the C library's own declarations come first
 * and are left as they are. */
#ifndef BELTDROP_PORTABLE_BULLET_MATH_H
#define BELTDROP_PORTABLE_BULLET_MATH_H

#include <math.h>

#include "../core/PortableMathC.h"

#define sinf bd_sinf
#define cosf bd_cosf
#define tanf bd_tanf
#define asinf bd_asinf
#define acosf bd_acosf
#define atanf bd_atanf
#define atan2f bd_atan2f
#define expf bd_expf
#define logf bd_logf
#define powf bd_powf

#endif
