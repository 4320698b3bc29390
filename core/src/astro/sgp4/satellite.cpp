/*
 * Turns two-line elements, plain element sets and OMM messages into satellites that can be
 * propagated, and reports refusals as error values. The ways in meet at init_satrec_into, which
 * validates an ElementSet, converts its units and starts the SGP4 record. A Satellite owns that
 * record in one memory block together with the bytes of its two lines, and copies the block whole.
 * Propagation by Julian date subtracts the record's epoch to get minutes, then runs
 * propagate_satrec on a copy, so the stored record stays as it was initialised. Only the decay
 * latch, held by the caller, carries state from one call to the next.
 */
#include "astro/sgp4/satellite.hpp"

#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>

#include <fmt/format.h>

#include "astro/omm/sgp4_bridge.hpp"
#include "astro/time/utc_instant.hpp"
#include "astro/tle/text.hpp"
#include "error/text_forms.hpp"
#include "validate/field_error.hpp"

namespace veldrian_core::astro::sgp4 {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegToRad = 0.017453292519943295;
// A divisor in spite of its name: revolutions per day divided by it give radians per minute, so 15
// rev/day becomes about 0.06545 rad/min. The two divisors below do the same for rev/day² and
// rev/day³.
constexpr double kRevPerDayToRadPerMin = 229.1831180523293;  // 1440 / 2pi
constexpr double kNdotDivisor = 330023.68999535416;          // 1440^2 / 2pi
constexpr double kNddotDivisor = 475234113.59331;            // 1440^3 / 2pi
// Subtracted from a Julian date it gives the day count SGP4 takes as its epoch, in which 1950
// January 1 00:00 is 1.0.
constexpr double kEpochOffsetDays = 2433281.5;               // JD of 1949 December 31 00:00
constexpr double kResonantMinutesLimit = 9.223372036854776e18;  // 2^63

// The refusals are built out of line, so that the checks of every element
// set read inline to a comparison.
[[gnu::cold, gnu::noinline]] std::unexpected<Error> not_finite_input(const char* field) {
    return std::unexpected(Error::invalid_input(field, Sgp4InputErrorKind::NotFinite));
}

[[gnu::cold, gnu::noinline]] std::unexpected<tle::TleError> not_finite_tle(const char* field) {
    // tle_field_as_input compares this reason text word for word; worded otherwise, the refusal
    // would arrive there as OutOfRange.
    return std::unexpected(tle::TleError::invalid_field(field, "not finite"));
}

inline std::expected<void, Error> require_finite(double value, const char* field) {
    if (std::isfinite(value)) [[likely]] return {};
    return not_finite_input(field);
}

inline std::expected<void, tle::TleError> require_finite_tle(double value, const char* field) {
    if (std::isfinite(value)) [[likely]] return {};
    return not_finite_tle(field);
}

// Halves go away from zero. One unit of the eighth decimal of a day is 0.864 ms.
double round_to_8_decimals(double x) { return std::round(x * 1e8) / 1e8; }

// An invalid TLE field reported as an SGP4 input error of the same name.
Error tle_field_as_input(const tle::TleError& error) {
    // The TLE error carries its reason only as text, so the kind is recovered by comparing
    // strings. Any reason not named here, "out of range" among them, keeps the starting value
    // OutOfRange.
    const std::string_view reason = error.reason;
    Sgp4InputErrorKind kind = Sgp4InputErrorKind::OutOfRange;
    if (reason == "not finite") kind = Sgp4InputErrorKind::NotFinite;
    else if (reason == "not positive") kind = Sgp4InputErrorKind::NotPositive;
    else if (reason == "negative") kind = Sgp4InputErrorKind::Negative;
    return Error::invalid_input(error.field, kind);
}

}  // namespace

// ---- values

JulianDate JulianDate::from_unix_microseconds(std::int64_t microseconds) {
    // The date stays in two parts because one double near 2.46 million days resolves only about 40
    // microseconds; the fraction alone keeps far finer steps.
    const auto jd = passes::UtcInstant{microseconds}.sgp4_julian_date();
    return JulianDate{jd.jd_whole, jd.jd_fraction};
}

std::string MinutesSinceEpoch::debug() const { return "MinutesSinceEpoch(" + error::debug_f64(value) + ")"; }

