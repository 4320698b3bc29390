// The shared vocabulary of RINEX lint and repair: severities, where a finding
// sits, the forty finding kinds with their constant catalogue entries (code,
// severity, reference, repairable flag), and the report the lints return.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "astro/time/time_scale.hpp"
#include "id/id.hpp"
#include "rinex_obs/model.hpp"

namespace veldrian_core::rinex_qc {

using astro::time::TimeScale;
using id::GnssSatelliteId;
using id::GnssSystem;
using rinex_obs::ObsEpochTime;

enum class Severity : std::uint8_t { Fatal = 0, Error = 1, Warning = 2, Info = 3 };

struct FindingRef {
    std::optional<std::size_t> epoch_index;
    std::optional<std::string> satellite;
    std::optional<std::string> field;
    friend bool operator==(const FindingRef&, const FindingRef&) = default;
};

// Each kind lists its payload fields, after `at`, through `each`, so that the
// detail text and the typed views of other layers walk the same fields in the
// same order.
#define VELDRIAN_QC_EQ(T) friend bool operator==(const T&, const T&) = default

struct ObsFatalParse {
    FindingRef at;
    std::string message;
    template <class F> void each(F&& f) const { f("message", message); }
    VELDRIAN_QC_EQ(ObsFatalParse);
};
struct ObsUnpublishedVersion {
    FindingRef at;
    double version = 0.0;
    template <class F> void each(F&& f) const { f("version", version); }
    VELDRIAN_QC_EQ(ObsUnpublishedVersion);
};
struct ObsMissingHeader {
    FindingRef at;
    std::string label;
    template <class F> void each(F&& f) const { f("label", label); }
    VELDRIAN_QC_EQ(ObsMissingHeader);
};
struct ObsMissingObsTypes {
    FindingRef at;
    template <class F> void each(F&&) const {}
    VELDRIAN_QC_EQ(ObsMissingObsTypes);
};
struct ObsInvalidObsCode {
    FindingRef at;
    GnssSystem system = GnssSystem::Gps;
    std::string code;
    template <class F> void each(F&& f) const { f("system", system); f("code", code); }
    VELDRIAN_QC_EQ(ObsInvalidObsCode);
};
struct ObsDuplicateObsCode {
    FindingRef at;
    GnssSystem system = GnssSystem::Gps;
    std::string code;
    template <class F> void each(F&& f) const { f("system", system); f("code", code); }
    VELDRIAN_QC_EQ(ObsDuplicateObsCode);
};
struct ObsTimeOfFirstMismatch {
    FindingRef at;
    ObsEpochTime declared;
    TimeScale declared_scale = TimeScale::Gpst;
    ObsEpochTime observed;
    TimeScale observed_scale = TimeScale::Gpst;
    template <class F> void each(F&& f) const {
        f("declared", declared); f("declared_scale", declared_scale);
        f("observed", observed); f("observed_scale", observed_scale);
    }
    VELDRIAN_QC_EQ(ObsTimeOfFirstMismatch);
};
struct ObsTimeOfLastMismatch {
    FindingRef at;
    ObsEpochTime declared;
    TimeScale declared_scale = TimeScale::Gpst;
    ObsEpochTime observed;
    TimeScale observed_scale = TimeScale::Gpst;
    template <class F> void each(F&& f) const {
        f("declared", declared); f("declared_scale", declared_scale);
        f("observed", observed); f("observed_scale", observed_scale);
    }
    VELDRIAN_QC_EQ(ObsTimeOfLastMismatch);
};
struct ObsIntervalMismatch {
    FindingRef at;
    double declared_s = 0.0;
    double observed_s = 0.0;
    template <class F> void each(F&& f) const { f("declared_s", declared_s); f("observed_s", observed_s); }
    VELDRIAN_QC_EQ(ObsIntervalMismatch);
};
struct ObsSatelliteCountMismatch {
    FindingRef at;
    std::size_t declared = 0;
    std::size_t observed = 0;
    template <class F> void each(F&& f) const { f("declared", declared); f("observed", observed); }
    VELDRIAN_QC_EQ(ObsSatelliteCountMismatch);
};
struct ObsPrnObsCountMismatch {
    FindingRef at;
    GnssSatelliteId satellite{GnssSystem::Gps, 1};
    std::string code;
    std::optional<std::size_t> declared;
    std::size_t observed = 0;
    template <class F> void each(F&& f) const {
        f("satellite", satellite); f("code", code); f("declared", declared); f("observed", observed);
    }
    VELDRIAN_QC_EQ(ObsPrnObsCountMismatch);
};
struct ObsGlonassSlotIssue {
    FindingRef at;
    GnssSatelliteId satellite{GnssSystem::Glonass, 1};
    std::string issue;
    template <class F> void each(F&& f) const { f("satellite", satellite); f("issue", issue); }
    VELDRIAN_QC_EQ(ObsGlonassSlotIssue);
};
struct ObsPhaseShiftUndeclaredCode {
    FindingRef at;
    GnssSystem system = GnssSystem::Gps;
    std::string code;
    template <class F> void each(F&& f) const { f("system", system); f("code", code); }
    VELDRIAN_QC_EQ(ObsPhaseShiftUndeclaredCode);
};
struct ObsScaleFactorIssue {
    FindingRef at;
    GnssSystem system = GnssSystem::Gps;
    std::optional<std::string> code;
    template <class F> void each(F&& f) const { f("system", system); f("code", code); }
    VELDRIAN_QC_EQ(ObsScaleFactorIssue);
};
struct ObsMarkerTypeIssue {
    FindingRef at;
    std::string marker_type;
    template <class F> void each(F&& f) const { f("marker_type", marker_type); }
    VELDRIAN_QC_EQ(ObsMarkerTypeIssue);
};
struct ObsIdentityFieldIssue {
    FindingRef at;
    std::string label;
    std::string value;
    template <class F> void each(F&& f) const { f("label", label); f("value", value); }
    VELDRIAN_QC_EQ(ObsIdentityFieldIssue);
};
struct ObsImplausibleApproxPosition {
    FindingRef at;
    double radius_m = 0.0;
    template <class F> void each(F&& f) const { f("radius_m", radius_m); }
    VELDRIAN_QC_EQ(ObsImplausibleApproxPosition);
};
struct ObsImplausibleAntennaDelta {
    FindingRef at;
    std::uint32_t component = 0;  // 0 = H, 1 = E, 2 = N
    double value_m = 0.0;
    template <class F> void each(F&& f) const { f("component", component); f("value_m", value_m); }
    VELDRIAN_QC_EQ(ObsImplausibleAntennaDelta);
};
struct ObsEpochOrder {
    FindingRef at;
    ObsEpochTime previous;
    ObsEpochTime current;
    template <class F> void each(F&& f) const { f("previous", previous); f("current", current); }
    VELDRIAN_QC_EQ(ObsEpochOrder);
};
struct ObsDuplicateEpoch {
    FindingRef at;
    ObsEpochTime epoch;
    template <class F> void each(F&& f) const { f("epoch", epoch); }
    VELDRIAN_QC_EQ(ObsDuplicateEpoch);
};
struct ObsSkippedRecords {
    FindingRef at;
    std::size_t count = 0;
    template <class F> void each(F&& f) const { f("count", count); }
    VELDRIAN_QC_EQ(ObsSkippedRecords);
};
struct ObsEpochSatCountMismatch {
    FindingRef at;
    std::size_t declared = 0;
    std::size_t retained = 0;
    template <class F> void each(F&& f) const { f("declared", declared); f("retained", retained); }
    VELDRIAN_QC_EQ(ObsEpochSatCountMismatch);
};
struct ObsUnretainedHeader {
    FindingRef at;
    std::string label;
    template <class F> void each(F&& f) const { f("label", label); }
    VELDRIAN_QC_EQ(ObsUnretainedHeader);
};
struct ObsPseudorangeOutOfRange {
    FindingRef at;
    std::string code;
    double value_m = 0.0;
    template <class F> void each(F&& f) const { f("code", code); f("value_m", value_m); }
    VELDRIAN_QC_EQ(ObsPseudorangeOutOfRange);
};
struct ObsLossOfLockOutOfRange {
    FindingRef at;
    std::string code;
    std::uint8_t lli = 0;
    template <class F> void each(F&& f) const { f("code", code); f("lli", lli); }
    VELDRIAN_QC_EQ(ObsLossOfLockOutOfRange);
};
struct ObsEventHeaderUnreadable {
    FindingRef at;
    std::string message;
    template <class F> void each(F&& f) const { f("message", message); }
    VELDRIAN_QC_EQ(ObsEventHeaderUnreadable);
};
struct ObsEventEpoch {
    FindingRef at;
    std::uint8_t flag = 0;
    template <class F> void each(F&& f) const { f("flag", flag); }
    VELDRIAN_QC_EQ(ObsEventEpoch);
};
struct ObsEmptySatelliteRecord {
    FindingRef at;
    template <class F> void each(F&&) const {}
    VELDRIAN_QC_EQ(ObsEmptySatelliteRecord);
};
struct ObsEpochGap {
    FindingRef at;
    double gap_s = 0.0;
    double interval_s = 0.0;
    template <class F> void each(F&& f) const { f("gap_s", gap_s); f("interval_s", interval_s); }
    VELDRIAN_QC_EQ(ObsEpochGap);
};
struct NavFatalParse {
    FindingRef at;
    std::string message;
    template <class F> void each(F&& f) const { f("message", message); }
    VELDRIAN_QC_EQ(NavFatalParse);
};
struct NavLeapSecondsAbsent {
    FindingRef at;
    template <class F> void each(F&&) const {}
    VELDRIAN_QC_EQ(NavLeapSecondsAbsent);
};
struct NavIonoMalformed {
    FindingRef at;
    std::string message;
    template <class F> void each(F&& f) const { f("message", message); }
    VELDRIAN_QC_EQ(NavIonoMalformed);
};
struct NavDroppedBlock {
    FindingRef at;
    std::string satellite;
    std::string message;
    template <class F> void each(F&& f) const { f("satellite", satellite); f("message", message); }
    VELDRIAN_QC_EQ(NavDroppedBlock);
};
struct NavDuplicateRecord {
    FindingRef at;
    GnssSatelliteId satellite{GnssSystem::Gps, 1};
    bool same_payload = false;
    template <class F> void each(F&& f) const { f("satellite", satellite); f("same_payload", same_payload); }
    VELDRIAN_QC_EQ(NavDuplicateRecord);
};
struct NavUnsortedRecords {
    FindingRef at;
    template <class F> void each(F&&) const {}
    VELDRIAN_QC_EQ(NavUnsortedRecords);
};
struct NavImplausibleRecord {
    FindingRef at;
    GnssSatelliteId satellite{GnssSystem::Gps, 1};
    std::string field;
    double value = 0.0;
    template <class F> void each(F&& f) const { f("satellite", satellite); f("field", field); f("value", value); }
    VELDRIAN_QC_EQ(NavImplausibleRecord);
};
struct NavUnhealthyRecords {
    FindingRef at;
    GnssSystem system = GnssSystem::Gps;
    std::size_t count = 0;
    template <class F> void each(F&& f) const { f("system", system); f("count", count); }
    VELDRIAN_QC_EQ(NavUnhealthyRecords);
};
struct NavOutOfScopeRecords {
    FindingRef at;
    std::string class_name;  // "class" in every rendering
    std::size_t count = 0;
    template <class F> void each(F&& f) const { f("class", class_name); f("count", count); }
    VELDRIAN_QC_EQ(NavOutOfScopeRecords);
};
struct ObsIntervalUnavailable {
    FindingRef at;
    template <class F> void each(F&&) const {}
    VELDRIAN_QC_EQ(ObsIntervalUnavailable);
};
struct ObsInvalidInterval {
    FindingRef at;
    double declared_s = 0.0;
    template <class F> void each(F&& f) const { f("declared_s", declared_s); }
    VELDRIAN_QC_EQ(ObsInvalidInterval);
};

#undef VELDRIAN_QC_EQ

// The alternative index is the kind number.
using FindingValue = std::variant<
    ObsFatalParse, ObsUnpublishedVersion, ObsMissingHeader, ObsMissingObsTypes, ObsInvalidObsCode,
    ObsDuplicateObsCode, ObsTimeOfFirstMismatch, ObsTimeOfLastMismatch, ObsIntervalMismatch,
    ObsSatelliteCountMismatch, ObsPrnObsCountMismatch, ObsGlonassSlotIssue, ObsPhaseShiftUndeclaredCode,
    ObsScaleFactorIssue, ObsMarkerTypeIssue, ObsIdentityFieldIssue, ObsImplausibleApproxPosition,
    ObsImplausibleAntennaDelta, ObsEpochOrder, ObsDuplicateEpoch, ObsSkippedRecords, ObsEpochSatCountMismatch,
    ObsUnretainedHeader, ObsPseudorangeOutOfRange, ObsLossOfLockOutOfRange, ObsEventHeaderUnreadable,
    ObsEventEpoch, ObsEmptySatelliteRecord, ObsEpochGap, NavFatalParse, NavLeapSecondsAbsent, NavIonoMalformed,
    NavDroppedBlock, NavDuplicateRecord, NavUnsortedRecords, NavImplausibleRecord, NavUnhealthyRecords,
    NavOutOfScopeRecords, ObsIntervalUnavailable, ObsInvalidInterval>;

inline constexpr std::size_t kFindingKindCount = std::variant_size_v<FindingValue>;
static_assert(kFindingKindCount == 40);

class Finding {
public:
    template <class K>
        requires std::is_constructible_v<FindingValue, K&&>
    Finding(K&& value) : value_(std::forward<K>(value)) {}  // NOLINT: a kind converts to its finding

    std::size_t kind_index() const { return value_.index(); }
    std::string_view kind() const;
    std::string_view code() const;
    Severity severity() const;
    std::string_view spec_ref() const;
    bool is_repairable() const;
    const FindingRef& at() const;
    std::string detail() const;

    const FindingValue& value() const { return value_; }
    template <class K>
    const K* get_if() const {
        return std::get_if<K>(&value_);
    }
    friend bool operator==(const Finding&, const Finding&) = default;

private:
    FindingValue value_;
};

struct LintReport {
    std::vector<Finding> findings;
    bool decoded_from_crinex = false;

    std::size_t count(Severity severity) const;
    bool is_clean() const;
};

// The severity's lower-case label: "fatal", "error", "warning", "info".
std::string_view severity_label(Severity severity);

// The structural text of a FindingRef, as it appears inside a detail text.
std::string debug(const FindingRef& at);

}  // namespace veldrian_core::rinex_qc
