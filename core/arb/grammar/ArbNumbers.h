// The numbers of assembly programs. The lexer never yields signs, so both
// conversions read unsigned decimal text; neither reads the locale, so an
// application that chose a comma-decimal locale still reads '0.5' as 0.5.
#pragma once

#include <cstdint>

namespace qa {

/// The value of decimal digits, held at INT32_MAX when larger: an index or
/// unit that large then fails its own range test instead of wrapping.
int32_t arbIntegerValue(const char* text);

/// The nearest float of decimal text with an optional fraction and
/// exponent ('1.', '.5', '2.5E-2'); infinity above the float range, 0 below.
float arbFloatValue(const char* text);

} // namespace qa
