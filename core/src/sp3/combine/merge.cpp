/*
 * Merges several SP3 products into one product and a report, working on an integer time axis of
 * 1e8 ticks per second so that epochs compare exactly. Sources are checked and brought to one
 * frame first, then placed on ticks, from which a common start and interval are found. Epochs on
 * that grid form the union that the cell stage works through, along with clock offsets relative to
 * source 0. The cell output then fills the parts of the new product, with a header borrowed from
 * one source and its time fields rewritten. Each failure ends the merge with an error and no
 * partial product.
 */
#include "sp3/combine/merge.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>

#include "error/text_forms.hpp"
#include "interrupt/interrupt.hpp"
#include "sp3/combine/frame_reconciliation.hpp"
#include "sp3/combine/merge_cells.hpp"
#include "sp3/epoch_grid.hpp"
#include "algorithm/stable.hpp"

namespace veldrian_core::sp3::combine {

namespace {

using grid::Tick;

constexpr Tick kIntervalLimitTicks = 10000000000000;  // 100000 s
constexpr Tick kTicksPerDay = 8640000000000;
constexpr Tick kTicksFromMidnight = 4320000000000;  // J2000 noon back to 2000-01-01 00:00
constexpr Tick kTicksPerWeek = 60480000000000;
constexpr Tick kTicksFromGpsOrigin = 63076320000000000;  // 1980-01-06 00:00 to J2000

// Integer division truncates toward zero, which would put instants before an origin in the wrong
// day or week. floor_div(-1, 10) is -1, not 0, so the remainder taken from it stays non-negative.
Tick floor_div(Tick a, Tick b) {
    Tick q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// gcd(0, x) is x, which lets a running result start at 0. It ends at 0 only if every value folded
// in was 0.
Tick gcd(Tick a, Tick b) {
    if (a < 0) a = -a;
    if (b < 0) b = -b;
    while (b != 0) {
        const Tick r = a % b;
        a = b;
        b = r;
    }
    return a;
}

// a * b / c rounded to the nearest integer, ties to even (all non-negative).
Tick div_round_even(Tick numerator, Tick denominator) {
    const Tick q = numerator / denominator;
    const Tick r = numerator % denominator;
    // Comparing twice the remainder avoids fractions. 5 / 2 has q = 2, which is even, and stays 2;
    // 7 / 2 has q = 3 and goes up to 4.
    if (2 * r > denominator || (2 * r == denominator && q % 2 != 0)) return q + 1;
    return q;
}

error::Error header_error() {
    return error::Error::invalid_input("merged SP3 first epoch cannot be represented in header fields");
}

struct HeaderEpoch {
    std::uint32_t mjd = 0;
    double mjd_fraction = 0.0;
    std::uint32_t week = 0;
    double seconds_of_week = 0.0;
};

std::expected<HeaderEpoch, error::Error> header_epoch(Tick t1) {
    Tick u = 0;
    Tick g = 0;
    if (__builtin_add_overflow(t1, kTicksFromMidnight, &u) || __builtin_add_overflow(t1, kTicksFromGpsOrigin, &g)) {
        return std::unexpected(header_error());
    }
    const Tick d = floor_div(u, kTicksPerDay);
    const Tick r = u - d * kTicksPerDay;
    const Tick mjd = d + 51544;
    const Tick week = floor_div(g, kTicksPerWeek);
    constexpr Tick kU32 = std::numeric_limits<std::uint32_t>::max();
    // Both fields are unsigned 32-bit, so an instant before either origin is refused instead of
    // wrapping round in the casts.
    if (mjd < 0 || mjd > kU32 || week < 0 || week > kU32) return std::unexpected(header_error());
    HeaderEpoch h;
    h.mjd = static_cast<std::uint32_t>(mjd);
    h.mjd_fraction = static_cast<double>(div_round_even(r * 10000000000000, kTicksPerDay)) / 1e13;
    h.week = static_cast<std::uint32_t>(week);
    h.seconds_of_week = static_cast<double>(g - week * kTicksPerWeek) / 1e8;
    return h;
}

}  // namespace

std::expected<std::pair<Sp3, MergeReport>, error::Error> merge(std::vector<Sp3> sources, const MergeOptions& options) {
    if (sources.empty()) return std::unexpected(error::Error::invalid_input("merge requires at least one SP3 product"));
    if (auto ok = validate_merge_options(options); !ok) return std::unexpected(ok.error());
    // Ticks of different time systems would not mean the same instant, so the systems must match
    // before any epochs are compared. No conversion is attempted.
    const Sp3TimeSystem system = sources[0].header().time_system;
    for (std::size_t i = 1; i < sources.size(); ++i) {
        if (sources[i].header().time_system != system) {
            return std::unexpected(error::Error::invalid_input(
                "merge inputs have mismatched SP3 time systems (" + std::string(sp3_time_system_debug_name(system)) +
                " vs " + std::string(sp3_time_system_debug_name(sources[i].header().time_system)) + ")"));
        }
    }
    const std::string reference_label(trim_white_space(sources[0].header().coordinate_system));
    // The sources were taken by value, so frame reconciliation can rewrite them in place without
    // touching the caller's products.
    std::vector<Sp3>& copies = sources;
    auto reconciliations = reconcile_frames(copies, reference_label, options.frame_reconciliation);
    if (!reconciliations) return std::unexpected(reconciliations.error());

    const std::size_t n = copies.size();
    MergeTiming timing;
    std::vector<std::vector<std::optional<Tick>>> ticks(n);
    std::vector<Tick> steps;
    for (std::size_t i = 0; i < n; ++i) {
        // One optional tick per epoch, at the same index as in epochs(); an epoch without a tick
        // stays as an empty entry so that the indices keep matching.
        ticks[i] = grid::product_ticks(copies[i]);
        const double declared = copies[i].header().epoch_interval_s;
        const grid::Sp3EpochGrid facts = grid::product_grid(ticks[i], declared);
        if (!facts.out_of_order.empty()) {
            return std::unexpected(error::Error::invalid_input("merge input epochs must be strictly increasing"));
        }
        const std::size_t representable = ticks[i].size() - facts.unplaced.size();
        // A lone epoch has no step to judge and is let through. With two or more, the lack of a
        // common step means the source cannot be placed on a grid.
        if (!facts.step_ticks && representable >= 2) {
            return std::unexpected(error::Error::invalid_input(
                "merge input " + std::to_string(i) +
                " epochs lie on no grid: its steps differ and are not all whole multiples of its declared " +
                error::display_f64(declared) + " s interval"));
        }
        // A source without a representable epoch names no grid.
        if (facts.step_ticks && representable >= 1) steps.push_back(*facts.step_ticks);
        for (const std::size_t e : facts.unplaced) {
            timing.dropped_input_epochs.push_back({copies[i].epochs()[e], i, e, DroppedEpochReason::NotOnTickAxis});
        }
    }
    // Earliest tick of all the sources. It is the origin of the merged grid, so every later grid
    // test measures from it.
    std::optional<Tick> s0;
    for (std::size_t i = 0; i < n; ++i) {
        timing.tick_index.push_back(tick_epoch_map(ticks[i]));
        std::optional<Tick> first;
        if (!timing.tick_index.back().empty()) first = timing.tick_index.back().begin()->first;
        timing.first_ticks.push_back(first);
        if (first && (!s0 || *first < *s0)) s0 = first;
    }
    if (!s0) return std::unexpected(error::Error::invalid_input("merge inputs have no epochs on the requested time grid"));

    Tick delta = 0;
    if (options.target_epoch_interval_s) {
        // Dereferenced without a test, so the option check at the top must already have refused an
        // interval that has no tick value.
        delta = *target_epoch_interval_ticks(*options.target_epoch_interval_s);
    } else {
        // Takes the coarsest interval that fits every step and every epoch's distance from the
        // start. Two sources with 900 s steps starting at 0 and 300 s give 900, then 300 once the
        // offset is folded in, so no epoch falls between grid points.
        for (const Tick step : steps) delta = gcd(delta, step);
        for (const auto& index : timing.tick_index) {
            for (const auto& entry : index) delta = gcd(delta, entry.first - *s0);
        }
        if (delta == 0) {
            return std::unexpected(
                error::Error::invalid_input("merge inputs hold one instant and declare no positive epoch interval"));
        }
        // The limit is exclusive: exactly 100000 s is refused. Only a derived interval reaches
        // this test.
        if (delta >= kIntervalLimitTicks) {
            return std::unexpected(error::Error(error::Sp3EpochInterval{Sp3EpochIntervalError{
                "merged_epoch_interval_s", static_cast<double>(delta) / 1e8,
                Sp3EpochIntervalRejection::OutsideSpecificationRange}}));
        }
    }
    timing.interval_ticks = delta;

    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t e = 0; e < ticks[i].size(); ++e) {
            if (!ticks[i][e]) continue;
            const Tick t = *ticks[i][e];
            // With a requested interval of 600 s, an epoch 900 s after the start leaves 300 and is
            // dropped and reported, not moved to a neighbour. An interval derived above divides
            // every such distance.
            if ((t - *s0) % delta != 0) {
                timing.dropped_input_epochs.push_back({copies[i].epochs()[e], i, e, DroppedEpochReason::OffTargetGrid});
                continue;
            }
            // Sources are visited in order and emplace keeps an existing entry, so an instant
            // shared by several sources carries the epoch of the lowest-numbered one.
            timing.union_grid.emplace(t, copies[i].epochs()[e]);
        }
    }
    // Drops were gathered in two passes, unplaced epochs first and off-grid ones after. Sorting
    // gives the report one order by source and then epoch.
    veldrian_core::algorithm::stable_sort(timing.dropped_input_epochs.begin(), timing.dropped_input_epochs.end(),
                     [](const DroppedInputEpoch& a, const DroppedInputEpoch& b) {
                         return a.source != b.source ? a.source < b.source : a.epoch_index < b.epoch_index;
                     });
    timing.clock_offsets.resize(n);
    // Offsets are relative to source 0, so its own entry is left as resize made it.
    for (std::size_t i = 1; i < n; ++i) {
        interrupt::poll();
        timing.clock_offsets[i] =
            offset_map(clock_offsets_by_tick(copies[0], ticks[0], copies[i], ticks[i], options.clock_min_common));
    }

