// Why the SP3 writer refused a product. The writer never rounds, shifts or
// drops a value to make it fit its fixed columns; whatever would not read
// back as itself is refused with one of these variants, carrying the field,
// satellite, epoch and numbers involved so that a caller (and the Python
// detail object) can act on them without parsing the message.
//
// Field names are static texts (the writer's own names); offending texts are
// owned copies, so an error outlives the product it came from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "astro/time/time_scale.hpp"
#include "id/id.hpp"
#include "sp3/model.hpp"

namespace veldrian_core::sp3::write {

using astro::time::TimeScale;
using id::GnssSystem;

struct TextNotColumnSafe {
    std::string_view field;
    std::string value;
    friend bool operator==(const TextNotColumnSafe&, const TextNotColumnSafe&) = default;
};
struct TextNotColumnStable {
    std::string_view field;
    std::string value;
    friend bool operator==(const TextNotColumnStable&, const TextNotColumnStable&) = default;
};
struct BlankDescriptor {
    std::string_view field;
    std::string value;
    friend bool operator==(const BlankDescriptor&, const BlankDescriptor&) = default;
};
struct EmptyComment {
    std::size_t index = 0;
    std::string value;
    friend bool operator==(const EmptyComment&, const EmptyComment&) = default;
};
struct TextTooWide {
    std::string_view field;
    std::size_t columns = 0;
    std::string value;
    friend bool operator==(const TextTooWide&, const TextTooWide&) = default;
};
struct IntegerTooWide {
    std::string_view field;
    std::size_t columns = 0;
    std::uint64_t value = 0;
    friend bool operator==(const IntegerTooWide&, const IntegerTooWide&) = default;
};
struct NonFinite {
    std::string_view field;
    friend bool operator==(const NonFinite&, const NonFinite&) = default;
};
struct NumberTooWide {
    std::string_view field;
    std::size_t columns = 0;
    std::size_t decimals = 0;
    double value = 0.0;
    friend bool operator==(const NumberTooWide&, const NumberTooWide&) = default;
};
struct PrecisionNotRepresentable {
    std::string_view field;
    std::size_t columns = 0;
    std::size_t decimals = 0;
    double value = 0.0;
    friend bool operator==(const PrecisionNotRepresentable&, const PrecisionNotRepresentable&) = default;
};
struct AccuracyNotRepresentable {
    GnssSatelliteId satellite{};
    std::size_t epoch_index = 0;
    std::string_view component;
    std::optional<std::int16_t> exponent;
    friend bool operator==(const AccuracyNotRepresentable&, const AccuracyNotRepresentable&) = default;
};
struct AccuracyRecordMismatch {
    GnssSatelliteId satellite{};
    std::size_t epoch_index = 0;
    friend bool operator==(const AccuracyRecordMismatch&, const AccuracyRecordMismatch&) = default;
};
struct AccuracyBasisMissing {
    GnssSatelliteId satellite{};
    std::size_t epoch_index = 0;
    friend bool operator==(const AccuracyBasisMissing&, const AccuracyBasisMissing&) = default;
};
struct YearNotRepresentable {
    std::size_t epoch_index = 0;
    std::int64_t year = 0;
    friend bool operator==(const YearNotRepresentable&, const YearNotRepresentable&) = default;
};
struct EpochNotRestatable {
    std::size_t epoch_index = 0;
    double field_seconds = 0.0;
    double residual_s = 0.0;  // NaN when no statement could be read back
    friend bool operator==(const EpochNotRestatable&, const EpochNotRestatable&) = default;
};
struct EpochTimeScaleMismatch {
    std::size_t epoch_index = 0;
    TimeScale epoch_scale = TimeScale::Utc;
    TimeScale header_scale = TimeScale::Utc;
    friend bool operator==(const EpochTimeScaleMismatch&, const EpochTimeScaleMismatch&) = default;
};
struct HeaderTimeScaleMismatch {
    Sp3TimeSystem time_system = Sp3TimeSystem::Gps;
    TimeScale time_scale = TimeScale::Utc;
    friend bool operator==(const HeaderTimeScaleMismatch&, const HeaderTimeScaleMismatch&) = default;
};
struct EpochCountMismatch {
    std::uint64_t declared = 0;
    std::size_t epochs = 0;
    friend bool operator==(const EpochCountMismatch&, const EpochCountMismatch&) = default;
};
struct AccuracyCodeCountMismatch {
    std::size_t satellites = 0;
    std::size_t codes = 0;
    friend bool operator==(const AccuracyCodeCountMismatch&, const AccuracyCodeCountMismatch&) = default;
};
struct DuplicateSatellite {
    GnssSatelliteId satellite{};
    friend bool operator==(const DuplicateSatellite&, const DuplicateSatellite&) = default;
};
struct SatelliteNotRepresentable {
    GnssSystem system = GnssSystem::Gps;
    std::uint8_t prn = 0;
    friend bool operator==(const SatelliteNotRepresentable&, const SatelliteNotRepresentable&) = default;
};
struct EpochArrayLengthMismatch {
    std::string_view field;
    std::size_t epochs = 0;
    std::size_t entries = 0;
    friend bool operator==(const EpochArrayLengthMismatch&, const EpochArrayLengthMismatch&) = default;
};
struct UndeclaredSatelliteRecord {
    GnssSatelliteId satellite{};
    std::size_t epoch_index = 0;
    friend bool operator==(const UndeclaredSatelliteRecord&, const UndeclaredSatelliteRecord&) = default;
};
struct ConflictingRecords {
    GnssSatelliteId satellite{};
    std::size_t epoch_index = 0;
    friend bool operator==(const ConflictingRecords&, const ConflictingRecords&) = default;
};
struct VelocityStateInPositionProduct {
    std::string_view field;
    GnssSatelliteId satellite{};
    std::size_t epoch_index = 0;
    friend bool operator==(const VelocityStateInPositionProduct&, const VelocityStateInPositionProduct&) = default;
};
struct RecordValueNonFinite {
    std::string_view field;
    GnssSatelliteId satellite{};
    std::size_t epoch_index = 0;
    friend bool operator==(const RecordValueNonFinite&, const RecordValueNonFinite&) = default;
};
struct RecordValueTooWide {
    std::string_view field;
    GnssSatelliteId satellite{};
    std::size_t epoch_index = 0;
    std::size_t columns = 0;
    std::size_t decimals = 0;
    double column_value = 0.0;
    friend bool operator==(const RecordValueTooWide&, const RecordValueTooWide&) = default;
};
struct RecordValueNotRepresentable {
    std::string_view field;
    GnssSatelliteId satellite{};
    std::size_t epoch_index = 0;
    std::size_t columns = 0;
    std::size_t decimals = 0;
    double stored = 0.0;
    double column_value = 0.0;
    friend bool operator==(const RecordValueNotRepresentable&, const RecordValueNotRepresentable&) = default;
};
struct RecordReadsAsAbsent {
    std::string_view field;
    GnssSatelliteId satellite{};
    std::size_t epoch_index = 0;
    double column_value = 0.0;
    friend bool operator==(const RecordReadsAsAbsent&, const RecordReadsAsAbsent&) = default;
};
struct RecordFieldsDisagree {
    std::string_view field;
    GnssSatelliteId satellite{};
    std::size_t epoch_index = 0;
    std::optional<double> stored;
    std::optional<double> native;
    friend bool operator==(const RecordFieldsDisagree&, const RecordFieldsDisagree&) = default;
};

// The variants in their fixed order; the index is the kind.
using Sp3WriteErrorVariant =
    std::variant<TextNotColumnSafe, TextNotColumnStable, BlankDescriptor, EmptyComment, TextTooWide, IntegerTooWide,
                 NonFinite, NumberTooWide, PrecisionNotRepresentable, AccuracyNotRepresentable,
                 AccuracyRecordMismatch, AccuracyBasisMissing, YearNotRepresentable, EpochNotRestatable,
                 EpochTimeScaleMismatch, HeaderTimeScaleMismatch, EpochCountMismatch, AccuracyCodeCountMismatch,
                 DuplicateSatellite, SatelliteNotRepresentable, EpochArrayLengthMismatch, UndeclaredSatelliteRecord,
                 ConflictingRecords, VelocityStateInPositionProduct, RecordValueNonFinite, RecordValueTooWide,
                 RecordValueNotRepresentable, RecordReadsAsAbsent, RecordFieldsDisagree>;

inline constexpr std::size_t kSp3WriteErrorVariantCount = std::variant_size_v<Sp3WriteErrorVariant>;

class Sp3WriteError {
public:
    template <class V>
        requires std::is_constructible_v<Sp3WriteErrorVariant, V&&>
    Sp3WriteError(V&& v) : v_(std::forward<V>(v)) {}  // NOLINT(google-explicit-constructor)

