// Record values and time tags: the closed set of number tokens a record
// may carry with the range rule of each observable, and the exact key of a
// time tag that orders and de-duplicates records without rounding.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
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

// A record of a segment at an instant and keyword an earlier segment of
// the same metadata (participants, path, mode and span) gave, with another
// number: one measurement stated twice, which no reader can choose between.
// Identical repeats are written data, not a conflict.
struct RestatedRecord {
    std::size_t segment = 0;
    std::size_t record = 0;
    std::size_t earlier = 0;
    std::size_t earlier_record = 0;
};

// Segments are handed over in order, each with the keys of its records;
// the records must outlive the index. A segment whose metadata no earlier
// one shares costs one lookup: records are indexed only once a second
// segment of that metadata comes.
class RestatementIndex {
public:
    std::optional<RestatedRecord> add(std::span<const TdmSegment> segments, std::size_t s,
                                      std::span<const EpochKey> keys);

private:
    struct RecordKey {
        std::string_view keyword;
        EpochKey epoch;
        friend bool operator==(const RecordKey&, const RecordKey&) = default;
    };
    struct RecordKeyHash {
        std::size_t operator()(const RecordKey& k) const noexcept;
    };
    struct Group {
        std::vector<std::size_t> segments;
        std::unordered_map<RecordKey, std::pair<std::size_t, std::size_t>, RecordKeyHash> given;
    };
    std::unordered_map<std::string, Group> groups_;
};

std::string restated_record_text(std::span<const TdmSegment> segments, const RestatedRecord& hit);

}  // namespace veldrian_core::astro::tdm
