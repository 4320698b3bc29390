// The RINEX observation product: header records, epochs in file order and
// the values of every satellite, index-aligned to one union code list per
// system. Plain values: every field public, every collection owned, nothing
// refers back to the text it was read from.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "astro/time/time_scale.hpp"
#include "error/error.hpp"
#include "format/diagnostics.hpp"
#include "id/id.hpp"
#include "rinex_obs/header_cursor.hpp"
#include "rinex_obs/plain_types.hpp"
#include "rinex_obs/write_error.hpp"

namespace veldrian_core::rinex_obs {

using astro::time::TimeScale;
using id::GnssSatelliteId;
using id::GnssSystem;

struct ReceiverInfo {
    std::string number;
    std::string receiver_type;
    std::string version;
    friend bool operator==(const ReceiverInfo&, const ReceiverInfo&) = default;
};

struct AntennaInfo {
    std::string number;
    std::string antenna_type;
    friend bool operator==(const AntennaInfo&, const AntennaInfo&) = default;
};

struct ObsPhaseShift {
    GnssSystem system = GnssSystem::Gps;
    std::optional<std::string> code;
    std::optional<double> correction_cycles;
    std::vector<GnssSatelliteId> satellites;
    std::vector<std::string> unrepresentable_satellites;

    bool covers_every_satellite() const { return satellites.empty() && unrepresentable_satellites.empty(); }
    std::size_t satellite_count() const { return satellites.size() + unrepresentable_satellites.size(); }
    friend bool operator==(const ObsPhaseShift&, const ObsPhaseShift&) = default;
};

struct ObsScaleFactor {
    GnssSystem system = GnssSystem::Gps;
    double factor = 1.0;
    std::vector<std::string> codes;
    friend bool operator==(const ObsScaleFactor&, const ObsScaleFactor&) = default;
};

// A civil epoch exactly as a RINEX epoch field states it.
struct ObsEpochTime {
    std::int32_t year = 0;
    std::uint8_t month = 1;
    std::uint8_t day = 1;
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    double second = 0.0;
    friend bool operator==(const ObsEpochTime&, const ObsEpochTime&) = default;
};

using ObsTime = std::pair<ObsEpochTime, TimeScale>;
using CodeLists = std::map<GnssSystem, std::vector<std::string>>;
using GlonassBiasEntry = std::pair<std::string, std::optional<double>>;

struct ObsHeader {
    double version = 0.0;
    CodeLists obs_codes;
    CodeLists declared_obs_codes;
    std::vector<std::string> rinex2_types;
    std::optional<GnssSystem> rinex2_system;
    std::optional<PgmRunByDate> program_run_by_date;
    std::vector<std::string> comments;
    std::optional<std::string> marker_number;
    std::optional<std::string> marker_type;
    std::optional<std::string> observer;
    std::optional<std::string> agency;
    std::optional<ReceiverInfo> receiver;
    std::optional<AntennaInfo> antenna;
    std::optional<std::array<double, 3>> approx_position_m;
    std::optional<std::array<double, 3>> antenna_delta_hen_m;
    std::optional<ObsTime> time_of_first_obs;
    std::optional<ObsTime> time_of_last_obs;
    std::optional<double> interval_s;
    std::optional<std::size_t> n_satellites;
    std::map<GnssSatelliteId, std::vector<std::optional<std::size_t>>> prn_obs_counts;
    std::vector<ObsPhaseShift> phase_shifts;
    std::vector<ObsScaleFactor> scale_factors;
    std::map<std::uint8_t, std::int8_t> glonass_slots;
    std::optional<std::vector<GlonassBiasEntry>> glonass_cod_phs_bis;
    std::optional<std::string> signal_strength_unit;
    std::optional<ObsLeapSeconds> leap_seconds;
    std::optional<std::string> marker_name;
    std::vector<std::string> unretained_header_labels;

    // The union code list of a system, or none.
    const std::vector<std::string>* obs_codes_of(GnssSystem system) const;
};

struct ObsValue {
    std::optional<double> value;
    std::optional<std::uint8_t> lli;
    std::optional<std::uint8_t> ssi;
    friend bool operator==(const ObsValue&, const ObsValue&) = default;
};

using SatelliteValues = std::map<GnssSatelliteId, std::vector<ObsValue>>;

struct ObsEpoch {
    std::uint8_t flag = 0;
    std::optional<ObsEpochTime> epoch;
    std::optional<double> rcv_clock_offset_s;
    std::optional<std::uint32_t> epoch_picoseconds;
    std::size_t declared_record_count = 0;
    std::vector<std::string> special_records;
    SatelliteValues sats;
    SatelliteValues cycle_slips;
    friend bool operator==(const ObsEpoch&, const ObsEpoch&) = default;
};

class ObsHeaderTimeline;

struct RinexObs {
    ObsHeader header;
    std::vector<ObsEpoch> epochs;
    std::size_t skipped_records = 0;
    // What the reader passed over, each at its line where known: satellites
    // no identifier holds, and stretches of lines that no epoch reads.
    // `skipped_records` counts its skips.
    format::Diagnostics diagnostics;
    // Kept by header_at between calls; not part of the product's value.
    HeaderCursor header_cursor;