    const Sp3WriteErrorVariant& variant() const { return v_; }
    std::size_t index() const { return v_.index(); }
    template <class V>
    const V* get_if() const {
        return std::get_if<V>(&v_);
    }

    // The variant name ("IntegerTooWide").
    std::string_view kind() const;
    // The refusal's text.
    std::string message() const;

    // The fields that several variants share, none where the variant names
    // no such field. `field` is not the component of AccuracyNotRepresentable.
    std::optional<std::string_view> field() const;
    std::optional<std::size_t> columns() const;
    std::optional<std::size_t> decimals() const;
    std::optional<std::size_t> epoch_index() const;
    // For SatelliteNotRepresentable this is the system and number as held,
    // which may lie outside 1..99.
    std::optional<GnssSatelliteId> satellite() const;

    // Same variant with equal fields; floats compare numerically, so a NaN
    // field never compares equal.
    friend bool operator==(const Sp3WriteError&, const Sp3WriteError&) = default;

private:
    Sp3WriteErrorVariant v_;
};

// The variant name of an index (0 to 28).
std::string_view sp3_write_error_kind_name(std::size_t index);

// A satellite as its token with at least two digits ("G07", "G100").
std::string satellite_token_text(GnssSystem system, unsigned number);

}  // namespace veldrian_core::sp3::write
