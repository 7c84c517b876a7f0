// How the device writes numbers: the decimal separator, the group (thousands) separator and the
// local currency symbol. The developer panel reads and writes its numbers in this format so that
// a tester types them the way the phone shows them.
#pragma once

#include <locale>
#include <string>

struct NumberFormat {
    std::string decimalSeparator = ".";
    // Empty when the format has no group separator.
    std::string groupSeparator = ",";
    // The format's own currency symbol; may be empty.
    std::string currencySymbol;

    // "." for decimals, "," for groups, no currency symbol of its own.
    static NumberFormat invariant();
    // The format of the process locale (std::localeconv()). Fields the locale leaves empty fall
    // back: the decimal separator to "."; the group separator to "," unless that is the decimal
    // separator (then none), which is what the "C" locale gives. A group separator equal to the
    // decimal separator is dropped, so a number always reads one way.
    static NumberFormat fromLocale();
    // The format of a locale object: its numeric punctuation and its currency symbol, with the
    // same fall-backs. The process's own locale is not touched.
    static NumberFormat fromLocale(const std::locale& locale);
    // The device's format: the user's locale as the environment names it (LC_ALL, LC_NUMERIC,
    // LANG...), read as a locale object only for this, so the save store, the log and the wire
    // keep writing numbers the "C" way. A locale the system does not have gives invariant().
    static NumberFormat fromDevice();
};
