// Geocentric Sun and Moon from a short closed-form series, in metres: in
// the mean equator and equinox of date, or rotated into the ITRS. No
// ephemeris file and no state; every call is a pure function of its time
// argument (and, for the Earth-fixed forms, of the time scales and polar
// motion).
#pragma once

#include <array>
#include <expected>
#include <string>

#include "astro/frames/errors.hpp"
#include "astro/time/scales.hpp"
#include "validate/field_error.hpp"

namespace veldrian_core::astro::bodies::sun_moon {

using Vec3 = std::array<double, 3>;

struct SunMoonVectors {
    Vec3 sun{};
    Vec3 moon{};
    friend bool operator==(const SunMoonVectors&, const SunMoonVectors&) = default;
};

struct SunMoonError {
    enum class Variant : std::uint8_t { InvalidInput = 0, FrameTransform = 1 };

    Variant variant = Variant::InvalidInput;
    // InvalidInput: static texts
    const char* field = "";
    const char* reason = "";
    // FrameTransform
    frames::FrameTransformError frame;

    static SunMoonError invalid_input(const char* field, const char* reason) noexcept {
        SunMoonError e;
        e.field = field;
        e.reason = reason;
        return e;
    }
    static SunMoonError frame_transform(const frames::FrameTransformError& error) noexcept {
        SunMoonError e;
        e.variant = Variant::FrameTransform;
        e.frame = error;
        return e;
    }

    // "invalid Sun/Moon input {field}: {reason}" or
    // "Sun/Moon frame transform failed: {error}".
    std::string display() const;
    // InvalidInput { field: "...", reason: "..." } / FrameTransform(...)
    std::string debug() const;

    // Lets `with_ut1_validity` hand back its UT1 refusal in this error.
    explicit SunMoonError(const frames::FrameTransformError& error) noexcept
        : variant(Variant::FrameTransform), frame(error) {}
    SunMoonError() = default;

    friend bool operator==(const SunMoonError& a, const SunMoonError& b) noexcept;
};

// The series in the mean equator and equinox of date; `t` is Julian
// centuries of TT since J2000. No validation.
SunMoonVectors sun_moon_eci_unchecked(double t) noexcept;
std::expected<SunMoonVectors, SunMoonError> sun_moon_eci(double t) noexcept;
std::expected<SunMoonVectors, SunMoonError> sun_moon_eci_at(const time::scales::TimeScales& scales) noexcept;

// Earth-fixed positions; polar motion (radians) is applied unless both
// angles compare equal to zero. UT1 outside the embedded table is refused
// unless the caller's permissive policy cleared the status.
std::expected<SunMoonVectors, SunMoonError> sun_moon_ecef_with_polar_motion(const time::scales::TimeScales& scales,
                                                                            double xp_rad, double yp_rad) noexcept;
std::expected<SunMoonVectors, SunMoonError> sun_moon_ecef(const time::scales::TimeScales& scales) noexcept;

// The InvalidInput naming the same field, with the kind's reason phrase.
SunMoonError map_sun_moon_input(validate::FieldError error) noexcept;

}  // namespace veldrian_core::astro::bodies::sun_moon
