#include "rinex_qc/finding.hpp"

#include <array>
#include <type_traits>

#include "error/text_forms.hpp"

namespace veldrian_core::rinex_qc {

namespace {

struct CatalogueEntry {
    std::string_view kind;
    std::string_view code;
    Severity severity;
    bool repairable;
    std::string_view spec_ref;
};

constexpr std::string_view kTableA2 = "RINEX 3.05/4.02 Table A2";
constexpr std::string_view k305A2 = "RINEX 3.05 Table A2";
constexpr std::string_view k305A3 = "RINEX 3.05 Table A3";
constexpr std::string_view kPolicy = "RINEX QC policy";

// Indexed by kind number; the duplicate-record row is its distinct-payload form.
constexpr std::array<CatalogueEntry, kFindingKindCount> kCatalogue{{
    {"ObsFatalParse", "OBS-H01", Severity::Fatal, false, kTableA2},
    {"ObsUnpublishedVersion", "OBS-H02", Severity::Warning, false, "RINEX version history"},
    {"ObsMissingHeader", "OBS-H03", Severity::Error, false, kTableA2},
    {"ObsMissingObsTypes", "OBS-H04", Severity::Fatal, false, kTableA2},
    {"ObsInvalidObsCode", "OBS-H05", Severity::Error, false, "RINEX 3.05 Tables 13-20"},
    {"ObsDuplicateObsCode", "OBS-H06", Severity::Error, false, "RINEX 3.05 section 5.2"},
    {"ObsTimeOfFirstMismatch", "OBS-H07", Severity::Error, true, k305A2},
    {"ObsTimeOfLastMismatch", "OBS-H08", Severity::Error, true, "RINEX 3.05 Table A2, TIME OF LAST OBS"},
    {"ObsIntervalMismatch", "OBS-H09", Severity::Warning, true, k305A2},
    {"ObsSatelliteCountMismatch", "OBS-H10", Severity::Error, true, "RINEX 3.05 Table A2, # OF SATELLITES"},
    {"ObsPrnObsCountMismatch", "OBS-H11", Severity::Error, true, "RINEX 3.05 Table A2, PRN / # OF OBS"},
    {"ObsGlonassSlotIssue", "OBS-H12", Severity::Error, false, k305A2},
    {"ObsPhaseShiftUndeclaredCode", "OBS-H13", Severity::Warning, false, k305A2},
    {"ObsScaleFactorIssue", "OBS-H14", Severity::Error, false, k305A2},
    {"ObsMarkerTypeIssue", "OBS-H15", Severity::Warning, false, "RINEX 3.05 Table 8"},
    {"ObsIdentityFieldIssue", "OBS-H16", Severity::Warning, false, "RINEX 3.05 Table A2 identity fields"},
    {"ObsImplausibleApproxPosition", "OBS-H17", Severity::Warning, false, k305A2},
    {"ObsImplausibleAntennaDelta", "OBS-H18", Severity::Warning, false, k305A2},
    {"ObsEpochOrder", "OBS-B01", Severity::Error, true, k305A3},
    {"ObsDuplicateEpoch", "OBS-B02", Severity::Error, true, k305A3},
    {"ObsSkippedRecords", "OBS-B04", Severity::Warning, false, "parser diagnostic"},
    {"ObsEpochSatCountMismatch", "OBS-B03", Severity::Error, true, "RINEX 3.05 Table A3, NUM SAT"},
    {"ObsUnretainedHeader", "OBS-H90", Severity::Info, false, "RINEX 3.05 section 6.6"},
    {"ObsPseudorangeOutOfRange", "OBS-B05", Severity::Warning, false, kPolicy},
    {"ObsLossOfLockOutOfRange", "OBS-B06", Severity::Warning, false, "RINEX 3.05 Table A3 note 1"},
    {"ObsEventHeaderUnreadable", "OBS-B10", Severity::Error, false, "RINEX 3.05 section 5.3.2"},
    {"ObsEventEpoch", "OBS-B07", Severity::Info, false, k305A3},
    {"ObsEmptySatelliteRecord", "OBS-B08", Severity::Info, true, kPolicy},
    {"ObsEpochGap", "OBS-B09", Severity::Info, false, kPolicy},
    {"NavFatalParse", "NAV-H01", Severity::Fatal, false, "RINEX 3.05 Table A5 / RINEX 4.02 Table A7"},
    {"NavLeapSecondsAbsent", "NAV-H02", Severity::Info, false, "RINEX 3.05 Table A5"},
    {"NavIonoMalformed", "NAV-H03", Severity::Warning, false, "RINEX 3.05 Table A5"},
    {"NavDroppedBlock", "NAV-B01", Severity::Error, false, "RINEX 3.05/4.02 navigation record layout"},
    {"NavDuplicateRecord", "NAV-B02", Severity::Error, false, "RINEX 3.05 section 6.12"},
    {"NavUnsortedRecords", "NAV-B03", Severity::Info, true, kPolicy},
    {"NavImplausibleRecord", "NAV-B04", Severity::Warning, false, kPolicy},
    {"NavUnhealthyRecords", "NAV-B05", Severity::Info, false, "RINEX 3.05 broadcast record layout"},
    {"NavOutOfScopeRecords", "NAV-B06", Severity::Info, false, "RINEX QC parse-scope disclosure"},
    {"ObsIntervalUnavailable", "OBS-H19", Severity::Info, true,
     "RINEX 2.11 section 5.3; RINEX 3.05/4.02 section 6.5 and Table A2, INTERVAL"},
    {"ObsInvalidInterval", "OBS-H20", Severity::Error, true,
     "RINEX 2.11 Table A2; RINEX 3.05/4.02 Table A2, INTERVAL"},
}};

std::string text(double v) { return error::debug_f64(v); }
std::string text(const std::string& v) { return error::debug_str(v); }
std::string text(bool v) { return v ? "true" : "false"; }
std::string text(std::uint8_t v) { return std::to_string(v); }
std::string text(std::uint32_t v) { return std::to_string(v); }
std::string text(std::size_t v) { return std::to_string(v); }
std::string text(GnssSystem v) { return id::system_debug(v); }
std::string text(TimeScale v) { return std::string(astro::time::time_scale_debug_name(v)); }
std::string text(const GnssSatelliteId& v) { return v.debug(); }
std::string text(const ObsEpochTime& v) { return rinex_obs::debug(v); }
template <class T>
std::string text(const std::optional<T>& v) {
    return v ? "Some(" + text(*v) + ")" : std::string("None");
}

}  // namespace

std::string debug(const FindingRef& at) {
    return "FindingRef { epoch_index: " + text(at.epoch_index) + ", satellite: " + text(at.satellite) +
           ", field: " + text(at.field) + " }";
}

std::string_view Finding::kind() const { return kCatalogue[value_.index()].kind; }
std::string_view Finding::code() const { return kCatalogue[value_.index()].code; }
std::string_view Finding::spec_ref() const { return kCatalogue[value_.index()].spec_ref; }

Severity Finding::severity() const {
    if (const auto* dup = get_if<NavDuplicateRecord>()) {
        return dup->same_payload ? Severity::Warning : Severity::Error;
    }
    return kCatalogue[value_.index()].severity;
}

bool Finding::is_repairable() const {
    if (const auto* dup = get_if<NavDuplicateRecord>()) return dup->same_payload;
    return kCatalogue[value_.index()].repairable;
}

const FindingRef& Finding::at() const {
    return std::visit([](const auto& k) -> const FindingRef& { return k.at; }, value_);
}

std::string Finding::detail() const {
    std::string out(kind());
    out += " { at: ";
    out += debug(at());
    std::visit(
        [&](const auto& k) {
            k.each([&](std::string_view name, const auto& v) {
                out += ", ";
                out += name;
                out += ": ";
                out += text(v);
            });
        },
        value_);
    out += " }";
    return out;
}

std::size_t LintReport::count(Severity severity) const {
    std::size_t n = 0;
    for (const auto& f : findings) n += f.severity() == severity ? 1 : 0;
    return n;
}

bool LintReport::is_clean() const {
    for (const auto& f : findings) {
        const Severity s = f.severity();
        if (s == Severity::Fatal || s == Severity::Error) return false;
    }
    return true;
}

std::string_view severity_label(Severity severity) {
    switch (severity) {
        case Severity::Fatal: return "fatal";
        case Severity::Error: return "error";
        case Severity::Warning: return "warning";
        case Severity::Info: return "info";
    }
    return "info";
}

}  // namespace veldrian_core::rinex_qc
