/*
 * Turns one OMM record into the element set the SGP4 propagator starts from, or returns the first
 * reason it can't. `to_element_set` runs its checks first: metadata, required values, epoch, then
 * numeric ranges, so the conversion below them works on present, finite numbers and a validated
 * epoch. The epoch then takes one of three routes to a two-part Julian date, and that choice also
 * decides whether the drag terms are rounded to TLE precision. The angles and the mean motion pass
 * through unchanged.
 */
#include "astro/omm/sgp4_bridge.hpp"

#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "astro/time/civil.hpp"
#include "astro/time/exact_seconds.hpp"
#include "astro/time/scales.hpp"
#include "format/tokens.hpp"

namespace veldrian_core::astro::omm {

namespace {

// The result is a view into the argument, so the text behind `s` must outlive it. The range '\t'
// to '\r' covers tab, line feed, vertical tab, form feed and carriage return, whatever the locale.
std::string_view trim(std::string_view s) {
    const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

// Absent or blank passes; otherwise the trimmed text must be one of `accepted`.
std::optional<OmmError> check_metadata(const std::optional<std::string>& value, const char* keyword,
                                       std::initializer_list<std::string_view> accepted) {
    if (!value) return std::nullopt;
    const std::string_view t = trim(*value);
    if (t.empty()) return std::nullopt;
    for (const std::string_view a : accepted) {
        if (format::tokens::ascii_iequal(t, a)) return std::nullopt;
    }
    // The error carries the value as written, blanks included, while the match ignores them and
    // ASCII case: " teme " passes for TEME.
    return OmmError::incompatible_metadata(keyword, *value);
}

double round8(double f) { return std::round(f * 1e8) / 1e8; }

}  // namespace

std::expected<sgp4::ElementSet, OmmError> to_element_set(const Omm& omm) {
    if (auto e = check_metadata(omm.mean_element_theory, "MEAN_ELEMENT_THEORY", {"SGP4", "SDP4", "SGP/SGP4"})) {
        return std::unexpected(std::move(*e));
    }
    if (auto e = check_metadata(omm.center_name, "CENTER_NAME", {"EARTH"})) return std::unexpected(std::move(*e));
    if (auto e = check_metadata(omm.ref_frame, "REF_FRAME", {"TEME"})) return std::unexpected(std::move(*e));
    // Narrower than `omm_civil_second_policy`, which also treats GLONASS and GLO as UTC: here
    // those names are refused.
    if (auto e = check_metadata(omm.time_system, "TIME_SYSTEM", {"UTC"})) return std::unexpected(std::move(*e));
    if (!omm.mean_motion) return std::unexpected(OmmError::missing_field("MEAN_MOTION"));
    if (!omm.bstar) return std::unexpected(OmmError::missing_field("BSTAR"));
    if (auto v = validate_epoch(omm.epoch, CivilSecondPolicy::Utc); !v) return std::unexpected(std::move(v.error()));

    using K = OmmInputErrorKind;
    const auto invalid = [](const char* field, K kind) { return std::unexpected(OmmError::invalid_field(field, kind)); };
    const double n = *omm.mean_motion;
    // Finiteness is tested before sign, so a NaN or an infinity is reported as NonFinite and not
    // as NotPositive.
    if (!std::isfinite(n)) return invalid("mean_motion", K::NonFinite);
    if (!(n > 0.0)) return invalid("mean_motion", K::NotPositive);
    if (!std::isfinite(omm.eccentricity)) return invalid("eccentricity", K::NonFinite);
    if (omm.eccentricity < 0.0 || omm.eccentricity >= 1.0) return invalid("eccentricity", K::OutOfRange);
    const std::pair<const char*, double> finite[] = {
        {"inclination_deg", omm.inclination_deg},         {"ra_of_asc_node_deg", omm.ra_of_asc_node_deg},
        {"arg_of_pericenter_deg", omm.arg_of_pericenter_deg}, {"mean_anomaly_deg", omm.mean_anomaly_deg},
        {"bstar", *omm.bstar},
    };
    for (const auto& [field, value] : finite) {
        if (!std::isfinite(value)) return invalid(field, K::NonFinite);
    }
    if (omm.mean_motion_dot && !std::isfinite(*omm.mean_motion_dot)) return invalid("mean_motion_dot", K::NonFinite);
    if (omm.mean_motion_ddot && !std::isfinite(*omm.mean_motion_ddot)) {
        return invalid("mean_motion_ddot", K::NonFinite);
    }

    sgp4::ElementSet out;
    const OmmEpoch& e = omm.epoch;
    // A fitted epoch, a femtosecond part, a second of 60 or a year outside 1 to 9999 rules out the
    // exact day count.
    const bool plain = !omm.exact_sgp4_epoch && e.femtosecond == 0 && e.second <= 59 && e.year >= 1 && e.year <= 9999;
    if (plain) {
        const __int128 jdn = time::scales::julian_day_number(e.year, static_cast<std::int32_t>(e.month),
                                                             static_cast<std::int32_t>(e.day));
        // Days are counted so that 1950-01-01 is day 1: its Julian day number 2433283 less
        // 2433282.
        const __int128 seconds = (jdn - 2433282) * 86400 + e.hour * 3600 + e.minute * 60 + e.second;
        // Needs 128 bits: day 25931 is about 2.2e24 femtoseconds, far beyond a 64-bit integer.
        const __int128 femtoseconds = (seconds * 1'000'000 + e.microsecond) * 1'000'000'000;
        // One rounding of the exact day count: rounding to seconds first and
        // then dividing can miss the double of an eight-decimal day count
        // (25931.16527091 for 2020-12-29T03:57:59.406624), and SGP4 then
        // starts from a neighbouring epoch.
        using time::exact::ExactSeconds;
        const double d = ExactSeconds::div_to_f64(ExactSeconds::from_scaled_decimal(femtoseconds, 15), 86400);
        out.sgp4_epoch_days = d;
        // Before 1949-12-31 the count is negative and truncation goes toward zero, so the fraction
        // is negative or zero; the two parts still add up to the epoch.
        const double whole = std::trunc(d);
        double fraction = d - whole;
        // Subtracting the whole days exposes the coarse spacing of doubles near 25931, so the
        // fraction of 25931.16527091 is rounded back to 0.16527091. A count with more decimals
        // keeps its fraction as subtracted.
        if (d * 1e8 == std::round(d * 1e8)) fraction = round8(fraction);
        out.epoch = {whole + 2433281.5, fraction};
    } else if (omm.exact_sgp4_epoch) {
        out.epoch = {omm.exact_sgp4_epoch->first, omm.exact_sgp4_epoch->second};
    } else {
        const __int128 fs = static_cast<__int128>(e.second) * 1'000'000'000'000'000 +
                            static_cast<__int128>(e.microsecond) * 1'000'000'000 + e.femtosecond;
        const double s = time::civil::seconds_from_femtoseconds(fs);
        // The whole day from the proleptic Gregorian day number: the short
        // 367 x year day count lacks the century rule and is days off before
        // 1900-03-01 and after 2100-02-28.
        double whole = static_cast<double>(time::scales::julian_day_number(
                           e.year, static_cast<std::int32_t>(e.month), static_cast<std::int32_t>(e.day))) -
                       0.5;
        double fraction = (e.hour * 3600.0 + (e.minute * 60.0 + s)) / 86400.0;
        // A leap second can pass the end of the day: 23:59:60.5 gives 86400.5 / 86400, so one day
        // moves to `whole` and about 5.79e-6 remains. Exactly 23:59:60 gives 1.0 and is left as it
        // is.
        if (std::fabs(fraction) > 1.0) {
            const double days = std::floor(fraction);
            whole += days;
            fraction -= days;
        }
        out.epoch = {whole, fraction};
    }

    double bstar = *omm.bstar;
    std::optional<double> ddot = omm.mean_motion_ddot;
    // If a quantizer returns no value, the unrounded number is kept. The first derivative of mean
    // motion is never rounded here.
    if (omm.quantize_tle_derived_fields && !plain) {
        if (auto q = tle::quantize_bstar(bstar)) bstar = *q;
        if (ddot) {
            if (auto q = tle::quantize_mean_motion_double_dot(*ddot)) ddot = *q;
        }
    }
    out.bstar = bstar;
    out.mean_motion_dot = omm.mean_motion_dot;
    out.mean_motion_double_dot = ddot;
    out.catalog_number = omm.norad_cat_id;
    out.eccentricity = omm.eccentricity;
    out.argument_of_perigee_deg = omm.arg_of_pericenter_deg;
    out.inclination_deg = omm.inclination_deg;
    out.mean_anomaly_deg = omm.mean_anomaly_deg;
    out.mean_motion_rev_per_day = n;
    out.right_ascension_deg = omm.ra_of_asc_node_deg;
    return out;
}

}  // namespace veldrian_core::astro::omm
