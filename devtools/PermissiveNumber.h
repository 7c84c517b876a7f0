// Reading and writing the developer panel's numbers in a device number format.
//
// The reader is deliberately forgiving, because a tester types into it on a phone keyboard:
//   - white space before and after the number, and between the number and the marks around it
//     (ASCII white space, no-break space U+00A0, figure space U+2007, narrow no-break space U+202F);
//   - one sign, "+" or "-", before or after the number ("-2.5", "2.5-");
//   - parentheses for a negative number ("(3)"); a sign inside them is refused ("(-3)");
//   - one currency symbol before or after the number: "$", "€", "£", "¥" or the format's own;
//   - the format's decimal separator, with digits on at least one side ("5.", ".5");
//   - the format's group separator between any two digits of the integer part. Groups are not
//     checked for their size, so "1,2,3" reads as 123; a separator that does not sit between two
//     digits (",5", "1,", "1,,2", "1,.5") makes the text unreadable;
//   - an exponent "e" or "E" with an optional sign and at least one digit ("1e1", "2.5E-3").
// Text that matches none of this does not parse: "", "abc", "1e", "--1", "(3". Neither do the
// words for infinity and not-a-number, nor a value beyond the range of a float; a value too small
// for a float reads as zero of its sign.
#pragma once

#include <string>
#include <string_view>

#include "devtools/NumberFormat.h"

// Reads `text` in `format`. On success stores the nearest float in `out` and returns true; on
// failure stores 0 in `out` and returns false.
bool parsePermissiveFloat(std::string_view text, const NumberFormat& format, float& out);

// The shortest decimal text that reads back to exactly `value` (plain or with an exponent,
// whichever is shorter), with the format's decimal separator and no group separators.
// Infinity and not-a-number come out as "inf", "-inf" and "nan", which do not read back.
std::string formatShortestFloat(float value, const NumberFormat& format);
