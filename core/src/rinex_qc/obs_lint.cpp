/*
 * Checks RINEX observation text against a set of rules and gathers the results as one flat list of
 * findings. lint_obs_text decodes Compact RINEX when the first line announces it, parses the text
 * and passes the product to obs_findings; a decode or parse failure ends the run with a single
 * finding. obs_findings runs the header rules first, then builds the header timeline and from it
 * the interval ranges that the mismatch and gap rules share, and finishes with the per-epoch
 * record checks. The rules append to the vector they are given, so the order of calls is the order
 * of findings. Loops over epochs poll for interruption so that a long file can be abandoned
 * midway.
 */
#include "rinex_qc/obs_lint.hpp"

#include <algorithm>
#include <bit>
#include <array>
#include <cmath>
#include <cstdint>
#include <set>
#include <tuple>
#include <unordered_set>

#include "crinex/decode.hpp"
#include "format/cut_input.hpp"
#include "interrupt/interrupt.hpp"
#include "rinex_common/intervals.hpp"
#include "rinex_obs/codes_v2.hpp"

namespace veldrian_core::rinex_qc {

namespace {

using rinex_obs::ObsEpoch;
using rinex_obs::ObsHeader;
using rinex_obs::ObsHeaderTimeline;
using rinex_obs::RinexObs;

FindingRef field_ref(std::string_view field) { return FindingRef{std::nullopt, std::nullopt, std::string(field)}; }
FindingRef epoch_ref(std::size_t i) { return FindingRef{i, std::nullopt, std::nullopt}; }
FindingRef epoch_sat_ref(std::size_t i, const GnssSatelliteId& s) { return FindingRef{i, s.token(), std::nullopt}; }

std::string_view trim(std::string_view s) {
    const auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
    while (!s.empty() && ws(s.front())) s.remove_prefix(1);
    while (!s.empty() && ws(s.back())) s.remove_suffix(1);
    return s;
}

// Callers may dereference e.epoch once this returns true, since the time is optional even for
// flags 0 and 1. Higher flags are left out of every rule that works on times.
bool is_observation_epoch(const ObsEpoch& e) { return e.epoch.has_value() && e.flag <= 1; }

// Seconds to 1e-7 s, the resolution at which two stated epochs are one epoch.
std::int64_t tenth_micro(double second) {
    // 30.00000004 s scales to 300000000.4 and rounds to 300000000, the same as 30.0 s, while
    // 30.00000006 s becomes 300000001 and counts as another epoch.
    const double r = std::round(second * 10'000'000.0);
    // NaN is the one value unequal to itself. It and the huge values need sentinels because
    // casting a double that int64 cannot hold is undefined.
    if (!(r == r)) return INT64_MIN;
    if (r >= 9.2e18) return INT64_MAX;
    // One above the NaN sentinel, so minus infinity and NaN stay different keys.
    if (r <= -9.2e18) return INT64_MIN + 1;
    return static_cast<std::int64_t>(r);
}

using EpochKey = std::tuple<std::int32_t, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t, std::int64_t>;

// Fields run from year down to second, so the tuple's own comparison is chronological. The key
// carries no time scale; a caller that cares about the scale compares it separately.
EpochKey epoch_key(const ObsEpochTime& t) { return {t.year, t.month, t.day, t.hour, t.minute, tenth_micro(t.second)}; }

// The standard library has no hash for tuples, and epoch_order_rule needs one for its set. It
// covers the same six fields that equality compares, so equal keys hash alike, and unsigned
// arithmetic makes the overflow a defined wrap.
struct EpochKeyHash {
    std::size_t operator()(const EpochKey& k) const noexcept {
        std::uint64_t h = static_cast<std::uint32_t>(std::get<0>(k));
        h = h * 1315423911u + std::get<1>(k);
        h = h * 1315423911u + std::get<2>(k);
        h = h * 1315423911u + std::get<3>(k);
        h = h * 1315423911u + std::get<4>(k);
        h ^= static_cast<std::uint64_t>(std::get<5>(k)) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
        return static_cast<std::size_t>(h);
    }
};

bool same_time(const ObsEpochTime& a, const ObsEpochTime& b) { return epoch_key(a) == epoch_key(b); }

// Attribute letters per band digit 0-9 for one system; empty = no such band.
using BandTable = std::array<std::string_view, 10>;

// The index is the band digit of the code: for GPS, entry 5 is "IQX", so C5Q has a valid attribute
// and C5C has not. The tables are static, so the returned reference outlives the call.
const BandTable& attribute_table(GnssSystem system) {
    static constexpr BandTable kGps{"", "CSLXPWYMN", "CDSLXPWYMN", "", "", "IQX", "", "", "", ""};
    static constexpr BandTable kGlonass{"", "CP", "CP", "IQX", "ABX", "", "ABX", "", "", ""};
    static constexpr BandTable kGalileo{"", "ABCXZ", "", "", "", "IQX", "ABCXZ", "IQX", "IQX", ""};
    static constexpr BandTable kBeidou{"", "DPXAN", "IQX", "", "", "DPX", "IQX", "IQXDPZ", "DPX", ""};
    static constexpr BandTable kQzss{"", "CSLXZ", "SLX", "", "", "IQX", "SLXEZ", "", "", ""};
    static constexpr BandTable kNavic{"", "", "", "", "", "ABCX", "", "", "", "ABCX"};
    static constexpr BandTable kSbas{"", "C", "", "", "", "IQX", "", "", "", ""};
    switch (system) {
        case GnssSystem::Gps: return kGps;
        case GnssSystem::Glonass: return kGlonass;
        case GnssSystem::Galileo: return kGalileo;
        case GnssSystem::BeiDou: return kBeidou;
        case GnssSystem::Qzss: return kQzss;
        case GnssSystem::Navic: return kNavic;
        case GnssSystem::Sbas: return kSbas;
    }
    // Reached only by a value outside the cases above, which then gets the GPS table.
    return kGps;
}

// Codes have the form type, band, attribute. For GPS, C1C passes because band 1 lists C, and L3X
// fails because band 3 is empty.
bool valid_obs_code(double version, GnssSystem system, std::string_view code) {
    // Two-character names are accepted when any system allows them, whatever system was passed in.
    // Below version 3 a name of three characters still goes on to the checks that follow.
    if (version < 3.0 && code.size() == 2) {
        for (GnssSystem s : id::kAllSystems) {
            if (rinex_obs::rinex2_name_allowed(s, code, version)) return true;
        }
    }
    if (code.size() != 3) return false;
    if (std::string_view("CLDSX").find(code[0]) == std::string_view::npos) return false;
    if (code[1] < '0' || code[1] > '9') return false;
    // The digit check above keeps this index within the ten entries.
    const std::string_view attributes = attribute_table(system)[static_cast<std::size_t>(code[1] - '0')];
    return !attributes.empty() && attributes.find(code[2]) != std::string_view::npos;
}

// A null list contains nothing, so callers can pass the result of obs_codes_of straight in, and
// every code of a system without a list comes out as undeclared.
bool list_contains(const std::vector<std::string>* list, std::string_view code) {
    return list != nullptr && std::find(list->begin(), list->end(), code) != list->end();
}

void version_rule(const ObsHeader& h, std::vector<Finding>& out) {
    static constexpr std::array<double, 15> kPublished{200, 201, 202, 210, 211, 212, 300, 301,
                                                       302, 303, 304, 305, 400, 401, 402};
    // Scaling and rounding make the comparison exact: 3.04 has no exact binary form, but it rounds
    // to 304. A NaN version equals no entry and is reported.
    const double r = std::round(h.version * 100.0);
    if (std::find(kPublished.begin(), kPublished.end(), r) == kPublished.end()) {
        out.push_back(ObsUnpublishedVersion{field_ref("RINEX VERSION / TYPE"), h.version});
    }
}

void missing_header_rule(const ObsHeader& h, std::vector<Finding>& out) {
    const auto missing = [&](std::string_view label) {
        out.push_back(ObsMissingHeader{field_ref(label), std::string(label)});
    };
    if (!h.marker_name) missing("MARKER NAME");
    if (!h.program_run_by_date) missing("PGM / RUN BY / DATE");
    // Two fields share this header line, so the absence of either one reports the label once.
    if (!h.observer || !h.agency) missing("OBSERVER / AGENCY");
    if (!h.receiver) missing("REC # / TYPE / VERS");
    if (!h.antenna) missing("ANT # / TYPE");
    if (!h.antenna_delta_hen_m) missing("ANTENNA: DELTA H/E/N");
    if (!h.approx_position_m) {
        // A moving marker has no fixed position to state.
        const std::string_view type = h.marker_type ? trim(*h.marker_type) : std::string_view();
        // An absent or blank marker type is treated as a fixed marker, so the position is still
        // demanded.
        if (type.empty() || type == "GEODETIC" || type == "NON_GEODETIC" || type == "FIXED_BUOY") {
            missing("APPROX POSITION XYZ");
        }
    }
    if (!h.time_of_first_obs) missing("TIME OF FIRST OBS");
}

void interval_rule(const ObsHeader& h, std::vector<Finding>& out) {
    if (!h.interval_s) return;
    const double v = *h.interval_s;
    // Zero has to be tested first, because it would also fail the positive test below and be
    // reported as invalid instead of unavailable.
    if (v == 0.0) {
        out.push_back(ObsIntervalUnavailable{field_ref("INTERVAL")});
    } else if (!std::isfinite(v) || !(v > 0.0)) {
        out.push_back(ObsInvalidInterval{field_ref("INTERVAL"), v});
    }
}

// Duplicates are looked for within one system; the same code under two systems is fine. An invalid
// code is reported at each occurrence but does not enter the set, so it is not called a duplicate
// as well. A valid code listed three times gives two duplicate findings. The set holds views into
// the header's strings, which outlive it.
void code_rule(const ObsHeader& h, std::vector<Finding>& out) {
    for (const auto& [system, codes] : h.obs_codes) {
        std::set<std::string_view> seen;
        for (const auto& code : codes) {
            if (!valid_obs_code(h.version, system, code)) {
                out.push_back(ObsInvalidObsCode{field_ref("SYS / # / OBS TYPES"), system, code});
            } else if (!seen.insert(code).second) {
                out.push_back(ObsDuplicateObsCode{field_ref("SYS / # / OBS TYPES"), system, code});
            }
        }
    }
}

// The last argument is the field's width in bytes on its header line. Observer and agency share
// one line as 20 and 40, and the receiver and antenna parts take 20 each.
void identity_rule(const ObsHeader& h, std::vector<Finding>& out) {
    lint_identity_field(out, "MARKER NAME", h.marker_name, 60);
    lint_identity_field(out, "MARKER NUMBER", h.marker_number, 20);
    lint_identity_field(out, "MARKER TYPE", h.marker_type, 20);
    lint_identity_field(out, "OBSERVER", h.observer, 20);
    lint_identity_field(out, "AGENCY", h.agency, 40);
    if (h.receiver) {
        lint_identity_field(out, "REC #", h.receiver->number, 20);
        lint_identity_field(out, "REC TYPE", h.receiver->receiver_type, 20);
        lint_identity_field(out, "REC VERS", h.receiver->version, 20);
    }
    if (h.antenna) {
        lint_identity_field(out, "ANT #", h.antenna->number, 20);
        lint_identity_field(out, "ANT TYPE", h.antenna->antenna_type, 20);
    }
}

void phase_and_scale_rules(const ObsHeader& h, std::vector<Finding>& out) {
    for (const auto& p : h.phase_shifts) {
        // A phase shift without a code has nothing to look up and is skipped.
        if (p.code && !list_contains(h.obs_codes_of(p.system), *p.code)) {
            out.push_back(ObsPhaseShiftUndeclaredCode{field_ref("SYS / PHASE SHIFT"), p.system, *p.code});
        }
    }
    for (const auto& s : h.scale_factors) {
        // The fraction is dropped before the comparison, so 10.4 counts as 10, while 0.5 becomes 0
        // and is reported. NaN equals none of the four and is reported too.
        const double f = std::trunc(s.factor);
        if (!(f == 1.0 || f == 10.0 || f == 100.0 || f == 1000.0)) {
            // The empty code marks the factor itself as the issue; the loop below names a code
            // instead. One entry can produce both kinds.
            out.push_back(ObsScaleFactorIssue{field_ref("SYS / SCALE FACTOR"), s.system, std::nullopt});
        }
        const auto* list = h.obs_codes_of(s.system);
        for (const auto& code : s.codes) {
            if (!list_contains(list, code)) {
                out.push_back(ObsScaleFactorIssue{field_ref("SYS / SCALE FACTOR"), s.system, code});
            }
        }
    }
}

void geometry_rules(const ObsHeader& h, std::vector<Finding>& out) {
    if (h.approx_position_m) {
        const auto& p = *h.approx_position_m;
        const double sum = p[0] * p[0] + p[1] * p[1] + p[2] * p[2];
        // A position of all zeros is passed over here.
        if (sum != 0.0) {
            const double r = std::sqrt(sum);
            // The distance from the Earth's centre must lie between 6300 and 6400 km, which
            // brackets the polar and equatorial radii of about 6357 and 6378 km. For example
            // (4000000, 3000000, 3900000) gives about 6341 km and passes. The negated form also
            // reports NaN.
            if (!(r >= 6'300'000.0 && r <= 6'400'000.0)) {
                out.push_back(ObsImplausibleApproxPosition{field_ref("APPROX POSITION XYZ"), r});
            }
        }
    }
    if (h.antenna_delta_hen_m) {
        for (std::uint32_t k = 0; k < 3; ++k) {
            const double v = (*h.antenna_delta_hen_m)[k];
            // The limit is 100 m in either direction. The index k goes into the finding to tell
            // height, east and north apart.
            if (std::fabs(v) > 100.0) {
                out.push_back(ObsImplausibleAntennaDelta{field_ref("ANTENNA: DELTA H/E/N"), k, v});
            }
        }
    }
}

// First and last mean position in the file, not the smallest and largest time, so in a file with
// disordered epochs the header is held against the epochs as they are written.
void first_last_rules(const RinexObs& obs, std::vector<Finding>& out) {
    const ObsHeader& h = obs.header;
    const ObsEpoch* first = nullptr;
    const ObsEpoch* last = nullptr;
    for (const auto& e : obs.epochs) {
        interrupt::poll();
        if (!is_observation_epoch(e)) continue;
        if (first == nullptr) first = &e;
        last = &e;
    }
    // Without an observation epoch there is nothing to hold the header times against; last is set
    // whenever first is, so this one test covers both.
    if (first == nullptr) return;
    if (h.time_of_first_obs) {
        const auto& [declared, scale] = *h.time_of_first_obs;
        if (!same_time(declared, *first->epoch)) {
            // Epoch lines are compared by time alone here, so the declared scale is reported for
            // both sides.
            out.push_back(ObsTimeOfFirstMismatch{field_ref("TIME OF FIRST OBS"), declared, scale, *first->epoch, scale});
        }
    }
    if (h.time_of_last_obs) {
        const auto& [declared, scale] = *h.time_of_last_obs;
        // The scale of the first-observation line governs when present. A last time that agrees to
        // the digit but states another scale is then still a mismatch; without that line only the
        // time is compared.
        const TimeScale reference = h.time_of_first_obs ? h.time_of_first_obs->second : scale;
        if (!same_time(declared, *last->epoch) || scale != reference) {
            out.push_back(
                ObsTimeOfLastMismatch{field_ref("TIME OF LAST OBS"), declared, scale, *last->epoch, reference});
        }
    }
}

void satellite_count_rules(const RinexObs& obs, std::vector<Finding>& out) {
    const ObsHeader& h = obs.header;
    const auto counts = body_obs_counts(obs);
    // A declared count of zero is treated as no statement. The body count covers satellites whose
    // system has a code list, because body_obs_counts skips the others.
    if (h.n_satellites && *h.n_satellites != 0 && *h.n_satellites != counts.size()) {
        out.push_back(ObsSatelliteCountMismatch{field_ref("# OF SATELLITES"), *h.n_satellites, counts.size()});
    }
    for (const auto& [sat, declared_list] : h.prn_obs_counts) {
        const auto* list = h.obs_codes_of(sat.system);
        if (list == nullptr) continue;
        const auto observed_it = counts.find(sat);
        for (std::size_t i = 0; i < declared_list.size(); ++i) {
            // The declared list may be longer than the code list. The extra columns have no code
            // name, but they are still compared, against zero observations.
            const std::string code = i < list->size() ? (*list)[i] : std::string();
            std::size_t observed = 0;
            if (observed_it != counts.end() && i < observed_it->second.size()) observed = observed_it->second[i];
            // A blank count is compared as zero, while the finding keeps the optional itself so
            // that blank and 0 can be told apart. Declared 120 and blank against observed 120 and
            // 3 gives one finding, for the second column.
            const std::size_t declared = declared_list[i].value_or(0);
            if (declared != observed) {
                out.push_back(ObsPrnObsCountMismatch{FindingRef{std::nullopt, sat.token(), "PRN / # OF OBS"}, sat,
                                                     code, declared_list[i], observed});
            }
        }
    }
}

// Each epoch is compared with the observation epoch just before it, not with the latest time so
// far. For 00:00, 00:30, 00:00, 00:30 the third epoch is both out of order and a duplicate, and
// the fourth is a duplicate only.
void epoch_order_rule(const RinexObs& obs, std::vector<Finding>& out) {
    std::unordered_set<EpochKey, EpochKeyHash> seen;
    seen.reserve(obs.epochs.size());
    const ObsEpochTime* previous = nullptr;
    std::optional<EpochKey> previous_key;
    for (std::size_t i = 0; i < obs.epochs.size(); ++i) {
        interrupt::poll();
        const ObsEpoch& e = obs.epochs[i];
        if (!is_observation_epoch(e)) continue;
        const EpochKey key = epoch_key(*e.epoch);
        if (previous_key && key < *previous_key) out.push_back(ObsEpochOrder{epoch_ref(i), *previous, *e.epoch});
        if (!seen.insert(key).second) out.push_back(ObsDuplicateEpoch{epoch_ref(i), *e.epoch});
        // Points into obs.epochs, which stays unchanged for the whole loop.
        previous = &*e.epoch;
        previous_key = key;
    }
}

// A half-open run of epoch indices, start included and end not, over which the headers in force
// state the same interval or all state none.
struct IntervalRange {
    std::size_t start = 0;
    std::size_t end = 0;
    std::optional<double> interval_s;
};

bool same_interval(const std::optional<double>& a, const std::optional<double>& b) {
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    // Comparing bits lets a NaN interval match itself, so repeated headers carrying it merge into
    // one range; with == each would open a new range.
    return std::bit_cast<std::uint64_t>(*a) == std::bit_cast<std::uint64_t>(*b);
}

// Neighbouring timeline segments merge when their interval is unchanged. With 400 epochs and
// segments starting at 0 (30 s), 100 (30 s) and 250 (1 s), the result is 0 to 250 at 30 s and 250
// to 400 at 1 s.
std::vector<IntervalRange> interval_ranges(const RinexObs& obs, const ObsHeaderTimeline& timeline) {
    std::vector<IntervalRange> ranges;
    for (const auto& [start, header] : timeline.segments()) {
        if (!ranges.empty() && same_interval(ranges.back().interval_s, header->interval_s)) continue;
        ranges.push_back(IntervalRange{start, 0, header->interval_s});
    }
    // A range's end is the next one's start, so it can be filled in only after all ranges are
    // known; the last runs to the end of the file.
    for (std::size_t k = 0; k < ranges.size(); ++k) {
        ranges[k].end = k + 1 < ranges.size() ? ranges[k + 1].start : obs.epochs.size();
    }
    return ranges;
}

// Event epochs, cycle-slip epochs and epochs without a time are left out, so the result can be
// shorter than the index range.
std::vector<ObsEpochTime> observation_times(const RinexObs& obs, std::size_t start, std::size_t end) {
    std::vector<ObsEpochTime> times;
    for (std::size_t i = start; i < end && i < obs.epochs.size(); ++i) {
        interrupt::poll();
        if (is_observation_epoch(obs.epochs[i])) times.push_back(*obs.epochs[i].epoch);
    }
    return times;
}

// The dominant interval of each range's own observation epochs, worked out
// once for both the mismatch and the gap rule.
std::vector<std::optional<double>> range_dominants(const RinexObs& obs, const std::vector<IntervalRange>& ranges) {
    std::vector<std::optional<double>> out;
    out.reserve(ranges.size());
    for (const auto& r : ranges) {
        // One entry is pushed for each range, even an unusable one, because both interval rules
        // index this vector with the range's own index. A range starting past the last epoch has
        // its start above its end and gets no interval.
        out.push_back(r.start <= r.end ? rinex_common::dominant_obs_interval_s(observation_times(obs, r.start, r.end))
                                       : std::nullopt);
    }
    return out;
}

void interval_mismatch_rule(const RinexObs& obs, const std::vector<IntervalRange>& ranges,
                            const std::vector<std::optional<double>>& dominants, std::vector<Finding>& out) {
    for (std::size_t k = 0; k < ranges.size(); ++k) {
        const auto& r = ranges[k];
        if (!r.interval_s) continue;
        const double v = *r.interval_s;
        // A stated interval that is zero, negative or not finite gives no value to compare with
        // the data.
        if (!std::isfinite(v) || !(v > 0.0)) continue;
        if (!(r.start <= r.end && r.end <= obs.epochs.size())) continue;
        const auto& d = dominants[k];
        if (d && std::fabs(v - *d) > 1e-6) {
            // A range starting at epoch 0 belongs to the opening header, so its finding names just
            // the field; a later one also names the epoch where the changed header takes effect.
            const FindingRef at{r.start > 0 ? std::optional<std::size_t>(r.start) : std::nullopt, std::nullopt,
                                std::string("INTERVAL")};
            out.push_back(ObsIntervalMismatch{at, v, *d});
        }
    }
}

void gap_rule(const RinexObs& obs, const std::vector<IntervalRange>& ranges,
              const std::vector<std::optional<double>>& dominants, std::vector<Finding>& out) {
    std::vector<std::optional<double>> effective = dominants;
    // When a single range spans the whole file, the file-wide interval would come from the same
    // epochs as the range's own, so computing it again could not fill an empty entry.
    const bool one_full_range = ranges.size() == 1 && ranges[0].start == 0 && ranges[0].end == obs.epochs.size();
    if (!one_full_range && std::any_of(effective.begin(), effective.end(), [](const auto& d) { return !d; })) {
        const auto file_dominant =
            rinex_common::dominant_obs_interval_s(observation_times(obs, 0, obs.epochs.size()));
        for (auto& e : effective) {
            // Only ranges without an interval of their own borrow the file-wide one, which may
            // itself be empty.
            if (!e) e = file_dominant;
        }
    }
    const ObsEpochTime* previous = nullptr;
    // Moves forward only, in step with i, so the whole pass stays linear in epochs and ranges.
    std::size_t range = 0;
    for (std::size_t i = 0; i < obs.epochs.size(); ++i) {
        interrupt::poll();
        const ObsEpoch& e = obs.epochs[i];
        if (!is_observation_epoch(e)) continue;
        while (range + 1 < ranges.size() && ranges[range + 1].start <= i) ++range;
        // A step is judged by the range of its later epoch, so one that crosses a header change is
        // measured against the new interval. Where no interval is known, no gap can be reported.
        if (previous != nullptr && !ranges.empty() && ranges[range].start <= i && effective[range]) {
            const double step = rinex_common::obs_epoch_interval_s(*e.epoch, *previous);
            // At an interval of 30 s the limit is 45 s: a step of exactly 45 s passes and one of
            // 60 s, a single missing epoch, is reported.
            if (step > 1.5 * *effective[range]) out.push_back(ObsEpochGap{epoch_ref(i), step, *effective[range]});
        }
        previous = &*e.epoch;
    }
}

void glonass_slot_rule(const RinexObs& obs, const ObsHeaderTimeline& timeline, std::vector<Finding>& out) {
    // The rule applies when the opening header declares GLONASS codes; otherwise neither the slot
    // table nor the body is looked at.
    if (obs.header.obs_codes_of(GnssSystem::Glonass) == nullptr) return;
    for (const auto& [slot, channel] : obs.header.glonass_slots) {
        // Frequency channels run from -7 to 6. Entries whose slot lies outside 1 to 99 are passed
        // over.
        if (slot < 1 || slot > 99 || (channel >= -7 && channel <= 6)) continue;
        const GnssSatelliteId sat{GnssSystem::Glonass, slot};
        out.push_back(ObsGlonassSlotIssue{FindingRef{std::nullopt, sat.token(), "GLONASS SLOT / FRQ #"}, sat,
                                          "invalid channel"});
    }
    std::set<GnssSatelliteId> reported;
    for (std::size_t i = 0; i < obs.epochs.size(); ++i) {
        interrupt::poll();
        const auto& sats = obs.epochs[i].sats;
        // The satellites are kept sorted, so a search for number 0 lands on the first GLONASS
        // entry and the loop below can stop at the first satellite of another system.
        auto it = sats.lower_bound(GnssSatelliteId{GnssSystem::Glonass, 0});
        if (it == sats.end() || it->first.system != GnssSystem::Glonass) continue;
        // The slot table in force at this epoch is used, so a slot supplied by a later header
        // block counts from there on.
        const auto& slots = timeline.at(i).glonass_slots;
        for (; it != sats.end() && it->first.system == GnssSystem::Glonass; ++it) {
            const GnssSatelliteId sat = it->first;
            // Each satellite is reported once, at the first epoch where its slot is missing, and
            // not again for the rest of the file.
            if (slots.contains(sat.prn) || reported.contains(sat)) continue;
            reported.insert(sat);
            out.push_back(ObsGlonassSlotIssue{FindingRef{std::nullopt, sat.token(), "GLONASS SLOT / FRQ #"}, sat,
                                              "missing slot"});
        }
    }
}

void epoch_record_rule(const RinexObs& obs, std::vector<Finding>& out) {
    const ObsHeader& h = obs.header;
    for (std::size_t i = 0; i < obs.epochs.size(); ++i) {
        interrupt::poll();
        const ObsEpoch& e = obs.epochs[i];
        // Flag 6 epochs hold cycle-slip records, so the declared count is held against those, and
        // the satellite checks below do not apply.
        if (e.flag == 6) {
            if (e.declared_record_count != e.cycle_slips.size()) {
                out.push_back(ObsEpochSatCountMismatch{epoch_ref(i), e.declared_record_count, e.cycle_slips.size()});
            }
            continue;
        }
        // The remaining flags above 1 are events. They are disclosed as such, and their contents
        // are not examined.
        if (e.flag > 1) {
            out.push_back(ObsEventEpoch{epoch_ref(i), e.flag});
            continue;
        }
        if (e.declared_record_count != e.sats.size()) {
            out.push_back(ObsEpochSatCountMismatch{epoch_ref(i), e.declared_record_count, e.sats.size()});
        }
        GnssSystem list_system = GnssSystem::Gps;
        const std::vector<std::string>* list = nullptr;
        bool looked_up = false;
        for (const auto& [sat, values] : e.sats) {
            // Satellites come sorted, so one lookup serves a whole run of the same system. The
            // looked_up flag is needed for the first pass: list_system starts as GPS, and a
            // leading GPS satellite would otherwise keep the null list.
            if (!looked_up || sat.system != list_system) {
                list = h.obs_codes_of(sat.system);
                list_system = sat.system;
                looked_up = true;
            }
            // A satellite with no value slots at all also counts as empty, since none_of is true
            // for an empty range.
            const bool empty = std::none_of(values.begin(), values.end(), [](const auto& v) { return v.value.has_value(); });
            if (empty) out.push_back(ObsEmptySatelliteRecord{epoch_sat_ref(i, sat)});
            for (std::size_t k = 0; k < values.size(); ++k) {
                const auto& v = values[k];
                // Null when there is no code list or the value lies beyond its end. The range
                // check is then skipped, but the loss-of-lock check still runs and reports an
                // empty code.
                const std::string* code = list != nullptr && k < list->size() ? &(*list)[k] : nullptr;
                if (code != nullptr && !code->empty() && (*code)[0] == 'C' && v.value) {
                    const double m = *v.value;
                    // Pseudoranges are expected between 15000 and 50000 km. NaN fails both
                    // comparisons and has to be asked for by name.
                    if (m < 15'000'000.0 || m > 50'000'000.0 || std::isnan(m)) {
                        out.push_back(ObsPseudorangeOutOfRange{epoch_sat_ref(i, sat), *code, m});
                    }
                }
                // The loss-of-lock indicator is a field of three bits, so 7 is its largest value.
                if (v.lli && *v.lli > 7) {
                    out.push_back(ObsLossOfLockOutOfRange{epoch_sat_ref(i, sat), code ? *code : std::string(), *v.lli});
                }
            }
        }
    }
}

// The label area of the first line (from byte 60, when that byte starts a
// character) names Compact RINEX.
bool is_crinex_text(std::string_view text) {
    // Without a newline, find returns npos and substr takes the whole text as the first line.
    std::string_view first = text.substr(0, text.find('\n'));
    if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
    if (first.size() <= 60 || (static_cast<unsigned char>(first[60]) & 0xC0) == 0x80) return false;
    return first.substr(60).find("CRINEX VERS") != std::string_view::npos;
}

}  // namespace

// Surrounding blanks are ignored, but the rest must match one of the types exactly, capitals
// included.
bool is_valid_marker_type(std::string_view text) {
    static constexpr std::array<std::string_view, 14> kTypes{
        "GEODETIC",     "NON_GEODETIC",  "NON_PHYSICAL", "SPACEBORNE", "GROUND_CRAFT", "WATER_CRAFT", "AIRBORNE",
        "FIXED_BUOY",   "FLOATING_BUOY", "FLOATING_ICE", "GLACIER",    "BALLOON",      "ANIMAL",      "HUMAN"};
    const std::string_view t = trim(text);
    return std::find(kTypes.begin(), kTypes.end(), t) != kTypes.end();
}

void lint_identity_field(std::vector<Finding>& findings, std::string_view label,
                         const std::optional<std::string>& value, std::size_t width) {
    if (!value) return;
    const bool printable = std::all_of(value->begin(), value->end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b >= 0x20 && b <= 0x7E;
    });
    // Width is counted in bytes, and a value that fills it exactly passes, as does an empty one. A
    // value both too long and unprintable gives one finding.
    if (value->size() <= width && printable) return;
    findings.push_back(ObsIdentityFieldIssue{field_ref(label), std::string(label), *value});
}