    auto cells = emit_merge_cells(copies, options, timing, std::move(*reconciliations));
    if (!cells) return std::unexpected(cells.error());
    MergeCellOutput& out = *cells;

    // If no epoch came out of the cells, the earliest grid point stands in. The union cannot be
    // empty here, because the start tick is at distance 0 and so lies on its own grid.
    const Tick t1 = out.ticks.empty() ? timing.union_grid.begin()->first : out.ticks.front();
    // n means no source chosen yet. The header donor is the first source that starts exactly at
    // the merged start.
    std::size_t base = n;
    for (std::size_t i = 0; i < n && base == n; ++i) {
        if (timing.first_ticks[i] == t1) base = i;
    }
    if (base == n) {
        for (std::size_t i = 0; i < n; ++i) {
            // Used when no source starts at t1. The strict comparison gives a tie to the lower
            // index, and a choice is certain because at least one source has a first tick.
            if (timing.first_ticks[i] && (base == n || *timing.first_ticks[i] < *timing.first_ticks[base])) base = i;
        }
    }
    const auto epoch_fields = header_epoch(t1);
    if (!epoch_fields) return std::unexpected(epoch_fields.error());

    Sp3Parts parts;
    Sp3Header& header = parts.header;
    // Copied whole, then overwritten field by field; whatever is not set below, such as the
    // coordinate label, stays as the donor has it.
    header = copies[base].header();
    header.satellites.assign(out.satellites.begin(), out.satellites.end());
    header.satellite_accuracy_codes.clear();
    for (const id::GnssSatelliteId sat : header.satellites) {
        // Codes must line up with the satellite list, so one is pushed for every satellite. It
        // stays 0 unless sole_position_source names a source whose header lists both the satellite
        // and a code at the same index.
        std::uint16_t code = 0;
        if (const auto found = out.sole_position_source.find(sat); found != out.sole_position_source.end() && found->second) {
            const Sp3Header& h = copies[*found->second].header();
            const auto at = std::find(h.satellites.begin(), h.satellites.end(), sat);
            const auto k = static_cast<std::size_t>(at - h.satellites.begin());
            if (at != h.satellites.end() && k < h.satellite_accuracy_codes.size()) code = h.satellite_accuracy_codes[k];
        }
        header.satellite_accuracy_codes.push_back(code);
    }
    header.num_epochs = out.epochs.size();
    header.epoch_interval_s = static_cast<double>(delta) / 1e8;
    header.data_type = Sp3DataType::Position;
    header.mjd = epoch_fields->mjd;
    header.mjd_fraction = epoch_fields->mjd_fraction;
    header.gnss_week = epoch_fields->week;
    header.seconds_of_week = epoch_fields->seconds_of_week;

