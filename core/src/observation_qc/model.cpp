/*
 * Supplies the fixed strings for the report's enumerations and the small rules that the passes
 * over a file share: which header applies, which stated interval is usable and which records count
 * as observation epochs. The passes must use these same rules, since they match their results by
 * position among the observation epochs.
 */
#include "observation_qc/model.hpp"

#include <cmath>

namespace veldrian_core::observation_qc {

std::string_view observation_qc_error_message(ObservationQcError error) {
    switch (error) {
        case ObservationQcError::InvalidInterval:
            return "invalid observation QC interval: must be finite and positive";
        case ObservationQcError::InvalidGapFactor:
            return "invalid observation QC gap factor: must be finite and greater than one";
        case ObservationQcError::InvalidClockJumpThreshold:
            return "invalid observation QC clock-jump threshold: must be finite and positive";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer. The
    // switches here have no default, so a compiler can warn when a new enumerator lacks a case.
    return "invalid observation QC options";
}

std::string_view interval_source_name(IntervalSource source) {
    switch (source) {
        case IntervalSource::Override: return "Override";
        case IntervalSource::Header: return "Header";
        case IntervalSource::Inferred: return "Inferred";
        case IntervalSource::Unresolved: return "Unresolved";
    }
    return "Unresolved";
}

std::string_view interval_source_label(IntervalSource source) {
    switch (source) {
        case IntervalSource::Override: return "override";
        case IntervalSource::Header: return "header";
        case IntervalSource::Inferred: return "inferred";
        case IntervalSource::Unresolved: return "unresolved";
    }
    return "unresolved";
}

std::string_view note_kind_label(ObservationQcNote::Kind kind) {
    switch (kind) {
        case ObservationQcNote::Kind::NonMonotonicEpoch: return "non_monotonic_epoch";
        case ObservationQcNote::Kind::IntervalUnresolved: return "interval_unresolved";
        case ObservationQcNote::Kind::EventHeaderRecordsUnread: return "event_header_records_unread";
    }
    return "interval_unresolved";
}

std::pair<ObsHeaderTimeline, bool> header_timeline_or_file(const RinexObs& obs) {
    auto timeline = obs.header_timeline();
    if (timeline) return {std::move(*timeline), false};
    return {ObsHeaderTimeline(obs.header, {}), true};
}

std::optional<double> nominal_interval_s(const ObsHeader& header) {
    // A stated interval of 0 comes back empty, so detect_gaps goes on to its fallback instead of
    // dividing by zero.
    if (header.interval_s && std::isfinite(*header.interval_s) && *header.interval_s > 0.0) return header.interval_s;
    return std::nullopt;
}

bool is_observation_epoch(const rinex_obs::ObsEpoch& epoch) {
    // Callers dereference the epoch time right after this test, so the has_value check must stay.
    return (epoch.flag == 0 || epoch.flag == 1) && epoch.epoch.has_value();
}

}  // namespace veldrian_core::observation_qc