// Counts the present values for each satellite, one counter per code of the opening header's list.
// With three codes, two epochs holding value, blank, value give 2, 0, 2.
std::map<GnssSatelliteId, std::vector<std::size_t>> body_obs_counts(const RinexObs& obs) {
    std::map<GnssSatelliteId, std::vector<std::size_t>> counts;
    for (const auto& e : obs.epochs) {
        interrupt::poll();
        // Only the flag is tested, so an epoch without a time still contributes, unlike in the
        // rules built on is_observation_epoch.
        if (e.flag > 1) continue;
        auto hint = counts.begin();
        for (const auto& [sat, values] : e.sats) {
            const auto* list = obs.header.obs_codes_of(sat.system);
            if (list == nullptr) continue;
            // Both maps are sorted by satellite, so each insertion point lies at or after the
            // previous one and the hint spares a full search. try_emplace leaves an existing
            // entry's counts alone.
            hint = counts.try_emplace(hint, sat);
            auto& entry = hint->second;
            // Sizing happens even when no value is present, so a satellite that appears only with
            // blanks still has an entry and adds to the satellite total.
            if (entry.size() < list->size()) entry.resize(list->size(), 0);
            const std::size_t n = std::min(entry.size(), values.size());
            for (std::size_t k = 0; k < n; ++k) entry[k] += values[k].value ? 1 : 0;
        }
    }
    return counts;
}

