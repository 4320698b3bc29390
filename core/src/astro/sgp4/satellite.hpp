// SGP4 satellites: an element set bound to an initialised propagation
// record, built from two TLE lines or from an element set, and propagated
// to two-part UTC Julian dates or minutes since epoch.
//
// A satellite never changes after construction: every propagation runs the
// kernel on a private copy of its fixed-size record, so one satellite can be
// propagated from many threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "astro/sgp4/vallado.hpp"
#include "astro/tle/tle.hpp"

namespace veldrian_core::validate {
struct FieldError;
}
namespace veldrian_core::astro::omm {
struct Omm;
}

namespace veldrian_core::astro::sgp4 {

using vallado::ElsetRec;

struct JulianDate {
    double whole = 0.0;
    double fraction = 0.0;

    // The SGP4 Julian date of a UTC instant in Unix microseconds.
    static JulianDate from_unix_microseconds(std::int64_t microseconds);
};

struct MinutesSinceEpoch {
    double value = 0.0;
    // "MinutesSinceEpoch(55.0)"
    std::string debug() const;
};

enum class OpsMode : std::uint8_t { Afspc = 0, Improved = 1 };

struct ElementSet {
    JulianDate epoch;
    double bstar = 0.0;
    std::optional<double> mean_motion_dot;
    std::optional<double> mean_motion_double_dot;
    std::optional<double> sgp4_epoch_days;
    std::optional<std::uint32_t> catalog_number;
    double eccentricity = 0.0;
    double argument_of_perigee_deg = 0.0;
    double inclination_deg = 0.0;
    double mean_anomaly_deg = 0.0;
    double mean_motion_rev_per_day = 0.0;
    double right_ascension_deg = 0.0;
};

struct Prediction {
    double position_km[3] = {0.0, 0.0, 0.0};
    double velocity_km_s[3] = {0.0, 0.0, 0.0};
};

enum class Sgp4InputErrorKind : std::uint8_t {
    NotFinite,
    NotPositive,
    Negative,
    OutOfRange,
    Missing,
    InvalidFloat,
    InvalidInteger,
    InvalidCivilDate,
    InvalidCivilTime,
};
std::string_view sgp4_input_error_kind_text(Sgp4InputErrorKind kind);

struct Error {
    enum class Kind : std::uint8_t { InvalidInput, NonFinite, InvalidTle, Code, ResonanceStepBudget };
    Error() = default;
    explicit Error(Kind k) : kind(k) {}

    Kind kind = Kind::InvalidInput;
    const char* field = "";  // InvalidInput: the field; NonFinite: the output name
    Sgp4InputErrorKind input_kind = Sgp4InputErrorKind::NotFinite;
    std::string message;       // InvalidTle
    std::int32_t code = 0;     // Code
    std::uint64_t budget = 0;  // ResonanceStepBudget

    static Error invalid_input(const char* field, Sgp4InputErrorKind kind);
    static Error non_finite(const char* output);
    static Error invalid_tle(std::string message);
    static Error code_error(std::int32_t code);
    static Error step_budget(std::uint64_t budget);

    std::string display() const;
    friend bool operator==(const Error& a, const Error& b);
};

struct DecayLatch {
    std::optional<MinutesSinceEpoch> first_failure;
    void clear() { first_failure.reset(); }
};

struct DecayLatchedError {
    // Latched when `sgp4` is absent.
    std::optional<Error> sgp4;
    MinutesSinceEpoch first;
    MinutesSinceEpoch requested;

    static DecayLatchedError wrap(Error error);
    static DecayLatchedError latched(MinutesSinceEpoch first, MinutesSinceEpoch requested);

    std::string display() const;
};

class Satellite {
public:
    static std::expected<std::pair<Satellite, std::vector<tle::ChecksumWarning>>, Error> from_tle_with_policy(
        std::string_view line1, std::string_view line2, OpsMode opsmode, tle::TlePolicy policy);
    // As `from_tle_with_policy`, keeping the whole element set as read for
    // callers that hand it on with the satellite.
    static std::expected<std::pair<Satellite, tle::ParsedTle>, Error> from_tle_keeping_parsed(
        std::string_view line1, std::string_view line2, OpsMode opsmode, tle::TlePolicy policy);
    static std::expected<Satellite, Error> from_tle_with_opsmode(std::string_view line1, std::string_view line2,
                                                                 OpsMode opsmode);
    static std::expected<Satellite, Error> from_elements_with_opsmode(const ElementSet& elements, OpsMode opsmode);
    // The OMM's element set (`omm::to_element_set`), always in IMPROVED mode;
    // no line texts.
    static std::expected<Satellite, Error> from_omm(const omm::Omm& omm);

    Satellite(const Satellite& other);
    Satellite& operator=(const Satellite& other);
    Satellite(Satellite&&) noexcept = default;
    Satellite& operator=(Satellite&&) noexcept = default;
    Satellite clone() const { return *this; }

    std::expected<Prediction, Error> propagate_jd(double whole, double fraction) const;
    std::expected<Prediction, DecayLatchedError> propagate_jd_with_decay_latch(DecayLatch& latch, double whole,
                                                                              double fraction) const;
    // Minutes since epoch of a Julian date, the parts differenced apart;
    // refuses non-finite parts and results.
    std::expected<double, Error> minutes_since_epoch(double whole, double fraction) const;

    const ElementSet& elements() const { return elements_; }
    // The lines as read (trimmed); empty for a satellite made from elements.
    std::string_view line1() const { return record_ ? std::string_view(texts(), line1_size_) : std::string_view(); }
    std::string_view line2() const {
        return record_ ? std::string_view(texts() + line1_size_, line2_size_) : std::string_view();
    }
    const ElsetRec& record() const { return *record_; }
    OpsMode opsmode() const { return opsmode_; }

private:
    // The record and the two line texts after it share one allocation: a
    // file of element sets makes one per satellite rather than three.
    struct RecordDelete {
        void operator()(ElsetRec* record) const noexcept;
    };
    using RecordPtr = std::unique_ptr<ElsetRec, RecordDelete>;
    static RecordPtr allocate_record(std::string_view line1, std::string_view line2);

    Satellite(ElementSet elements, RecordPtr record, std::size_t line1_size, std::size_t line2_size, OpsMode opsmode);
    const char* texts() const { return reinterpret_cast<const char*>(record_.get() + 1); }

    ElementSet elements_;
    RecordPtr record_;
    std::uint32_t line1_size_ = 0;
    std::uint32_t line2_size_ = 0;
    OpsMode opsmode_ = OpsMode::Afspc;
};

// The element set of a parsed TLE (first refusal in field order).
std::expected<ElementSet, tle::TleError> to_element_set(const tle::TleElements& elements);

// Validates and converts an element set, then initialises a record with
// the WGS-72 constants. A record whose time-0 propagation set an error
// code is still returned.
std::expected<ElsetRec, Error> init_satrec_from_elements(const ElementSet& elements, OpsMode opsmode);

// Propagates `record` (the caller's private copy, whose resonance state it
// may advance) to `minutes` since epoch.
std::expected<Prediction, Error> propagate_satrec(ElsetRec& record, double minutes);

JulianDate sgp4_julian_date_from_day_of_year(std::int32_t year, double day);

Error map_input_error(const validate::FieldError& error);

}  // namespace veldrian_core::astro::sgp4
