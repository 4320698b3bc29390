/*
 * Turns a stored write refusal or downgrade change into what a caller can report: a kind name, a
 * message text, and the epoch, system, satellite, version, code or time system it concerns. The
 * data sits in a std::variant; the kind lookups use its index into a name table, while the message
 * and the field accessors dispatch with std::visit on the active alternative. Name tables and
 * variant declarations are therefore coupled by position and must change together. The
 * NestedChange members give a heap-held change value semantics, so that one change can contain
 * another.
 */
#include "rinex_obs/write_error.hpp"

#include <array>

#include "error/text_forms.hpp"

namespace veldrian_core::rinex_obs::write {

namespace {

using error::debug_str;
using error::display_f64;

// Merges several lambdas into one visitor by inheriting from them. The using declaration puts
// their call operators into a single overload set; without it a call would be ambiguous between
// the bases. Where a lambda taking const auto& is in the set, a lambda naming the exact
// alternative still wins, because a non-template beats a template on an equal match.
template <typename... F>
struct Overloaded : F... {
    using F::operator()...;
};

// Indexed by the position of the active alternative in RinexObsWriteErrorVariant, so entry 3 must
// stay "ValuesWithoutCodes" as long as that type is the fourth alternative. The compiler does not
// check the order, and an array sized up without a new entry would yield an empty name.
constexpr std::array<std::string_view, 18> kErrorKinds = {
    "CodeListsNotVersionTwo",
    "NotVersionTwo",
    "ScaleFactorsInVersionTwo",
    "ValuesWithoutCodes",
    "CountsWithoutCodes",
    "CodeListNotStated",
    "EpochFlagTooWide",
    "EpochTimeMissing",
    "EpochPicosecondsNotInVersion",
    "TooManyObservationTypes",
    "CodeListsNotUnion",
    "ValueOutsideDeclaredList",
    "DeclaredListNotStated",
    "EventRecordsUnreadable",
    "ObservableNotRepresentable",
    "LeapSecondsTimeSystemNotInVersion",
    "InvalidLeapSecondsTimeSystem",
    "ReadBackMismatch",
};

// Same positional contract, here with ObsDowngradeChangeVariant: index 9 is InEventLists in both
// places.
constexpr std::array<std::string_view, 12> kChangeKinds = {
    "CodeRenamed",         "CodeMoved",        "CodeAdded",           "CodeListRemoved",
    "ValueRounded",        "CycleSlipRounded", "ScaleFactorsRemoved", "EpochPicosecondsRemoved",
    "ClockOffsetRounded",  "InEventLists",     "DeprecatedRecordsRemoved", "EventRecordsRewritten",
};

// Takes std::size_t so that the std::uint8_t epoch flags are widened and printed as numbers: a
// flag of 12 gives "12", not the character with that value.
std::string n(std::size_t v) { return std::to_string(v); }
// Copies the name into a std::string because the messages are built with operator+, which does not
// join a string literal and a string_view in C++20.
std::string sys(GnssSystem s) { return std::string(id::system_display_name(s)); }

}  // namespace

// The returned view points at a string literal, so it stays valid after the error object is gone.
std::string_view RinexObsWriteError::kind() const { return kErrorKinds[value_.index()]; }

// Has one lambda per alternative and deliberately no generic fallback: an alternative added to the
// variant without a text here fails to compile. The accessors further down do have a fallback, so
// for them a forgotten alternative compiles and reads as nullopt.
std::string RinexObsWriteError::message() const {
    return std::visit(
        Overloaded{
            [](const CodeListsNotVersionTwo& v) {
                // The presence of code selects which of two refusals is described, and with it the
                // meaning of position. With a code, position says where in the list that code
                // stands.
                if (v.code) {
                    return "RINEX OBS version 2 has no observation type that every constellation reads back as its "
                           "own code at position " +
                           n(v.position) + ", where " + sys(v.system) + " holds " + debug_str(*v.code);
                }
                // Without a code, position holds the length of this system's list. A position of 4
                // reads as "holds 4 codes where another constellation holds a different number".
                return "RINEX OBS version 2 names one list of codes for every constellation, and " + sys(v.system) +
                       " holds " + n(v.position) + " codes where another constellation holds a different number";
            },
            [](const NotVersionTwo& v) {
                return "RINEX OBS version " + display_f64(v.version) + " is not a version 2";
            },
            [](const ScaleFactorsInVersionTwo& v) {
                return "RINEX OBS version 2 would carry " + n(v.count) +
                       " SYS / SCALE FACTOR records, which version 2 readers that do not apply them read as physical "
                       "values; downgrade_to_rinex2 removes them";
            },
            [](const ValuesWithoutCodes& v) {
                // The text gives values before codes, the reverse of the field order in the
                // struct: codes = 4 and values = 5 reads "holds 5 values for 4 observation codes".
                return "RINEX OBS epoch " + n(v.epoch_index) + " satellite " + v.satellite.token() + " holds " +
                       n(v.values) + " values for " + n(v.codes) + " observation codes";
            },
            [](const CountsWithoutCodes& v) {
                return "RINEX OBS PRN / # OF OBS for " + v.satellite.token() + " holds " + n(v.counts) +
                       " counts for " + n(v.codes) + " observation codes";
            },
            [](const CodeListNotStated& v) {
                return "RINEX OBS version 2 would not state " + sys(v.system) +
                       "'s code list: no observation or PRN / # OF OBS count names " + sys(v.system) +
                       ", so a reader builds no list for it, and the type names do not read as it; "
                       "downgrade_to_rinex2 removes the list";
            },
            [](const EpochFlagTooWide& v) {
                // One digit covers 0 to 9, so a flag of 10 or more is what this text is about.
                return "RINEX OBS epoch " + n(v.epoch_index) + " flag " + n(v.flag) +
                       " does not fit the one-digit flag field";
            },
            [](const EpochTimeMissing& v) {
                return "RINEX OBS epoch " + n(v.epoch_index) + " with flag " + n(v.flag) +
                       " has no epoch time, which only an event may leave blank";
            },
            [](const EpochPicosecondsNotInVersion& v) {
                return "RINEX OBS epoch " + n(v.epoch_index) + " carries picoseconds, which a version " +
                       display_f64(v.version) + " epoch record has no field for";
            },
            [](const TooManyObservationTypes& v) {
                // Worded as "at least" because count is a lower bound on the types needed, not an
                // exact total.
                return "RINEX OBS version 2 would need at least " + n(v.count) +
                       " observation types, more than the 999 its count field declares";
            },
            [](const CodeListsNotUnion& v) {
                return "RINEX OBS " + sys(v.system) +
                       " code list is not the union of the lists the header and its events declare";
            },
            [](const ValueOutsideDeclaredList& v) {
                // A present code means the constellation has a list at that epoch and the code is
                // not on it; an absent code means there is no list at all to look in.
                if (v.code) {
                    return "RINEX OBS epoch " + n(v.epoch_index) + " satellite " + v.satellite.token() +
                           " holds a value under " + debug_str(*v.code) +
                           ", which the list in effect at that epoch does not declare";
                }
                return "RINEX OBS epoch " + n(v.epoch_index) + " satellite " + v.satellite.token() +
                       " is of a constellation with no code list in effect at that epoch";
            },
            [](const DeclaredListNotStated& v) {
                return "RINEX OBS " + sys(v.system) +
                       " declared code list is not what the version 2 type names state for it";
            },
            [](const EventRecordsUnreadable& v) {
                return "RINEX OBS event header records do not read: " + v.message;
            },
            [](const ObservableNotRepresentable& v) {
                return "RINEX OBS " + sys(v.system) + " code " + debug_str(v.code) +
                       " is on a carrier that version " + display_f64(v.version) + " cannot represent";
            },
            [](const LeapSecondsTimeSystemNotInVersion& v) {
                // The identifier is printed bare, since validate_leap_seconds builds this
                // alternative only after matching it against GPS, BDS and BDT.
                return "RINEX OBS LEAP SECONDS time system " + v.time_system + " is not supported in version " +
                       display_f64(v.version);
            },
            [](const InvalidLeapSecondsTimeSystem& v) {
                // Here the identifier can be arbitrary text from the product, so it goes through
                // debug_str like the observation codes do.
                return "RINEX OBS LEAP SECONDS invalid time system identifier: " + debug_str(v.time_system);
            },
            [](const ReadBackMismatch& v) { return "RINEX OBS text would not read back as the product: " + v.what; },
        },
        value_);
}

// Gives the epoch for alternatives that carry one and nullopt for the rest. The explicit return
// type on each lambda is required: std::visit needs one common type, and a bare index and
// std::nullopt would otherwise deduce differently.
std::optional<std::size_t> RinexObsWriteError::epoch_index() const {
    return std::visit(
        Overloaded{
            [](const ValuesWithoutCodes& v) -> std::optional<std::size_t> { return v.epoch_index; },
            [](const EpochFlagTooWide& v) -> std::optional<std::size_t> { return v.epoch_index; },
            [](const EpochTimeMissing& v) -> std::optional<std::size_t> { return v.epoch_index; },
            [](const EpochPicosecondsNotInVersion& v) -> std::optional<std::size_t> { return v.epoch_index; },
            [](const ValueOutsideDeclaredList& v) -> std::optional<std::size_t> { return v.epoch_index; },
            [](const auto&) -> std::optional<std::size_t> { return std::nullopt; },
        },
        value_);
}

// Reports only a system stored as a field of its own. A refusal that names a satellite, such as
// ValuesWithoutCodes, gives nullopt here even though the satellite belongs to a constellation; use
// satellite() for those.
std::optional<GnssSystem> RinexObsWriteError::system() const {
    return std::visit(
        Overloaded{
            [](const CodeListsNotVersionTwo& v) -> std::optional<GnssSystem> { return v.system; },
            [](const CodeListNotStated& v) -> std::optional<GnssSystem> { return v.system; },
            [](const CodeListsNotUnion& v) -> std::optional<GnssSystem> { return v.system; },
            [](const DeclaredListNotStated& v) -> std::optional<GnssSystem> { return v.system; },
            [](const ObservableNotRepresentable& v) -> std::optional<GnssSystem> { return v.system; },
            [](const auto&) -> std::optional<GnssSystem> { return std::nullopt; },
        },
        value_);
}

// CountsWithoutCodes is the one alternative here that has a satellite but no epoch, as it concerns
// a header record.
std::optional<GnssSatelliteId> RinexObsWriteError::satellite() const {
    return std::visit(
        Overloaded{
            [](const ValuesWithoutCodes& v) -> std::optional<GnssSatelliteId> { return v.satellite; },
            [](const CountsWithoutCodes& v) -> std::optional<GnssSatelliteId> { return v.satellite; },
            [](const ValueOutsideDeclaredList& v) -> std::optional<GnssSatelliteId> { return v.satellite; },
            [](const auto&) -> std::optional<GnssSatelliteId> { return std::nullopt; },
        },
        value_);
}

// The version is the one the refusal was raised for; alternatives whose text has "version 2" fixed
// in it carry no field and give nullopt.
std::optional<double> RinexObsWriteError::version() const {
    return std::visit(
        Overloaded{
            [](const NotVersionTwo& v) -> std::optional<double> { return v.version; },
            [](const EpochPicosecondsNotInVersion& v) -> std::optional<double> { return v.version; },
            [](const ObservableNotRepresentable& v) -> std::optional<double> { return v.version; },
            [](const LeapSecondsTimeSystemNotInVersion& v) -> std::optional<double> { return v.version; },
            [](const auto&) -> std::optional<double> { return std::nullopt; },
        },
        value_);
}

// An empty result does not prove that the alternative has no code field: CodeListsNotVersionTwo
// and ValueOutsideDeclaredList hold an optional code that may itself be unset. Check kind() to
// tell the cases apart.
std::optional<std::string> RinexObsWriteError::code() const {
    return std::visit(
        Overloaded{
            [](const CodeListsNotVersionTwo& v) -> std::optional<std::string> { return v.code; },
            [](const ValueOutsideDeclaredList& v) -> std::optional<std::string> { return v.code; },
            [](const ObservableNotRepresentable& v) -> std::optional<std::string> { return v.code; },
            [](const auto&) -> std::optional<std::string> { return std::nullopt; },
        },
        value_);
}

// Covers both leap second refusals, so a caller that must know whether the identifier was unknown
// or merely wrong for the version has to look at kind().
std::optional<std::string> RinexObsWriteError::time_system() const {
    return std::visit(
        Overloaded{
            [](const LeapSecondsTimeSystemNotInVersion& v) -> std::optional<std::string> { return v.time_system; },
            [](const InvalidLeapSecondsTimeSystem& v) -> std::optional<std::string> { return v.time_system; },
            [](const auto&) -> std::optional<std::string> { return std::nullopt; },
        },
        value_);
}

// Defined here and not inline at the declaration, where ObsDowngradeChange is still an incomplete
// type that make_unique could not construct.
NestedChange::NestedChange(ObsDowngradeChange change)
    : change_(std::make_unique<ObsDowngradeChange>(std::move(change))) {}
// Copies the pointed-to change, so the two objects share nothing. The source must still own a
// change, that is, it must not have been moved from.
NestedChange::NestedChange(const NestedChange& other)
    : change_(std::make_unique<ObsDowngradeChange>(*other.change_)) {}
NestedChange& NestedChange::operator=(const NestedChange& other) {
    // The new copy is complete before the old change is released, so a throwing allocation leaves
    // the target as it was. The self test only saves a needless copy.
    if (this != &other) change_ = std::make_unique<ObsDowngradeChange>(*other.change_);
    return *this;
}
// Defaulted at a point where ObsDowngradeChange is complete, because unique_ptr must see the full
// type to delete it.
NestedChange::~NestedChange() = default;
// Compares the changes themselves, not the pointers; a defaulted comparison would call two equal
// copies different.
bool operator==(const NestedChange& a, const NestedChange& b) { return *a.change_ == *b.change_; }

std::string_view ObsDowngradeChange::kind() const { return kChangeKinds[value.index()]; }

// For InEventLists this is the epoch of the event, not one taken from the nested change.
// DeprecatedRecordsRemoved passes on a field that is optional itself, so nullopt is possible there
// too.
std::optional<std::size_t> ObsDowngradeChange::epoch_index() const {
    return std::visit(
        Overloaded{
            [](const ValueRounded& v) -> std::optional<std::size_t> { return v.epoch_index; },
            [](const CycleSlipRounded& v) -> std::optional<std::size_t> { return v.epoch_index; },
            [](const EpochPicosecondsRemoved& v) -> std::optional<std::size_t> { return v.epoch_index; },
            [](const ClockOffsetRounded& v) -> std::optional<std::size_t> { return v.epoch_index; },
            [](const InEventLists& v) -> std::optional<std::size_t> { return v.epoch_index; },
            [](const DeprecatedRecordsRemoved& v) -> std::optional<std::size_t> { return v.epoch_index; },
            [](const EventRecordsRewritten& v) -> std::optional<std::size_t> { return v.epoch_index; },
            [](const auto&) -> std::optional<std::size_t> { return std::nullopt; },
        },
        value);
}

// A system inside the nested change of InEventLists is not looked up; reach it through
// change.get().system(). The rounding changes name a satellite and also give nullopt.
std::optional<GnssSystem> ObsDowngradeChange::system() const {
    return std::visit(
        Overloaded{
            [](const CodeRenamed& v) -> std::optional<GnssSystem> { return v.system; },
            [](const CodeMoved& v) -> std::optional<GnssSystem> { return v.system; },
            [](const CodeAdded& v) -> std::optional<GnssSystem> { return v.system; },
            [](const CodeListRemoved& v) -> std::optional<GnssSystem> { return v.system; },
            [](const auto&) -> std::optional<GnssSystem> { return std::nullopt; },
        },
        value);
}

}  // namespace veldrian_core::rinex_obs::write
