// Records a product holds as values because an edit inserted or changed
// them, or because the product was built from clock samples, and their
// rendering back into record lines. Source records never pass through here:
// the writer restates their lines as they stand.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "astro/time/model.hpp"
#include "rinex_clock/error.hpp"
#include "rinex_clock/record.hpp"
#include "validate/civil.hpp"

namespace veldrian_core::rinex_clock {

struct TypedRecord {
    // The civil fields an edit kept from its source record (or took from a
    // caller), with the seconds text the source wrote, restated when it fits
    // the seconds field.
    struct CivilEpoch {
        validate::ValidCivilFemtosecond fields;
        std::optional<std::string> seconds_text;
        friend bool operator==(const CivilEpoch&, const CivilEpoch&) = default;
    };

    // An instant a builder or an insertion into a built product gave, with
    // the spelling it came from (GPS seconds of a series row).
    struct InstantEpoch {
        astro::time::model::Instant instant;
        PointEpochSource source;
        friend bool operator==(const InstantEpoch&, const InstantEpoch&) = default;
    };

    std::variant<InstantEpoch, CivilEpoch> epoch;
    // Text after the last column of the source's parent line and its column.
    std::optional<std::pair<std::string, std::size_t>> trailing_text;
    std::string name;
    std::vector<double> values;
    ClockRecordType record_type = ClockRecordType::AS;

    // The record as a product with this epoch reading shows it: a civil
    // epoch gains its split in the product's scale (none without one or when
    // the fields name no epoch there); an instant keeps itself and shows its
    // nearest-microsecond civil fields.
    ClockRecord view(const EpochReading& reading) const;
    // The spelling a sample of this record carries.
    PointEpochSource sample_source() const;

    friend bool operator==(const TypedRecord&, const TypedRecord&) = default;
};

struct RenderedRecord {
    std::vector<std::string> lines;  // parent, then continuation past two values
    bool rounded = false;            // the epoch was moved to the nearest microsecond
};

// The lines of one typed record in `layout`, checked in a fixed order:
// values, epoch, value texts, name, year, then the lines themselves.
// `product_scale` is the scale epochs must be in (none: any writable
// scale); `last_column_85` places a V304 second value in columns 67 to 85;
// `allow_rounding` writes an epoch finer than the microsecond field at the
// nearest microsecond instead of refusing it.
std::expected<RenderedRecord, RinexClockError> render_record_with(const TypedRecord& record, ClockLayout layout,
                                                                  std::optional<astro::time::TimeScale> product_scale,
                                                                  bool last_column_85, bool allow_rounding);

// The departure of a record written at its nearest microsecond: its index in
// records order, its name, its instant as the product shows it and the epoch
// fields of its first rendered line joined by single blanks.
policy::ClockWriteDeparture epoch_departure(std::size_t index, const TypedRecord& record,
                                            const EpochReading& reading, ClockLayout layout,
                                            std::string_view first_line);

}  // namespace veldrian_core::rinex_clock