std::string_view sgp4_input_error_kind_text(Sgp4InputErrorKind kind) {
    switch (kind) {
        case Sgp4InputErrorKind::NotFinite: return "not finite";
        case Sgp4InputErrorKind::NotPositive: return "not positive";
        case Sgp4InputErrorKind::Negative: return "negative";
        case Sgp4InputErrorKind::OutOfRange: return "out of range";
        case Sgp4InputErrorKind::Missing: return "missing";
        case Sgp4InputErrorKind::InvalidFloat: return "invalid float";
        case Sgp4InputErrorKind::InvalidInteger: return "invalid integer";
        case Sgp4InputErrorKind::InvalidCivilDate: return "invalid civil date";
        case Sgp4InputErrorKind::InvalidCivilTime: return "invalid civil time";
    }
    // Reached only by a value that none of the cases names. The switch has no default, so
    // compilers that warn on unhandled enumerators can point out a new kind without a text.
    return "out of range";
}

// The makers below set the kind and just the members that display() reads for that kind; the
// others keep their defaults.
Error Error::invalid_input(const char* field, Sgp4InputErrorKind kind) {
    Error e{Kind::InvalidInput};
    e.field = field;
    e.input_kind = kind;
    return e;
}
// The name of the output goes into the same member that holds the input's name for InvalidInput;
// the kind tells the two apart.
Error Error::non_finite(const char* output) {
    Error e{Kind::NonFinite};
    e.field = output;
    return e;
}
Error Error::invalid_tle(std::string message) {
    Error e{Kind::InvalidTle};
    e.message = std::move(message);
    return e;
}
Error Error::code_error(std::int32_t code) {
    Error e{Kind::Code};
    e.code = code;
    return e;
}
Error Error::step_budget(std::uint64_t budget) {
    Error e{Kind::ResonanceStepBudget};
    e.budget = budget;
    return e;
}

// A set sgp4 member marks an ordinary failure passed through; latched() leaves it empty, and
// display() chooses its text by that alone.
DecayLatchedError DecayLatchedError::wrap(Error error) {
    DecayLatchedError e;
    e.sgp4 = std::move(error);
    return e;
}
// The two times are equal when the call itself met the failure, and differ when a later time was
// refused because of an earlier one.
DecayLatchedError DecayLatchedError::latched(MinutesSinceEpoch first, MinutesSinceEpoch requested) {
    DecayLatchedError e;
    e.first = first;
    e.requested = requested;
    return e;
}

std::string Error::display() const {
    switch (kind) {
        case Kind::InvalidInput:
            return fmt::format("invalid SGP4 input {}: {}", field, sgp4_input_error_kind_text(input_kind));
        case Kind::NonFinite: return fmt::format("SGP4 returned non-finite {}", field);
        case Kind::InvalidTle: return "invalid TLE: " + message;
        case Kind::Code: return fmt::format("SGP4 error code {}", code);
        case Kind::ResonanceStepBudget:
            return fmt::format("SGP4 resonance integrator needs more than {} steps", budget);
    }
    return {};
}

// Equality goes by the text shown, so members the kind doesn't use can't make two errors differ. A
// member added to Error counts here only once display() prints it.
bool operator==(const Error& a, const Error& b) { return a.kind == b.kind && a.display() == b.display(); }

std::string DecayLatchedError::display() const {
    if (sgp4) return sgp4->display();
    return fmt::format("SGP4 decay latch first failed at {}; requested {}", first.debug(), requested.debug());
}

Error map_input_error(const validate::FieldError& error) {
    using validate::FieldErrorKind;
    // The starting value stands for a kind that none of the cases matches.
    Sgp4InputErrorKind kind = Sgp4InputErrorKind::OutOfRange;
    switch (error.kind) {
        case FieldErrorKind::Missing: kind = Sgp4InputErrorKind::Missing; break;
        case FieldErrorKind::NonFinite: kind = Sgp4InputErrorKind::NotFinite; break;
        case FieldErrorKind::NotPositive: kind = Sgp4InputErrorKind::NotPositive; break;
        case FieldErrorKind::Negative: kind = Sgp4InputErrorKind::Negative; break;
        case FieldErrorKind::OutOfRange: kind = Sgp4InputErrorKind::OutOfRange; break;
        case FieldErrorKind::FloatParse: kind = Sgp4InputErrorKind::InvalidFloat; break;
        case FieldErrorKind::IntParse: kind = Sgp4InputErrorKind::InvalidInteger; break;
        case FieldErrorKind::InvalidCivilDate: kind = Sgp4InputErrorKind::InvalidCivilDate; break;
        case FieldErrorKind::InvalidCivilTime: kind = Sgp4InputErrorKind::InvalidCivilTime; break;
    }
    return Error::invalid_input(error.field, kind);
}

