// The order of an epoch query against an exact number of seconds, found
// without forming the query's exact value wherever fixed-width arithmetic
// holds both: interval bounds are checked this way on every selection.
#pragma once

#include "astro/time/exact_epoch.hpp"
#include "astro/time/exact_seconds.hpp"

namespace veldrian_core::astro::time::exact {

// -1, 0 or +1 as the query's exact value is below, equal to or above `value`.
int compare_query_seconds(const ExactEpochQuery& query, const ExactSeconds& value);

}  // namespace veldrian_core::astro::time::exact
