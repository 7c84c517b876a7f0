#include "platform/core/PortableMath.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

// Only IEEE operations below: + - * / and sqrt are correctly rounded everywhere, fabs, copysign
// and signbit are bit operations, fmod is exact. The polynomials are truncated Taylor series on
// small reduced ranges, evaluated by Horner's rule; their truncation error lies far below a
// double's last bit, so the results carry only the rounding of the evaluation.

namespace bd::pm {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Adding and subtracting this rounds a double below 2^51 in size to the nearest integer (ties to
// even), with no library call.
constexpr double kRoundShift = 0x1.8p52;
double roundToInteger(double v) {
    return (v + kRoundShift) - kRoundShift;
}

// pi/2 in three parts: the first two of 33 bits, so that n times them is exact for |n| < 2^20.
constexpr double kPio2Part1 = 0x1.921fb54400000p+0;
constexpr double kPio2Part2 = 0x1.0b4611a600000p-34;
constexpr double kPio2Part3 = 0x1.3198a2e037073p-69;
constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
constexpr double kPiHi = 0x1.921fb54442d18p+1, kPiLo = 0x1.1a62633145c07p-53;
constexpr double kPio2Hi = 0x1.921fb54442d18p+0, kPio2Lo = 0x1.1a62633145c07p-54;
constexpr double kPio4 = 0x1.921fb54442d18p-1;
constexpr double kTwoPi = 0x1.921fb54442d18p+2;
// Below this the three-part reduction is accurate.
constexpr double kReductionLimit = 0x1p20 * kPio2Hi;

constexpr double kLn2 = 0x1.62e42fefa39efp-1;
constexpr double kLn2Hi = 0x1.62e4200000000p-1, kLn2Lo = 0x1.fdf473de6af28p-22;
constexpr double kLog2e = 0x1.71547652b82fep+0;
constexpr double kSqrt2 = 0x1.6a09e667f3bcdp+0;

// atan(k/8) for k = 0..8, each as a double and the rest.
constexpr double kAtanHi[9] = {0.0,
                               0x1.fd5ba9aac2f6ep-4,
                               0x1.f5b75f92c80ddp-3,
                               0x1.6f61941e4def1p-2,
                               0x1.dac670561bb4fp-2,
                               0x1.1e00babdefeb4p-1,
                               0x1.4978fa3269ee1p-1,
                               0x1.700a7c5784634p-1,
                               0x1.921fb54442d18p-1};
constexpr double kAtanLo[9] = {0.0,
                               -0x1.cd37686760c17p-59,
                               0x1.8ab6e3cf7afbdp-57,
                               -0x1.c63aae6f6e918p-56,
                               0x1.a2b7f222f65e2p-56,
                               -0x1.928df287a668fp-58,
                               0x1.2419a87f2a458p-56,
                               -0x1.8c34d25aadef6p-56,
                               0x1.1a62633145c07p-55};

// (ln 2)^k / k!, k = 0..14: 2^f for |f| <= 1/2.
constexpr double kExp2Coefficients[15] = {
    0x1.0000000000000p+0,  0x1.62e42fefa39efp-1,  0x1.ebfbdff82c58fp-3,  0x1.c6b08d704a0c0p-5,
    0x1.3b2ab6fba4e77p-7,  0x1.5d87fe78a6731p-10, 0x1.430912f86c787p-13, 0x1.ffcbfc588b0c7p-17,
    0x1.62c0223a5c824p-20, 0x1.b5253d395e7c4p-24, 0x1.e4cf5158b8ecap-28, 0x1.e8cac7351bb25p-32,
    0x1.c3bd650fc2986p-36, 0x1.816193166d0f9p-40, 0x1.314964d5878a9p-44};

// sin r and cos r for |r| <= about pi/4: Taylor series through r^17 and r^18.
[[gnu::always_inline]] inline double sinKernel(double r) {
    const double z = r * r;
    double p = 1.0 / 355687428096000.0;  // 1/17!
    p = p * z - 1.0 / 1307674368000.0;
    p = p * z + 1.0 / 6227020800.0;
    p = p * z - 1.0 / 39916800.0;
    p = p * z + 1.0 / 362880.0;
    p = p * z - 1.0 / 5040.0;
    p = p * z + 1.0 / 120.0;
    p = p * z - 1.0 / 6.0;
    return r + r * z * p;
}

[[gnu::always_inline]] inline double cosKernel(double r) {
    const double z = r * r;
    double p = -1.0 / 6402373705728000.0;  // -1/18!
    p = p * z + 1.0 / 20922789888000.0;
    p = p * z - 1.0 / 87178291200.0;
    p = p * z + 1.0 / 479001600.0;
    p = p * z - 1.0 / 3628800.0;
    p = p * z + 1.0 / 40320.0;
    p = p * z - 1.0 / 720.0;
    p = p * z + 1.0 / 24.0;
    return (1.0 - 0.5 * z) + z * z * p;
}

// x = q * pi/2 + r with |r| <= about pi/4; q modulo 4.
struct Reduced {
    double r;
    int quadrant;
};

[[gnu::always_inline]] inline Reduced reduce(double x) {
    // Far out, first fold by a whole turn (exactly: fmod is exact); the turn is pi's double, so
    // the angle drifts by about 2.4e-16 per turn: deterministic, no longer accurate.
    if (!(std::fabs(x) < kReductionLimit)) [[unlikely]]
        x = std::fmod(x, kTwoPi);
    const double n = roundToInteger(x * kTwoOverPi);
    double r = x - n * kPio2Part1;
    r -= n * kPio2Part2;
    r -= n * kPio2Part3;
    return {r, static_cast<int>(static_cast<std::int64_t>(n) & 3)};
}

// atan of a in [0, 1]: a = k/8 + (a - k/8), atan a = atan(k/8) + atan(u), |u| <= 1/16.
double atanUnit(double a) {
    const int k = static_cast<int>(roundToInteger(a * 8.0));
    const double c = k * 0.125;
    const double u = (a - c) / (1.0 + a * c);
    const double z = u * u;
    double p = 1.0 / 13.0;
    p = 1.0 / 11.0 - z * p;
    p = 1.0 / 9.0 - z * p;
    p = 1.0 / 7.0 - z * p;
    p = 1.0 / 5.0 - z * p;
    p = 1.0 / 3.0 - z * p;
    const double t = u - u * z * p;
    return k == 0 ? t : kAtanHi[k] + (kAtanLo[k] + t);
}

// v * 2^n, rounded once unless the result is subnormal.
double scaleByPowerOfTwo(double v, int n) {
    if (n > 1023) {
        v *= 0x1p1023;
        n -= 1023;
        if (n > 1023) {
            v *= 0x1p1023;
            n -= 1023;
            if (n > 1023) n = 1023;
        }
    } else if (n < -1022) {
        v *= 0x1p-1022 * 0x1p53;
        n += 1022 - 53;
        if (n < -1022) {
            v *= 0x1p-1022 * 0x1p53;
            n += 1022 - 53;
            if (n < -1022) n = -1022;
        }
    }
    return v * std::bit_cast<double>(static_cast<std::uint64_t>(0x3ff + n) << 52);
}

// ln m for m in [sqrt(1/2), sqrt(2)]: 2 atanh(s), s = (m - 1) / (m + 1), |s| <= 0.172, through s^21.
double logKernel(double m) {
    const double s = (m - 1.0) / (m + 1.0);
    const double z = s * s;
    double p = 1.0 / 21.0;
    p = p * z + 1.0 / 19.0;
    p = p * z + 1.0 / 17.0;
    p = p * z + 1.0 / 15.0;
    p = p * z + 1.0 / 13.0;
    p = p * z + 1.0 / 11.0;
    p = p * z + 1.0 / 9.0;
    p = p * z + 1.0 / 7.0;
    p = p * z + 1.0 / 5.0;
    p = p * z + 1.0 / 3.0;
    return 2.0 * s + 2.0 * s * (z * p);
}

// x = m * 2^e with m in [sqrt(1/2), sqrt(2)), for finite x > 0.
double split(double x, int& e) {
    e = 0;
    if (x < 0x1p-1022) {
        x *= 0x1p54;
        e = -54;
    }
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
    e += static_cast<int>((bits >> 52) & 0x7ff) - 1023;
    double m = std::bit_cast<double>((bits & 0x000fffffffffffffULL) | 0x3ff0000000000000ULL);
    if (m > kSqrt2) {
        m *= 0.5;
        ++e;
    }
    return m;
}

bool isInteger(double y) {
    return std::fabs(y) >= 0x1p52 || roundToInteger(y) == y;
}
bool isOddInteger(double y) {
    return std::fabs(y) < 0x1p53 && roundToInteger(y) == y && (static_cast<std::int64_t>(y) & 1) != 0;
}

}  // namespace

double sin(double x) {
    if (!std::isfinite(x)) return x - x;
    if (std::fabs(x) < 0x1p-27) return x;
    const Reduced d = reduce(x);
    switch (d.quadrant) {
        case 0:
            return sinKernel(d.r);
        case 1:
            return cosKernel(d.r);
        case 2:
            return -sinKernel(d.r);
        default:
            return -cosKernel(d.r);
    }
}

double cos(double x) {
    if (!std::isfinite(x)) return x - x;
    if (std::fabs(x) < 0x1p-27) return 1.0;
    const Reduced d = reduce(x);
    switch (d.quadrant) {
        case 0:
            return cosKernel(d.r);
        case 1:
            return -sinKernel(d.r);
        case 2:
            return -cosKernel(d.r);
        default:
            return sinKernel(d.r);
    }
}

double tan(double x) {
    if (!std::isfinite(x)) return x - x;
    if (std::fabs(x) < 0x1p-27) return x;
    const Reduced d = reduce(x);
    const double s = sinKernel(d.r), c = cosKernel(d.r);
    return (d.quadrant & 1) ? -c / s : s / c;
}

double atan(double x) {
    if (x != x) return x + x;
    const double a = std::fabs(x);
    if (a < 0x1p-27) return x;
    const double r = a > 1.0 ? (kPio2Hi - atanUnit(1.0 / a)) + kPio2Lo : atanUnit(a);
    return std::copysign(r, x);
}

double atan2(double y, double x) {
    if (x != x || y != y) return x + y;
    if (y == 0.0) return std::signbit(x) ? std::copysign(kPiHi, y) : y;
    if (x == 0.0) return std::copysign(kPio2Hi, y);
    if (std::isinf(x)) {
        if (std::isinf(y)) return std::copysign(std::signbit(x) ? 3.0 * kPio4 : kPio4, y);
        return std::signbit(x) ? std::copysign(kPiHi, y) : std::copysign(0.0, y);
    }
    if (std::isinf(y)) return std::copysign(kPio2Hi, y);
    const double ax = std::fabs(x), ay = std::fabs(y);
    double a;
    if (ay <= ax) {
        const double q = ay / ax;
        a = q < 0x1p-27 ? q : atanUnit(q);
    } else {
        const double q = ax / ay;
        a = (kPio2Hi - (q < 0x1p-27 ? q : atanUnit(q))) + kPio2Lo;
    }
    if (std::signbit(x)) a = (kPiHi - a) + kPiLo;
    return std::copysign(a, y);
}

double asin(double x) {
    if (x != x) return x + x;
    if (std::fabs(x) > 1.0) return kNaN;
    if (std::fabs(x) < 0x1p-27) return x;
    return atan2(x, std::sqrt((1.0 - x) * (1.0 + x)));
}

double acos(double x) {
    if (x != x) return x + x;
    if (std::fabs(x) > 1.0) return kNaN;
    return atan2(std::sqrt((1.0 - x) * (1.0 + x)), x);
}

double exp2(double x) {
    if (x != x) return x + x;
    if (x >= 1024.0) return kInf;
    if (x < -1080.0) return 0.0;
    const double n = roundToInteger(x);
    const double f = x - n;  // exact, |f| <= 1/2
    double p = kExp2Coefficients[14];
    for (int k = 13; k >= 0; --k) p = p * f + kExp2Coefficients[k];
    return scaleByPowerOfTwo(p, static_cast<int>(n));
}

double exp(double x) {
    if (x != x) return x + x;
    if (x > 710.0) return kInf;
    if (x < -750.0) return 0.0;
    const double n = roundToInteger(x * kLog2e);
    const double r = (x - n * kLn2Hi) - n * kLn2Lo;  // |r| <= about ln2 / 2
    // e^r through r^14 / 14!.
    double p = 1.0 / 87178291200.0;
    p = p * r + 1.0 / 6227020800.0;
    p = p * r + 1.0 / 479001600.0;
    p = p * r + 1.0 / 39916800.0;
    p = p * r + 1.0 / 3628800.0;
    p = p * r + 1.0 / 362880.0;
    p = p * r + 1.0 / 40320.0;
    p = p * r + 1.0 / 5040.0;
    p = p * r + 1.0 / 720.0;
    p = p * r + 1.0 / 120.0;
    p = p * r + 1.0 / 24.0;
    p = p * r + 1.0 / 6.0;
    p = p * r + 0.5;
    p = p * r + 1.0;
    p = p * r + 1.0;
    return scaleByPowerOfTwo(p, static_cast<int>(n));
}

double log2(double x) {
    if (x != x) return x + x;
    if (x < 0.0) return kNaN;
    if (x == 0.0) return -kInf;
    if (std::isinf(x)) return x;
    int e = 0;
    const double m = split(x, e);
    return static_cast<double>(e) + logKernel(m) * kLog2e;
}

double log(double x) {
    if (x != x) return x + x;
    if (x < 0.0) return kNaN;
    if (x == 0.0) return -kInf;
    if (std::isinf(x)) return x;
    int e = 0;
    const double m = split(x, e);
    return static_cast<double>(e) * kLn2 + logKernel(m);
}

float sin(float x) {
    return static_cast<float>(sin(static_cast<double>(x)));
}
float cos(float x) {
    return static_cast<float>(cos(static_cast<double>(x)));
}
float tan(float x) {
    return static_cast<float>(tan(static_cast<double>(x)));
}
float asin(float x) {
    return static_cast<float>(asin(static_cast<double>(x)));
}
float acos(float x) {
    return static_cast<float>(acos(static_cast<double>(x)));
}
float atan(float x) {
    return static_cast<float>(atan(static_cast<double>(x)));
}
float atan2(float y, float x) {
    return static_cast<float>(atan2(static_cast<double>(y), static_cast<double>(x)));
}
float exp(float x) {
    return static_cast<float>(exp(static_cast<double>(x)));
}
float exp2(float x) {
    return static_cast<float>(exp2(static_cast<double>(x)));
}
float log(float x) {
    return static_cast<float>(log(static_cast<double>(x)));
}
float log2(float x) {
    return static_cast<float>(log2(static_cast<double>(x)));
}

float pow(float xf, float yf) {
    const double x = xf, y = yf;
    if (y == 0.0 || x == 1.0) return 1.f;
    if (x != x || y != y) return static_cast<float>(x + y);
    if (std::isinf(y)) {
        const double ax = std::fabs(x);
        if (ax == 1.0) return 1.f;
        return (ax < 1.0) == (y < 0.0) ? std::numeric_limits<float>::infinity() : 0.f;
    }
    if (x == 0.0 || std::isinf(x)) {
        // Zero and infinity: 0^y and inf^y are 0 or inf, negative bases keep their sign for odd y.
        const bool big = (x == 0.0) == (y < 0.0);
        const float magnitude = big ? std::numeric_limits<float>::infinity() : 0.f;
        return std::signbit(x) && isOddInteger(y) ? -magnitude : magnitude;
    }
    double sign = 1.0;
    double base = x;
    if (x < 0.0) {
        if (!isInteger(y)) return std::numeric_limits<float>::quiet_NaN();
        if (isOddInteger(y)) sign = -1.0;
        base = -x;
    }
    // |y log2 x| stays below about 300 for any result a float can hold: the double product's
    // rounding shifts the result by far less than a float's last bit.
    const double l = y * log2(base);
    if (l > 200.0) return static_cast<float>(sign * kInf);
    if (l < -200.0) return static_cast<float>(sign * 0.0);
    return static_cast<float>(sign * exp2(l));
}

}  // namespace bd::pm

extern "C" {
float bd_sinf(float x) {
    return bd::pm::sin(x);
}
float bd_cosf(float x) {
    return bd::pm::cos(x);
}
float bd_tanf(float x) {
    return bd::pm::tan(x);
}
float bd_asinf(float x) {
    return bd::pm::asin(x);
}
float bd_acosf(float x) {
    return bd::pm::acos(x);
}
float bd_atanf(float x) {
    return bd::pm::atan(x);
}
float bd_atan2f(float y, float x) {
    return bd::pm::atan2(y, x);
}
float bd_expf(float x) {
    return bd::pm::exp(x);
}
float bd_logf(float x) {
    return bd::pm::log(x);
}
float bd_powf(float x, float y) {
    return bd::pm::pow(x, y);
}
}
