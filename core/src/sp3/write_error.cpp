/*
 * Turns a stored refusal into its kind name, its message and the fields that several variants
 * share. The variant's index picks the name from a table, while a visitor with one overload per
 * alternative composes the message. The shared accessors also visit the variant, but compile-time
 * probes on member names decide whether an alternative yields a value or none. Adding an
 * alternative therefore means extending the name table and the visitor, while the accessors pick
 * up its members by themselves.
 */
#include "sp3/write_error.hpp"

#include <array>
#include <type_traits>

#include "error/text_forms.hpp"

namespace veldrian_core::sp3::write {

namespace {

using error::debug_f64;
using error::debug_str;
using error::display_f64;

// Indexed by the variant's index, so the order must match Sp3WriteErrorVariant: IntegerTooWide is
// the sixth alternative and sits at index 5. The array size comes from the variant, so a surplus
// name does not compile, but a forgotten one leaves an empty name at the end and a swapped pair
// goes unnoticed.
constexpr std::array<std::string_view, kSp3WriteErrorVariantCount> kKindNames = {
    "TextNotColumnSafe",
    "TextNotColumnStable",
    "BlankDescriptor",
    "EmptyComment",
    "TextTooWide",
    "IntegerTooWide",
    "NonFinite",
    "NumberTooWide",
    "PrecisionNotRepresentable",
    "AccuracyNotRepresentable",
    "AccuracyRecordMismatch",
    "AccuracyBasisMissing",
    "YearNotRepresentable",
    "EpochNotRestatable",
    "EpochTimeScaleMismatch",
    "HeaderTimeScaleMismatch",
    "EpochCountMismatch",
    "AccuracyCodeCountMismatch",
    "DuplicateSatellite",
    "SatelliteNotRepresentable",
    "EpochArrayLengthMismatch",
    "UndeclaredSatelliteRecord",
    "ConflictingRecords",
    "VelocityStateInPositionProduct",
    "RecordValueNonFinite",
    "RecordValueTooWide",
    "RecordValueNotRepresentable",
    "RecordReadsAsAbsent",
    "RecordFieldsDisagree",
};

// Makes a std::string so that the view can be joined with + in the messages below.
std::string sv(std::string_view t) { return std::string(t); }
// For unsigned values only: a negative number would wrap to a huge one. Signed values such as the
// year and the exponent go to std::to_string directly.
std::string num(std::uint64_t v) { return std::to_string(v); }
std::string sat(GnssSatelliteId s) { return satellite_token_text(s.system, s.prn); }
std::string scale(TimeScale s) { return std::string(astro::time::time_scale_debug_name(s)); }
// Names a fixed-point column in Fortran style: 14 columns with 6 decimals gives "F14.6".
std::string fixed_form(std::size_t columns, std::size_t decimals) {
    return "F" + num(columns) + "." + num(decimals);
}
// An absent value prints as "None" and a present one inside "Some(...)", so a missing number
// cannot be mistaken for zero.
std::string optional_f64(const std::optional<double>& v) {
    return v ? "Some(" + debug_f64(*v) + ")" : std::string("None");
}
std::string optional_i16(const std::optional<std::int16_t>& v) {
    return v ? "Some(" + std::to_string(*v) + ")" : std::string("None");
}

// The visitor behind message(). std::visit needs a result for each alternative, so a new
// alternative without an overload here fails to compile. Field names are inserted as they are,
// while offending texts pass through debug_str.
struct MessageOf {
    std::string operator()(const TextNotColumnSafe& e) const {
        return "SP3 " + sv(e.field) + " " + debug_str(e.value) + " carries a byte fixed-column SP3 text cannot hold";
    }
    std::string operator()(const TextNotColumnStable& e) const {
        return "SP3 " + sv(e.field) + " " + debug_str(e.value) + " carries whitespace its column loses when read back";
    }
    std::string operator()(const BlankDescriptor& e) const {
        return "SP3 " + sv(e.field) + " " + debug_str(e.value) +
               " is blank, which its column reads back as an absent field";
    }
    std::string operator()(const EmptyComment& e) const {
        // The index is printed as held, with no offset added.
        return "SP3 comment " + num(e.index) + " " + debug_str(e.value) +
               " carries no text, which its record reads back as padding";
    }
    std::string operator()(const TextTooWide& e) const {
        return "SP3 " + sv(e.field) + " " + debug_str(e.value) + " is wider than its " + num(e.columns) + " columns";
    }
    std::string operator()(const IntegerTooWide& e) const {
        return "SP3 " + sv(e.field) + " " + num(e.value) + " exceeds its " + num(e.columns) + " columns";
    }
    std::string operator()(const NonFinite& e) const { return "SP3 " + sv(e.field) + " is not finite"; }
    std::string operator()(const NumberTooWide& e) const {
        return "SP3 " + sv(e.field) + " " + display_f64(e.value) + " is wider than its " +
               fixed_form(e.columns, e.decimals) + " field";
    }
    std::string operator()(const PrecisionNotRepresentable& e) const {
        return "SP3 " + sv(e.field) + " " + display_f64(e.value) + " is finer than its " +
               fixed_form(e.columns, e.decimals) + " field states";
    }
    std::string operator()(const AccuracyNotRepresentable& e) const {
        // Names the component rather than a field; this alternative has no field member, so
        // field() gives none for it.
        return "SP3 " + sv(e.component) + " accuracy for " + sat(e.satellite) + " at epoch " + num(e.epoch_index) +
               " with exponent " + optional_i16(e.exponent) + " cannot be represented by the output bases";
    }
    std::string operator()(const AccuracyRecordMismatch& e) const {
        return "SP3 accuracy record for " + sat(e.satellite) + " at epoch " + num(e.epoch_index) +
               " has no matching output record";
    }
    std::string operator()(const AccuracyBasisMissing& e) const {
        return "SP3 accuracy record for " + sat(e.satellite) + " at epoch " + num(e.epoch_index) +
               " refers to a missing source base";
    }
    std::string operator()(const YearNotRepresentable& e) const {
        // The year is signed, so it bypasses num and a negative year keeps its sign.
        return "SP3 epoch " + num(e.epoch_index) + " falls in year " + std::to_string(e.year) +
               ", outside the 4-digit year field";
    }
    std::string operator()(const EpochNotRestatable& e) const {
        return "SP3 epoch " + num(e.epoch_index) + " sits " + display_f64(e.residual_s) +
               " s from the instant its record would state at " + display_f64(e.field_seconds) + " s";
    }
    std::string operator()(const EpochTimeScaleMismatch& e) const {
        return "SP3 epoch " + num(e.epoch_index) + " is in " + scale(e.epoch_scale) + " but the header states " +
               scale(e.header_scale);
    }
    std::string operator()(const HeaderTimeScaleMismatch& e) const {
        return "SP3 header time system " + sv(sp3_time_system_label(e.time_system)) + " does not carry time scale " +
               scale(e.time_scale);
    }
    std::string operator()(const EpochCountMismatch& e) const {
        return "SP3 header declares " + num(e.declared) + " epochs but the product holds " + num(e.epochs);
    }
    std::string operator()(const AccuracyCodeCountMismatch& e) const {
        return "SP3 header declares " + num(e.satellites) + " satellites but holds " + num(e.codes) +
               " accuracy codes";
    }
    std::string operator()(const DuplicateSatellite& e) const {
        return "SP3 header satellite list names " + sat(e.satellite) + " more than once";
    }
    std::string operator()(const SatelliteNotRepresentable& e) const {
        // Spells out the system and the bare number instead of using sat, because the number may
        // have no valid token: 0 prints as "0" here, where sat would pad it to "00".
        return "SP3 header satellite " + id::system_debug(e.system) + " " + num(e.prn) +
               " has no 01..99 token that reads back as itself";
    }
    std::string operator()(const EpochArrayLengthMismatch& e) const {
        return "SP3 " + sv(e.field) + " holds " + num(e.entries) + " entries for " + num(e.epochs) + " epochs";
    }
    std::string operator()(const UndeclaredSatelliteRecord& e) const {
        return "SP3 epoch " + num(e.epoch_index) + " holds a record for undeclared satellite " + sat(e.satellite);
    }
    std::string operator()(const ConflictingRecords& e) const {
        return "SP3 epoch " + num(e.epoch_index) + " holds both a state and a clock record for " + sat(e.satellite);
    }
    std::string operator()(const VelocityStateInPositionProduct& e) const {
        return "SP3 position product holds a " + sv(e.field) + " for " + sat(e.satellite) + " at epoch " +
               num(e.epoch_index);
    }
    std::string operator()(const RecordValueNonFinite& e) const {
        return "SP3 " + sv(e.field) + " for " + sat(e.satellite) + " at epoch " + num(e.epoch_index) +
               " is not finite";
    }
    std::string operator()(const RecordValueTooWide& e) const {
        // Prints the value in the units of the column, the only number this alternative carries.
        return "SP3 " + sv(e.field) + " for " + sat(e.satellite) + " at epoch " + num(e.epoch_index) + " is " +
               display_f64(e.column_value) + ", wider than its " + fixed_form(e.columns, e.decimals) + " field";
    }
    std::string operator()(const RecordValueNotRepresentable& e) const {
        // Prints two numbers: first the value the product holds, then the coarser one its column
        // would state, so the lost digits can be seen.
        return "SP3 " + sv(e.field) + " " + display_f64(e.stored) + " for " + sat(e.satellite) + " at epoch " +
               num(e.epoch_index) + " is finer than the " + display_f64(e.column_value) + " its " +
               fixed_form(e.columns, e.decimals) + " field states";
    }
    std::string operator()(const RecordReadsAsAbsent& e) const {
        return "SP3 " + sv(e.field) + " for " + sat(e.satellite) + " at epoch " + num(e.epoch_index) + " is " +
               display_f64(e.column_value) + ", which the format reads back as an absent value";
    }
    std::string operator()(const RecordFieldsDisagree& e) const {
        // Either side may be absent, so a value held on one side only reads as "Some(...)" beside
        // "None".
        return "SP3 " + sv(e.field) + " for " + sat(e.satellite) + " at epoch " + num(e.epoch_index) + " holds " +
               optional_f64(e.stored) + " beside native " + optional_f64(e.native);
    }
};

// Tells at compile time whether an alternative has a member called field. The primary template
// answers no; the specialization below is chosen only when decltype(T::field) is well formed. The
// match is on the exact name, so field_seconds in EpochNotRestatable does not count.
template <class T, class = void>
struct HasField : std::false_type {};
template <class T>
struct HasField<T, std::void_t<decltype(T::field)>> : std::true_type {};
// Separate from the decimals probe, because TextTooWide and IntegerTooWide have a column count but
// no decimals.
template <class T, class = void>
struct HasColumns : std::false_type {};
template <class T>
struct HasColumns<T, std::void_t<decltype(T::columns)>> : std::true_type {};
template <class T, class = void>
struct HasDecimals : std::false_type {};
template <class T>
struct HasDecimals<T, std::void_t<decltype(T::decimals)>> : std::true_type {};
// EpochCountMismatch and EpochArrayLengthMismatch hold epoch counts under other names, so they
// answer no.
template <class T, class = void>
struct HasEpochIndex : std::false_type {};
template <class T>
struct HasEpochIndex<T, std::void_t<decltype(T::epoch_index)>> : std::true_type {};
// SatelliteNotRepresentable answers no, since it keeps system and prn as separate members;
// satellite() handles it by hand.
template <class T, class = void>
struct HasSatellite : std::false_type {};
template <class T>
struct HasSatellite<T, std::void_t<decltype(T::satellite)>> : std::true_type {};

}  // namespace

// Accepts any index: the last name is at 28, and 29 or more gives an empty view instead of reading
// past the table.
std::string_view sp3_write_error_kind_name(std::size_t index) {
    return index < kKindNames.size() ? kKindNames[index] : std::string_view();
}

// Pads to two digits and never truncates or checks the range: 0 gives the system letter and "00",
// and 100 keeps its three digits.
std::string satellite_token_text(GnssSystem system, unsigned number) {
    std::string out(1, id::system_letter(system));
    if (number < 10) out.push_back('0');
    out += std::to_string(number);
    return out;
}

std::string_view Sp3WriteError::kind() const { return kKindNames[v_.index()]; }

std::string Sp3WriteError::message() const { return std::visit(MessageOf{}, v_); }

// The returned view refers to the writer's static field name, not to storage inside this error.
std::optional<std::string_view> Sp3WriteError::field() const {
    // The lambda states its return type because its two returns, a member and nullopt, would
    // otherwise deduce different types.
    return std::visit(
        [](const auto& e) -> std::optional<std::string_view> {
            // decay_t is needed because decltype(e) is a const reference, on which the probe would
            // quietly answer no for every alternative. The test must be if constexpr: with a plain
            // if, e.field would have to compile for alternatives that lack it.
            if constexpr (HasField<std::decay_t<decltype(e)>>::value) return e.field;
            return std::nullopt;
        },
        v_);
}

// Works as field() does: IntegerTooWide yields its column count, while NonFinite has none to give.
std::optional<std::size_t> Sp3WriteError::columns() const {
    return std::visit(
        [](const auto& e) -> std::optional<std::size_t> {
            if constexpr (HasColumns<std::decay_t<decltype(e)>>::value) return e.columns;
            return std::nullopt;
        },
        v_);
}

// Has a value only for the fixed-point alternatives, and each of those also has columns.
std::optional<std::size_t> Sp3WriteError::decimals() const {
    return std::visit(
        [](const auto& e) -> std::optional<std::size_t> {
            if constexpr (HasDecimals<std::decay_t<decltype(e)>>::value) return e.decimals;
            return std::nullopt;
        },
        v_);
}

// Zero is a real epoch index, so test the optional itself and not the number in it.
std::optional<std::size_t> Sp3WriteError::epoch_index() const {
    return std::visit(
        [](const auto& e) -> std::optional<std::size_t> {
            if constexpr (HasEpochIndex<std::decay_t<decltype(e)>>::value) return e.epoch_index;
            return std::nullopt;
        },
        v_);
}

std::optional<GnssSatelliteId> Sp3WriteError::satellite() const {
    // Handled before the visit, which would return none for this alternative. The id is filled in
    // directly, without GnssSatelliteId::make, so a number that make might refuse still reaches
    // the caller.
    if (const auto* e = std::get_if<SatelliteNotRepresentable>(&v_)) return GnssSatelliteId{e->system, e->prn};
    return std::visit(
        [](const auto& e) -> std::optional<GnssSatelliteId> {
            if constexpr (HasSatellite<std::decay_t<decltype(e)>>::value) return e.satellite;
            return std::nullopt;
        },
        v_);
}

}  // namespace veldrian_core::sp3::write