std::vector<Finding> obs_findings(const RinexObs& obs) {
    std::vector<Finding> out;
    const ObsHeader& h = obs.header;
    version_rule(h, out);
    missing_header_rule(h, out);
    if (h.obs_codes.empty()) out.push_back(ObsMissingObsTypes{field_ref("SYS / # / OBS TYPES")});
    interval_rule(h, out);
    code_rule(h, out);
    if (h.marker_type && !is_valid_marker_type(*h.marker_type)) {
        out.push_back(ObsMarkerTypeIssue{field_ref("MARKER TYPE"), *h.marker_type});
    }
    identity_rule(h, out);
    phase_and_scale_rules(h, out);
    geometry_rules(h, out);
    for (const auto& label : h.unretained_header_labels) {
        out.push_back(ObsUnretainedHeader{field_ref("header"), label});
    }
    if (obs.skipped_records != 0) out.push_back(ObsSkippedRecords{FindingRef{}, obs.skipped_records});
    first_last_rules(obs, out);

    auto built = obs.header_timeline();
    std::optional<ObsHeaderTimeline> fallback;
    if (!built) {
        out.push_back(ObsEventHeaderUnreadable{FindingRef{}, built.error().display()});
        // With no later headers in the timeline, the opening header holds for every epoch, so the
        // rules below still run after the unreadable event header has been reported.
        fallback.emplace(h, std::vector<std::pair<std::size_t, ObsHeader>>{});
    }
    const ObsHeaderTimeline& timeline = built ? *built : *fallback;

    satellite_count_rules(obs, out);
    epoch_order_rule(obs, out);
    // The ranges come first, since both interval rules need them together with the dominants at
    // matching indices.
    const auto ranges = interval_ranges(obs, timeline);
    const auto dominants = range_dominants(obs, ranges);
    interval_mismatch_rule(obs, ranges, dominants, out);
    gap_rule(obs, ranges, dominants, out);
    glonass_slot_rule(obs, timeline, out);
    epoch_record_rule(obs, out);
    return out;
}

