/*
 * Finds the times at which satellites come closest, as minima of their distance over a window
 * counted in seconds from its start. An event finder samples a RelativeRange, which propagates
 * both objects and returns their distance. That answer is a bare double, so a propagation failure
 * comes back as NaN while the real error waits in a latch. The window ends are then tested as
 * possible minima, and each minimum is propagated once more to build a candidate. Screening
 * follows the same path for many secondaries, which share the primary's states through a
 * PrimaryGrid.
 */
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "astro/tca/tca.hpp"

namespace veldrian_core::astro::tca {

namespace {

constexpr double kSecondsPerDay = 86400.0;
// Bounds the memory of a PrimaryGrid. A search with more steps than this still runs, with the
// primary propagated on demand.
constexpr double kMaxCoarseSamples = 1'000'000.0;

// Returns the bare unexpected, so functions whose expected holds different value types can share
// it.
std::unexpected<TcaError> invalid(const char* field, const char* reason) {
    return std::unexpected(TcaError::invalid_input(field, reason));
}

// Both satellites at one date; the primary's failures come first.
struct PairState {
    sgp4::Prediction primary;
    sgp4::Prediction secondary;
};

std::expected<PairState, TcaError> propagate_pair(const Satellite& primary, const Satellite& secondary,
                                                  JulianDate at) {
    auto p = primary.propagate_jd(at.whole, at.fraction);
    if (!p) return std::unexpected(TcaError::propagation(TcaObject::Primary, std::move(p.error())));
    auto s = secondary.propagate_jd(at.whole, at.fraction);
    if (!s) return std::unexpected(TcaError::propagation(TcaObject::Secondary, std::move(s.error())));
    return PairState{*p, *s};
}

// References to arrays of three let the compiler reject an array of another length, which a
// pointer would accept.
double separation_km(const double (&a)[3], const double (&b)[3]) noexcept {
    const double dx = a[0] - b[0];
    const double dy = a[1] - b[1];
    const double dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

std::string_view tca_object_text(TcaObject object) noexcept {
    return object == TcaObject::Primary ? "Primary" : "Secondary";
}

// Does not assign kind, so the default value of that member has to be InvalidInput for display()
// and operator== to read field and reason.
TcaError TcaError::invalid_input(const char* field, const char* reason) {
    TcaError e;
    e.field = field;
    e.reason = reason;
    return e;
}

TcaError TcaError::satellite_init(TcaObject object, sgp4::Error error) {
    TcaError e;
    e.kind = Kind::SatelliteInit;
    e.object = object;
    e.sgp4 = std::move(error);
    return e;
}

// Carries the same payload as an initialization failure, so it is built as one and then given its
// own kind.
TcaError TcaError::propagation(TcaObject object, sgp4::Error error) {
    TcaError e = satellite_init(object, std::move(error));
    e.kind = Kind::Propagation;
    return e;
}

TcaError TcaError::covariance_propagation(TcaObject object, std::string message) {
    TcaError e;
    e.kind = Kind::CovariancePropagation;
    e.object = object;
    e.message = std::move(message);
    return e;
}

TcaError TcaError::event_finder(events::EventFinderError error) {
    TcaError e;
    e.kind = Kind::EventFinder;
    e.finder = error;
    return e;
}

TcaError TcaError::conjunction_error(conjunction::ConjunctionError error) {
    TcaError e;
    e.kind = Kind::Conjunction;
    e.conjunction = error;
    return e;
}

// Reads only the members that belong to the kind. The empty string at the end is reached only by a
// kind outside the enumerators.
std::string TcaError::display() const {
    switch (kind) {
        case Kind::InvalidInput:
            return fmt::format("invalid TCA input {}: {}", field, reason);
        case Kind::SatelliteInit:
            return fmt::format("{} satellite initialization failed: {}", tca_object_text(object), sgp4.display());
        case Kind::Propagation:
            return fmt::format("{} satellite propagation failed: {}", tca_object_text(object), sgp4.display());
        case Kind::CovariancePropagation:
            return fmt::format("{} covariance propagation failed: {}", tca_object_text(object), message);
        case Kind::EventFinder:
            return finder.display();
        case Kind::Conjunction:
            return conjunction.message();
    }
    return {};
}

// Compares only the members that the shared kind uses; leftovers in the others do not make two
// errors differ.
bool operator==(const TcaError& a, const TcaError& b) {
    if (a.kind != b.kind) return false;
    using Kind = TcaError::Kind;
    switch (a.kind) {
        case Kind::InvalidInput:
            // The views make this a comparison of the text, not of addresses, so equal messages
            // from different places match.
            return std::string_view(a.field) == b.field && std::string_view(a.reason) == b.reason;
        case Kind::SatelliteInit:
        case Kind::Propagation:
            return a.object == b.object && a.sgp4 == b.sgp4;
        case Kind::CovariancePropagation:
            return a.object == b.object && a.message == b.message;
        case Kind::EventFinder:
            return a.finder == b.finder;
        case Kind::Conjunction:
            return a.conjunction == b.conjunction;
    }
    return false;
}

// ---- satellites ------------------------------------------------------------

std::expected<Satellite, TcaError> tca_satellite(std::string_view line1, std::string_view line2, TcaObject object) {
    // Element sets are read under the strict policy and in AFSPC mode, for both roles alike. The
    // object argument only labels a failure.
    auto built = Satellite::from_tle_with_policy(line1, line2, sgp4::OpsMode::Afspc, tle::TlePolicy::Strict);
    if (!built) return std::unexpected(TcaError::satellite_init(object, std::move(built.error())));
    // Only the satellite is kept; the second part of the result is dropped.
    return std::move(built->first);
}

namespace {

// A template because both entry types offer line1 and line2. Satellite i comes from entry i, an
// order that screening relies on for its indices. The first entry that fails ends the whole
// conversion, and the error names the secondary role but not the position in the list.
template <typename T>
std::expected<std::vector<Satellite>, TcaError> catalogue_satellites(std::span<const T> tles) {
    std::vector<Satellite> out;
    out.reserve(tles.size());
    for (const T& t : tles) {
        auto s = tca_satellite(t.line1, t.line2, TcaObject::Secondary);
        if (!s) return std::unexpected(std::move(s.error()));
        out.push_back(std::move(*s));
    }
    return out;
}

}  // namespace

std::expected<std::vector<Satellite>, TcaError> satellites_from_tles(std::span<const TcaTle> tles) {
    return catalogue_satellites(tles);
}

std::expected<std::vector<Satellite>, TcaError> satellites_from_tles_with_covariance(
    std::span<const TcaTleWithCovariance> tles) {
    return catalogue_satellites(tles);
}

// ---- the range ---------------------------------------------------------------

JulianDate julian_date_after(JulianDate start, double t_seconds) noexcept {
    // Adds the offset to the small fraction, where little precision is lost, and moves full days
    // to the whole part. Half a day after a fraction of 0.75 gives x = 1.25, hence one more whole
    // day and a fraction of 0.25. Using floor instead of truncation keeps the fraction from
    // turning negative when x is below zero.
    const double x = t_seconds / kSecondsPerDay + start.fraction;
    const double days = std::floor(x);
    return JulianDate{start.whole + days, x - days};
}

// Tabulates the primary at the coarse sample times and at the window's end. A span of 100 s with a
// step of 30 s gives 0, 30, 60, 90 and 100. An empty grid is a valid answer: lookups then find
// nothing and range_km_at propagates the primary itself.
PrimaryGrid primary_grid(const Satellite& primary, JulianDate window_start, double span_seconds,
                         double step_seconds) {
    PrimaryGrid grid;
    // The negated comparisons also catch NaN, which a plain <= 0 test would let through.
    if (!(span_seconds > 0.0) || !std::isfinite(span_seconds) || !(step_seconds > 0.0)) return grid;
    const double count = std::ceil(span_seconds / step_seconds);
    // Tested before the cast, since converting a NaN or a too large double to an integer is
    // undefined.
    if (!(count <= kMaxCoarseSamples)) return grid;
    const auto n = static_cast<std::size_t>(count) + 1;
    grid.t_seconds.reserve(n);
    const auto add = [&](double t) {
        const JulianDate at = julian_date_after(window_start, t);
        auto p = primary.propagate_jd(at.whole, at.fraction);
        grid.t_seconds.push_back(t);
        // A failed sample still takes a slot, so the three vectors stay aligned. The zero flag
        // makes range_km_at propagate again, which is how the error itself gets reported.
        grid.states.push_back(p ? *p : sgp4::Prediction{});
        grid.ok.push_back(p ? 1 : 0);
    };
    // The finder's own accumulation, so every coarse sample finds its entry.
    for (double offset = 0.0; offset < span_seconds && grid.t_seconds.size() < n;) {
        add(offset);
        // Repeated addition and multiplication round differently: ten additions of 0.1 give
        // 0.9999999999999999, while 10 * 0.1 gives 1.0. Lookups compare bits, so computing the
        // times as k * step would miss entries.
        const double next = offset + step_seconds;
        // A step too small to change the offset in double precision would repeat the same time, so
        // the grid is given up.
        if (!(next > offset)) return PrimaryGrid{};
        offset = next;
    }
    // The end is added as its own entry because it seldom falls on a step, and the boundary test
    // asks for it. It also keeps the times ascending, as the binary search requires.
    add(span_seconds);
    return grid;
}

// Takes the primary from the grid if possible and propagates it otherwise; the secondary is
// propagated on each call. A failure latches its error and returns NaN, so whoever sees a
// non-finite range should ask take_error() for the cause. The grid must have been built for the
// same primary and window start, as only the time is compared.
double RelativeRange::range_km_at(double t_seconds) const {
    const JulianDate at = julian_date_after(window_start_, t_seconds);
    const sgp4::Prediction* primary_state = nullptr;
    if (grid_ != nullptr) {
        const auto& ts = grid_->t_seconds;
        const auto it = std::lower_bound(ts.begin(), ts.end(), t_seconds);
        // lower_bound gives the first entry not below the time, which may be a later one. Only an
        // identical bit pattern counts, so a state from a neighbouring time is not used by
        // mistake.
        if (it != ts.end() && std::bit_cast<std::uint64_t>(*it) == std::bit_cast<std::uint64_t>(t_seconds)) {
            const auto i = static_cast<std::size_t>(it - ts.begin());
            if (grid_->ok[i]) primary_state = &grid_->states[i];
        }
    }
    // Declared outside the block below because primary_state may point to it until the distance is
    // computed.
    sgp4::Prediction own_primary;
    if (primary_state == nullptr) {
        auto p = primary_->propagate_jd(at.whole, at.fraction);
        if (!p) {
            latch(TcaError::propagation(TcaObject::Primary, std::move(p.error())));
            return std::numeric_limits<double>::quiet_NaN();
        }
        own_primary = *p;
        primary_state = &own_primary;
    }
    auto s = secondary_->propagate_jd(at.whole, at.fraction);
    if (!s) {
        latch(TcaError::propagation(TcaObject::Secondary, std::move(s.error())));
        return std::numeric_limits<double>::quiet_NaN();
    }
    return separation_km(primary_state->position_km, s->position_km);
}

void RelativeRange::latch(TcaError error) const {
    // lock_guard: a worker that unwinds still releases the latch.
    const std::lock_guard lock(mutex_);
    // The first error to arrive is kept. Later ones are dropped, so a search that goes on after a
    // failure does not replace its original cause.
    if (!error_) error_ = std::move(error);
}

std::optional<TcaError> RelativeRange::take_error() {
    const std::lock_guard lock(mutex_);
    std::optional<TcaError> out = std::move(error_);
    // Moving from an optional leaves it engaged. Without the reset the latch would still look
    // full, and latch() would refuse the next error.
    error_.reset();
    return out;
}

// ---- validation ------------------------------------------------------------

std::expected<double, TcaError> validate_window(JulianDate window_start, JulianDate window_end,
                                                double coarse_step_seconds, double time_tolerance_seconds) {
    // The checks run in a fixed order and the first failure names its field, so several bad
    // arguments yield one predictable error.
    if (!std::isfinite(window_start.whole)) return invalid("window_start.whole", "not finite");
    if (!std::isfinite(window_start.fraction)) return invalid("window_start.fraction", "not finite");
    if (!std::isfinite(window_end.whole)) return invalid("window_end.whole", "not finite");
    if (!std::isfinite(window_end.fraction)) return invalid("window_end.fraction", "not finite");
    // Returned in seconds. A whole part one day later with a fraction 0.25 lower gives 86400 -
    // 21600 = 64800 s.
    const double span = (window_end.whole - window_start.whole) * kSecondsPerDay +
                        (window_end.fraction - window_start.fraction) * kSecondsPerDay;
    // Two finite dates far enough apart overflow to infinity, which is blamed on the window's end.
    if (!std::isfinite(span)) return invalid("window_end", "not finite");
    // A span of exactly zero passes; the callers answer it with an empty list before they create a
    // finder.
    if (span < 0.0) return invalid("window_end", "negative");
    if (!std::isfinite(coarse_step_seconds)) return invalid("coarse_step_seconds", "not finite");
    if (!(coarse_step_seconds > 0.0)) return invalid("coarse_step_seconds", "not positive");
    if (!std::isfinite(time_tolerance_seconds)) return invalid("time_tolerance_seconds", "not finite");
    if (!(time_tolerance_seconds > 0.0)) return invalid("time_tolerance_seconds", "not positive");
    return span;
}

// ---- window ends -------------------------------------------------------------

BoundaryNeighbours boundary_neighbours(double span, double step) noexcept {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    const double c = std::ceil(span / step);
    // Saturating: NaN counts as 0, anything beyond the type as its maximum.
    const std::uint64_t n = !(c > 0.0) ? 0 : c >= 18446744073709551616.0 ? kMax : static_cast<std::uint64_t>(c);
    // Counts the sample at zero as well. The maximum is left alone, since adding one would wrap it
    // to 0.
    const std::uint64_t count = n == kMax ? kMax : n + 1;
    // No sample lies inside the window, so its middle serves both ends: span 20 with step 30 gives
    // 10 and 10. That time is not in the grid and is propagated when asked for.
    if (step >= span || count < 2) return {span * 0.5, span * 0.5};
    const double t1 = step + 0.0;
    double s = step + t1;
    // Exactly one inner sample, as with span 50 and step 30, where 30 is the neighbour of both
    // ends.
    if (s >= span || count < 3) return {t1, t1};
    double tp = t1;
    // tp trails s by one step and ends as the last sum below the span. With 100 and 30, s runs
    // through 60, 90 and 120 and tp stops at 90. The count ends the loop even if the sums never
    // reach the span.
    for (std::uint64_t k = 3;; ++k) {
        tp = s;
        if (k >= count) break;
        s = step + tp;
        if (s >= span) break;
    }
    return {t1, tp};
}

// An end of the window counts as a minimum when the range rises from it towards the inside; a
// finder of inner extrema would not report it. The results stay in time order provided that
// extrema are.
std::vector<ExtremumEvent> minimum_extrema_including_boundaries_from_values(std::span<const ExtremumEvent> extrema,
                                                                            double span, double r0, double r1,
                                                                            double rp, double rs) {
    // A relative tolerance with a floor of 1e-9 km, so rounding noise on a flat range does not
    // create a minimum. At 7000 km it is 7e-9, while at 10 km the relative part is only 1e-11 and
    // the floor applies.
    const auto tol = [](double a, double b) {
        return std::fmax(1e-12 * std::fmax(std::fmax(std::fabs(a), std::fabs(b)), 1.0), 1e-9);
    };
    std::vector<ExtremumEvent> out;
    out.reserve(extrema.size() + 2);
    if (r1 - r0 > tol(r0, r1)) out.push_back({0.0, r0, events::ExtremumKind::Minimum});
    for (const ExtremumEvent& e : extrema) {
        if (e.kind == events::ExtremumKind::Minimum) out.push_back(e);
    }
    if (rp - rs > tol(rp, rs)) out.push_back({span, rs, events::ExtremumKind::Minimum});
    return out;
}

// Samples the range at both ends and their neighbours. It needs the predicate that was used for
// the search, whose grid, if it has one, already holds the primary at the ends.
std::expected<std::vector<ExtremumEvent>, TcaError> minimum_extrema_including_boundaries(
    std::span<const ExtremumEvent> extrema, RelativeRange& predicate, double span, double step) {
    const BoundaryNeighbours nb = boundary_neighbours(span, step);
    const double r0 = predicate.range_km_at(0.0);
    const double r1 = predicate.range_km_at(nb.start_neighbour_seconds);
    const double rp = predicate.range_km_at(nb.end_neighbour_seconds);
    const double rs = predicate.range_km_at(span);
    if (!std::isfinite(r0) || !std::isfinite(r1) || !std::isfinite(rp) || !std::isfinite(rs)) {
        // A latched propagation error explains the value better than the general finder error, so
        // it takes precedence.
        if (auto e = predicate.take_error()) return std::unexpected(std::move(*e));
        return std::unexpected(TcaError::event_finder(events::EventFinderError::invalid_input("predicate", "not finite")));
    }
    return minimum_extrema_including_boundaries_from_values(extrema, span, r0, r1, rp, rs);
}

// ---- candidates ----------------------------------------------------------------

std::expected<TcaCandidate, TcaError> tca_candidate_from_extremum(const Satellite& primary, const Satellite& secondary,
                                                                  const ExtremumEvent& event,
                                                                  JulianDate window_start) {
    const JulianDate at = julian_date_after(window_start, event.t_seconds);
    auto pair = propagate_pair(primary, secondary, at);
    if (!pair) return std::unexpected(std::move(pair.error()));
    TcaCandidate c;
    c.tca_time = at;
    c.tca_seconds_since_window_start = event.t_seconds;
    for (int i = 0; i < 3; ++i) {
        // Primary minus secondary for position and velocity alike; both have to keep the same sign
        // convention for the relative motion to make sense.
        c.relative_position_km[i] = pair->primary.position_km[i] - pair->secondary.position_km[i];
        c.relative_velocity_km_s[i] = pair->primary.velocity_km_s[i] - pair->secondary.velocity_km_s[i];
    }
    const Vec3& d = c.relative_position_km;
    c.miss_distance_km = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    return c;
}

// ---- the search ----------------------------------------------------------------

namespace {

// The finder's outcome for one pairing, then the window ends and the
// candidates; `keep` filters them.
template <typename Keep>
std::expected<std::vector<TcaCandidate>, TcaError> candidates_of_search(
    const Satellite& primary, const Satellite& secondary, RelativeRange& range,
    std::expected<std::vector<ExtremumEvent>, events::EventFinderError> searched, JulianDate window_start,
    double span, double step, Keep&& keep) {
    // The finder only knows that a sample was unusable. The latch of the same range may hold the
    // reason, so it is asked first.
    if (!searched) {
        if (auto e = range.take_error()) return std::unexpected(std::move(*e));
        return std::unexpected(TcaError::event_finder(searched.error()));
    }
    auto minima = minimum_extrema_including_boundaries(*searched, range, span, step);
    if (!minima) return std::unexpected(std::move(minima.error()));
    std::vector<TcaCandidate> out;
    out.reserve(minima->size());
    for (const ExtremumEvent& e : *minima) {
        auto c = tca_candidate_from_extremum(primary, secondary, e, window_start);
        if (!c) return std::unexpected(std::move(c.error()));
        // The filter runs after the candidate is complete, so a propagation failure ends the
        // search even for a minimum that would have been filtered out.
        if (keep(*c)) out.push_back(*c);
    }
    return out;
}

}  // namespace

std::expected<std::vector<TcaCandidate>, TcaError> find_tca_candidates(const Satellite& primary,
                                                                       const Satellite& secondary,
                                                                       JulianDate window_start, JulianDate window_end,
                                                                       double coarse_step_seconds,
                                                                       double time_tolerance_seconds) {
    auto span = validate_window(window_start, window_end, coarse_step_seconds, time_tolerance_seconds);
    if (!span) return std::unexpected(std::move(span.error()));
    // A window of no length has no samples to compare, so it gives no candidates and no error.
    if (*span == 0.0) return std::vector<TcaCandidate>{};
    auto finder = events::EventFinder::create(0.0, *span, coarse_step_seconds, time_tolerance_seconds);
    if (!finder) return std::unexpected(TcaError::event_finder(finder.error()));
    // The finder works on this object and not on a separate one, so an error latched during the
    // search can be taken from it afterwards.
    RelativeRange range(primary, secondary, window_start);
    auto searched = finder->find_extrema_ref(range);
    return candidates_of_search(primary, secondary, range, std::move(searched), window_start, *span,
                                coarse_step_seconds, [](const TcaCandidate&) { return true; });
}

std::expected<std::vector<TcaCandidate>, TcaError> find_tca_candidates_from_tles(
    std::string_view primary_line1, std::string_view primary_line2, std::string_view secondary_line1,
    std::string_view secondary_line2, JulianDate window_start, JulianDate window_end, double coarse_step_seconds,
    double time_tolerance_seconds) {
    // Both element sets are parsed before the window is validated, so a bad line hides a bad
    // window.
    auto primary = tca_satellite(primary_line1, primary_line2, TcaObject::Primary);
    if (!primary) return std::unexpected(std::move(primary.error()));
    auto secondary = tca_satellite(secondary_line1, secondary_line2, TcaObject::Secondary);
    if (!secondary) return std::unexpected(std::move(secondary.error()));
    return find_tca_candidates(*primary, *secondary, window_start, window_end, coarse_step_seconds,
                               time_tolerance_seconds);
}

// ---- screening -------------------------------------------------------------------

std::expected<std::vector<TcaScreeningHit>, TcaError> screen_tca_candidates_batched(
    const Satellite& primary, std::span<const Satellite> secondaries, bool parallel, JulianDate window_start,
    JulianDate window_end, double miss_distance_threshold_km, double coarse_step_seconds,
    double time_tolerance_seconds) {
    auto span = validate_window(window_start, window_end, coarse_step_seconds, time_tolerance_seconds);
    if (!span) return std::unexpected(std::move(span.error()));
    // Checked ahead of the shortcut for an empty catalogue, so bad arguments are reported even
    // when there is nothing to screen.
    if (!std::isfinite(miss_distance_threshold_km)) return invalid("miss_distance_threshold_km", "not finite");
    if (miss_distance_threshold_km < 0.0) return invalid("miss_distance_threshold_km", "negative");
    std::vector<TcaScreeningHit> hits;
    if (secondaries.empty() || *span == 0.0) return hits;
    auto finder = events::EventFinder::create(0.0, *span, coarse_step_seconds, time_tolerance_seconds);
    if (!finder) return std::unexpected(TcaError::event_finder(finder.error()));

    // The primary at the coarse samples serves every pairing.
    const PrimaryGrid grid = primary_grid(primary, window_start, *span, coarse_step_seconds);
    // Each range owns a mutex and so cannot be moved within a vector. Holding it by pointer also
    // keeps its address fixed for the list given to the finder.
    std::vector<std::unique_ptr<RelativeRange>> ranges;
    std::vector<RelativeRange*> pointers;
    ranges.reserve(secondaries.size());
    pointers.reserve(secondaries.size());
    for (const Satellite& s : secondaries) {
        ranges.push_back(std::make_unique<RelativeRange>(primary, s, window_start, &grid));
        pointers.push_back(ranges.back().get());
    }
    const std::span<RelativeRange* const> all(pointers);
    auto searched = parallel ? finder->find_extrema_batch_parallel(all) : finder->find_extrema_batch_serial(all);

    // Results are collected by index after the batch is done, so hits come out in catalogue order
    // whether or not the search ran in parallel. If several pairings failed, the one with the
    // lowest index is reported and all hits are dropped.
    for (std::size_t i = 0; i < secondaries.size(); ++i) {
        auto kept = candidates_of_search(primary, secondaries[i], *ranges[i], std::move(searched[i]), window_start,
                                         *span, coarse_step_seconds, [&](const TcaCandidate& c) {
                                             // The threshold is inclusive: a miss distance equal
                                             // to it is a hit.
                                             return c.miss_distance_km <= miss_distance_threshold_km;
                                         });
        if (!kept) return std::unexpected(std::move(kept.error()));
        for (const TcaCandidate& c : *kept) hits.push_back({i, c});
    }
    return hits;
}

std::expected<std::vector<TcaScreeningHit>, TcaError> screen_tca_candidates_from_tle_catalog_serial(
    TcaTle primary, std::span<const TcaTle> secondaries, JulianDate window_start, JulianDate window_end,
    double miss_distance_threshold_km, double coarse_step_seconds, double time_tolerance_seconds) {
    auto p = tca_satellite(primary.line1, primary.line2, TcaObject::Primary);
    if (!p) return std::unexpected(std::move(p.error()));
    auto catalogue = satellites_from_tles(secondaries);
    if (!catalogue) return std::unexpected(std::move(catalogue.error()));
    return screen_tca_candidates_batched(*p, *catalogue, false, window_start, window_end, miss_distance_threshold_km,
                                         coarse_step_seconds, time_tolerance_seconds);
}

}  // namespace veldrian_core::astro::tca
