#include "devtools/NumberFormat.h"

#include <clocale>

NumberFormat NumberFormat::invariant() {
    return NumberFormat{};
}

NumberFormat NumberFormat::fromLocale() {
    NumberFormat f;
    const std::lconv* lc = std::localeconv();
    if (!lc) return f;
    if (lc->decimal_point && *lc->decimal_point) f.decimalSeparator = lc->decimal_point;
    if (lc->thousands_sep && *lc->thousands_sep)
        f.groupSeparator = lc->thousands_sep;
    else
        f.groupSeparator = f.decimalSeparator == "," ? "" : ",";
    if (f.groupSeparator == f.decimalSeparator) f.groupSeparator.clear();
    if (lc->currency_symbol) f.currencySymbol = lc->currency_symbol;
    return f;
}
