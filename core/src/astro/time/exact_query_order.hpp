// The order of an epoch query against an exact number of seconds, found
// without forming the query's exact value wherever fixed-width arithmetic
// holds both: interval bounds are checked this way on every selection.
#pragma once

#include <cstdint>

#include "astro/time/exact_epoch.hpp"
#include "astro/time/exact_seconds.hpp"

namespace veldrian_core::astro::time::exact {

// -1, 0 or +1 as the query's exact value is below, equal to or above `value`.
int compare_query_seconds(const ExactEpochQuery& query, const ExactSeconds& value);

// A value that queries are ordered against again and again, with whole
// seconds found once on either side of it: a query whose own whole seconds
// lie clear of both is ordered from them alone.
struct QueryBound {
    ExactSeconds value;
    // below < value < above, where `bracketed`.
    std::int64_t below = 0;
    std::int64_t above = 0;
    bool bracketed = false;

    explicit QueryBound(ExactSeconds bound);
};

// compare_query_seconds(query, bound.value).
int compare_query_bound(const ExactEpochQuery& query, const QueryBound& bound);

}  // namespace veldrian_core::astro::time::exact