    parts.epochs = out.epochs;
    // Seconds are derived from the ticks, not copied from a source, so they agree with the grid
    // the epochs were matched on.
    for (const Tick t : out.ticks) parts.epochs_j2000_seconds.push_back(tick_j2000_seconds(t));
    parts.states = std::move(out.states);
    parts.clock_records = std::move(out.clock_records);
    parts.record_accuracy_codes = std::move(out.accuracy_codes);
    parts.raw_nodes = std::move(out.raw_nodes);
    parts.accuracy_bases = std::move(out.accuracy_groups);
    parts.declared_start_ticks = t1;
    parts.declared_start_j2000_s = tick_j2000_seconds(t1);
    // Every epoch gets the same list, one 'P' record per header satellite in header order.
    std::vector<Sp3RawStateRecord> records;
    for (const id::GnssSatelliteId sat : header.satellites) records.push_back({'P', Sp3Token(sat.token())});
    parts.raw_state_records.assign(parts.epochs.size(), records);
    parts.comments = {"MERGED from " + std::to_string(n) + " SP3 products"};
    for (const Sp3& s : copies) parts.skipped_records += s.skipped_records();
    parts.interpolation_options = Sp3InterpolationOptions{};

    Sp3 merged = Sp3::from_parts(std::move(parts));
    MergeReport report = std::move(out.report);
    // Runs on the finished product, so it checks the values the caller will receive. Moving the
    // report out of the cell output leaves the ticks and selections there usable.
    if (options.verify_continuity) {
        report.continuity =
            verify_merged_continuity(merged, out.ticks, *options.verify_continuity, out.continuity_selections);
    }
    return std::pair<Sp3, MergeReport>(std::move(merged), std::move(report));
}

}  // namespace veldrian_core::sp3::combine
