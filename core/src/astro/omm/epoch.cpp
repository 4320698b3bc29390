/*
 * Turns an OMM epoch from text or an SGP4 Julian date pair into civil fields, and from those
 * fields back into ISO 8601 text. The fraction of a second is held as integers: microseconds, then
 * the femtoseconds left over within one microsecond. A time system first selects the civil second
 * policy, which the text reader and the field check both hand on as a flag. Writing checks the
 * fields before formatting them, whereas the Julian date conversion returns its fields without
 * that check.
 */
#include <cmath>

#include "astro/ndm/epoch.hpp"
#include "astro/omm/omm.hpp"
#include "error/text_forms.hpp"
#include "format/tokens.hpp"
#include "validate/civil.hpp"
#include "validate/numbers.hpp"

namespace veldrian_core::astro::omm {

namespace {

// Caller-made Julian dates may be anything; a value with no 64-bit integer
// (non-finite or huge) becomes 0 rather than undefined behaviour.
std::int64_t to_i64(double x) {
    // The negated comparison is what catches NaN, for which every ordering test is false; `>=
    // 9.0e18` would let it reach the cast. The bound lies just under 2^63, about 9.22e18.
    if (!(std::fabs(x) < 9.0e18)) return 0;
    return static_cast<std::int64_t>(x);
}

}  // namespace

// An absent or blank time system counts as UTC, and names match in any letter case after trimming.
// Any other name, known or not, falls to Uniform.
CivilSecondPolicy omm_civil_second_policy(std::optional<std::string_view> time_system) {
    if (!time_system) return CivilSecondPolicy::Utc;
    const std::string_view t = validate::trim_white_space(*time_system);
    using format::tokens::ascii_iequal;
    if (t.empty() || ascii_iequal(t, "UTC") || ascii_iequal(t, "GLONASS") || ascii_iequal(t, "GLO")) {
        return CivilSecondPolicy::Utc;
    }
    return CivilSecondPolicy::Uniform;
}

std::expected<OmmEpoch, OmmError> OmmEpoch::parse(std::string_view text, CivilSecondPolicy policy) {
    auto read = ndm::epoch::NdmEpoch::parse(text, policy == CivilSecondPolicy::Uniform);
    if (!read) {
        using validate::FieldErrorKind;
        const auto kind = read.error().kind;
        // A part that is absent or not a number is reported as an epoch error quoting the trimmed
        // text; other faults keep the field name and kind the shared reader gave them.
        if (kind == FieldErrorKind::Missing || kind == FieldErrorKind::FloatParse || kind == FieldErrorKind::IntParse) {
            return std::unexpected(
                OmmError::epoch_error("invalid seconds in " + error::debug_str(validate::trim_white_space(text))));
        }
        return std::unexpected(map_omm_field_error(read.error()));
    }
    const auto& e = *read;
    return OmmEpoch{e.year, e.month, e.day, e.hour, e.minute, e.second, e.microsecond, e.femtosecond};
}

// Held to whole fields as the readers hold a message's EPOCH, so that a
// time cut inside its seconds is not read as another time.
std::expected<OmmEpoch, OmmError> parse_epoch(std::string_view text) {
    // No time system accompanies a lone text, so the UTC policy applies. Values are read before
    // the layout is examined, so a value fault is reported first.
    auto epoch = OmmEpoch::parse(text, CivilSecondPolicy::Utc);
    if (!epoch) return epoch;
    if (const auto fault = ndm::epoch::layout_fault(text)) {
        return std::unexpected(OmmError::invalid_field("EPOCH", ndm::input_error_kind(*fault)));
    }
    return epoch;
}

// Femtoseconds count within one microsecond, hence the limit of 10^9: a fraction of
// 0.123456789012345 s is microsecond 123456 and femtosecond 789012345. Both are checked here
// because the civil check sees only the whole second.
std::expected<void, OmmError> validate_epoch(const OmmEpoch& epoch, CivilSecondPolicy policy) {
    if (epoch.microsecond >= 1'000'000) {
        return std::unexpected(OmmError::invalid_field("epoch.microsecond", OmmInputErrorKind::OutOfRange));
    }
    if (epoch.femtosecond >= 1'000'000'000) {
        return std::unexpected(OmmError::invalid_field("epoch.femtosecond", OmmInputErrorKind::OutOfRange));
    }
    // The whole second alone: with the fraction added, 59.999999999999999
    // would round to a double of 60 and refuse a valid epoch.
    auto civil = validate::civil_datetime_with_second_policy(epoch.year, epoch.month, epoch.day, epoch.hour,
                                                             epoch.minute, static_cast<double>(epoch.second),
                                                             policy == CivilSecondPolicy::Uniform);
    if (!civil) {
        auto mapped = map_omm_field_error(civil.error());
        // Whichever civil part failed, the refusal names `epoch`, a prefix that `refused_member`
        // in json.cpp turns into the EPOCH member.
        mapped.field = "epoch";
        return std::unexpected(std::move(mapped));
    }
    return {};
}

std::expected<std::string, OmmError> epoch_text(const Omm& omm) {
    const auto policy = omm_civil_second_policy(
        omm.time_system ? std::optional<std::string_view>(*omm.time_system) : std::nullopt);
    if (auto ok = validate_epoch(omm.epoch, policy); !ok) return std::unexpected(std::move(ok.error()));
    const auto& e = omm.epoch;
    return ndm::epoch::NdmEpoch{e.year, e.month, e.day, e.hour, e.minute, e.second, e.microsecond, e.femtosecond}
        .to_iso8601();
}

OmmEpoch OmmEpoch::from_sgp4_julian_date(double jd, double jd_fraction) {
    // Keep the whole part on a half day (civil midnight) so the fraction is
    // the time of day.
    if (std::fabs(std::fabs(jd - std::trunc(jd)) - 0.5) >= 1e-9) {
        // Either branch leaves the sum of the pair unchanged, and the choice keeps a fraction from
        // [0, 1) inside that range: 2451545.0 with 0.0 becomes 2451544.5 with 0.5.
        if (jd_fraction >= 0.5) {
            jd += 0.5;
            jd_fraction -= 0.5;
        } else {
            jd -= 0.5;
            jd_fraction += 0.5;
        }
    }
    // Floor, not truncation, so a negative fraction borrows a day: -0.25 gives -1 whole day and
    // 0.75 of a day.
    const double whole_days = std::floor(jd_fraction);
    // The remainder bounds the day number so that the products below cannot overflow 64 bits for
    // absurd input.
    const std::int64_t n = to_i64(std::round(jd + whole_days + 0.5)) % 1'000'000'000'000;
    const double f = jd_fraction - whole_days;

    // Integer divisions truncate on purpose and `l` is reused, so the order of these lines
    // matters. Years run from March here: `j` of 11 or 12 is January or February, and `k` moves it
    // into the next year. Day number 2451545 gives `q` 68, `i` 99, `j` 11 and `k` 1, hence
    // 2000-01-01.
    std::int64_t l = n + 68569;
    const std::int64_t q = 4 * l / 146097;
    l = l - (146097 * q + 3) / 4;
    const std::int64_t i = 4000 * (l + 1) / 1461001;
    l = l - 1461 * i / 4 + 31;
    const std::int64_t j = 80 * l / 2447;
    const std::int64_t day = l - 2447 * j / 80;
    const std::int64_t k = j / 11;
    const std::int64_t month = j + 2 - 12 * k;
    const std::int64_t year = 100 * (q - 49) + i + k;

    double s = f * 86400.0;
    const double hour = std::floor(s / 3600.0);
    s = s - 3600.0 * hour;
    const double minute = std::floor(s / 60.0);
    s = s - 60.0 * minute;
    double second = std::floor(s);
    std::int64_t femto = to_i64(std::round((s - second) * 1e15));
    // Rounding can reach a full second; without this carry the microsecond would come out as
    // 1,000,000, one past its range.
    if (femto == 1'000'000'000'000'000) {
        second += 1.0;
        femto = 0;
    }
    const std::int64_t micro = femto / 1'000'000'000;
    return OmmEpoch{static_cast<std::int32_t>(year),
                    static_cast<std::uint32_t>(month),
                    static_cast<std::uint32_t>(day),
                    static_cast<std::uint32_t>(to_i64(hour)),
                    static_cast<std::uint32_t>(to_i64(minute)),
                    static_cast<std::uint32_t>(to_i64(second)),
                    static_cast<std::uint32_t>(micro),
                    static_cast<std::uint32_t>(femto - micro * 1'000'000'000)};
}

}  // namespace veldrian_core::astro::omm
