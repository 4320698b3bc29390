// Grouping of NMEA sentences into epochs: one burst of sentences per fix,
// with the fix's time and date, its records, and the derived position,
// dilutions of precision and satellites in view. Fed with parsed sentences
// or with byte chunks of any size; it never fails, irregularities become
// "mismatch" warnings in the epoch concerned or skips in the chunk output.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "format/diagnostics.hpp"
#include "nmea/sentence.hpp"

namespace veldrian_core::nmea::epoch {

using fields::GsvSatellite;
using fields::NmeaDate;
using fields::NmeaSignalId;
using fields::NmeaTalker;
using fields::NmeaTime;
using format::Diagnostics;
using sentence::NmeaSentence;

struct GsaEntry {
    std::optional<fields::GnssSystem> system;  // absent: unknown, never matched
    sentence::Gsa gsa;
};

// The satellites listed by one GSV sequence, identified by talker and signal id.
struct GsvGroup {
    NmeaTalker talker;
    std::optional<NmeaSignalId> signal_id;
    std::vector<GsvSatellite> satellites;
    std::optional<std::uint16_t> declared_in_view;
    bool complete = false;
};

struct EpochSnapshot {
    std::optional<NmeaTime> time;
    std::optional<NmeaDate> date;
    std::size_t sentence_count = 0;
    std::optional<sentence::Gga> gga;
    std::optional<sentence::Rmc> rmc;
    std::optional<sentence::Gst> gst;
    std::optional<sentence::Vtg> vtg;
    std::optional<sentence::Gll> gll;
    std::optional<sentence::Zda> zda;
    std::vector<GsaEntry> gsa;
    std::vector<GsvGroup> gsv;
    Diagnostics diagnostics;  // warnings only

    // (latitude rad, longitude rad, height m) from GGA (altitude plus geoid
    // separation), else RMC, else GLL (height 0.0).
    std::optional<std::array<double, 3>> position() const;
    // The first GSA entry, in filing order, that has the value.
    std::optional<double> hdop() const;
    std::optional<double> pdop() const;
    std::optional<double> vdop() const;
    // Distinct satellite numbers over every GSV group.
    std::size_t satellites_in_view() const;
};

struct NmeaChunkOutput {
    std::vector<EpochSnapshot> snapshots;
    std::vector<NmeaSentence> sentences;
    Diagnostics diagnostics;
};

struct GsvProgress {
    NmeaTalker talker;
    std::optional<NmeaSignalId> signal_id;
    std::uint8_t total = 0;
    std::uint8_t next_message = 0;
};

inline constexpr std::size_t kDefaultMaxSentencesPerEpoch = 256;
inline constexpr std::size_t kMinMaxSentencesPerEpoch = 16;

class NmeaAccumulator {
public:
    NmeaAccumulator() = default;

    // The cap set to the larger of n and 16.
    NmeaAccumulator with_max_sentences_per_epoch(std::size_t n) &&;
    std::size_t max_sentences_per_epoch() const { return max_sentences_per_epoch_; }

    // Files one sentence; the epoch it closed, if any.
    std::optional<EpochSnapshot> push(const NmeaSentence& sentence);
    // Appends the chunk and processes every complete line.
    NmeaChunkOutput push_bytes(std::string_view chunk);
    // Processes an unterminated final line and closes the open epoch.
    NmeaChunkOutput finish_with_output();
    // The last snapshot of finish_with_output.
    std::optional<EpochSnapshot> finish();
    std::size_t retained_len() const { return retained_.size() - retained_from_; }

    // Frames, reads and files one line (without its terminator).
    void push_line(std::string_view line, std::uint64_t line_number, NmeaChunkOutput& output);

private:
    EpochSnapshot start_epoch() const;
    void file_gsa(EpochSnapshot& epoch, const sentence::Gsa& gsa);
    void file_gsv(EpochSnapshot& epoch, const sentence::Gsv& gsv, const NmeaTalker& talker);

    std::optional<EpochSnapshot> pending_;
    std::vector<GsvProgress> gsv_progress_;
    std::string retained_;
    std::size_t retained_from_ = 0;  // bytes at the front already taken out
    std::size_t max_sentences_per_epoch_ = kDefaultMaxSentencesPerEpoch;
    std::uint64_t next_line_ = 1;
    std::optional<NmeaDate> known_date_;
};

// The accumulator's free form of push_line.
void push_line(NmeaAccumulator& accumulator, std::string_view line, std::uint64_t line_number,
               NmeaChunkOutput& output);

}  // namespace veldrian_core::nmea::epoch

namespace veldrian_core::nmea {

// The epochs of a whole log, grouped by a default accumulator.
std::vector<epoch::EpochSnapshot> group_epochs(const sentence::NmeaLog& log);

}  // namespace veldrian_core::nmea
