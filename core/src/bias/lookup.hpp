// The machinery behind the bias lookups: a record's value as the file states
// it (re-read exactly from its source line), exact equality of sums of such
// values, the query front shared by every lookup, the latest-start selection
// of covering records and the per-key resolutions of OSBs and DSBs.
//
// The public queries are the methods of BiasSet (model.hpp); these pieces are
// exposed for the queries of other files and for tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "astro/time/exact_seconds.hpp"
#include "astro/time/model.hpp"
#include "bias/model.hpp"

namespace veldrian_core::bias {

// A record's bias as written: value + slope * (t - twice_reference / 2), with
// t and the reference in seconds on the absolute_seconds scale, in the
// record's stated unit (not scaled).
struct StatedAffine {
    ExactDecimal value;
    // (slope, twice the reference epoch in absolute seconds).
    std::optional<std::pair<ExactDecimal, std::int64_t>> slope;

    StatedAffine negated() const;
    friend bool operator==(const StatedAffine&, const StatedAffine&) = default;
};

// Three-valued answer of an exact comparison: Undetermined when an
// intermediate product does not fit, and the caller compares doubles.
enum class ExactAnswer : std::uint8_t { False = 0, True = 1, Undetermined = 2 };

// Nothing for a record without a source line, a set without a source format,
// or a value or slope text that cannot be read exactly.
std::optional<StatedAffine> stated_affine(const BiasSet& set, std::size_t record);

// Whether the two sums are the same function of time.
ExactAnswer affine_sums_equal(std::span<const StatedAffine> a, std::span<const StatedAffine> b);

namespace lookup {

// The query epoch as exact seconds since J2000 in its own scale, with its
// floor: record bounds are whole seconds, so coverage needs only the floor.
struct QueryTime {
    astro::time::exact::ExactSeconds exact;
    std::int64_t floor_s = 0;  // saturated far outside any record bound
};

// The whole-second count since J2000 of a record bound.
std::int64_t j2000_seconds(const BiasEpoch& epoch);

// UnsupportedScale or InvalidEpoch as the error.
std::expected<QueryTime, BiasLookup> query_front(const BiasSet& set, const astro::time::model::Instant& epoch);

bool record_covers(const BiasRecord& record, const QueryTime& t);

// The value at t (a slope applied around the middle of the validity), or
// UndefinedSlopeReference naming the record.
std::expected<double, BiasLookup> value_at(std::span<const BiasRecord> records, std::size_t record,
                                           const QueryTime& t);

struct Selection {
    RecordIndexList selected;
    RecordIndexList overridden;
};

// The latest-start rule over one index list, keeping the candidates that
// satisfy `keep` and cover t.
template <typename Keep>
Selection select_covering_latest(std::span<const BiasRecord> records, std::span<const std::size_t> candidates,
                                 Keep&& keep, const QueryTime& t) {
    bool any = false;
    bool latest_present = false;
    std::int64_t latest = 0;
    for (const std::size_t i : candidates) {
        const BiasRecord& r = records[i];
        if (!keep(r) || !record_covers(r, t)) continue;
        any = true;
        if (r.valid_from) {
            const std::int64_t start = r.valid_from->absolute_seconds();
            if (!latest_present || start > latest) latest = start;
            latest_present = true;
        }
    }
    Selection out;
    if (!any) return out;
    for (const std::size_t i : candidates) {
        const BiasRecord& r = records[i];
        if (!keep(r) || !record_covers(r, t)) continue;
        const bool latest_start = latest_present ? (r.valid_from && r.valid_from->absolute_seconds() == latest)
                                                 : !r.valid_from.has_value();
        (latest_start ? out.selected : out.overridden).push_back(i);
    }
    return out;
}

// A phase query's carrier: none needed (code queries), absent, or given.
struct Carrier {
    bool needed = false;
    std::optional<double> hz;
};

BiasLookup osb_for_key(const BiasSet& set, const BiasTargetKey& key, std::string_view obs, const QueryTime& t,
                       bool phase, const Carrier& carrier);

// Satellite key, then (after Absent only) system key.
BiasLookup osb_for_target_chain(const BiasSet& set, GnssSystem system, std::uint8_t number, std::string_view obs,
                                const QueryTime& t, bool phase, const Carrier& carrier);

BiasLookup dsb_for_key(const BiasSet& set, const BiasTargetKey& key, std::string_view obs1, std::string_view obs2,
                       const QueryTime& t);

// code_dsb_seconds after its front: equal observables, then the chain.
BiasLookup dsb_for_target_chain(const BiasSet& set, GnssSystem system, std::uint8_t number, std::string_view obs1,
                                std::string_view obs2, const QueryTime& t);

}  // namespace lookup

}  // namespace veldrian_core::bias
