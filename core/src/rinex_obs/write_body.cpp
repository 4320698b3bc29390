// The data section of written observation files: epoch lines, event
// records, and each satellite's values laid out in the order of the code
// list in force at its epoch.
#include <algorithm>
#include <cmath>

#include "rinex_obs/codes_v2.hpp"
#include "interrupt/interrupt.hpp"
#include "rinex_obs/events.hpp"
#include "rinex_obs/queries.hpp"
#include "rinex_obs/write.hpp"
#include "rinex_obs/write_text.hpp"

namespace veldrian_core::rinex_obs::write {

using namespace text;

namespace {

// Distinct pairs keep distinct results only while each system's enumerator stays below 8: key 2
// with system value 3 gives 19, and so would key 1 with system value 11.
std::size_t key_hash(std::size_t key, GnssSystem system) { return key * 8 + static_cast<std::size_t>(system); }

bool records_of_sats(std::uint8_t flag) { return flag == 0 || flag == 1; }

// Null tells the caller that the epoch's body is its special_records text instead of satellite
// values.
const SatelliteValues* epoch_records(const ObsEpoch& e) {
    if (records_of_sats(e.flag)) return &e.sats;
    if (e.flag == 6) return &e.cycle_slips;
    return nullptr;
}

std::size_t written_count(const ObsEpoch& e) {
    if (const auto* r = epoch_records(e)) return r->size();
    return e.special_records.size();
}

// The values as the list in force states them.
const std::vector<ObsValue>& laid_out(const std::vector<ObsValue>& values, const Layout* layout,
                                      std::vector<ObsValue>& scratch) {
    // The result is either the caller's own vector or scratch, so it holds only until scratch is
    // filled again. With no layout the stored order is written as it stands.
    if (!layout || layout->equals_union) return values;
    // assign blanks each slot, so nothing of the previous satellite survives in scratch. Positions
    // {2, none, 0} over values {a, b, c} give {c, blank, a}.
    scratch.assign(layout->positions.size(), ObsValue{});
    for (std::size_t i = 0; i < layout->positions.size(); ++i) {
        const auto& at = layout->positions[i];
        if (at && *at < values.size()) scratch[i] = values[*at];
    }
    return scratch;
}

}  // namespace

EpochLayouts::EpochLayouts(const RinexObs& product, const ObsHeaderTimeline& timeline, const Names* v2_names,
                           EventNames event_names)
    : product_(product), timeline_(timeline), v2_names_(v2_names), event_names_(std::move(event_names)) {}

const std::vector<std::string>& EpochLayouts::union_list(GnssSystem system) {
    if (const auto* codes = product_.header.obs_codes_of(system)) return *codes;
    auto it = v2_unions_.find(system);
    if (it == v2_unions_.end()) {
        std::vector<std::string> u;
        if (v2_names_) u = rinex2_union_read(product_, system, *v2_names_, event_names_);
        it = v2_unions_.emplace(system, std::move(u)).first;
    }
    return it->second;
}

// Key 0 stands for the header's names and key k for event_names_[k - 1], the numbering prepare
// returns for version 2. The count decides how many columns write_sat_record_v2 writes.
std::size_t EpochLayouts::type_count(std::size_t key) const {
    if (!v2_names_) return 0;
    return key == 0 ? v2_names_->size() : event_names_[key - 1].second.size();
}

// Finds which list governs the epoch and builds its layout on first use; layout() just looks the
// cache up, so it must be called with a key that prepare has returned for the same constellation.
std::size_t EpochLayouts::prepare(std::size_t epoch_index, GnssSystem system) {
    std::size_t key = 0;
    if (v2_names_) {
        // Counts the events at or before this epoch, which needs event_names_ sorted by epoch
        // index. With events at epochs 4 and 9, epoch 3 gives key 0, epoch 4 gives 1 and epoch 12
        // gives 2: an event governs from its own epoch on.
        key = static_cast<std::size_t>(
            std::partition_point(event_names_.begin(), event_names_.end(),
                                 [&](const auto& e) { return e.first <= epoch_index; }) -
            event_names_.begin());
    } else {
        key = timeline_.segment_index(epoch_index);
    }
    const std::size_t h = key_hash(key, system);
    if (cache_.contains(h)) return key;
    std::optional<std::vector<std::string>> declared;
    if (v2_names_) {
        const Names& names = key == 0 ? *v2_names_ : event_names_[key - 1].second;
        declared = rinex2_system_obs_codes(system, names, product_.header.version);
    } else {
        const ObsHeader& h_in_force = *timeline_.segment(key).second;
        if (auto it = h_in_force.declared_obs_codes.find(system); it != h_in_force.declared_obs_codes.end()) {
            declared = it->second;
        }
    }
    if (!declared) {
        // A constellation without a declared list is remembered as nullopt, so later epochs under
        // the same key skip the search.
        cache_.emplace(h, std::nullopt);
        return key;
    }
    const auto& u = union_list(system);
    Layout layout;
    layout.positions = union_positions(*declared, u);
    layout.equals_union = *declared == u;
    layout.declared = std::move(*declared);
    cache_.emplace(h, std::move(layout));
    return key;
}

const Layout* EpochLayouts::layout(std::size_t key, GnssSystem system) const {
    auto it = cache_.find(key_hash(key, system));
    if (it == cache_.end() || !it->second) return nullptr;
    return &*it->second;
}

// One value takes 16 columns: 14 for the number, one for lli and one for ssi. A missing part is
// written as blanks of the same width, since readers find values by column.
void push_obs_value(std::string& line, const ObsValue& value, double factor) {
    if (value.value) {
        fixed(line, *value.value * factor, 14, 3);
    } else {
        line.append(14, ' ');
    }
    if (value.lli) {
        int_right(line, *value.lli, 1);
    } else {
        line += ' ';
    }
    if (value.ssi) {
        int_right(line, *value.ssi, 1);
    } else {
        line += ' ';
    }
}

namespace {

// Stops at line_start, so a line of blanks shrinks to a bare newline and the text before it is
// left alone.
void trim_line_end(std::string& out, std::size_t line_start) {
    std::size_t end = out.size();
    while (end > line_start && out[end - 1] == ' ') --end;
    out.resize(end);
    out += '\n';
}

// An entry naming the code wins over one with no codes, which covers the whole constellation,
// whatever their order in the list. With 10 for the constellation and 100 for L1C, L1C gets 100
// and its other codes get 10. A column past the code list gets 1.0.
double factor_of(GnssSystem system, std::size_t i, const std::vector<std::string>& codes,
                 const std::vector<ObsScaleFactor>& scale_factors) {
    if (i >= codes.size()) return 1.0;
    for (const auto& sf : scale_factors) {
        if (sf.system == system && std::find(sf.codes.begin(), sf.codes.end(), codes[i]) != sf.codes.end()) {
            return sf.factor;
        }
    }
    for (const auto& sf : scale_factors) {
        if (sf.system == system && sf.codes.empty()) return sf.factor;
    }
    return 1.0;
}

}  // namespace

void write_sat_record(std::string& out, GnssSystem system, std::uint8_t number, const std::vector<ObsValue>& values,
                      const std::vector<std::string>& codes, const std::vector<ObsScaleFactor>& scale_factors) {
    const std::size_t start = out.size();
    out += id::system_letter(system);
    int_zero(out, number, 2);
    const bool any_factor = std::any_of(scale_factors.begin(), scale_factors.end(),
                                        [&](const ObsScaleFactor& sf) { return sf.system == system; });
    for (std::size_t i = 0; i < values.size(); ++i) {
        push_obs_value(out, values[i], any_factor ? factor_of(system, i, codes, scale_factors) : 1.0);
    }
    trim_line_end(out, start);
}

// type_count, not the number of stored values, sets the number of lines, because a reader counts
// lines by the declared types. Seven types give a line of five and a line of two; missing values
// are blank and surplus ones are dropped.
void write_sat_record_v2(std::string& out, const std::vector<ObsValue>& values, std::size_t type_count) {
    static const ObsValue empty{};
    for (std::size_t first = 0; first < type_count; first += 5) {
        const std::size_t start = out.size();
        for (std::size_t i = first; i < std::min(first + 5, type_count); ++i) {
            push_obs_value(out, i < values.size() ? values[i] : empty, 1.0);
        }
        trim_line_end(out, start);
    }
}

namespace {

void write_epoch_v3(std::string& out, std::size_t index, const ObsEpoch& e, EpochLayouts& layouts) {
    out += '>';
    if (e.epoch) {
        const ObsEpochTime& t = *e.epoch;
        out += ' ';
        int_zero(out, t.year, 4);
        for (int v : {int(t.month), int(t.day), int(t.hour), int(t.minute)}) {
            out += ' ';
            int_zero(out, v, 2);
        }
        fixed(out, t.second, 11, 7);
    } else {
        // Same width as the date above: 5 for the year, 12 for month to minute and 11 for the
        // seconds, so the flag stays in its column.
        out.append(28, ' ');
    }
    out.append(2, ' ');
    int_right(out, e.flag, 1);
    int_right(out, static_cast<long long>(written_count(e)), 3);
    if (e.rcv_clock_offset_s) {
        out.append(6, ' ');
        fixed(out, *e.rcv_clock_offset_s, 15, 12);
    } else if (e.epoch_picoseconds) {
        // Fills the 6 + 15 columns of the absent clock offset so the picoseconds keep their place.
        out.append(21, ' ');
    }
    if (e.epoch_picoseconds) {
        out += ' ';
        int_zero(out, *e.epoch_picoseconds, 5);
    }
    out += '\n';
    const SatelliteValues* records = epoch_records(e);
    if (!records) {
        for (const auto& r : e.special_records) {
            out += r;
            out += '\n';
        }
        return;
    }
    const ObsHeader& in_force = layouts.header_in_force(index);
    std::vector<ObsValue> scratch;
    static const std::vector<std::string> no_codes;
    for (const auto& [sat, values] : *records) {
        const std::size_t key = layouts.prepare(index, sat.system);
        const Layout* layout = layouts.layout(key, sat.system);
        const auto& written = laid_out(values, layout, scratch);
        write_sat_record(out, sat.system, sat.prn, written, layout ? layout->declared : no_codes,
                         in_force.scale_factors);
    }
}

void write_epoch_v2(std::string& out, std::size_t index, const ObsEpoch& e, EpochLayouts& layouts) {
    const std::size_t line_start = out.size();
    if (e.epoch) {
        const ObsEpochTime& t = *e.epoch;
        out += ' ';
        // The second modulo keeps the result in 0 to 99 for a negative year too: 2005 gives 05 and
        // -1 gives 99.
        int_zero(out, ((t.year % 100) + 100) % 100, 2);
        for (int v : {int(t.month), int(t.day), int(t.hour), int(t.minute)}) {
            out += ' ';
            int_right(out, v, 2);
        }
        fixed(out, t.second, 11, 7);
        out.append(2, ' ');
    } else {
        out.append(28, ' ');
    }
    int_right(out, e.flag, 1);
    const SatelliteValues* records = epoch_records(e);
    std::vector<std::string> tokens;
    if (records) {
        for (const auto& [sat, values] : *records) {
            std::string t(1, id::system_letter(sat.system));
            int_right(t, sat.prn, 2);
            tokens.push_back(std::move(t));
        }
    }
    int_right(out, static_cast<long long>(records ? tokens.size() : e.special_records.size()), 3);
    const std::size_t tokens_start = out.size();
    for (std::size_t i = 0; i < std::min<std::size_t>(12, tokens.size()); ++i) out += tokens[i];
    if (e.rcv_clock_offset_s) {
        const std::size_t used = out.size() - tokens_start;
        // Twelve tokens of three characters take 36 columns. Five satellites use 15, so 21 blanks
        // bring the clock offset to its column.
        if (used < 36) out.append(36 - used, ' ');
        fixed(out, *e.rcv_clock_offset_s, 12, 9);
    }
    (void)line_start;
    out += '\n';
    for (std::size_t first = 12; first < tokens.size(); first += 12) {
        // 32 is the 28 columns of date and gap, one of flag and three of count, which puts the
        // continued tokens under the first ones. Thirty satellites take lines of 12, 12 and 6.
        out.append(32, ' ');
        for (std::size_t i = first; i < std::min(first + 12, tokens.size()); ++i) out += tokens[i];
        out += '\n';
    }
    for (const auto& r : e.special_records) {
        out += r;
        out += '\n';
    }
    if (!records) return;
    std::vector<ObsValue> scratch;
    for (const auto& [sat, values] : *records) {
        const std::size_t key = layouts.prepare(index, sat.system);
        const Layout* layout = layouts.layout(key, sat.system);
        write_sat_record_v2(out, laid_out(values, layout, scratch), layouts.type_count(key));
    }
}

}  // namespace

void write_body(const std::vector<ObsEpoch>& epochs, std::string& out, EpochLayouts& layouts) {
    for (std::size_t i = 0; i < epochs.size(); ++i) {
        interrupt::poll();
        if (layouts.version2()) {
            write_epoch_v2(out, i, epochs[i], layouts);
        } else {
            write_epoch_v3(out, i, epochs[i], layouts);
        }
    }
}

// version is that of the source product, whose labels the records still carry. The replacement
// goes where the first list record stood, and later list records are dropped; an event without a
// list record never receives it.
void rewrite_event_records(std::size_t epoch_index, ObsEpoch& epoch, const std::vector<std::string>* replacement,
                           Changes& changes, double version) {
    if (epoch.flag < 2 || epoch.flag > 5 || epoch.special_records.empty()) return;
    const bool v2 = std::floor(version) == 2.0;
    std::vector<std::string> out;
    bool replaced = false;
    for (const auto& r : epoch.special_records) {
        const std::string label = event_record_label(r);
        if (label == "SYS / SCALE FACTOR") continue;
        const bool list = v2 ? label == "# / TYPES OF OBSERV"
                             : label == "# / TYPES OF OBSERV" || label == "SYS / # / OBS TYPES";
        if (list) {
            // A version 2 list that needs no replacement is kept as is; a version 3 list without
            // one falls through and is dropped.
            if (v2 && !replacement) {
                out.push_back(r);
                continue;
            }
            if (replacement && !replaced) {
                out.insert(out.end(), replacement->begin(), replacement->end());
                replaced = true;
            }
            continue;
        }
        out.push_back(r);
    }
    if (out == epoch.special_records) return;
    // Runs before the assignments below, as the entry needs the old records; the count is likewise
    // taken before out is moved away.
    changes.emplace_back(EventRecordsRewritten{epoch_index, epoch.special_records, out});
    epoch.declared_record_count = out.size();
    epoch.special_records = std::move(out);
}

}  // namespace veldrian_core::rinex_obs::write
