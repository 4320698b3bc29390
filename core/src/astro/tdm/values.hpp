// Record values and time tags: the closed set of number tokens a record
// may carry with the range rule of each observable, and the exact key of a
// time tag that orders and de-duplicates records without rounding.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "astro/tdm/diagnostics.hpp"
#include "astro/tdm/model.hpp"

namespace veldrian_core::astro::tdm {

// An exact time tag: days from 1970-01-01 (proleptic Gregorian), hour,
// minute, second (60 for a leap second) and the fraction of the second in
// units of 1e-38 s. Equal instants give equal keys however many trailing
// zeros their fractions carry.
struct EpochKey {
    std::int64_t day = 0;
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t second = 0;
    unsigned __int128 fraction = 0;
    friend auto operator<=>(const EpochKey&, const EpochKey&) = default;
};

struct EpochKeyHash {
    std::size_t operator()(const EpochKey& k) const noexcept;
};

std::expected<TdmScalar, TdmError> parse_scalar(std::string_view keyword, std::string_view token,
                                                const TdmObservable& observable);
// The number alone, with the checks of `parse_scalar`.
std::expected<double, TdmError> scalar_value(std::string_view keyword, std::string_view token,
                                             const TdmObservable& observable);
std::optional<TdmError> validate_record_value(std::string_view keyword, const TdmObservable& observable,
                                              const TdmScalar& scalar);

bool is_unsigned_integer(std::string_view text);
// One '.', at least one character either side, every other character an
// ASCII digit; with `cap` at most 16 digits in all.
bool is_fixed_point_token(std::string_view text, bool cap);
// The number formed by the next `n` characters from `pos` when all are
// ASCII digits.
std::optional<unsigned> fixed_digits(std::string_view text, std::size_t pos, unsigned n);

std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d);
struct LeapSlot {
    std::uint8_t hour;
    std::uint8_t minute;
};
// Where second 60 may occur: 23:59 under UTC, 02:59 under GLONASS (any
// letter case); nothing under any other or no time system.
std::optional<LeapSlot> leap_second_reading(const std::optional<std::string>& time_system);
std::optional<EpochKey> parse_epoch_key(std::string_view tag, const std::optional<std::string>& time_system);

// Per data keyword: no epoch repeated, none earlier than the latest one
// accepted. `keys` runs parallel to `records`.
std::optional<TdmError> check_record_order(std::span<const TdmDataRecord> records, std::span<const EpochKey> keys,
                                           std::uint64_t segment, const TdmPolicy& policy,
                                           std::vector<TdmWarning>& warnings);

}  // namespace veldrian_core::astro::tdm
