// Why the RINEX observation writer or the RINEX 2 downgrade refused a
// product, and what the downgrade changed. Both are plain values that hold
// no reference into the product they describe, so they outlive it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "id/id.hpp"

namespace veldrian_core::rinex_obs::write {

using id::GnssSatelliteId;
using id::GnssSystem;

// Refusal because the per-constellation code lists cannot be merged into the single list that
// version 2 has, either since a code has no shared type or since the list lengths differ.
struct CodeListsNotVersionTwo {
    GnssSystem system = GnssSystem::Gps;
    // Position of the offending code when code is set; otherwise the number of codes this system
    // holds.
    std::size_t position = 0;
    std::optional<std::string> code;
    friend bool operator==(const CodeListsNotVersionTwo&, const CodeListsNotVersionTwo&) = default;
};
struct NotVersionTwo {
    double version = 0.0;
    friend bool operator==(const NotVersionTwo&, const NotVersionTwo&) = default;
};
// Version 2 output would carry scale factor records; count is how many. The downgrade reports
// their removal as ScaleFactorsRemoved.
struct ScaleFactorsInVersionTwo {
    std::size_t count = 0;
    friend bool operator==(const ScaleFactorsInVersionTwo&, const ScaleFactorsInVersionTwo&) = default;
};
// One satellite at one epoch has a number of values that does not fit its code list.
struct ValuesWithoutCodes {
    std::size_t epoch_index = 0;
    GnssSatelliteId satellite{};
    std::size_t codes = 0;
    std::size_t values = 0;
    friend bool operator==(const ValuesWithoutCodes&, const ValuesWithoutCodes&) = default;
};
// Returned by check_counts_declared when a satellite has more observation counts than its system
// has declared codes, for example counts = 5 with codes = 4. A system with no declared list has
// codes = 0.
struct CountsWithoutCodes {
    GnssSatelliteId satellite{};
    std::size_t codes = 0;
    std::size_t counts = 0;
    friend bool operator==(const CountsWithoutCodes&, const CountsWithoutCodes&) = default;
};
// Version 2 type names are not tied to a constellation, so a reader learns that a system is
// present only from an observation or a count naming it. A list with neither would vanish on
// reading.
struct CodeListNotStated {
    GnssSystem system = GnssSystem::Gps;
    friend bool operator==(const CodeListNotStated&, const CodeListNotStated&) = default;
};
// The flag is kept as stored, up to 255, while the epoch record has room for one digit.
struct EpochFlagTooWide {
    std::size_t epoch_index = 0;
    std::uint8_t flag = 0;
    friend bool operator==(const EpochFlagTooWide&, const EpochFlagTooWide&) = default;
};
// A blank epoch time is legal only for events, so this pairs the epoch with the flag that rules it
// out.
struct EpochTimeMissing {
    std::size_t epoch_index = 0;
    std::uint8_t flag = 0;
    friend bool operator==(const EpochTimeMissing&, const EpochTimeMissing&) = default;
};
struct EpochPicosecondsNotInVersion {
    std::size_t epoch_index = 0;
    double version = 0.0;
    friend bool operator==(const EpochPicosecondsNotInVersion&, const EpochPicosecondsNotInVersion&) = default;
};
// count is a lower bound, and exceeds the 999 that the count field can declare.
struct TooManyObservationTypes {
    std::size_t count = 0;
    friend bool operator==(const TooManyObservationTypes&, const TooManyObservationTypes&) = default;
};
// The system's code list must equal the union of what the header and the events declare for it.
struct CodeListsNotUnion {
    GnssSystem system = GnssSystem::Gps;
    friend bool operator==(const CodeListsNotUnion&, const CodeListsNotUnion&) = default;
};
struct ValueOutsideDeclaredList {
    std::size_t epoch_index = 0;
    GnssSatelliteId satellite{};
    // Unset when the satellite's constellation has no list in effect at the epoch, as opposed to a
    // list that lacks one code.
    std::optional<std::string> code;
    friend bool operator==(const ValueOutsideDeclaredList&, const ValueOutsideDeclaredList&) = default;
};
struct DeclaredListNotStated {
    GnssSystem system = GnssSystem::Gps;
    friend bool operator==(const DeclaredListNotStated&, const DeclaredListNotStated&) = default;
};
// message holds the explanation of why the records do not read and is appended unchanged to the
// error text.
struct EventRecordsUnreadable {
    std::string message;
    friend bool operator==(const EventRecordsUnreadable&, const EventRecordsUnreadable&) = default;
};
struct ObservableNotRepresentable {
    GnssSystem system = GnssSystem::Gps;
    std::string code;
    double version = 0.0;
    friend bool operator==(const ObservableNotRepresentable&, const ObservableNotRepresentable&) = default;
};
// A known identifier used in a version that does not have it, such as "BDT" in 3.04. Unknown
// identifiers give InvalidLeapSecondsTimeSystem instead.
struct LeapSecondsTimeSystemNotInVersion {
    std::string time_system;
    double version = 0.0;
    friend bool operator==(const LeapSecondsTimeSystemNotInVersion&, const LeapSecondsTimeSystemNotInVersion&) = default;
};
struct InvalidLeapSecondsTimeSystem {
    std::string time_system;
    friend bool operator==(const InvalidLeapSecondsTimeSystem&, const InvalidLeapSecondsTimeSystem&) = default;
};
// Raised when the written text, read again, would differ from the product; what says where.
struct ReadBackMismatch {
    std::string what;
    friend bool operator==(const ReadBackMismatch&, const ReadBackMismatch&) = default;
};

using RinexObsWriteErrorVariant =
    std::variant<CodeListsNotVersionTwo, NotVersionTwo, ScaleFactorsInVersionTwo, ValuesWithoutCodes,
                 CountsWithoutCodes, CodeListNotStated, EpochFlagTooWide, EpochTimeMissing,
                 EpochPicosecondsNotInVersion, TooManyObservationTypes, CodeListsNotUnion, ValueOutsideDeclaredList,
                 DeclaredListNotStated, EventRecordsUnreadable, ObservableNotRepresentable,
                 LeapSecondsTimeSystemNotInVersion, InvalidLeapSecondsTimeSystem, ReadBackMismatch>;

// Closed set of refusals behind one type. Fields common to several alternatives have accessors
// that return nullopt where the active one lacks them.
class RinexObsWriteError {
public:
    // Lets code return an alternative directly, as in std::unexpected(NotVersionTwo{version}). The
    // constraint keeps this greedy template from taking a RinexObsWriteError argument, which must
    // go to the copy or move constructor.
    template <class V>
        requires std::is_constructible_v<RinexObsWriteErrorVariant, V&&>
    RinexObsWriteError(V&& v) : value_(std::forward<V>(v)) {}  // NOLINT: implicit by design

