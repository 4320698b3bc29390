// The outcome of a relativistic clock term query, shared by every ephemeris
// source: the source's clock already contains the term, the term in
// seconds, or no term can be formed.
#pragma once

#include <cstdint>
#include <optional>

namespace veldrian_core::sp3::interp {

struct ClockRelativity {
    enum class Kind : std::uint8_t { NotApplicable = 0, Term = 1, Unavailable = 2 };
    Kind kind = Kind::Unavailable;
    double term_s = 0.0;  // Term only

    static constexpr ClockRelativity not_applicable() { return {Kind::NotApplicable, 0.0}; }
    static constexpr ClockRelativity term(double seconds) { return {Kind::Term, seconds}; }
    static constexpr ClockRelativity unavailable() { return {Kind::Unavailable, 0.0}; }
    std::optional<double> value() const { return kind == Kind::Term ? std::optional<double>(term_s) : std::nullopt; }
    friend bool operator==(const ClockRelativity&, const ClockRelativity&) = default;
};

}  // namespace veldrian_core::sp3::interp
