/* The simulation's portable math functions (PortableMath.h) under C names: what the physics
 * engine's build calls in place of the C library's (platform/physics/PortableBulletMath.h). */
#ifndef BELTDROP_PORTABLE_MATH_C_H
#define BELTDROP_PORTABLE_MATH_C_H

#ifdef __cplusplus
extern "C" {
#endif
float bd_sinf(float x);
float bd_cosf(float x);
float bd_tanf(float x);
float bd_asinf(float x);
float bd_acosf(float x);
float bd_atanf(float x);
float bd_atan2f(float y, float x);
float bd_expf(float x);
float bd_logf(float x);
float bd_powf(float x, float y);
#ifdef __cplusplus
}
#endif

#endif