    // Gives access to fields without an accessor, such as the counts in ValuesWithoutCodes.
    const RinexObsWriteErrorVariant& variant() const { return value_; }
    std::string_view kind() const;
    // The refusal's message, placeholders rendered.
    std::string message() const;
    std::string display() const { return message(); }

    std::optional<std::size_t> epoch_index() const;
    std::optional<GnssSystem> system() const;
    std::optional<GnssSatelliteId> satellite() const;
    std::optional<double> version() const;
    std::optional<std::string> code() const;
    std::optional<std::string> time_system() const;

    // Equal means the same alternative with equal fields; two kinds with identical field values
    // still differ.
    friend bool operator==(const RinexObsWriteError&, const RinexObsWriteError&) = default;

private:
    RinexObsWriteErrorVariant value_;
};

// Declared ahead because the types are recursive: a change may be an InEventLists, which holds a
// NestedChange, which holds a change.
struct ObsDowngradeChange;

// The one nested change of InEventLists, owned and copied deeply.
class NestedChange {
public:
    // Takes the change by value and moves it to the heap, so a caller with a temporary pays for no
    // deep copy.
    explicit NestedChange(ObsDowngradeChange change);
    NestedChange(const NestedChange& other);
    // Moving hands over the pointer and leaves the source empty; the source may then only be
    // assigned to or destroyed, since get(), copying and comparison dereference the pointer.
    NestedChange(NestedChange&&) noexcept = default;
    NestedChange& operator=(const NestedChange& other);
    NestedChange& operator=(NestedChange&&) noexcept = default;
    ~NestedChange();
    // The reference is valid until this object is assigned to, moved from or destroyed.
    const ObsDowngradeChange& get() const { return *change_; }
    friend bool operator==(const NestedChange& a, const NestedChange& b);

private:
    // The indirection gives InEventLists a finite size; holding the change directly would make the
    // type contain itself.
    std::unique_ptr<ObsDowngradeChange> change_;
};

struct CodeRenamed {
    GnssSystem system = GnssSystem::Gps;
    std::string from_code;
    std::string to_code;
    friend bool operator==(const CodeRenamed&, const CodeRenamed&) = default;
};
// The code itself is unchanged, only its place in the list differs.
struct CodeMoved {
    GnssSystem system = GnssSystem::Gps;
    std::string code;
    std::size_t from_position = 0;
    std::size_t to_position = 0;
    friend bool operator==(const CodeMoved&, const CodeMoved&) = default;
};
struct CodeAdded {
    GnssSystem system = GnssSystem::Gps;
    std::string code;
    friend bool operator==(const CodeAdded&, const CodeAdded&) = default;
};
// Keeps the removed codes, not just their number, so that the report shows what was dropped.
struct CodeListRemoved {
    GnssSystem system = GnssSystem::Gps;
    std::vector<std::string> codes;
    friend bool operator==(const CodeListRemoved&, const CodeListRemoved&) = default;
};
struct ValueRounded {
    std::size_t epoch_index = 0;
    GnssSatelliteId satellite{};
    std::string code;
    double from_value = 0.0;
    double to_value = 0.0;
    friend bool operator==(const ValueRounded&, const ValueRounded&) = default;
};
// Has the same fields as ValueRounded but is a separate type, so the variant index and kind() can
// tell a rounded slip from a rounded value.
struct CycleSlipRounded {
    std::size_t epoch_index = 0;
    GnssSatelliteId satellite{};
    std::string code;
    double from_value = 0.0;
    double to_value = 0.0;
    friend bool operator==(const CycleSlipRounded&, const CycleSlipRounded&) = default;
};
struct ScaleFactorsRemoved {
    std::size_t count = 0;
    friend bool operator==(const ScaleFactorsRemoved&, const ScaleFactorsRemoved&) = default;
};
struct EpochPicosecondsRemoved {
    std::size_t epoch_index = 0;
    std::uint32_t picoseconds = 0;
    friend bool operator==(const EpochPicosecondsRemoved&, const EpochPicosecondsRemoved&) = default;
};
struct ClockOffsetRounded {
    std::size_t epoch_index = 0;
    double from_offset_s = 0.0;
    double to_offset_s = 0.0;
    friend bool operator==(const ClockOffsetRounded&, const ClockOffsetRounded&) = default;
};
// Wraps a change made to the code lists of an event, adding the epoch index that list changes such
// as CodeRenamed do not carry.
struct InEventLists {
    std::size_t epoch_index = 0;
    NestedChange change;
    friend bool operator==(const InEventLists&, const InEventLists&) = default;
};
struct DeprecatedRecordsRemoved {
    std::string label;
    // Optional, unlike the epoch index in the other changes, so a removal need not belong to an
    // epoch.
    std::optional<std::size_t> epoch_index;
    std::vector<std::string> records;
    friend bool operator==(const DeprecatedRecordsRemoved&, const DeprecatedRecordsRemoved&) = default;
};
// Holds the full text before and after; the two vectors may differ in length.
struct EventRecordsRewritten {
    std::size_t epoch_index = 0;
    std::vector<std::string> from_records;
    std::vector<std::string> to_records;
    friend bool operator==(const EventRecordsRewritten&, const EventRecordsRewritten&) = default;
};

using ObsDowngradeChangeVariant =
    std::variant<CodeRenamed, CodeMoved, CodeAdded, CodeListRemoved, ValueRounded, CycleSlipRounded,
                 ScaleFactorsRemoved, EpochPicosecondsRemoved, ClockOffsetRounded, InEventLists,
                 DeprecatedRecordsRemoved, EventRecordsRewritten>;

// Defined after the variant because it stores one by value, which needs every alternative,
// InEventLists included, to be complete.
struct ObsDowngradeChange {
    ObsDowngradeChangeVariant value;

    // Converts implicitly from an alternative, so a CodeAdded can be passed where a change is
    // expected. The constraint leaves copies and moves to the implicit constructors.
    template <class V>
        requires std::is_constructible_v<ObsDowngradeChangeVariant, V&&>
    ObsDowngradeChange(V&& v) : value(std::forward<V>(v)) {}  // NOLINT: implicit by design

    std::string_view kind() const;
    std::optional<std::size_t> epoch_index() const;
    std::optional<GnssSystem> system() const;
    friend bool operator==(const ObsDowngradeChange&, const ObsDowngradeChange&) = default;
};

}  // namespace veldrian_core::rinex_obs::write
