/*
 * Turns the SP3 enums into the letters, labels and time scales used elsewhere, reads a time system
 * back from its label, and squares accuracies into variances. The functions are pure and share no
 * state. Each switch lists its enumerators without a default, so compiler warnings can point out a
 * newly added one; the return after it serves only values outside the enumeration.
 */
#include "sp3/model.hpp"

#include <cmath>

namespace veldrian_core::sp3 {

char sp3_version_letter(Sp3Version version) {
    switch (version) {
        case Sp3Version::A: return 'a';
        case Sp3Version::B: return 'b';
        case Sp3Version::C: return 'c';
        case Sp3Version::D: return 'd';
    }
    return 'a';
}

// Any value other than Velocity gives 'P'.
char sp3_data_type_letter(Sp3DataType type) { return type == Sp3DataType::Velocity ? 'V' : 'P'; }

std::string_view sp3_time_system_label(Sp3TimeSystem system) {
    switch (system) {
        case Sp3TimeSystem::Gps: return "GPS";
        case Sp3TimeSystem::Glonass: return "GLO";
        case Sp3TimeSystem::Galileo: return "GAL";
        case Sp3TimeSystem::Tai: return "TAI";
        case Sp3TimeSystem::Utc: return "UTC";
        case Sp3TimeSystem::Qzss: return "QZS";
        case Sp3TimeSystem::Beidou: return "BDT";
        case Sp3TimeSystem::Irnss: return "IRN";
    }
    return "GPS";
}

std::string_view sp3_time_system_debug_name(Sp3TimeSystem system) {
    switch (system) {
        case Sp3TimeSystem::Gps: return "Gps";
        case Sp3TimeSystem::Glonass: return "Glonass";
        case Sp3TimeSystem::Galileo: return "Galileo";
        case Sp3TimeSystem::Tai: return "Tai";
        case Sp3TimeSystem::Utc: return "Utc";
        case Sp3TimeSystem::Qzss: return "Qzss";
        case Sp3TimeSystem::Beidou: return "Beidou";
        case Sp3TimeSystem::Irnss: return "Irnss";
    }
    return "Gps";
}

// Not reversible: Gps and Irnss share Gpst, so the time system cannot be recovered from the scale
// alone.
astro::time::TimeScale sp3_time_system_scale(Sp3TimeSystem system) {
    using astro::time::TimeScale;
    switch (system) {
        case Sp3TimeSystem::Gps: return TimeScale::Gpst;
        case Sp3TimeSystem::Glonass: return TimeScale::Glonasst;
        case Sp3TimeSystem::Galileo: return TimeScale::Gst;
        case Sp3TimeSystem::Tai: return TimeScale::Tai;
        case Sp3TimeSystem::Utc: return TimeScale::Utc;
        case Sp3TimeSystem::Qzss: return TimeScale::Qzsst;
        case Sp3TimeSystem::Beidou: return TimeScale::Bdt;
        case Sp3TimeSystem::Irnss: return TimeScale::Gpst;
    }
    return TimeScale::Gpst;
}

// Matching is case-sensitive and does no trimming: "gps" or "GPS " gives nullopt, which the caller
// must handle.
std::optional<Sp3TimeSystem> sp3_time_system_from_label(std::string_view label) {
    if (label == "GPS") return Sp3TimeSystem::Gps;
    if (label == "GLO") return Sp3TimeSystem::Glonass;
    if (label == "GAL") return Sp3TimeSystem::Galileo;
    if (label == "TAI") return Sp3TimeSystem::Tai;
    if (label == "UTC") return Sp3TimeSystem::Utc;
    if (label == "QZS") return Sp3TimeSystem::Qzss;
    // The spelling is not kept: "BDS" read here is written back as "BDT" by sp3_time_system_label.
    if (label == "BDT" || label == "BDS") return Sp3TimeSystem::Beidou;
    if (label == "IRN") return Sp3TimeSystem::Irnss;
    return std::nullopt;
}

std::string_view Sp3AccuracyValue::kind_label() const {
    switch (kind_) {
        case Kind::Known: return "known";
        case Kind::Unknown: return "unknown";
        case Kind::TooLarge: return "too_large";
        case Kind::InvalidBase: return "invalid_base";
        case Kind::Overflow: return "overflow";
    }
    return "unknown";
}

Sp3AccuracyValue Sp3AccuracyValue::squared() const {
    if (kind_ != Kind::Known) return *this;
    // Handled first because a true zero would fail the v > 0.0 test below and be taken for an
    // underflow; -0.0 also leaves as +0.0.
    if (value_ == 0.0) return known(0.0);
    const double v = value_ * value_;
    // Known(1e200) squares to infinity and Known(1e-200) to 0.0, so both become Overflow, while
    // Known(0.5) gives Known(0.25).
    if (std::isfinite(v) && v > 0.0) return known(v);
    return overflow();
}

}  // namespace veldrian_core::sp3