    // The whole reader: the product, or the parse error of the first refusal.
    // `header_lines_before`: the lines of the user's file before the text's
    // first line (the two Compact RINEX lines of a decoded stream, whose
    // header is the stream's line for line): the header's lines are refused
    // and listed at that file's line. Body lines are always the text's.
    // A file whose observation epochs stop short of the TIME OF LAST OBS its
    // header states (cut between two epochs, or an excerpt under its day's
    // header) gets a mismatch warning at the line it ends at, its
    // record_index the last observation epoch read: `end_line` where the
    // text is not the user's file line for line (a decoded stream), else the
    // text's last line.
    static std::expected<RinexObs, error::Error> parse(std::string_view text, std::uint64_t header_lines_before = 0,
                                                       std::optional<std::uint64_t> end_line = std::nullopt);
    // The same reader on a file that may end inside its last epoch (a
    // download cut short): every epoch before that one, and the cut listed
    // as a truncated skip at the line the file ends in. Any other refusal
    // is the strict reader's. A short end is noted as `parse` notes it.
    static std::expected<RinexObs, error::Error> parse_lossy(std::string_view text,
                                                             std::uint64_t header_lines_before = 0);

    // The union code list of a system, or none.
    const std::vector<std::string>* obs_codes(GnssSystem system) const { return header.obs_codes_of(system); }

    // The header in effect at one epoch (event records laid over the file
    // header up to and including that epoch).
    std::expected<ObsHeader, error::Error> header_at(std::size_t epoch_index) const;
    // The same without a copy when no event precedes the epoch: the file
    // header itself, or `storage` holding the header in effect. Epochs read
    // in order lay each event once.
    std::expected<const ObsHeader*, error::Error> header_in_effect(std::size_t epoch_index, ObsHeader& storage) const;
    std::expected<ObsHeaderTimeline, error::Error> header_timeline() const;

    // The product as RINEX text of its own version, returned only after the
    // text has been read again and found to state the same product.
    std::expected<std::string, write::RinexObsWriteError> to_rinex_string() const;
    // A new product that a RINEX 2 file of `version` states exactly, with every
    // change made, in order; this product is left as it is.
    std::expected<std::pair<RinexObs, std::vector<write::ObsDowngradeChange>>, write::RinexObsWriteError>
    downgrade_to_rinex2(double version) const;
};

// The header in effect at every epoch: the file header, then one full copy
// per event whose records take effect, keyed by the event's epoch index.
class ObsHeaderTimeline {
public:
    ObsHeaderTimeline(ObsHeader file_header, std::vector<std::pair<std::size_t, ObsHeader>> changes)
        : file_header_(std::move(file_header)), changes_(std::move(changes)) {}

    std::size_t segment_count() const { return changes_.size() + 1; }
    // Segment k: (first epoch index, header); segment 0 is (0, file header).
    std::pair<std::size_t, const ObsHeader*> segment(std::size_t k) const;
    std::vector<std::pair<std::size_t, const ObsHeader*>> segments() const;
    std::size_t segment_index(std::size_t epoch_index) const;
    const ObsHeader& at(std::size_t epoch_index) const;
    const ObsHeader& file_header() const { return file_header_; }

private:
    ObsHeader file_header_;
    std::vector<std::pair<std::size_t, ObsHeader>> changes_;
};

// The value of one single-valued header record, kept for the repeat check.
struct SingleValue {
    struct Version {
        std::optional<double> version;
        std::optional<GnssSystem> system;
        friend bool operator==(const Version&, const Version&) = default;
    };
    struct Number {
        std::optional<double> value;
        friend bool operator==(const Number&, const Number&) = default;
    };
    struct Text {
        std::optional<std::string> value;
        friend bool operator==(const Text&, const Text&) = default;
    };
    struct Vector {
        std::optional<std::array<double, 3>> value;
        friend bool operator==(const Vector&, const Vector&) = default;
    };
    struct Antenna {
        std::optional<AntennaInfo> value;
        friend bool operator==(const Antenna&, const Antenna&) = default;
    };
    struct Receiver {
        std::optional<ReceiverInfo> value;
        friend bool operator==(const Receiver&, const Receiver&) = default;
    };
    struct ObserverAgency {
        std::optional<std::string> observer;
        std::optional<std::string> agency;
        friend bool operator==(const ObserverAgency&, const ObserverAgency&) = default;
    };
    struct Time {
        std::optional<ObsTime> value;
        friend bool operator==(const Time&, const Time&) = default;
    };
    struct LeapSeconds {
        std::optional<ObsLeapSeconds> value;
        // Time-system tokens compare by what they mean, not how they are spelled.
        friend bool operator==(const LeapSeconds&, const LeapSeconds&);
    };
    struct Count {
        std::optional<std::size_t> value;
        friend bool operator==(const Count&, const Count&) = default;
    };
    using Value = std::variant<Version, Number, Text, Vector, Antenna, Receiver, ObserverAgency, Time,
                               LeapSeconds, Count>;
    Value value;
    friend bool operator==(const SingleValue&, const SingleValue&) = default;
};

// The time system a LEAP SECONDS record means for comparison.
enum class EffectiveLeapTimeSystem : std::uint8_t { Gps, Bdt };
std::optional<EffectiveLeapTimeSystem> effective_leap_time_system(const std::optional<std::string>& token);

// Debug texts: "ObsEpochTime { year: 2024, ... second: 30.0 }" and alike.
std::string debug(const ObsEpochTime& v);
std::string debug(const PgmRunByDate& v);
std::string debug(const ReceiverInfo& v);
std::string debug(const AntennaInfo& v);
std::string debug(const ObsLeapSeconds& v);
std::string debug(const ObsValue& v);
std::string debug(const ObsPhaseShift& v);
std::string debug(const ObsScaleFactor& v);
std::string debug(const ObsEpoch& v);
std::string debug(const SingleValue& v);

// JSON object of an epoch time, keys in field order, no white space.
std::string epoch_time_json(const ObsEpochTime& v);

}  // namespace veldrian_core::rinex_obs
