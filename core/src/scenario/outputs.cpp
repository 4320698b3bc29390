// The forms a simulated set leaves the core in: its determinism
// fingerprint, RINEX 3.05 observations, single-point observations and JSON.
// None reads a clock or the environment.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <map>
#include <span>

#include "astro/time/civil.hpp"
#include "format/json.hpp"
#include "hash/fnv1a.hpp"
#include "interrupt/interrupt.hpp"
#include "scenario/simulate.hpp"
#include "scenario/transcript.hpp"

namespace veldrian_core::scenario {

namespace {

// FNV-1a applied to whole 64-bit words instead of single bytes, so the result differs from a
// bytewise hash of the same data. The word width and the order of calls both define the
// fingerprint.
struct Fold {
    std::uint64_t h = hash::kFnv1a64OffsetBasis;
    void word(std::uint64_t w) { h = (h ^ w) * hash::kFnv1a64Prime; }
    // Hashes the bit pattern without rounding, so a change in the last bit shows, and 0.0 and -0.0
    // differ.
    void f(double x) { word(std::bit_cast<std::uint64_t>(x)); }
    void bytes(std::string_view text) {
        // The cast stops sign extension where char is signed; otherwise byte 0xE9 would be folded
        // as 0xFFFFFFFFFFFFFFE9 and the hash would depend on the platform.
        for (const char c : text) word(static_cast<unsigned char>(c));
    }
};

// `v` as the text of a number with `decimals` places reads back: a field
// written finer than its format would not read back as the product.
double at_decimals(double v, int decimals) {
    // For example 1.23456 at 3 places becomes 1234.56, rounds to 1235 and comes back as 1.235.
    const double scale = std::pow(10.0, decimals);
    return std::round(v * scale) / scale;
}

// The calendar form of J2000 seconds, without leap seconds.
rinex_obs::ObsEpochTime calendar(double t) {
    // Rounds down, not towards zero, so the fraction is never negative: t = -0.25 gives s = -1 and
    // a fraction of 0.75.
    double s = std::floor(t);
    // Receive times are finite and far inside the 64-bit seconds; clamp all
    // the same so that no input is undefined.
    s = std::clamp(std::isfinite(s) ? s : 0.0, -9.2e18, 9.2e18);
    // Seconds to the 0.1 microsecond the epoch line carries; a fraction that
    // rounds up to a whole second moves to the next.
    double fraction = std::isfinite(t) ? at_decimals(t - s, 7) : 0.0;
    // For t = 59.99999996 the fraction rounds to 1.0. The carry makes s = 60, which is second 0 of
    // the next minute; without it the epoch would read second 60.
    if (fraction >= 1.0) {
        s += 1.0;
        fraction = 0.0;
    }
    const auto whole = static_cast<std::int64_t>(s);
    const auto civil = astro::time::civil::civil_from_j2000_seconds(whole);
    rinex_obs::ObsEpochTime out;
    out.year = static_cast<std::int32_t>(civil.year);
    out.month = static_cast<std::uint8_t>(civil.month);
    out.day = static_cast<std::uint8_t>(civil.day);
    out.hour = static_cast<std::uint8_t>(civil.hour);
    out.minute = static_cast<std::uint8_t>(civil.minute);
    // Rounded again because adding the whole seconds brings in a new binary rounding error.
    out.second = at_decimals(static_cast<double>(civil.second) + fraction, 7);
    return out;
}

// Millimetres, millicycles, millihertz; ties away from zero.
double milli(double v) { return at_decimals(v, 3); }

// Returns codes.size() for a code that is not in the list. The callers index with the result
// directly, so the code must have been collected beforehand.
std::size_t code_index(const std::vector<std::string>& codes, const std::string& code) {
    return static_cast<std::size_t>(std::find(codes.begin(), codes.end(), code) - codes.begin());
}

class JsonOut {
public:
    // Keeps a reference and appends to it, so the string must outlive the writer and keeps what it
    // already held.
    explicit JsonOut(std::string& out) : out_(out) {}
    void raw(std::string_view s) { out_ += s; }
    // Writes the comma before the key, so the first key after an opening brace must pass `first`,
    // or the object would start with "{,".
    void key(std::string_view name, bool first = false) {
        if (!first) out_ += ',';
        format::json::append_string(out_, name);
        out_ += ':';
    }
    void u(std::uint64_t v) {
        // The largest 64-bit value has 20 digits, so the conversion always fits and its error code
        // need not be looked at.
        char buf[24];
        const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
        out_.append(buf, static_cast<std::size_t>(end - buf));
    }
    void f(double v) { format::json::append_round_trip_double(out_, v); }
    void text(std::string_view s) { format::json::append_string(out_, s); }
    template <class T, class Fn>
    void array(std::span<const T> values, Fn&& each) {
        out_ += '[';
        for (std::size_t i = 0; i < values.size(); ++i) {
            // A day of observations is hundreds of megabytes of text.
            interrupt::poll_at_line(i);
            if (i > 0) out_ += ',';
            each(values[i]);
        }
        out_ += ']';
    }
    void numbers(std::span<const double> values) {
        array(values, [&](double v) { f(v); });
    }
    void sizes(std::span<const std::size_t> values) {
        array(values, [&](std::size_t v) { u(v); });
    }
    void texts(std::span<const std::string> values) {
        array(values, [&](const std::string& v) { text(v); });
    }

private:
    std::string& out_;
};

}  // namespace

// The order of the folds is part of the result: header values, receiver truth, epoch offsets, then
// one row at a time with its truth terms. Moving a field changes the fingerprint of unchanged
// data.
std::uint64_t SyntheticObservationSet::determinism_fingerprint() const {
    Fold h;
    h.word(schema_version);
    h.word(seed);
    h.bytes(engine_version);
    for (const auto& truth : receiver_truth) {
        h.f(truth.t_rx_j2000_s);
        for (const double x : truth.position_ecef_m) h.f(x);
        for (const double x : truth.velocity_ecef_m_s) h.f(x);
        h.f(truth.clock_m);
        h.f(truth.clock_rate_m_s);
    }
    for (const std::size_t offset : observations.epoch_offsets) h.word(offset);
    const auto& o = observations;
    for (std::size_t i = 0; i < o.size(); ++i) {
        h.word(o.epoch_index[i]);
        h.word(satellite_word(o.satellite_id[i]));
        for (const std::string* code : {&o.code_observable[i], &o.phase_observable[i], &o.doppler_observable[i]}) {
            // The length goes first so that neighbouring codes cannot run together: "AB", "C" and
            // "A", "BC" have the same bytes but different lengths.
            h.word(code->size());
            h.bytes(*code);
        }
        h.f(o.carrier_hz[i]);
        h.f(o.pseudorange_m[i]);
        h.f(o.carrier_phase_cycles[i]);
        h.f(o.doppler_hz[i]);
        // Indexed by observation row, so the truth columns must be at least as long as the
        // observation columns.
        for (const auto& column : truth_terms.columns) h.f(column[i]);
    }
    return h.h;
}

// Works in two passes. The first collects the codes of each system over the whole set; the second
// sizes and fills the satellite records from those lists, which must be complete by then because a
// code's place in the list is its place in the record.
rinex_obs::RinexObs SyntheticObservationSet::to_rinex_observation_file() const {
    const auto& o = observations;
    rinex_obs::CodeLists codes;
    for (std::size_t i = 0; i < o.size(); ++i) {
        interrupt::poll_at_line(i);
        auto& list = codes[o.satellite_id[i].system];
        push_unique_code(list, o.code_observable[i]);
        push_unique_code(list, o.phase_observable[i]);
        push_unique_code(list, o.doppler_observable[i]);
    }

    rinex_obs::RinexObs out;
    out.epochs.reserve(receiver_truth.size());
    for (std::size_t k = 0; k < receiver_truth.size(); ++k) {
        interrupt::poll_at_line(k);
        rinex_obs::ObsEpoch epoch;
        epoch.flag = 0;
        epoch.epoch = calendar(receiver_truth[k].t_rx_j2000_s);
        // Offsets mark where an epoch's rows begin, the next one where they end: {0, 3, 5} gives
        // rows 0 to 2 and 3 to 4. An epoch without a closing offset gets an empty range and is
        // still written, without satellites.
        const std::size_t first = k < o.epoch_offsets.size() ? o.epoch_offsets[k] : o.size();
        const std::size_t last = k + 1 < o.epoch_offsets.size() ? o.epoch_offsets[k + 1] : first;
        for (std::size_t i = first; i < last; ++i) {
            const auto& list = codes[o.satellite_id[i].system];
            auto& values = epoch.sats[o.satellite_id[i]];
            // Happens on the satellite's first row in the epoch. Rows for its other signals fill
            // the same record, and codes it has no row for keep their default value.
            if (values.empty()) values.resize(list.size());
            values[code_index(list, o.code_observable[i])].value = milli(o.pseudorange_m[i]);
            values[code_index(list, o.phase_observable[i])].value = milli(o.carrier_phase_cycles[i]);
            values[code_index(list, o.doppler_observable[i])].value = milli(o.doppler_hz[i]);
        }
        // Counts satellites, not rows: one satellite with two signals counts once.
        epoch.declared_record_count = epoch.sats.size();
        out.epochs.push_back(std::move(epoch));
    }

    auto& header = out.header;
    header.version = 3.05;
    // The date field holds a fixed text too, so the same set gives the same header on any day.
    header.program_run_by_date = rinex_obs::PgmRunByDate{"VELDRIAN-SCENARIO", "veldrian-core", "SCENARIO-V1"};
    header.comments.push_back("Synthetic observations from veldrian-core scenario engine");
    header.marker_name = "SYNTHETIC";
    header.marker_type = "SIMULATED";
    if (!receiver_truth.empty()) {
        // The position at the first epoch stands for the whole run, even for a moving receiver.
        header.approx_position_m = receiver_truth.front().position_ecef_m;
        for (double& x : *header.approx_position_m) x = at_decimals(x, 4);
        header.time_of_first_obs =
            rinex_obs::ObsTime{calendar(receiver_truth.front().t_rx_j2000_s), astro::time::TimeScale::Gpst};
        header.time_of_last_obs =
            rinex_obs::ObsTime{calendar(receiver_truth.back().t_rx_j2000_s), astro::time::TimeScale::Gpst};
    }
    // One epoch has no spacing, so the interval stays unset. Otherwise the first two epochs speak
    // for the whole grid.
    if (receiver_truth.size() >= 2) {
        header.interval_s = at_decimals(receiver_truth[1].t_rx_j2000_s - receiver_truth[0].t_rx_j2000_s, 3);
    }
    std::vector<GnssSatelliteId> distinct(o.satellite_id.begin(), o.satellite_id.end());
    // std::unique drops only neighbouring repeats, so the ids have to be sorted first.
    std::sort(distinct.begin(), distinct.end());
    header.n_satellites = static_cast<std::size_t>(std::unique(distinct.begin(), distinct.end()) - distinct.begin());
    // The copy must come before the move on the next line, which empties the lists.
    header.declared_obs_codes = codes;
    header.obs_codes = std::move(codes);
    return out;
}

std::expected<std::string, rinex_obs::write::RinexObsWriteError> SyntheticObservationSet::to_rinex_string() const {
    return to_rinex_observation_file().to_rinex_string();
}

std::vector<spp::Observation> SyntheticObservationSet::spp_observations_for_epoch(std::size_t k) const {
    const auto& offsets = observations.epoch_offsets;
    // The first test is needed as well as the second: for the largest size_t, k + 1 wraps to 0 and
    // would pass on its own.
    if (k >= offsets.size() || k + 1 >= offsets.size()) return {};
    std::map<GnssSatelliteId, double> first;
    for (std::size_t i = offsets[k]; i < offsets[k + 1]; ++i) {
        // Keeps the first pseudorange of a satellite and ignores later rows, such as a second
        // signal. The map also puts the result in satellite order instead of row order.
        first.try_emplace(observations.satellite_id[i], observations.pseudorange_m[i]);
    }
    std::vector<spp::Observation> out;
    out.reserve(first.size());
    for (const auto& [satellite, pseudorange] : first) out.push_back(spp::Observation{satellite, pseudorange});
    return out;
}

// Appends without clearing the string, and passes the stored values on without the rounding used
// for RINEX.
void SyntheticObservationSet::append_json(std::string& out) const {
    JsonOut j(out);
    j.raw("{");
    j.key("schema_version", true);
    j.u(schema_version);
    j.key("engine_version");
    j.text(engine_version);
    j.key("seed");
    j.u(seed);
    j.key("receiver_truth");
    j.array(std::span<const SyntheticReceiverTruth>(receiver_truth), [&](const SyntheticReceiverTruth& t) {
        j.raw("{");
        j.key("t_rx_j2000_s", true);
        j.f(t.t_rx_j2000_s);
        j.key("position_ecef_m");
        j.numbers(t.position_ecef_m);
        j.key("velocity_ecef_m_s");
        j.numbers(t.velocity_ecef_m_s);
        j.key("clock_m");
        j.f(t.clock_m);
        j.key("clock_rate_m_s");
        j.f(t.clock_rate_m_s);
        j.raw("}");
    });
    const auto& o = observations;
    j.key("observations");
    j.raw("{");
    j.key("epoch_offsets", true);
    j.sizes(o.epoch_offsets);
    j.key("epoch_index");
    j.sizes(o.epoch_index);
    j.key("satellite_id");
    j.array(std::span<const GnssSatelliteId>(o.satellite_id), [&](const GnssSatelliteId& s) {
        j.raw("{");
        j.key("system", true);
        j.text(id::system_serialised_name(s.system));
        j.key("prn");
        j.u(s.prn);
        j.raw("}");
    });
    j.key("code_observable");
    j.texts(o.code_observable);
    j.key("phase_observable");
    j.texts(o.phase_observable);
    j.key("doppler_observable");
    j.texts(o.doppler_observable);
    j.key("carrier_hz");
    j.numbers(o.carrier_hz);
    j.key("pseudorange_m");
    j.numbers(o.pseudorange_m);
    j.key("carrier_phase_cycles");
    j.numbers(o.carrier_phase_cycles);
    j.key("doppler_hz");
    j.numbers(o.doppler_hz);
    j.raw("}");
    j.key("truth_terms");
    j.raw("{");
    // Names and columns are paired by index, so they must list the terms in the same order.
    for (std::size_t k = 0; k < kTermCount; ++k) {
        j.key(kTermNames[k], k == 0);
        j.numbers(truth_terms.columns[k]);
    }
    // Closes the truth terms and then the outer object.
    j.raw("}}");
}

}  // namespace veldrian_core::scenario
