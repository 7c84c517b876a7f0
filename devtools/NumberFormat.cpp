#include "devtools/NumberFormat.h"

#include <clocale>
#include <exception>
#include <string>

#include "platform/core/Log.h"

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

namespace {

// The fall-backs of both readings: no decimal separator means "."; no group separator means ","
// unless that is the decimal separator; a group separator equal to the decimal one is dropped.
void settle(NumberFormat& f) {
    if (f.decimalSeparator.empty()) f.decimalSeparator = ".";
    if (f.groupSeparator.empty()) f.groupSeparator = f.decimalSeparator == "," ? "" : ",";
    if (f.groupSeparator == f.decimalSeparator) f.groupSeparator.clear();
}

}  // namespace

NumberFormat NumberFormat::fromLocale(const std::locale& locale) {
    NumberFormat f;
    const auto& numbers = std::use_facet<std::numpunct<char>>(locale);
    f.decimalSeparator = std::string(1, numbers.decimal_point());
    // A locale without grouping writes no group separator; the permissive reading still takes the
    // one it names.
    const char sep = numbers.thousands_sep();
    f.groupSeparator = sep != '\0' ? std::string(1, sep) : std::string();
    // Multi-byte separators (a narrow no-break space, say) come as one byte of a facet in a
    // UTF-8 locale's narrow form; a byte that is not plain ASCII is no separator a tester types.
    if (static_cast<unsigned char>(sep) >= 0x80) f.groupSeparator.clear();
    if (std::has_facet<std::moneypunct<char>>(locale))
        f.currencySymbol = std::use_facet<std::moneypunct<char>>(locale).curr_symbol();
    settle(f);
    return f;
}

NumberFormat NumberFormat::fromDevice() {
    try {
        return fromLocale(std::locale(""));
    } catch (const std::exception&) {
        bd::Log::warning(
            "NumberFormat: the device's locale is not available here; numbers are read the invariant way");
        return invariant();
    }
}
