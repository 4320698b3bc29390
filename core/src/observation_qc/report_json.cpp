/*
 * Serialises the report in one pass through a small streaming writer that appends to a single
 * string. Helper functions each write one value, or a run of members inside an object the caller
 * has opened, and report_json calls them in the order the members appear in the output. Absent
 * optional values are written as null, so the set of keys in an object does not depend on the
 * data. The writer places commas but does not check nesting: each open needs its close, and each
 * key needs exactly one value after it.
 */
#include "observation_qc/report_json.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "format/json.hpp"

namespace veldrian_core::observation_qc {

namespace {

std::string_view severity_name(rinex_qc::Severity s) {
    switch (s) {
        case rinex_qc::Severity::Fatal: return "Fatal";
        case rinex_qc::Severity::Error: return "Error";
        case rinex_qc::Severity::Warning: return "Warning";
        case rinex_qc::Severity::Info: return "Info";
    }
    // Reached only by a value outside the listed enumerators, which is then written as Info.
    return "Info";
}

// Writes one object member at a time, commas placed by the writer.
class Writer {
public:
    // Keeps a reference to the output string, which must outlive the writer.
    explicit Writer(std::string& out) : out_(out) {}

    void open_object() { begin_value(); out_ += '{'; first_ = true; }
    // After a close, the container itself counts as an element of its parent, so clearing first_
    // is enough for the next sibling to get its comma. That is why no stack of nesting levels is
    // needed.
    void close_object() { out_ += '}'; first_ = false; }
    void open_array() { begin_value(); out_ += '['; first_ = true; }
    void close_array() { out_ += ']'; first_ = false; }
    // Writes the comma between members itself and sets after_key_ so that the value does not add
    // another. For {"n":1,"a":[2,3]} the key a brings the first comma, 2 follows the bracket
    // without one, and 3 gets its comma from begin_value.
    void key(std::string_view k) {
        if (!first_) out_ += ',';
        format::json::append_string(out_, k);
        out_ += ':';
        after_key_ = true;
    }

    void null() { begin_value(); out_ += "null"; }
    void str(std::string_view s) { begin_value(); format::json::append_string(out_, s); }
    void u64(std::uint64_t v) { begin_value(); out_ += std::to_string(v); }
    void i64(std::int64_t v) { begin_value(); out_ += std::to_string(v); }
    void f64(double v) { begin_value(); append_json_double(out_, v); }

    // A missing value is written as null instead of being left out, because the key is already in
    // the output.
    void opt_str(const std::optional<std::string>& s) { s ? str(*s) : null(); }
    void opt_f64(const std::optional<double>& v) { v ? f64(*v) : null(); }

private:
    // Has to run before the text of any value, opening brackets included. A value after a key
    // takes no comma; an array element takes one unless it is the first.
    void begin_value() {
        if (after_key_) {
            after_key_ = false;
        } else if (!first_) {
            out_ += ',';
        }
        first_ = false;
    }

