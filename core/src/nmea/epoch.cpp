/*
 * Sorts a stream of NMEA sentences into epochs and hands each one out when a later sentence, or
 * the end of input, closes it. Bytes enter through push_bytes, which cuts lines out of a retained
 * buffer; push_line parses a line, and push decides whether the sentence closes the pending epoch
 * before filing it. The pending epoch and the GSV progress list are cleared together, while the
 * last known date outlives both and dates the epochs that follow. A run ends with finish or
 * finish_with_output, without which the last epoch and an unterminated line stay inside.
 */
#include "nmea/epoch.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "format/utf8.hpp"
#include "interrupt/interrupt.hpp"

namespace veldrian_core::nmea::epoch {

namespace {

using format::Warning;
using format::WarningKind;

constexpr double kDegToRad = 0.017453292519943295;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kPi = 3.141592653589793;
// Twelve hours. NMEA times carry no day, so push uses this to tell a clock that stepped back from
// one that passed midnight.
constexpr std::uint64_t kHalfDayNs = 43'200ull * 1'000'000'000ull;

void mismatch(EpochSnapshot& epoch) { epoch.diagnostics.push_warning(Warning{{}, WarningKind::Mismatch}); }

struct Stamp {
    std::optional<NmeaTime> time;
    std::optional<NmeaDate> date;
};

// GSA, GSV and VTG yield an empty stamp, so push files them without comparing times. The visitor
// names each kind, so a new alternative in the body variant does not compile until its stamp is
// decided here.
Stamp stamp_of(const NmeaSentence& s) {
    struct Visitor {
        Stamp operator()(const sentence::Gga& b) const { return {b.time, std::nullopt}; }
        Stamp operator()(const sentence::Rmc& b) const { return {b.time, b.date}; }
        Stamp operator()(const sentence::Gst& b) const { return {b.time, std::nullopt}; }
        Stamp operator()(const sentence::Gll& b) const { return {b.time, std::nullopt}; }
        Stamp operator()(const sentence::Zda& b) const { return {b.time, b.date}; }
        Stamp operator()(const sentence::Gsa&) const { return {}; }
        Stamp operator()(const sentence::Gsv&) const { return {}; }
        Stamp operator()(const sentence::Vtg&) const { return {}; }
    };
    return std::visit(Visitor{}, s.body);
}

// Keeps the first record of a kind; a repeat only warns.
template <typename Record>
void keep_first(EpochSnapshot& epoch, std::optional<Record>& slot, const Record& record) {
    if (slot) {
        mismatch(epoch);
    } else {
        slot = record;
    }
}

bool same_value(const std::optional<double>& a, const std::optional<double>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || *a == *b;
}

bool same_group(const NmeaTalker& talker, const std::optional<NmeaSignalId>& signal_id, const NmeaTalker& other_talker,
                const std::optional<NmeaSignalId>& other_signal_id) {
    return talker == other_talker && signal_id == other_signal_id;
}

std::uint8_t next_message(std::uint8_t number) { return number == 255 ? 255 : static_cast<std::uint8_t>(number + 1); }

// Takes a pointer to member so that hdop, pdop and vdop share one search. An entry lacking the
// value is passed over, so the three results may come from different entries.
std::optional<double> first_gsa_value(const std::vector<GsaEntry>& entries, std::optional<double> sentence::Gsa::*member) {
    for (const auto& e : entries) {
        if (e.gsa.*member) return e.gsa.*member;
    }
    return std::nullopt;
}

}  // namespace

// ------------------------------------------------------------------ EpochSnapshot

std::optional<std::array<double, 3>> EpochSnapshot::position() const {
    const fields::NmeaCoordinate* lat = nullptr;
    const fields::NmeaCoordinate* lon = nullptr;
    double height_m = 0.0;
    // The first record present in the order GGA, RMC, GLL settles the result: a GGA with an empty
    // latitude or altitude gives no position, even when an RMC of the same epoch has a complete
    // one.
    if (gga) {
        if (!gga->latitude || !gga->longitude || !gga->altitude_msl_m || !gga->geoid_separation_m) return std::nullopt;
        lat = &*gga->latitude;
        lon = &*gga->longitude;
        // Altitude above mean sea level plus geoid separation is height above the ellipsoid: 545.4
        // m and 46.9 m give 592.3 m. Both must be present, since either alone refers to another
        // surface.
        height_m = *gga->altitude_msl_m + *gga->geoid_separation_m;
    } else if (rmc) {
        if (!rmc->latitude || !rmc->longitude) return std::nullopt;
        lat = &*rmc->latitude;
        lon = &*rmc->longitude;
    } else if (gll) {
        if (!gll->latitude || !gll->longitude) return std::nullopt;
        lat = &*gll->latitude;
        lon = &*gll->longitude;
    } else {
        return std::nullopt;
    }
    const double lat_rad = lat->to_degrees() * kDegToRad;
    const double lon_rad = lon->to_degrees() * kDegToRad;
    if (!std::isfinite(lat_rad) || !std::isfinite(lon_rad) || !std::isfinite(height_m)) return std::nullopt;
    if (std::fabs(lat_rad) > kHalfPi || std::fabs(lon_rad) > kPi) return std::nullopt;
    return std::array<double, 3>{lat_rad, lon_rad, height_m};
}

std::optional<double> EpochSnapshot::hdop() const { return first_gsa_value(gsa, &sentence::Gsa::hdop); }
std::optional<double> EpochSnapshot::pdop() const { return first_gsa_value(gsa, &sentence::Gsa::pdop); }
std::optional<double> EpochSnapshot::vdop() const { return first_gsa_value(gsa, &sentence::Gsa::vdop); }

std::size_t EpochSnapshot::satellites_in_view() const {
    // One key per satellite number as transmitted with its resolution.
    std::vector<std::uint32_t> keys;
    for (const auto& group : gsv) {
        for (const auto& s : group.satellites) {
            if (!s.satellite) continue;
            // Key layout: the transmitted number from bit 16 up, bit 15 set when it was resolved,
            // the system from bit 8 and the PRN in the low eight bits. An unresolved 5 gives
            // 0x00050000 and stays distinct from a resolved 5, while one satellite listed under
            // two signals gives equal keys and counts once.
            std::uint32_t key = std::uint32_t{s.satellite->number} << 16;
            if (const auto& id = s.satellite->satellite) {
                key |= 0x8000u | (std::uint32_t{static_cast<std::uint8_t>(id->system)} << 8) | id->prn;
            }
            keys.push_back(key);
        }
    }
    std::sort(keys.begin(), keys.end());
    return static_cast<std::size_t>(std::unique(keys.begin(), keys.end()) - keys.begin());
}

// ------------------------------------------------------------------ NmeaAccumulator

NmeaAccumulator NmeaAccumulator::with_max_sentences_per_epoch(std::size_t n) && {
    max_sentences_per_epoch_ = std::max(n, kMinMaxSentencesPerEpoch);
    return std::move(*this);
}

// A new epoch starts with the date last known, so bursts without RMC or ZDA are still dated. push
// must therefore advance known_date_ over midnight before calling this.
EpochSnapshot NmeaAccumulator::start_epoch() const {
    EpochSnapshot epoch;
    epoch.date = known_date_;
    return epoch;
}

std::optional<EpochSnapshot> NmeaAccumulator::push(const NmeaSentence& s) {
    const Stamp stamp = stamp_of(s);
    std::optional<EpochSnapshot> closed;
    // A moved-from optional still holds a value, hence the explicit reset; without it the test for
    // a pending epoch below would still succeed. GSV progress goes too, because it describes
    // groups of the epoch just closed.
    auto close = [&] {
        closed = std::move(pending_);
        pending_.reset();
        gsv_progress_.clear();
    };
    bool stepped_back = false;
    // Three reasons to close, tested in this order and at most one applied per sentence: a
    // different time, a repeated GSV sequence, a full epoch. A missing time on either side proves
    // nothing and falls through to the other two tests.
    if (pending_ && pending_->time && stamp.time && !pending_->time->same_instant(*stamp.time)) {
        const std::uint64_t old_ns = pending_->time->nanos_of_day();
        const std::uint64_t new_ns = stamp.time->nanos_of_day();
        close();
        if (new_ns < old_ns) {
            // From 23:59:59 to 00:00:00 the time of day drops by 86,399 s, more than twelve hours,
            // so the date moves on by one. From 12:00:05 to 12:00:04 it drops by 1 s: the date
            // stays and the new epoch gets a warning. A drop of exactly twelve hours counts as a
            // step back.
            if (old_ns - new_ns <= kHalfDayNs) {
                stepped_back = true;
            } else if (known_date_) {
                known_date_ = known_date_->next_day();  // a midnight crossing
            }
        }
    } else if (const auto* gsv = std::get_if<sentence::Gsv>(&s.body); gsv && gsv->message_number == 1 && pending_ &&
               std::any_of(pending_->gsv.begin(), pending_->gsv.end(), [&](const GsvGroup& g) {
                   return g.complete && same_group(g.talker, g.signal_id, s.talker, gsv->signal_id);
               })) {
        // Message 1 of a sequence that is already complete begins the next burst, which separates
        // epochs even when no sentence carries a time. With the sequence still incomplete the
        // epoch stays open and file_gsv handles the restart.
        close();
    } else if (pending_ && pending_->sentence_count >= max_sentences_per_epoch_) {
        // The warning has to go in before close() moves the epoch out. With a cap of 256, the
        // 257th sentence arrives here and opens the next epoch.
        mismatch(*pending_);
        close();
    }
    if (!pending_) {
        pending_ = start_epoch();
        if (stepped_back) mismatch(*pending_);
    }

    EpochSnapshot& epoch = *pending_;
    if (stamp.date) known_date_ = stamp.date;
    if (!epoch.time) epoch.time = stamp.time;
    if (stamp.date) {
        if (epoch.date && *epoch.date != *stamp.date) mismatch(epoch);
        epoch.date = stamp.date;
    } else if (!epoch.date) {
        epoch.date = known_date_;
    }
    ++epoch.sentence_count;
    std::visit(
        [&](const auto& body) {
            using Body = std::decay_t<decltype(body)>;
            if constexpr (std::is_same_v<Body, sentence::Gga>) keep_first(epoch, epoch.gga, body);
            else if constexpr (std::is_same_v<Body, sentence::Rmc>) keep_first(epoch, epoch.rmc, body);
            else if constexpr (std::is_same_v<Body, sentence::Gst>) keep_first(epoch, epoch.gst, body);
            else if constexpr (std::is_same_v<Body, sentence::Vtg>) keep_first(epoch, epoch.vtg, body);
            else if constexpr (std::is_same_v<Body, sentence::Gll>) keep_first(epoch, epoch.gll, body);
            else if constexpr (std::is_same_v<Body, sentence::Zda>) keep_first(epoch, epoch.zda, body);
            else if constexpr (std::is_same_v<Body, sentence::Gsa>) file_gsa(epoch, body);
            else file_gsv(epoch, body, s.talker);
        },
        s.body);
    return closed;
}

void NmeaAccumulator::file_gsa(EpochSnapshot& epoch, const sentence::Gsa& gsa) {
    auto differs = [&](const sentence::Gsa& other, bool presence_counts) {
        auto differ = [&](const std::optional<double>& a, const std::optional<double>& b) {
            if (presence_counts) return !same_value(a, b);
            return a && b && *a != *b;
        };
        return differ(gsa.pdop, other.pdop) || differ(gsa.hdop, other.hdop) || differ(gsa.vdop, other.vdop);
    };
    if (gsa.system) {
        for (const auto& entry : epoch.gsa) {
            if (entry.system != gsa.system) continue;
            if (differs(entry.gsa, true)) mismatch(epoch);
            mismatch(epoch);  // a repeat of the system's entry is not kept
            return;
        }
    }
    if (!epoch.gsa.empty() && differs(epoch.gsa.front().gsa, false)) mismatch(epoch);
    epoch.gsa.push_back(GsaEntry{gsa.system, gsa});
}

void NmeaAccumulator::file_gsv(EpochSnapshot& epoch, const sentence::Gsv& gsv, const NmeaTalker& talker) {
    const bool complete = gsv.message_number == gsv.total_messages;
    // Message 2 of 3 gives a progress of total 3, next 3. It serves both a new group and a broken
    // sequence, so a group may start in the middle.
    const GsvProgress restarted{talker, gsv.signal_id, gsv.total_messages, next_message(gsv.message_number)};
    auto group = std::find_if(epoch.gsv.begin(), epoch.gsv.end(), [&](const GsvGroup& g) {
        return same_group(g.talker, g.signal_id, talker, gsv.signal_id);
    });
    auto progress = std::find_if(gsv_progress_.begin(), gsv_progress_.end(), [&](const GsvProgress& p) {
        return same_group(p.talker, p.signal_id, talker, gsv.signal_id);
    });
    if (group == epoch.gsv.end()) {
        epoch.gsv.push_back(GsvGroup{talker, gsv.signal_id, gsv.satellites, gsv.satellites_in_view, complete});
        group = epoch.gsv.end() - 1;
        if (progress == gsv_progress_.end()) {
            gsv_progress_.push_back(restarted);
        } else {
            *progress = restarted;
        }
    } else if (progress != gsv_progress_.end() && gsv.total_messages == progress->total &&
               gsv.message_number == progress->next_message) {
        group->satellites.insert(group->satellites.end(), gsv.satellites.begin(), gsv.satellites.end());
        group->complete = complete;
        progress->next_message = next_message(gsv.message_number);
    } else {
        mismatch(epoch);  // the sequence broke: restart it from this sentence
        group->satellites = gsv.satellites;
        group->declared_in_view = gsv.satellites_in_view;
        group->complete = complete;
        if (progress == gsv_progress_.end()) {
            gsv_progress_.push_back(restarted);
        } else {
            *progress = restarted;
        }
    }
    // The count can be checked once the last message is in. Entries without a satellite number are
    // not counted. A group that starts at message 3 of 3 with 2 satellites out of 10 declared is
    // complete but draws a warning.
    if (group->complete && group->declared_in_view) {
        const auto listed = std::count_if(group->satellites.begin(), group->satellites.end(),
                                          [](const GsvSatellite& s) { return s.satellite.has_value(); });
        if (static_cast<std::uint64_t>(listed) != *group->declared_in_view) mismatch(epoch);
    }
}

void NmeaAccumulator::push_line(std::string_view line, std::uint64_t line_number, NmeaChunkOutput& output) {
    if (line.empty()) return;
    const format::RecordRef at{line_number, std::nullopt, std::nullopt};
    if (format::utf8_error(line)) {
        sentence::push_error_skip_at(output.diagnostics, fields::NmeaError::not_nmea(fields::kNonAsciiByte), at);
        return;
    }
    auto read = sentence::parse_sentence(line);
    if (!read) {
        sentence::push_error_skip_at(output.diagnostics, std::move(read.error()), at);
        return;
    }
    sentence::set_missing_lines(read->second, line_number);
    sentence::merge_diagnostics(output.diagnostics, read->second);
    // push reads the sentence by reference, so it has to run before the sentence is moved into the
    // output.
    if (auto closed = push(read->first)) output.snapshots.push_back(std::move(*closed));
    output.sentences.push_back(std::move(read->first));
}

NmeaChunkOutput NmeaAccumulator::push_bytes(std::string_view chunk) {
    NmeaChunkOutput out;
    retained_.append(chunk);
    const char* data = retained_.data();
    const std::size_t size = retained_.size();
    while (retained_from_ < size) {
        std::size_t i = retained_from_;
        while (i < size && data[i] != '\r' && data[i] != '\n') ++i;
        if (i == size) {
            // Bounds what an unterminated line can hold in memory: past the cap the bytes are
            // dropped, reported as one skip and counted as a line.
            if (size - retained_from_ > sentence::kMaxSentenceBytes) {
                sentence::push_error_skip_at(out.diagnostics, fields::NmeaError::not_nmea(fields::kOverLengthCap),
                                             format::RecordRef{next_line_, std::nullopt, std::nullopt});
                retained_from_ = size;
                ++next_line_;
            }
            break;
        }
        // A view into retained_, valid as long as the buffer is not changed; lines are therefore
        // erased after the loop and not inside it.
        const std::string_view line(data + retained_from_, i - retained_from_);
        const std::size_t terminator = data[i] == '\r' && i + 1 < size && data[i + 1] == '\n' ? 2 : 1;
        retained_from_ = i + terminator;
        // Abandoned here, the accumulator is part way through the chunk: a
        // caller that may abandon the push pushes into a copy.
        interrupt::poll_at_line(next_line_);
        push_line(line, next_line_++, out);
    }
    // Drop the lines taken out once per chunk rather than once per line.
    if (retained_from_ == retained_.size()) {
        retained_.clear();
    } else if (retained_from_ > 0) {
        retained_.erase(0, retained_from_);
    }
    retained_from_ = 0;
    return out;
}

NmeaChunkOutput NmeaAccumulator::finish_with_output() {
    NmeaChunkOutput out;
    if (retained_len() > 0) {
        const std::string line = retained_.substr(retained_from_);
        retained_.clear();
        retained_from_ = 0;
        push_line(line, next_line_++, out);
    }
    retained_.clear();
    retained_from_ = 0;
    // The final line may have closed an epoch already, so the output can hold two snapshots, that
    // one and the one still open.
    if (pending_) {
        out.snapshots.push_back(std::move(*pending_));
        pending_.reset();
    }
    // known_date_ and next_line_ are left as they are, so an accumulator used again continues its
    // line count and date.
    gsv_progress_.clear();
    return out;
}

std::optional<EpochSnapshot> NmeaAccumulator::finish() {
    NmeaChunkOutput out = finish_with_output();
    if (out.snapshots.empty()) return std::nullopt;
    return std::move(out.snapshots.back());
}

void push_line(NmeaAccumulator& accumulator, std::string_view line, std::uint64_t line_number,
               NmeaChunkOutput& output) {
    accumulator.push_line(line, line_number, output);
}

}  // namespace veldrian_core::nmea::epoch

namespace veldrian_core::nmea {

std::vector<epoch::EpochSnapshot> group_epochs(const sentence::NmeaLog& log) {
    epoch::NmeaAccumulator accumulator;
    std::vector<epoch::EpochSnapshot> out;
    for (const auto& s : log.sentences) {
        if (auto closed = accumulator.push(s)) out.push_back(std::move(*closed));
    }
    // Binding to a member of the returned temporary extends the life of the whole object over the
    // loop, so the snapshots can be moved from.
    for (auto& s : accumulator.finish_with_output().snapshots) out.push_back(std::move(s));
    return out;
}

}  // namespace veldrian_core::nmea