// ---- conversions

JulianDate sgp4_julian_date_from_day_of_year(std::int32_t year, double day) {
    // A leap year every fourth year agrees with the Gregorian calendar from 1901 through 2099,
    // 2000 included. The day must be finite, which to_element_set checks before it calls.
    const int lengths[12] = {31, year % 4 == 0 ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const double d = std::floor(day);
    // The first month whose cumulative length reaches the day; December
    // takes whatever lies past the year's end.
    int month = 12;
    // Day 60 of 2024 stops at February, since 31 + 29 reaches 60, and gives day 29; in 2023 the
    // sum is 59, so it falls to March with 59 days before it and gives day 1. Day 367 of 2024
    // gives December 32, which the day-linear formula below turns into January 1 of the next year.
    double before = 0.0;  // days of the months before `month`
    for (int i = 0; i < 12; ++i) {
        if (i == 11 || before + lengths[i] >= d) {
            month = i + 1;
            break;
        }
        before += lengths[i];
    }
    const double day_of_month = d - before;
    // The fraction is split into hours, minutes and seconds and put together again below: 0.52 of
    // a day is 12.48 h, so 12 h, 28 min and 48 s, and 44928 / 86400 gives 0.52 back.
    const double hours = (day - d) * 24.0;
    const double h = std::floor(hours);
    const double r = (day - d) * 24.0 - h;
    const double minute = std::floor(r * 60.0);
    const double second = (r * 60.0 - minute) * 60.0;

    const double y = static_cast<double>(year);
    const double mon = static_cast<double>(month);
    // For 2000 January 1 the terms are 30 + (734000 - 3500) + 1 + 1721013.5 = 2451544.5, the
    // Julian date of that midnight. The result always ends in .5 for a whole day of month, as
    // Julian days begin at noon.
    double jd = std::floor(275.0 * mon / 9.0) + (367.0 * y - std::floor((std::floor((mon + 9.0) / 12.0) + y) * 7.0 * 0.25)) +
                day_of_month + 1721013.5;
    double f = (h * 3600.0 + (minute * 60.0 + second)) / 86400.0;
    if (std::fabs(f) > 1.0) {
        const double whole = std::floor(f);
        jd += whole;
        f -= whole;
    }
    // An element set writes its epoch with eight decimals of a day, so this rounding takes off the
    // noise left by subtracting the day number and by the split into hours.
    return JulianDate{jd, round_to_8_decimals(f)};
}

std::expected<ElementSet, tle::TleError> to_element_set(const tle::TleElements& e) {
    using tle::TleError;
    // The first field that fails is the one reported, so the order of the checks is part of the
    // behaviour. It is the same order in which init_satrec_into checks these values.
    for (const auto& [value, field] : std::initializer_list<std::pair<double, const char*>>{
             {e.epoch_day_of_year, "epoch_day_of_year"},
             {e.bstar, "bstar"},
             {e.mean_motion_dot, "mean_motion_dot"},
             {e.mean_motion_double_dot, "mean_motion_double_dot"},
             {e.eccentricity, "eccentricity"}}) {
        if (auto ok = require_finite_tle(value, field); !ok) return std::unexpected(ok.error());
    }
    // Zero, a circular orbit, is accepted; 1.0 and above is no closed orbit and is refused.
    if (!(e.eccentricity >= 0.0 && e.eccentricity < 1.0)) {
        return std::unexpected(TleError::invalid_field("eccentricity", "out of range"));
    }
    for (const auto& [value, field] : std::initializer_list<std::pair<double, const char*>>{
             {e.arg_perigee_deg, "arg_perigee_deg"},
             {e.inclination_deg, "inclination_deg"},
             {e.mean_anomaly_deg, "mean_anomaly_deg"},
             {e.mean_motion, "mean_motion"}}) {
        if (auto ok = require_finite_tle(value, field); !ok) return std::unexpected(ok.error());
    }
    if (!(e.mean_motion > 0.0)) return std::unexpected(TleError::invalid_field("mean_motion", "not positive"));
    if (auto ok = require_finite_tle(e.raan_deg, "raan_deg"); !ok) return std::unexpected(ok.error());

    ElementSet out;
    out.epoch = sgp4_julian_date_from_day_of_year(e.epoch_year, e.epoch_day_of_year);
    // Decoded after the numeric checks, so a set with both a bad number and an undecodable
    // catalogue number reports the bad number.
    auto catalog = tle::decode_catalog_number(e.catalog_number);
    if (!catalog) return std::unexpected(catalog.error());
    out.catalog_number = *catalog;
    out.mean_motion_dot = e.mean_motion_dot;
    out.mean_motion_double_dot = e.mean_motion_double_dot;
    out.bstar = e.bstar;
    out.eccentricity = e.eccentricity;
    // Angles stay in degrees and the mean motion in revolutions per day; init_satrec_into converts
    // them.
    out.argument_of_perigee_deg = e.arg_perigee_deg;
    out.inclination_deg = e.inclination_deg;
    out.mean_anomaly_deg = e.mean_anomaly_deg;
    out.mean_motion_rev_per_day = e.mean_motion;
    out.right_ascension_deg = e.raan_deg;
    return out;
}

namespace {

// The catalogue number right-aligned in five columns, as the record keeps
// it (a wider number is cut to its first five digits there); empty without one.
struct SatnumText {
    // Room for the ten digits of the largest 32-bit number, 4294967295, and the closing null that
    // the zero fill supplies.
    char text[11] = {};
};

SatnumText satnum_text(std::optional<std::uint32_t> catalog_number) {
    SatnumText out;
    if (!catalog_number) return out;
    char digits[10];
    int count = 0;
    std::uint32_t v = *catalog_number;
    // Digits come out last one first and are written back in reverse below. The body runs at least
    // once, so that 0 yields a digit: 5544 becomes " 5544" and 0 becomes "    0".
    do {
        digits[count++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    int at = 0;
    for (int pad = 5 - count; pad > 0; --pad) out.text[at++] = ' ';
    while (count > 0) out.text[at++] = digits[--count];
    return out;
}

// Validates and converts an element set into `rec`, which holds a fresh
// record (only its step budget is read).
std::expected<void, Error> init_satrec_into(const ElementSet& e, OpsMode opsmode, ElsetRec& rec) {
    using K = Sgp4InputErrorKind;
    // Nothing is written to the record until all the checks have passed. They are needed here
    // although to_element_set makes similar ones, because from_elements_with_opsmode and
    // init_satrec_from_elements hand over a caller's set directly.
    if (auto ok = require_finite(e.epoch.whole, "element.epoch.whole"); !ok) return std::unexpected(ok.error());
    if (auto ok = require_finite(e.epoch.fraction, "element.epoch.fraction"); !ok) return std::unexpected(ok.error());
    // Two finite parts can still overflow when added, so the sum is checked as well. Both ends of
    // the range below are accepted.
    const double s = e.epoch.whole + e.epoch.fraction;
    if (auto ok = require_finite(s, "element.epoch"); !ok) return std::unexpected(ok.error());
    if (s < 0.0 || s > 5000000.0) return std::unexpected(Error::invalid_input("element.epoch", K::OutOfRange));
    if (auto ok = require_finite(e.bstar, "element.bstar"); !ok) return std::unexpected(ok.error());
    // An absent derivative passes unchecked and counts as zero further down.
    if (e.mean_motion_dot) {
        if (auto ok = require_finite(*e.mean_motion_dot, "element.mean_motion_dot"); !ok) {
            return std::unexpected(ok.error());
        }
    }
    if (e.mean_motion_double_dot) {
        if (auto ok = require_finite(*e.mean_motion_double_dot, "element.mean_motion_double_dot"); !ok) {
            return std::unexpected(ok.error());
        }
    }
    if (auto ok = require_finite(e.eccentricity, "element.eccentricity"); !ok) return std::unexpected(ok.error());
    if (!(e.eccentricity >= 0.0 && e.eccentricity < 1.0)) {
        return std::unexpected(Error::invalid_input("element.eccentricity", K::OutOfRange));
    }
    if (auto ok = require_finite(e.argument_of_perigee_deg, "element.argument_of_perigee_deg"); !ok) {
        return std::unexpected(ok.error());
    }
    if (auto ok = require_finite(e.inclination_deg, "element.inclination_deg"); !ok) return std::unexpected(ok.error());
    if (auto ok = require_finite(e.mean_anomaly_deg, "element.mean_anomaly_deg"); !ok) {
        return std::unexpected(ok.error());
    }
    if (auto ok = require_finite(e.mean_motion_rev_per_day, "element.mean_motion_rev_per_day"); !ok) {
        return std::unexpected(ok.error());
    }
    if (!(e.mean_motion_rev_per_day > 0.0)) {
        return std::unexpected(Error::invalid_input("element.mean_motion_rev_per_day", K::NotPositive));
    }
    if (auto ok = require_finite(e.right_ascension_deg, "element.right_ascension_deg"); !ok) {
        return std::unexpected(ok.error());
    }

    // An epoch stated in days since 1949 December 31 is used as stated when
    // the Julian date agrees with it exactly; the two conversions of the
    // mean motion round differently, and the last bits of every later
    // result follow that choice.
    bool stated_epoch = false;
    // No finiteness check is needed for the stated days: a NaN or an infinity can't compare equal
    // to the finite epoch checked above, so the Julian date is used then.
    if (e.sgp4_epoch_days) {
        const double days = *e.sgp4_epoch_days;
        const double whole = std::trunc(days);
        double fraction = days - whole;
        const double scaled = days * 1e8;
        // When the days have at most eight decimals, the scaled value is a whole number, and
        // rounding removes the noise of the subtraction, which would otherwise spoil the exact
        // comparison. For 27000.5 the parts must be 2460281.5 and 0.5.
        if (std::isfinite(scaled) && scaled == std::trunc(scaled)) fraction = round_to_8_decimals(fraction);
        stated_epoch = e.epoch.whole == whole + kEpochOffsetDays && e.epoch.fraction == fraction;
    }
    const double epoch_days = stated_epoch ? *e.sgp4_epoch_days : (e.epoch.whole + e.epoch.fraction) - kEpochOffsetDays;
    // Both forms are rev/day times 2pi / 1440 and differ only in rounding. Merging them into one
    // would change the last bits of results for one of the two epoch sources.
    const double no_kozai = stated_epoch ? e.mean_motion_rev_per_day / 720.0 * kPi
                                         : e.mean_motion_rev_per_day / kRevPerDayToRadPerMin;
    const double ndot = e.mean_motion_dot.value_or(0.0) / kNdotDivisor;
    const double nddot = e.mean_motion_double_dot.value_or(0.0) / kNddotDivisor;

    const SatnumText satnum = satnum_text(e.catalog_number);
    // The gravity model is fixed to WGS 72. Angles go in as radians, the mean motion and its
    // derivatives in radians and minutes.
    vallado::sgp4init(vallado::GravityModel::Wgs72, opsmode == OpsMode::Afspc ? 'a' : 'i', satnum.text, rec,
                      epoch_days, e.bstar, ndot, nddot, e.eccentricity, e.argument_of_perigee_deg * kDegToRad,
                      e.inclination_deg * kDegToRad, e.mean_anomaly_deg * kDegToRad, no_kozai,
                      e.right_ascension_deg * kDegToRad);
    // The epoch is kept in the two parts given, not as their sum, because minutes_since_epoch
    // subtracts part from part.
    rec.jdsatepoch = e.epoch.whole;
    rec.jdsatepoch_fraction = e.epoch.fraction;
    return {};
}

}  // namespace

// The record is returned by value and holds no element lines. A caller who keeps it and passes it
// to propagate_satrec hands over the record itself, where the Satellite methods pass a copy.
std::expected<ElsetRec, Error> init_satrec_from_elements(const ElementSet& e, OpsMode opsmode) {
    ElsetRec rec;
    if (auto ok = init_satrec_into(e, opsmode, rec); !ok) return std::unexpected(std::move(ok.error()));
    return rec;
}

// The record is taken by reference because the propagator leaves its status in it, which is read
// back after the call. The time limit concerns only records with irez 1 or 2, counts on either
// side of the epoch, and lets exactly 2^63 minutes through.
std::expected<Prediction, Error> propagate_satrec(ElsetRec& record, double minutes) {
    if (!std::isfinite(minutes)) {
        return std::unexpected(Error::invalid_input("minutes_since_epoch", Sgp4InputErrorKind::NotFinite));
    }
    // The integrator steps 720 minutes at a time from epoch: beyond 2^63
    // minutes the step count itself is no longer representable.
    if ((record.irez == 1 || record.irez == 2) && std::fabs(minutes) > kResonantMinutesLimit) {
        return std::unexpected(Error::invalid_input("minutes_since_epoch", Sgp4InputErrorKind::OutOfRange));
    }
    Prediction p;
    vallado::sgp4(record, minutes, p.position_km, p.velocity_km_s);
    // The step budget is looked at before the error code, so an exhausted budget is reported as
    // such whatever code the record holds.
    if (record.step_budget_exhausted) return std::unexpected(Error::step_budget(record.step_budget.value_or(0)));
    if (record.error != 0) return std::unexpected(Error::code_error(record.error));
    // Outputs are tested even without an error code, so a NaN or infinity never leaves as a
    // prediction. When both vectors are affected, the position is named.
    for (const double x : p.position_km) {
        if (!std::isfinite(x)) return std::unexpected(Error::non_finite("position_km"));
    }
    for (const double x : p.velocity_km_s) {
        if (!std::isfinite(x)) return std::unexpected(Error::non_finite("velocity_km_s"));
    }
    return p;
}

// ---- satellites

// The record is copied as bytes, texts and all.
static_assert(std::is_trivially_copyable_v<ElsetRec> && std::is_trivially_destructible_v<ElsetRec>);

// The block comes from ::operator new and is larger than the record, so a plain delete expression
// would not match it. Leaving out the destructor call is allowed because the assertion above
// requires a trivial one.
void Satellite::RecordDelete::operator()(ElsetRec* record) const noexcept { ::operator delete(record); }

Satellite::RecordPtr Satellite::allocate_record(std::string_view line1, std::string_view line2) {
    void* block = ::operator new(sizeof(ElsetRec) + line1.size() + line2.size());
    RecordPtr record(new (block) ElsetRec());
    // One past the record is the first text byte; characters need no alignment, so no padding is
    // required.
    char* texts = reinterpret_cast<char*>(record.get() + 1);
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!line1.empty()) std::memcpy(texts, line1.data(), line1.size());
    if (!line2.empty()) std::memcpy(texts + line1.size(), line2.data(), line2.size());
    return record;
}

// The sizes must be those given to allocate_record, since the copy constructor works out the
// block's length from them.
Satellite::Satellite(ElementSet elements, RecordPtr record, std::size_t line1_size, std::size_t line2_size,
                     OpsMode opsmode)
    : elements_(std::move(elements)),
      record_(std::move(record)),
      line1_size_(static_cast<std::uint32_t>(line1_size)),
      line2_size_(static_cast<std::uint32_t>(line2_size)),
      opsmode_(opsmode) {}

Satellite::Satellite(const Satellite& other)
    : elements_(other.elements_),
      line1_size_(other.line1_size_),
      line2_size_(other.line2_size_),
      opsmode_(other.opsmode_) {
    // The record starts out empty and stays so when the other has none, as after a move. The size
    // uses this object's own line sizes, which the initialisers have already set.
    if (other.record_) {
        const std::size_t bytes = sizeof(ElsetRec) + line1_size_ + line2_size_;
        record_.reset(static_cast<ElsetRec*>(std::memcpy(::operator new(bytes), other.record_.get(), bytes)));
    }
}

Satellite& Satellite::operator=(const Satellite& other) {
    // The copy is completed before anything here changes, so a failed allocation leaves this
    // satellite intact. The inner assignment must resolve to the move assignment; without one it
    // would call this function again without end.
    if (this != &other) *this = Satellite(other);
    return *this;
}

std::expected<std::pair<Satellite, tle::ParsedTle>, Error> Satellite::from_tle_keeping_parsed(
    std::string_view line1, std::string_view line2, OpsMode opsmode, tle::TlePolicy policy) {
    // Trimmed before parsing, so that the bytes stored beside the record and the sizes kept for
    // them describe the same text that was parsed.
    const std::string_view l1 = tle::detail::trim(line1);
    const std::string_view l2 = tle::detail::trim(line2);
    auto parsed = tle::parse_with_policy(l1, l2, policy);
    if (!parsed) return std::unexpected(Error::invalid_tle(parsed.error().display()));
    auto elements = to_element_set(parsed->elements);
    if (!elements) {
        // A field that was read but holds an unusable value is reported as an input error with its
        // kind, as init_satrec_into would; other failures keep only their text.
        if (elements.error().kind == tle::TleError::Kind::InvalidField) {
            return std::unexpected(tle_field_as_input(elements.error()));
        }
        return std::unexpected(Error::invalid_tle(elements.error().display()));
    }
    // Initialised where it stays, beside its lines.
    RecordPtr record = allocate_record(l1, l2);
    // On failure the owning pointer frees the block on the way out.
    if (auto ok = init_satrec_into(*elements, opsmode, *record); !ok) return std::unexpected(std::move(ok.error()));
    // The pair is built inside the result. The sizes come from the trimmed lines, the same ones
    // the block was allocated for.
    return std::expected<std::pair<Satellite, tle::ParsedTle>, Error>(
        std::in_place, Satellite(std::move(*elements), std::move(record), l1.size(), l2.size(), opsmode),
        std::move(*parsed));
}

std::expected<std::pair<Satellite, std::vector<tle::ChecksumWarning>>, Error> Satellite::from_tle_with_policy(
    std::string_view line1, std::string_view line2, OpsMode opsmode, tle::TlePolicy policy) {
    auto built = from_tle_keeping_parsed(line1, line2, opsmode, policy);
    if (!built) return std::unexpected(std::move(built.error()));
    return std::pair{std::move(built->first), std::move(built->second.checksum_warnings)};
}

std::expected<Satellite, Error> Satellite::from_tle_with_opsmode(std::string_view line1, std::string_view line2,
                                                                 OpsMode opsmode) {
    // Always uses the strict policy, and drops the list of checksum warnings along with the rest
    // of the pair.
    auto built = from_tle_with_policy(line1, line2, opsmode, tle::TlePolicy::Strict);
    if (!built) return std::unexpected(built.error());
    return std::move(built->first);
}

std::expected<Satellite, Error> Satellite::from_elements_with_opsmode(const ElementSet& elements, OpsMode opsmode) {
    // There are no lines to keep here, so the block is the record alone and both sizes are zero.
    RecordPtr record = allocate_record({}, {});
    if (auto ok = init_satrec_into(elements, opsmode, *record); !ok) return std::unexpected(std::move(ok.error()));
    return Satellite(elements, std::move(record), 0, 0, opsmode);
}

namespace {

// The static name of an OMM field the bridge can refuse; the error keeps
// only static texts.
const char* omm_field_name(const std::string& field) {
    // The OMM error's field name is a string that ends with that error, so a matching literal is
    // returned in its place. A name missing from this table is reported as "omm", so a field the
    // bridge newly refuses needs an entry.
    static constexpr const char* kNames[] = {
        "MEAN_MOTION",        "BSTAR",        "mean_motion",           "eccentricity",
        "inclination_deg",    "ra_of_asc_node_deg", "arg_of_pericenter_deg", "mean_anomaly_deg",
        "bstar",              "mean_motion_dot",    "mean_motion_ddot",
    };
    for (const char* name : kNames) {
        if (field == name) return name;
    }
    return "omm";
}

Sgp4InputErrorKind omm_input_kind(omm::OmmInputErrorKind kind) {
    using K = omm::OmmInputErrorKind;
    switch (kind) {
        case K::Missing: return Sgp4InputErrorKind::Missing;
        case K::NonFinite: return Sgp4InputErrorKind::NotFinite;
        case K::FloatParse: return Sgp4InputErrorKind::InvalidFloat;
        case K::IntParse: return Sgp4InputErrorKind::InvalidInteger;
        case K::NotPositive: return Sgp4InputErrorKind::NotPositive;
        case K::Negative: return Sgp4InputErrorKind::Negative;
        case K::OutOfRange: return Sgp4InputErrorKind::OutOfRange;
        case K::InvalidCivilDate: return Sgp4InputErrorKind::InvalidCivilDate;
        case K::InvalidCivilTime: return Sgp4InputErrorKind::InvalidCivilTime;
    }
    return Sgp4InputErrorKind::OutOfRange;
}

}  // namespace

std::expected<Satellite, Error> Satellite::from_omm(const omm::Omm& message) {
    auto elements = omm::to_element_set(message);
    if (!elements) {
        const omm::OmmError& e = elements.error();
        switch (e.kind) {
            case omm::OmmError::Kind::MissingField:
                return std::unexpected(Error::invalid_input(omm_field_name(e.field), Sgp4InputErrorKind::Missing));
            case omm::OmmError::Kind::InvalidField:
                return std::unexpected(Error::invalid_input(omm_field_name(e.field), omm_input_kind(e.validation_kind)));
            // The remaining kinds have no single field to name, so their text is kept whole;
            // display() then puts "invalid TLE: " before it.
            default: return std::unexpected(Error::invalid_tle(e.display()));
        }
    }
    RecordPtr record = allocate_record({}, {});
    // An OMM message is always propagated in the improved mode; this entry offers no choice of
    // mode.
    if (auto ok = init_satrec_into(*elements, OpsMode::Improved, *record); !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    return Satellite(std::move(*elements), std::move(record), 0, 0, OpsMode::Improved);
}

std::expected<double, Error> Satellite::minutes_since_epoch(double whole, double fraction) const {
    if (auto ok = require_finite(whole, "julian_date.whole"); !ok) return std::unexpected(ok.error());
    if (auto ok = require_finite(fraction, "julian_date.fraction"); !ok) return std::unexpected(ok.error());
    // Whole and fractional parts are subtracted separately, so that the large day numbers cancel
    // before the small fractions are added. With an epoch of 2460000.5 + 0.75 and a request for
    // 2460001.5 + 0.25 this gives 1440 - 720 = 720 minutes.
    const double minutes =
        (whole - record_->jdsatepoch) * 1440.0 + (fraction - record_->jdsatepoch_fraction) * 1440.0;
    // Finite inputs can still overflow in the subtraction or the scaling, so the result is checked
    // too.
    if (auto ok = require_finite(minutes, "minutes_since_epoch"); !ok) return std::unexpected(ok.error());
    return minutes;
}

std::expected<Prediction, Error> Satellite::propagate_jd(double whole, double fraction) const {
    auto minutes = minutes_since_epoch(whole, fraction);
    if (!minutes) return std::unexpected(minutes.error());
    // Working on a copy keeps this method const and makes a result independent of the times asked
    // for before.
    ElsetRec copy = *record_;
    return propagate_satrec(copy, *minutes);
}

std::expected<Prediction, DecayLatchedError> Satellite::propagate_jd_with_decay_latch(DecayLatch& latch, double whole,
                                                                                     double fraction) const {
    // A bad date is reported before the latch is consulted, and leaves it unchanged.
    auto minutes = minutes_since_epoch(whole, fraction);
    if (!minutes) return std::unexpected(DecayLatchedError::wrap(minutes.error()));
    const MinutesSinceEpoch t{*minutes};
    // The latch holds only minutes, so it must not be shared between satellites. After a failure
    // at 5000 minutes a request for 6000 is refused without propagating, while one for 4000 is
    // still computed.
    if (latch.first_failure && t.value >= latch.first_failure->value) {
        return std::unexpected(DecayLatchedError::latched(*latch.first_failure, t));
    }
    ElsetRec copy = *record_;
    auto p = propagate_satrec(copy, t.value);
    if (p) return *p;
    // Only codes 5 and 6 set the latch; other failures, such as an exhausted step budget, pass
    // through and leave later times open.
    if (p.error().kind == Error::Kind::Code && (p.error().code == 5 || p.error().code == 6)) {
        // Execution gets here only with no failure recorded or with a time before it, so the latch
        // only ever moves earlier: a failure at 4000 replaces one at 5000.
        latch.first_failure = t;
        return std::unexpected(DecayLatchedError::latched(t, t));
    }
    return std::unexpected(DecayLatchedError::wrap(p.error()));
}

}  // namespace veldrian_core::astro::sgp4