// The flag tells whether decoding took place; plain text comes back as an unchanged copy with
// false.
std::expected<std::pair<std::string, bool>, error::Error> decode_if_crinex(std::string_view text) {
    if (!is_crinex_text(text)) return std::pair<std::string, bool>(std::string(text), false);
    auto decoded = crinex::decode(text);
    if (!decoded) return std::unexpected(decoded.error());
    return std::pair<std::string, bool>(std::move(*decoded), true);
}

LintReport lint_obs_text(std::string_view text) {
    LintReport report;
    // Plain RINEX is read in place rather than through the copy that
    // decode_if_crinex hands back.
    std::string decoded;
    std::string_view rinex = text;
    if (is_crinex_text(text)) {
        auto d = decode_if_crinex(text);
        // Set before the result is checked, so a report on a failed decode still says the input
        // was Compact RINEX.
        report.decoded_from_crinex = true;
        if (!d) {
            report.findings.push_back(ObsFatalParse{FindingRef{}, d.error().display()});
            return report;
        }
        decoded = std::move(d->first);
        // The view is taken after the move, because a short string keeps its characters inside the
        // object and a view of the old one would dangle. decoded is declared outside this block so
        // that it lives until parsing is done.
        rinex = decoded;
    }
    // The header's lines are named as the stream counts them; the decoded
    // body has lines of its own.
    auto obs = report.decoded_from_crinex
                   ? RinexObs::parse(rinex, crinex::kLinesBeforeRinexHeader, format::last_line_number(text))
                   : RinexObs::parse(rinex);
    if (!obs) {
        // The kind of failure is recognised by the parser's wording. If either phrase changes
        // there, a missing type list is reported as a fatal parse error instead. Both spellings
        // lead to the same finding under the version 3 label.
        const std::string message = obs.error().display();
        if (message.find("no SYS / # / OBS TYPES") != std::string::npos ||
            message.find("no # / TYPES OF OBSERV") != std::string::npos) {
            report.findings.push_back(ObsMissingObsTypes{field_ref("SYS / # / OBS TYPES")});
        } else {
            report.findings.push_back(ObsFatalParse{FindingRef{}, message});
        }
        return report;
    }
    report.findings = obs_findings(*obs);
    return report;
}

}  // namespace veldrian_core::rinex_qc
