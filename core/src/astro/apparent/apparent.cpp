/*
 * Answers apparent-place queries by choosing a source for the body and leaving the astronomy to
 * the observe module. A kernel, when given, is used even for the Sun and the Moon; without one,
 * ids 10 and 301 go to the analytic series and other ids end in AlmanacSpkRequired. Failures pass
 * through translate, which visits the observation error's variant and maps it to an AlmanacError,
 * so callers handle one error type.
 */
#include "astro/apparent/apparent.hpp"

#include "astro/bodies/observe.hpp"

namespace veldrian_core::astro::apparent {

namespace {

namespace ob = bodies::observe;
using almanac::AlmanacFrameReduction;
using almanac::AlmanacSpkRequired;
using almanac::AlmanacUt1OutsideCoverage;

AlmanacError from_frame(const frames::FrameTransformError& e) {
    // Missing UT1 coverage keeps its own error type with the reason attached, so a caller can tell
    // a date outside the data from a bad argument; other variants become invalid_input.
    if (e.variant == frames::FrameTransformError::Variant::Ut1OutsideCoverage) {
        return AlmanacError(AlmanacUt1OutsideCoverage{e.ut1_reason});
    }
    return AlmanacError::invalid_input(e.field, e.reason);
}

// std::visit needs a matching overload for each alternative of the error variant, so a new
// alternative in ObserveError must get an operator here.
struct Translate {
    AlmanacError operator()(const spk::SpkError& e) const { return AlmanacError(e); }
    AlmanacError operator()(const frames::FrameTransformError& e) const { return from_frame(e); }
    AlmanacError operator()(const bodies::sun_moon::SunMoonError& e) const {
        // The outer variant is tested before e.frame is read. A UT1 gap nested in a Sun or Moon
        // failure is then reported just like one raised directly.
        if (e.variant == bodies::sun_moon::SunMoonError::Variant::FrameTransform &&
            e.frame.variant == frames::FrameTransformError::Variant::Ut1OutsideCoverage) {
            return AlmanacError(AlmanacUt1OutsideCoverage{e.frame.ut1_reason});
        }
        return AlmanacError(AlmanacFrameReduction{"sun_moon"});
    }
    AlmanacError operator()(const angles::AngleError&) const { return AlmanacError(AlmanacFrameReduction{"angle"}); }
    AlmanacError operator()(const ob::ObserveNonFinite&) const {
        return AlmanacError::invalid_input("geometry", "must be finite");
    }
    AlmanacError operator()(const ob::ObserveDegenerate&) const {
        return AlmanacError::invalid_input("geometry", "degenerate");
    }
};

AlmanacError translate(const ob::ObserveError& e) { return std::visit(Translate{}, e.value); }

}  // namespace

std::expected<std::array<double, 3>, AlmanacError> apparent_geocentric(std::int32_t naif_id,
                                                                      const time::scales::TimeScales& ts,
                                                                      const spk::Spk* kernel) {
    // Rejecting other ids here means the analytic call below is reached with 10 or 301.
    if (kernel == nullptr && naif_id != 10 && naif_id != 301) return std::unexpected(AlmanacSpkRequired{});
    auto r = kernel != nullptr ? ob::apparent_geocentric_spk_true_of_date_m(naif_id, ts, *kernel)
                               : ob::apparent_geocentric_analytic_true_of_date_m(naif_id, ts);
    if (!r) return std::unexpected(translate(r.error()));
    return *r;
}

std::expected<TopocentricApparent, AlmanacError> topocentric_apparent(
    std::int32_t naif_id, const frames::transforms::GeodeticObserver& station, const time::scales::TimeScales& ts,
    const spk::Spk* kernel) {
    ob::Target target;
    if (kernel != nullptr) {
        target = ob::Target::spk(*kernel, naif_id);
    } else if (naif_id == 10) {
        target = ob::Target::sun();
    } else if (naif_id == 301) {
        target = ob::Target::moon();
    } else {
        return std::unexpected(AlmanacSpkRequired{});
    }
    const auto o = ob::observe_with_time_scales(station, ts, target, ob::ObserveOptions{});
    if (!o) return std::unexpected(translate(o.error()));
    return TopocentricApparent{o->apparent.right_ascension_deg, o->apparent.declination_deg, o->apparent.distance_km,
                               o->hour_angle_deg, o->horizontal.elevation_deg};
}

}  // namespace veldrian_core::astro::apparent
