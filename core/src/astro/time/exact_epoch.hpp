// Exact epochs and epoch queries. An epoch counts seconds from J2000
// (2000-01-01 12:00:00) of whatever scale the caller means, every day 86400
// seconds long, as whole seconds, attoseconds and a decimal residue: an epoch
// read from text keeps every digit it was written with, so two epochs written
// alike are equal, hash alike and order correctly. A query adds an exact
// binary offset to an epoch, so that double arithmetic on J2000 seconds names
// exactly the instant it computed.
#pragma once

#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "astro/time/exact_seconds.hpp"

namespace veldrian_core::astro::time::exact {

class ExactEpochQuery;

class ExactEpoch {
public:
    // Declaration order is also the hashing order.
    std::int64_t seconds = 0;
    std::uint64_t attoseconds = 0;  // 0 to 10^18 - 1
    Residue residue;

    static constexpr ExactEpoch j2000() noexcept { return {}; }
    // Whole seconds and attoseconds with a zero residue; none when the
    // attoseconds reach one second.
    static std::optional<ExactEpoch> from_parts(std::int64_t seconds, std::uint64_t attoseconds);
    // A proleptic Gregorian date and a time of day counted uniformly: hour,
    // minute and second are not range-checked and there are no leap seconds.
    static std::optional<ExactEpoch> from_civil(std::int32_t year, std::uint32_t month,
                                                std::uint32_t day, std::int32_t hour,
                                                std::int32_t minute, double second);
    // The value of the double's shortest decimal, never its binary value.
    static std::optional<ExactEpoch> from_j2000_seconds(double seconds);
    // J2000 plus the double's exact binary value.
    static std::optional<ExactEpochQuery> from_binary_j2000_seconds(double seconds);

    ExactEpochQuery query() const;
    ExactSeconds exact_seconds() const;
    double j2000_seconds() const;
    // (this - earlier), rounded once to the nearest double, ties to even.
    double seconds_since(const ExactEpoch& earlier) const;
    // The value modulo a whole number of seconds; none for a period below 1.
    std::optional<double> seconds_modulo(std::int64_t period) const;
    // Compares (this - earlier) with the shortest decimal of the span; none
    // for a NaN span.
    std::optional<std::strong_ordering> compare_interval(const ExactEpoch& earlier,
                                                         double span) const;
    // The day's starting midnight as a Julian date ending in .5, and the
    // correctly rounded fraction of the day in [0, 1].
    std::pair<double, double> split_julian_date() const;

    std::optional<ExactEpoch> checked_add_seconds(double seconds) const;
    std::optional<ExactEpoch> checked_sub_seconds(double seconds) const;
    // The epoch moved by the shortest decimal of the signed value, exactly.
    std::optional<ExactEpoch> checked_offset_seconds(double seconds) const;

    // The total order of the values.
    std::strong_ordering cmp(const ExactEpoch& other) const;
    std::optional<std::strong_ordering> partial_cmp(const ExactEpoch& other) const {
        return cmp(other);
    }
    std::strong_ordering operator<=>(const ExactEpoch& other) const { return cmp(other); }
    // Each value has one representation, so equal fields mean equal values.
    friend bool operator==(const ExactEpoch&, const ExactEpoch&) = default;
};

// Diagnostic text naming every field.
std::string describe(const ExactEpoch& epoch);

class ExactEpochQuery {
public:
    ExactEpochQuery();  // J2000 with a zero offset
    explicit ExactEpochQuery(const ExactEpoch& epoch);  // zero offset
    ExactEpochQuery(ExactEpoch epoch, ExactSeconds offset);

    const ExactEpoch& epoch() const noexcept { return epoch_; }
    const ExactSeconds& offset() const noexcept { return *offset_; }
    // The exact value: epoch plus offset.
    ExactSeconds exact_seconds() const;

    double j2000_seconds() const;
    double seconds_since(const ExactEpoch& epoch) const;
    double seconds_since_query(const ExactEpochQuery& earlier) const;

    // A new offset, offset +/- the double's exact binary value; none for NaN
    // and infinities.
    std::optional<ExactEpochQuery> checked_add_binary_seconds(double seconds) const;
    std::optional<ExactEpochQuery> checked_sub_binary_seconds(double seconds) const;

    // Compares (this - node) exactly with the shortest decimal of the span.
    std::optional<std::strong_ordering> compare_interval_seconds(const ExactSeconds& node,
                                                                 double span) const;
    std::optional<std::strong_ordering> compare_interval_query(const ExactEpochQuery& other,
                                                               double span) const;
    // The node taken at its exact binary value; none for a non-finite node.
    std::optional<std::strong_ordering> compare_interval_binary_j2000_seconds(double node,
                                                                              double span) const;
    // |this - a| against |this - b|; Less when a is strictly nearer.
    std::strong_ordering compare_distance_to(const ExactEpochQuery& a,
                                             const ExactEpochQuery& b) const;

    // Canonical words of the exact value, equal for equal values whatever
    // their representation: sign, power of 2, power of 5 of the reduced
    // denominator, limb count, limbs.
    std::vector<std::uint64_t> exact_hash_words() const;

    bool eq(const ExactEpochQuery& other) const;
    bool equals_with_wide_arithmetic(const ExactEpochQuery& other) const;
    friend bool operator==(const ExactEpochQuery& a, const ExactEpochQuery& b) { return a.eq(b); }

private:
    ExactEpochQuery(ExactEpoch epoch, std::shared_ptr<const ExactSeconds> offset)
        : epoch_(epoch), offset_(std::move(offset)) {}

    ExactEpoch epoch_;
    // Shared between copies and never written after construction.
    std::shared_ptr<const ExactSeconds> offset_;
};

}  // namespace veldrian_core::astro::time::exact
