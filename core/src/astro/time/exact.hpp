// The exact time arithmetic: exact seconds, shortest decimals, exact epochs
// and epoch queries.
#pragma once

#include "astro/time/exact_epoch.hpp"      // IWYU pragma: export
#include "astro/time/exact_seconds.hpp"    // IWYU pragma: export
