/*
 * Puts the merge sources on one coordinate-system label, changing them in place, and returns one
 * record for each source it had to touch. Each source after the first is compared by trimmed label
 * with the reference; a caller's asserted label set is tried first, then a Helmert move if the
 * options allow it. A move takes the product apart into its parts, shifts the records at each
 * epoch's decimal year, and rebuilds it. Relabelling comes last on both paths, so a source carries
 * the reference label only once its coordinates are settled.
 */
#include "sp3/combine/frame_reconciliation.hpp"

#include <cmath>

#include "astro/frames/frame.hpp"
#include "astro/time/civil.hpp"
#include "error/text_forms.hpp"
#include "sp3/sp3.hpp"
#include "sp3/writer.hpp"

namespace veldrian_core::sp3::combine {

namespace {

using frame_catalog::TerrestrialFrame;
using astro::time::model::Instant;
using astro::time::model::JulianDateSplit;
using astro::time::model::Nanos;

// 365.25 days of 86400 s. It is used in both directions, so a velocity goes into the transform in
// metres per year and comes back in metres per second on the same scale.
constexpr double kSecondsPerJulianYear = 31557600.0;

// Names the offending component, so the caller can tell an input velocity that overflowed on
// scaling from a result that did.
error::Error frame_value_error(const char* field) {
    return error::Error::invalid_input(frame::FrameValueError{field, "must be finite"}.display());
}

// Integer-only conversion that counts years from March; j / 11 is 1 for January and February and
// carries them into the next civil year. For day number 2451545, n is 68, i is 99 and the last l
// is 1, giving 100 * 19 + 99 + 1 = 2000. The divisions truncate, so their order matters.
std::int64_t civil_year_of_jdn(std::int64_t jdn) {
    std::int64_t l = jdn + 68569;
    const std::int64_t n = 4 * l / 146097;
    l = l - (146097 * n + 3) / 4;
    const std::int64_t i = 4000 * (l + 1) / 1461001;
    l = l - 1461 * i / 4 + 31;
    const std::int64_t j = 80 * l / 2447;
    l = j / 11;
    return 100 * (n - 49) + i + l;
}

// Counts satellite entries over all epochs, so a satellite present in ten epochs counts ten times.
std::size_t position_records(const Sp3& product) {
    std::size_t n = 0;
    for (const auto& epoch : product.states()) n += epoch.size();
    return n;
}

// Quotes both labels through debug_str; callers pass the untrimmed text, so stray blanks that took
// part in a mismatch can be seen.
std::string mismatch(std::string_view reference, std::string_view source) {
    return "merge inputs have mismatched coordinate systems (" + error::debug_str(reference) + " vs " +
           error::debug_str(source) + ")";
}

// Every position record of `product` moved from one realization to
// another at each epoch's decimal year; velocities with them.
std::expected<void, error::Error> transform_product(Sp3& product, TerrestrialFrame from, TerrestrialFrame to) {
    // The product is emptied here and refilled only by from_parts at the end. An error return in
    // between leaves it moved-from, so the caller must give up the sources, as reconcile_frames
    // does by passing the error straight on.
    Sp3Parts parts = std::move(product).into_parts();
    for (std::size_t e = 0; e < parts.epochs.size() && e < parts.states.size(); ++e) {
        // The year is taken per epoch, not once per product, because the transform takes a date
        // and its parameters can drift with time.
        const double year = decimal_year(parts.epochs[e]);
        auto& states = parts.states[e];
        for (std::size_t k = 0; k < states.size(); ++k) {
            const id::GnssSatelliteId satellite = states.satellite_at(k);
            Sp3State& state = *states.find_mut(satellite);
            std::optional<frame_catalog::Vec3> velocity;
            if (state.velocity_m_s) {
                static const char* const kFields[] = {"vx_m_per_year", "vy_m_per_year", "vz_m_per_year"};
                frame_catalog::Vec3 v{};
                for (int i = 0; i < 3; ++i) {
                    v[i] = (*state.velocity_m_s)[i] * kSecondsPerJulianYear;
                    // A finite velocity can still overflow when multiplied by about 3.2e7, so the
                    // scaled value is tested before it reaches the transform.
                    if (!std::isfinite(v[i])) return std::unexpected(frame_value_error(kFields[i]));
                }
                velocity = v;
            }
            auto moved = frame_catalog::transform(state.position_m, velocity, from, to, year);
            if (!moved) return std::unexpected(error::Error::invalid_input(moved.error().display()));
            static const char* const kPosition[] = {"x_m", "y_m", "z_m"};
            for (int i = 0; i < 3; ++i) {
                if (!std::isfinite(moved->position_m[i])) return std::unexpected(frame_value_error(kPosition[i]));
            }
            // A record that came without a velocity stays without one; the transform is never used
            // to invent it.
            if (velocity && moved->velocity_m_per_year) {
                static const char* const kVelocity[] = {"vx_m_s", "vy_m_s", "vz_m_s"};
                std::array<double, 3> v{};
                for (int i = 0; i < 3; ++i) {
                    v[i] = (*moved->velocity_m_per_year)[i] / kSecondsPerJulianYear;
                    if (!std::isfinite(v[i])) return std::unexpected(frame_value_error(kVelocity[i]));
                }
                state.velocity_m_s = v;
            }
            // A moved position is the merge's own value: it is stated at what
            // its record column holds, so that the merged product is written
            // as SP3 and read back unchanged.
            state.position_m = moved->position_m;
            // Kilometre values for the raw node. Plain division is the fallback when
            // state_in_column has no column form for the coordinate; otherwise state and column
            // are replaced together so that they stay a matching pair.
            std::array<double, 3> column_km{};
            for (int i = 0; i < 3; ++i) {
                column_km[i] = state.position_m[i] / kKmToM;
                if (const auto stated = write::state_in_column(state.position_m[i], kKmToM)) {
                    state.position_m[i] = stated->value;
                    column_km[i] = stated->column;
                }
            }
            // Raw nodes hold the same positions a second time, in kilometres. They are updated
            // with the state, or the two would disagree after the move; the size test and the
            // lookup allow for epochs or satellites without a node.
            if (e < parts.raw_nodes.size()) {
                if (RawNode* node = parts.raw_nodes[e].find_mut(satellite)) {
                    node->x_km = column_km[0];
                    node->y_km = column_km[1];
                    node->z_km = column_km[2];
                }
            }
        }
    }
    product = Sp3::from_parts(std::move(parts));
    return {};
}

// Goes through the parts to change the header label alone; positions and epochs are passed on as
// they were.
void relabel(Sp3& product, std::string_view label) {
    Sp3Parts parts = std::move(product).into_parts();
    parts.header.coordinate_system = std::string(label);
    product = Sp3::from_parts(std::move(parts));
}

}  // namespace

std::string_view reconciliation_method_label(ReconciliationMethod method) {
    return method == ReconciliationMethod::Helmert ? "helmert" : "asserted_equivalence";
}

std::optional<TerrestrialFrame> sp3_coordinate_label_frame(std::string_view label) {
    // Only surrounding blanks are forgiven. IGS labels share the value of their ITRF realization,
    // so "IGS14" and "ITRF2014" compare equal as frames, while "igs14" matches nothing.
    const std::string_view t = trim_white_space(label);
    static const std::pair<std::string_view, TerrestrialFrame> kLabels[] = {
        {"ITRF2020", TerrestrialFrame::ITRF2020}, {"ITRF20", TerrestrialFrame::ITRF2020},
        {"IGS20", TerrestrialFrame::ITRF2020},    {"IGc20", TerrestrialFrame::ITRF2020},
        {"ITRF2014", TerrestrialFrame::ITRF2014}, {"ITRF14", TerrestrialFrame::ITRF2014},
        {"IGS14", TerrestrialFrame::ITRF2014},    {"IGb14", TerrestrialFrame::ITRF2014},
        {"ITRF2008", TerrestrialFrame::ITRF2008}, {"ITRF08", TerrestrialFrame::ITRF2008},
        {"IGS08", TerrestrialFrame::ITRF2008},    {"IGb08", TerrestrialFrame::ITRF2008},
    };
    for (const auto& [text, frame] : kLabels) {
        if (t == text) return frame;
    }
    return std::nullopt;
}

double decimal_year(const Instant& instant) {
    double jd = 0.0;
    if (const auto* n = std::get_if<Nanos>(&instant.repr)) {
        // Nanoseconds are counted from J2000, Julian date 2451545.0. This jd serves only to pick
        // the year; the fraction below is taken from the instant itself.
        jd = 2451545.0 + static_cast<double>(n->count) / 1e9 / 86400.0;
    } else {
        const auto& split = std::get<JulianDateSplit>(instant.repr);
        jd = split.jd_whole + split.fraction;
    }
    // Julian days begin at noon, so half a day is added before flooring: midnight on 2000-01-01 is
    // 2451544.5 and becomes day number 2451545.
    const std::int64_t year = civil_year_of_jdn(static_cast<std::int64_t>(std::floor(jd + 0.5)));
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const double days = leap ? 366.0 : 365.0;
    // Day of year starts at 1, hence the subtraction. Day 183.5 of a 365-day year gives 182.5 /
    // 365, which is half a year.
    return static_cast<double>(year) + (astro::time::civil::fractional_day_of_year_from_instant(instant) - 1.0) / days;
}

std::expected<std::vector<Sp3FrameReconciliation>, error::Error> reconcile_frames(
    std::vector<Sp3>& sources, std::string_view reference_label, const Sp3FrameReconciliationOptions& options) {
    std::vector<Sp3FrameReconciliation> out;
    const std::string reference(trim_white_space(reference_label));
    // Kept untrimmed for error messages only; comparisons use the trimmed form.
    const std::string reference_raw = sources.empty() ? std::string() : sources[0].header().coordinate_system;
    for (std::size_t i = 1; i < sources.size(); ++i) {
        Sp3& source = sources[i];
        const std::string raw = source.header().coordinate_system;
        const std::string label(trim_white_space(raw));
        // Labels that differ only in surrounding blanks need no work and leave no entry in the
        // result.
        if (label == reference) continue;
        const std::size_t records = position_records(source);
        const Sp3FrameLabelSet* asserted = nullptr;
        for (const Sp3FrameLabelSet& set : options.asserted_frame_label_sets) {
            // One set must hold both labels; two sets that overlap are not chained. The first such
            // set wins and takes precedence over a Helmert move.
            if (set.labels().contains(label) && set.labels().contains(reference)) {
                asserted = &set;
                break;
            }
        }
        if (asserted) {
            Sp3FrameReconciliation r;
            r.source_index = i;
            r.source_label = label;
            r.target_label = reference;
            r.method = ReconciliationMethod::AssertedEquivalence;
            r.asserted_label_set = std::vector<std::string>(asserted->labels().begin(), asserted->labels().end());
            // The assertion says both labels name one frame, so coordinates stay untouched and
            // records_affected counts the records relabelled.
            r.identity = true;
            r.records_affected = records;
            relabel(source, reference);
            out.push_back(std::move(r));
            continue;
        }
        if (!options.helmert) return std::unexpected(error::Error::invalid_input(mismatch(reference_raw, raw)));
        const auto from = sp3_coordinate_label_frame(label);
        if (!from) {
            return std::unexpected(error::Error::invalid_input(mismatch(reference_raw, raw) + "; source label " +
                                                               error::debug_str(raw) +
                                                               " is not a known ITRF/IGS realization"));
        }
        const auto to = sp3_coordinate_label_frame(reference);
        if (!to) {
            return std::unexpected(error::Error::invalid_input(mismatch(reference_raw, raw) + "; target label " +
                                                               error::debug_str(reference_raw) +
                                                               " is not a known ITRF/IGS realization"));
        }
        Sp3FrameReconciliation r;
        r.source_index = i;
        r.source_label = label;
        r.target_label = reference;
        r.method = ReconciliationMethod::Helmert;
        r.source_frame = from;
        r.target_frame = to;
        // True for two names of one realization, such as "IGS20" and "ITRF2020". The entry is
        // still reported, but only the label changes.
        r.identity = *from == *to;
        r.records_affected = records;
        if (!source.epochs().empty()) {
            r.epoch_year_span = {decimal_year(source.epochs().front()), decimal_year(source.epochs().back())};
        }
        if (*from != *to) {
            const frame_catalog::HelmertTransform* entry = frame_catalog::catalog_entry(*from, *to);
            // The catalogue may store the pair in one direction only. If the direct lookup fails,
            // the reverse entry is reported with its own frames and unchanged signs, and this flag
            // tells the reader to invert it.
            r.catalog_inverse = entry == nullptr;
            if (!entry) entry = frame_catalog::catalog_entry(*to, *from);
            if (entry) {
                r.catalog_source_frame = entry->from_frame;
                r.catalog_target_frame = entry->to_frame;
                r.parameters = entry->parameters;
                r.rates = entry->rates;
                r.reference_epoch_year = entry->reference_epoch_year;
                r.provenance = std::string(entry->provenance);
            } else {
                // Neither direction is stored, so there is no entry the flag could describe. The
                // move below is still attempted, and its result decides whether the merge goes on.
                r.catalog_inverse = false;
            }
            if (!source.epochs().empty()) {
                if (auto ok = transform_product(source, *from, *to); !ok) return std::unexpected(ok.error());
            }
        }
        relabel(source, reference);
        out.push_back(std::move(r));
    }
    return out;
}

}  // namespace veldrian_core::sp3::combine