    std::string& out_;
    // True until the innermost open container has received its first member or element.
    bool first_ = true;
    // Set between a key and its value; the next value clears it.
    bool after_key_ = false;
};

void system(Writer& w, GnssSystem s) { w.str(id::system_serialised_name(s)); }

void satellite(Writer& w, const GnssSatelliteId& id) {
    w.open_object();
    w.key("system");
    system(w, id.system);
    w.key("prn");
    w.u64(id.prn);
    w.close_object();
}

// The year is written as a signed number and the second as a double, which keeps fractions of a
// second.
void epoch(Writer& w, const ObsEpochTime& t) {
    w.open_object();
    w.key("year"); w.i64(t.year);
    w.key("month"); w.u64(t.month);
    w.key("day"); w.u64(t.day);
    w.key("hour"); w.u64(t.hour);
    w.key("minute"); w.u64(t.minute);
    w.key("second"); w.f64(t.second);
    w.close_object();
}

// An absent vector becomes null, not an empty array, so a reader can rely on three numbers
// whenever an array is there.
void vec3(Writer& w, const std::optional<std::array<double, 3>>& v) {
    if (!v) return w.null();
    w.open_array();
    for (const double x : *v) w.f64(x);
    w.close_array();
}

void qc_time(Writer& w, const std::optional<ObservationQcTime>& t) {
    if (!t) return w.null();
    w.open_object();
    w.key("epoch"); epoch(w, t->epoch);
    w.key("time_scale"); w.opt_str(t->time_scale);
    w.close_object();
}

void header(Writer& w, const ObservationQcHeader& h) {
    w.open_object();
    w.key("marker_name"); w.opt_str(h.marker_name);
    w.key("marker_number"); w.opt_str(h.marker_number);
    w.key("marker_type"); w.opt_str(h.marker_type);
    w.key("receiver");
    if (h.receiver) {
        w.open_object();
        w.key("number"); w.str(h.receiver->number);
        w.key("receiver_type"); w.str(h.receiver->receiver_type);
        w.key("version"); w.str(h.receiver->version);
        w.close_object();
    } else {
        // The null is required: with nothing written after the key, the next key would follow the
        // colon directly and break the JSON.
        w.null();
    }
    w.key("antenna");
    if (h.antenna) {
        w.open_object();
        w.key("number"); w.str(h.antenna->number);
        w.key("antenna_type"); w.str(h.antenna->antenna_type);
        w.close_object();
    } else {
        w.null();
    }
    w.key("approx_position_m"); vec3(w, h.approx_position_m);
    w.key("antenna_delta_hen_m"); vec3(w, h.antenna_delta_hen_m);
    w.key("time_of_first_obs"); qc_time(w, h.time_of_first_obs);
    w.key("time_of_last_obs"); qc_time(w, h.time_of_last_obs);
    w.key("duration_s"); w.opt_f64(h.duration_s);
    w.close_object();
}

void mp_stats(Writer& w, const std::optional<MpStats>& s) {
    if (!s) return w.null();
    w.open_object();
    w.key("n"); w.u64(s->n);
    w.key("rms_m"); w.f64(s->rms_m);
    w.close_object();
}

// The position in the counts array is the indicator value, from 0 to 9. Zero buckets are written
// too, so the positions hold.
void ssi(Writer& w, const std::optional<SsiHistogram>& h) {
    if (!h) return w.null();
    w.open_object();
    w.key("counts");
    w.open_array();
    for (const std::uint64_t c : h->counts) w.u64(c);
    w.close_array();
    w.close_object();
}

void snr(Writer& w, const std::optional<SnrStats>& s) {
    if (!s) return w.null();
    w.open_object();
    w.key("n"); w.u64(s->n);
    w.key("mean"); w.f64(s->mean);
    w.key("min"); w.f64(s->min);
    w.key("max"); w.f64(s->max);
    // Null when the statistics rest on a single value, for which no deviation is computed.
    w.key("std"); w.opt_f64(s->std);
    w.close_object();
}

// The members a satellite's and a system's multipath rows share.
template <class Row>
void multipath_members(Writer& w, const Row& row) {
    // Writes bare members, so the caller must have an object open and close it afterwards. The
    // same holds for signal_members.
    w.key("mp1"); mp_stats(w, row.mp1);
    w.key("mp2"); mp_stats(w, row.mp2);
}

// The members a satellite's and a system's signal rows share.
template <class Row>
void signal_members(Writer& w, const Row& row) {
    w.key("code"); w.str(row.code);
    w.key("value_observations"); w.u64(row.value_observations);
    w.key("ssi"); ssi(w, row.ssi);
    w.key("snr"); snr(w, row.snr);
}

// The callback must write exactly one complete value per item, since the writer puts commas
// between values and not between items. An empty list gives [].
template <class T, class F>
void array(Writer& w, const std::vector<T>& items, F&& each) {
    w.open_array();
    for (const T& item : items) each(item);
    w.close_array();
}

}  // namespace

void append_json_double(std::string& out, double value) { format::json::append_round_trip_double(out, value); }

std::string report_json(const ObservationQcReport& r) {
    std::string out;
    out.reserve(4096);
    Writer w(out);
    w.open_object();
    // The order of the calls from here on is the order of members in the output. A new member
    // needs its key and value side by side, at the nesting level where it belongs.
    w.key("header"); header(w, r.header);
    w.key("total_epoch_records"); w.u64(r.total_epoch_records);
    w.key("observation_epochs"); w.u64(r.observation_epochs);
    w.key("event_records"); w.u64(r.event_records);
    w.key("power_failure_epochs"); w.u64(r.power_failure_epochs);
    w.key("skipped_records"); w.u64(r.skipped_records);
    w.key("interval_s"); w.opt_f64(r.interval_s);
    w.key("interval_source"); w.str(interval_source_name(r.interval_source));
    w.key("missing_epochs"); w.u64(r.missing_epochs);
    w.key("data_gaps");
    array(w, r.data_gaps, [&](const ObservationDataGap& g) {
        w.open_object();
        w.key("start_epoch"); epoch(w, g.start_epoch);
        w.key("end_epoch"); epoch(w, g.end_epoch);
        w.key("nominal_interval_s"); w.f64(g.nominal_interval_s);
        w.key("observed_delta_s"); w.f64(g.observed_delta_s);
        w.key("missing_epochs"); w.u64(g.missing_epochs);
        w.close_object();
    });
    w.key("clock_jumps");
    array(w, r.clock_jumps, [&](const ClockJump& j) {
        w.open_object();
        w.key("epoch_index"); w.u64(j.epoch_index);
        w.key("epoch"); epoch(w, j.epoch);
        w.key("delta_s"); w.f64(j.delta_s);
        w.close_object();
    });
    // Totals and the per-system rows share one nested object, which is closed only after the
    // by_system array.
    w.key("cycle_slips");
    w.open_object();
    w.key("observations"); w.u64(r.cycle_slips.observations);
    w.key("total_slips"); w.u64(r.cycle_slips.total_slips);
    // Null when the report holds no ratio.
    w.key("observations_per_slip"); w.opt_f64(r.cycle_slips.observations_per_slip);
    w.key("by_system");
    array(w, r.cycle_slips.by_system, [&](const SystemCycleSlipQc& s) {
        w.open_object();
        w.key("system"); system(w, s.system);
        w.key("observations"); w.u64(s.observations);
        w.key("slips"); w.u64(s.slips);
        w.key("observations_per_slip"); w.opt_f64(s.observations_per_slip);
        w.close_object();
    });
    w.close_object();
    w.key("multipath");
    // Satellite and system rows differ only in how they name their subject; multipath_members
    // writes the rest.
    w.open_object();
    w.key("satellites");
    array(w, r.multipath.satellites, [&](const SatelliteMultipathQc& s) {
        w.open_object();
        w.key("satellite"); satellite(w, s.satellite);
        multipath_members(w, s);
        w.close_object();
    });
    w.key("systems");
    array(w, r.multipath.systems, [&](const SystemMultipathQc& s) {
        w.open_object();
        w.key("system"); system(w, s.system);
        multipath_members(w, s);
        w.close_object();
    });
    w.close_object();
    w.key("systems");
    array(w, r.systems, [&](const SystemObservationQc& s) {
        w.open_object();
        w.key("system"); system(w, s.system);
        w.key("satellites_seen"); w.u64(s.satellites_seen);
        w.key("epochs_with_observations"); w.u64(s.epochs_with_observations);
        w.key("value_observations"); w.u64(s.value_observations);
        w.key("expected_observations"); w.u64(s.expected_observations);
        w.key("completeness_ratio"); w.opt_f64(s.completeness_ratio);
        w.key("gap_count"); w.u64(s.gap_count);
        w.key("total_gap_s"); w.f64(s.total_gap_s);
        w.close_object();
    });
    w.key("satellites");
    array(w, r.satellites, [&](const SatelliteObservationQc& s) {
        w.open_object();
        w.key("satellite"); satellite(w, s.satellite);
        w.key("epochs_with_observations"); w.u64(s.epochs_with_observations);
        w.key("value_observations"); w.u64(s.value_observations);
        w.close_object();
    });
    w.key("satellite_signals");
    array(w, r.satellite_signals, [&](const SatelliteSignalQc& s) {
        w.open_object();
        w.key("satellite"); satellite(w, s.satellite);
        signal_members(w, s);
        w.close_object();
    });
    w.key("system_signals");
    array(w, r.system_signals, [&](const SystemSignalQc& s) {
        w.open_object();
        w.key("system"); system(w, s.system);
        signal_members(w, s);
        w.close_object();
    });
    w.key("lint_findings");
    array(w, r.lint_findings, [&](const ObservationQcFinding& f) {
        w.open_object();
        w.key("code"); w.str(f.code);
        w.key("severity"); w.str(severity_name(f.severity));
        w.key("spec_ref"); w.str(f.spec_ref);
        w.close_object();
    });
    w.key("notes");
    array(w, r.notes, [&](const ObservationQcNote& n) {
        // A kind with data becomes an object with one key, such as
        // {"NonMonotonicEpoch":{"epoch_index":5}}, while the kinds without data become plain
        // strings, so readers must accept both forms in one array. There is no default branch: a
        // kind without a case here would add nothing to the output.
        switch (n.kind) {
            case ObservationQcNote::Kind::NonMonotonicEpoch:
                w.open_object();
                w.key("NonMonotonicEpoch");
                w.open_object();
                w.key("epoch_index"); w.u64(n.epoch_index);
                // The first close ends the inner object with the index, the second the object that
                // carries the kind's name.
                w.close_object();
                w.close_object();
                break;
            case ObservationQcNote::Kind::IntervalUnresolved: w.str("IntervalUnresolved"); break;
            case ObservationQcNote::Kind::EventHeaderRecordsUnread: w.str("EventHeaderRecordsUnread"); break;
        }
    });
    w.close_object();
    return out;
}

}  // namespace veldrian_core::observation_qc
