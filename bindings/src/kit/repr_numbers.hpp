// Number forms of repr texts beyond the plain and debug placeholders of
// kit/repr.hpp (defined in kit/repr.cpp). Kept in their own header so that
// the many files using repr.hpp do not depend on them.
#pragma once

#include <string>

namespace veldrian::bind {

// Fixed form with exactly `digits` after the point ("45.0000"); NaN, inf
// and -inf print as in `plain`.
std::string fixed(double value, int digits);

// Exponent form with exactly `digits` after the point and a bare signed
// exponent, no plus sign or padding ("1.5707963267948966e0", "2.5e-3" with
// one digit); NaN, inf and -inf print as in `plain`.
std::string exponent(double value, int digits);

}  // namespace veldrian::bind
