/*
 * Turns a base and a rover RINEX observation set into an arc of matched epochs for the RTK filter,
 * in a single-frequency and a dual-frequency form. Both builders check their options, turn the
 * signal pairs into lookup tables, open a Session and let it walk the base epochs. Each base and
 * rover match goes to a lambda that selects observations, places the satellites, names the
 * ambiguities and appends the epoch. Opening must come before walking, since it decodes both files
 * and fills the carrier histories and the rover index that the walk reads. Unusable data costs a
 * satellite or an epoch, while other failures end the build.
 */
#include "rtk_filter/rinex_arc/builder.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <set>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "astro/time/civil.hpp"
#include "frequencies/frequencies.hpp"
#include "interrupt/interrupt.hpp"
#include "observables/predict.hpp"
#include "positioning/rinex_gps_time.hpp"
#include "rtk_filter/impossible_input.hpp"
#include "spp/coverage.hpp"

namespace veldrian_core::rtk_filter::rinex_arc {

namespace {

namespace ob = observables;
namespace civil = astro::time::civil;
namespace e = rinex_arc_error;
using rinex_obs::ObsEpochTime;
using Vec3 = std::array<double, 3>;
using EpochKey = std::tuple<std::int32_t, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t, std::uint64_t>;

// Divided by a carrier frequency in hertz it gives the wavelength that turns a phase in cycles
// into metres.
constexpr double kSpeedOfLight_m_s = 299792458.0;

// Wraps one error alternative as an unexpected value, which converts to whatever expected type the
// calling function returns.
std::unexpected<RtkRinexArcError> fail(auto variant) { return std::unexpected(RtkRinexArcError{std::move(variant)}); }
std::unexpected<RtkRinexArcError> observation_failure(error::Error error) { return fail(e::Observation{std::move(error)}); }

// Runs before either file is touched, so bad options are reported ahead of anything wrong in the
// data. A template because the two option types share these fields but not their signal pair type.
template <typename Options>
std::expected<void, RtkRinexArcError> check_options(const Options& options) {
    if (options.signal_pairs.empty()) return fail(e::NoSignalPairs{});
    if (options.min_common_satellites == 0) return fail(e::InvalidInput{"min_common_satellites", "must be positive"});
    // The finiteness test is needed besides the sign test: NaN < 0.0 is false, so a NaN tolerance
    // would otherwise pass and then match nothing. Zero is allowed and selects the bit-exact
    // matching in RoverIndex::match.
    if (!std::isfinite(options.epoch_tolerance_s) || options.epoch_tolerance_s < 0.0) {
        return fail(e::InvalidInput{"epoch_tolerance_s", "must be finite and not negative"});
    }
    return {};
}

// The second goes in as its bit pattern, so two labels match only when they are identical and the
// key keeps a strict order even for a NaN second, which a double in a map key would break.
EpochKey key_of(const ObsEpochTime& t) {
    return {t.year, t.month, t.day, t.hour, t.minute, std::bit_cast<std::uint64_t>(t.second)};
}

// No tolerance on purpose: wavelengths or frequencies that differ in a single bit count as
// different carriers, and the satellite is left out of the epoch.
bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

using SplitTime = std::pair<std::int64_t, double>;

// Whole seconds since J2000 of the civil labelling, and the rest of the
// second, so that nearby epochs difference without rounding.
SplitTime split_seconds(const ObsEpochTime& t) {
    // The second must be finite, because the cast to an integer below is undefined otherwise; the
    // callers test that first. Taking the floor keeps the rest in [0, 1), which makes comparing
    // the pairs element by element the same as comparing times.
    const double whole = std::floor(t.second);
    const std::int64_t day = civil::day_number(t.year, t.month, t.day) - civil::kJ2000DayNumber;
    // J2000 falls at noon, hence the 43200 s taken off the midnight count. For 2000-01-01
    // 12:00:30.25 the day is 0, so the whole part is -43200 + 43200 + 30 = 30 and the rest 0.25.
    return {day * 86400 - 43200 + t.hour * 3600 + t.minute * 60 + static_cast<std::int64_t>(whole), t.second - whole};
}

// The epochs among the first `n` of a file that break its time order: a
// repeated epoch, or one out of place. What stays is the longest run of
// epochs whose times strictly increase, so one bad epoch costs that epoch
// alone (not every epoch up to a time written far ahead); of two epochs
// with the same time, the later stays. An arc needs its epochs in time
// order, and the carrier bookkeeping walks each file's epochs in the order
// written, so both files are held to it alike. Epochs without a usable
// time are not judged here.
std::vector<bool> out_of_order(const rinex_obs::RinexObs& obs, const rinex_obs::ObsHeaderTimeline& timeline,
                               std::size_t n) {
    // Each time keeps its epoch's index in the file, since epochs left out here make positions in
    // this list differ from positions in the file.
    std::vector<std::pair<SplitTime, std::size_t>> timed;
    for (std::size_t i = 0; i < n; ++i) {
        const auto& epoch = obs.epochs[i];
        // RINEX flags 0 and 1 mark observation epochs; higher flags mark events, whose records are
        // not measurements.
        if (!epoch.epoch || epoch.flag > 1) continue;
        const auto gps = positioning::gps_epoch_time(timeline.at(i), *epoch.epoch);
        if (gps && std::isfinite(gps->second)) timed.emplace_back(split_seconds(*gps), i);
    }
    // Longest strictly increasing run: runs[k] is the entry ending the best
    // run of length k + 1 found so far (the smallest last time), and each
    // entry remembers the entry before it in its run.
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    // The times these entries point to increase strictly from one slot to the next, which is what
    // the binary search below relies on.
    std::vector<std::size_t> runs;
    // Links for walking the best run back from its end; kNone marks an entry that starts a run.
    std::vector<std::size_t> before(timed.size(), kNone);
    for (std::size_t j = 0; j < timed.size(); ++j) {
        // Finds the first run whose last time is not before this one. For times 10, 20, 99, 30, 40
        // the entry 30 takes the slot of 99 and 40 then extends the run to four, so 99 alone is
        // left out. An equal time also takes the slot, which is how the later of two repeated
        // epochs wins.
        const auto at = std::lower_bound(runs.begin(), runs.end(), timed[j].first,
                                         [&](std::size_t k, const SplitTime& t) { return timed[k].first < t; });
        // The link is fixed now, because the slot it is read from may later be taken by an entry
        // that comes after this one in the file.
        if (at != runs.begin()) before[j] = *std::prev(at);
        if (at == runs.end()) {
            runs.push_back(j);
        } else {
            *at = j;
        }
    }
    // Sized for the whole file, so callers can index it by epoch. Epochs past `n` and epochs
    // without a usable time stay false, so a false entry does not mean the epoch is usable:
    // callers still test its time and flag.
    std::vector<bool> out(obs.epochs.size(), false);
    for (const auto& [time, i] : timed) out[i] = true;
    // All timed epochs were marked just before; following the links from the end of the longest
    // run clears those that stay. Without any timed epoch the loop starts at kNone and does
    // nothing.
    for (std::size_t j = runs.empty() ? kNone : runs.back(); j != kNone; j = before[j]) out[timed[j].second] = false;
    return out;
}

// `index` stays the epoch's position in its own file, because the decoded values, the header
// timeline and the carrier histories are all addressed by it.
ReceiverEpoch receiver_epoch(std::size_t index, const ObsEpochTime& gps) {
    ReceiverEpoch out;
    out.index = index;
    out.time = gps;
    out.t_j2000_s = civil::j2000_seconds(gps.year, gps.month, gps.day, gps.hour, gps.minute, gps.second);
    out.exact = astro::time::exact::ExactEpoch::from_civil(gps.year, gps.month, gps.day, gps.hour, gps.minute, gps.second);
    return out;
}

// The rover's usable epochs in GPS time, those out of time order left out.
class RoverIndex {
public:
    // Builds the whole index in one go; nothing is added to it afterwards, so the pointers that
    // match returns stay valid as long as the index is neither moved nor destroyed.
    static std::expected<RoverIndex, error::Error> make(const rinex_obs::RinexObs& rover,
                                                       const rinex_obs::ObsHeaderTimeline& timeline) {
        RoverIndex out;
        const auto left_out = out_of_order(rover, timeline, rover.epochs.size());
        for (std::size_t i = 0; i < rover.epochs.size(); ++i) {
            interrupt::poll();
            const auto& epoch = rover.epochs[i];
            if (!epoch.epoch || epoch.flag > 1 || left_out[i]) continue;
            auto gps = positioning::gps_epoch_time(timeline.at(i), *epoch.epoch);
            // An epoch whose time cannot be converted ends the build here, whereas out_of_order
            // passes over it without a mark.
            if (!gps) return std::unexpected(std::move(gps.error()));
            // Read before the push, so the size is the position the epoch is about to take.
            // Positions are stored rather than pointers because the vector may still reallocate.
            out.exact_[key_of(*gps)] = out.epochs_.size();
            out.epochs_.push_back(receiver_epoch(i, *gps));
        }
        for (const auto& [key, at] : out.exact_) {
            // An epoch with a non-finite second can be found by its exact key but has no place on
            // a time axis, so it is kept out of the nearest search.
            if (std::isfinite(out.epochs_[at].time.second)) out.sorted_.push_back({split_seconds(out.epochs_[at].time), at});
        }
        // The search in nearest needs time order, and the order of the keys does not promise it:
        // the bit pattern of a negative second sorts above that of a positive one.
        std::sort(out.sorted_.begin(), out.sorted_.end());
        return out;
    }

    // Null means the base epoch has no partner. A zero tolerance asks for the same label bit for
    // bit, without computing a difference; any other tolerance takes the nearest rover epoch and
    // accepts a gap equal to the limit.
    const ReceiverEpoch* match(const ReceiverEpoch& base, double tolerance_s) const {
        if (tolerance_s == 0.0) {
            const auto it = exact_.find(key_of(base.time));
            return it == exact_.end() ? nullptr : &epochs_[it->second];
        }
        const auto found = nearest(base);
        return found && found->second <= tolerance_s ? found->first : nullptr;
    }

    // How far the nearest rover epoch lies from a base epoch, seconds;
    // nothing without a rover epoch to compare.
    std::optional<double> nearest_gap_s(const ReceiverEpoch& base) const {
        const auto found = nearest(base);
        return found ? std::optional<double>(found->second) : std::nullopt;
    }

private:
    // The rover epoch nearest a base epoch and its distance in seconds; of
    // two equally near, the earlier.
    std::optional<std::pair<const ReceiverEpoch*, double>> nearest(const ReceiverEpoch& base) const {
        // Splitting a non-finite second would be undefined, so such a base epoch simply has no
        // nearest neighbour.
        if (!std::isfinite(base.time.second) || sorted_.empty()) return std::nullopt;
        const SplitTime at = split_seconds(base.time);
        // Index 0 is the smallest there is, so a rover epoch at exactly this time is not sorted
        // before the probe and is found as `next`.
        const auto next = std::lower_bound(sorted_.begin(), sorted_.end(), std::pair{at, std::size_t{0}});
        std::optional<std::pair<const ReceiverEpoch*, double>> best;
        const auto consider = [&](auto it) {
            // The whole seconds are subtracted as integers and the small rests separately. For
            // 100.9999999 s against 101.0000001 s this gives 1 - 0.9999998 = 0.0000002 s, with no
            // digits lost to the size of the J2000 count.
            const double gap =
                std::fabs(static_cast<double>(it->first.first - at.first) + (it->first.second - at.second));
            if (!best || gap < best->second) best.emplace(&epochs_[it->second], gap);
        };
        // The earlier neighbour is tried first and the later one must be strictly nearer to
        // replace it, which settles a tie in favour of the earlier. These two suffice because the
        // list is sorted.
        if (next != sorted_.begin()) consider(std::prev(next));
        if (next != sorted_.end()) consider(next);
        return best;
    }

    // Holds the epochs in file order; the two lookups below refer to it by position.
    std::vector<ReceiverEpoch> epochs_;
    std::map<EpochKey, std::size_t> exact_;
    std::vector<std::pair<SplitTime, std::size_t>> sorted_;
};

// Tells a source that has nothing for this satellite at this time from one that failed. On true
// the caller drops the satellite and goes on; every other refusal ends the build.
bool left_out(const ob::ObservablesError& refusal) {
    if (std::holds_alternative<ob::observables_error::NoEphemeris>(refusal.value)) return true;
    const auto* core = std::get_if<ob::observables_error::Ephemeris>(&refusal.value);
    return core != nullptr && (core->error.get_if<error::UnknownSatellite>() != nullptr ||
                               core->error.get_if<error::EpochOutOfRange>() != nullptr ||
                               core->error.get_if<error::InsufficientPreciseNodes>() != nullptr);
}

// What every build shares: the files' timelines and decoded epochs, the
// carrier bookkeeping, the rover index and the reports.
struct Session {
    // Keeps pointers to the caller's source and files and copies none of them, so all three must
    // outlive the session.
    Session(const ob::ObservableEphemerisSource& source_in, const rinex_obs::RinexObs& base_in,
            const rinex_obs::RinexObs& rover_in)
        : source(&source_in), base(&base_in), rover(&rover_in) {}

    const ob::ObservableEphemerisSource* source = nullptr;
    const rinex_obs::RinexObs* base = nullptr;
    const rinex_obs::RinexObs* rover = nullptr;
    // Empty until open succeeds. The walk and the observation lookups dereference both timelines
    // without a test.
    std::optional<rinex_obs::ObsHeaderTimeline> base_timeline;
    std::optional<rinex_obs::ObsHeaderTimeline> rover_timeline;
    DecodedEpochs base_decoded;
    DecodedEpochs rover_decoded;
    CarrierHistories base_histories;
    CarrierHistories rover_histories;
    CarrierArcs arcs;
    // Handed to carry_loss_of_lock together with the histories, and only for observations of
    // epochs that go into the arc.
    LastUse base_last_use;
    LastUse rover_last_use;
    std::optional<RoverIndex> rovers;
    std::vector<bool> base_out_of_order;
    std::vector<RtkRinexUnresolvedCarrier> unresolved;
    // Counts walked base epochs that gave no arc epoch: without a usable time, an event, out of
    // order, without a rover partner, or with too few common satellites.
    std::size_t skipped = 0;
    // Counts codes per satellite, receiver and matched epoch, so one code that is bad in three
    // epochs adds three.
    std::size_t impossible_codes = 0;
    std::size_t paired = 0;
    // Base times of the paired epochs, whether or not they made it into the arc; no_usable_epochs
    // compares them with the source's coverage.
    std::vector<double> paired_j2000_s;
    std::optional<double> nearest_unpaired_gap_s;

    // The order matters: decoding takes the timelines, and the carrier histories are built from
    // the decoded epochs. The first failure returns at once and leaves the session partly filled,
    // so it must not be walked then.
    std::expected<void, RtkRinexArcError> open(const rinex_obs::ObservationFilter& filter, const CarrierCodes& codes,
                                               std::optional<std::size_t> max_epochs) {
        auto b = base->header_timeline();
        if (!b) return observation_failure(std::move(b.error()));
        base_timeline.emplace(std::move(*b));
        auto r = rover->header_timeline();
        if (!r) return observation_failure(std::move(r.error()));
        rover_timeline.emplace(std::move(*r));
        base_decoded = decode_epochs(*base, *base_timeline, max_epochs, filter);
        // The budget applies to base epochs alone. The rover file is decoded in full, because the
        // partner of an early base epoch can lie anywhere in it.
        rover_decoded = decode_epochs(*rover, *rover_timeline, std::nullopt, filter);
        base_histories = receiver_carriers(base_decoded, *base_timeline, codes);
        rover_histories = receiver_carriers(rover_decoded, *rover_timeline, codes);
        auto index = RoverIndex::make(*rover, *rover_timeline);
        if (!index) return observation_failure(std::move(index.error()));
        rovers.emplace(std::move(*index));
        // Judged over the budgeted epochs only, so an epoch past the budget cannot push one inside
        // it out of the time order.
        base_out_of_order = out_of_order(*base, *base_timeline, walked(max_epochs));
        return {};
    }

    // The budget counts base epochs read, not arc epochs produced: with a budget of 10 and 4 of
    // them skipped, the arc has at most 6 epochs.
    std::size_t walked(std::optional<std::size_t> max_epochs) const {
        return max_epochs ? std::min(*max_epochs, base->epochs.size()) : base->epochs.size();
    }

    // Walks the base epochs within the budget; `produce` returns whether it
    // appended an arc epoch.
    template <typename Produce>
    std::expected<void, RtkRinexArcError> walk(std::optional<std::size_t> max_epochs, double tolerance_s,
                                               Produce&& produce) {
        const std::size_t n = walked(max_epochs);
        for (std::size_t i = 0; i < n; ++i) {
            interrupt::poll();
            const auto& epoch = base->epochs[i];
            // The usability test comes first because out_of_order does not judge epochs without a
            // time or with an event flag.
            if (!epoch.epoch || epoch.flag > 1 || base_out_of_order[i]) {
                ++skipped;
                continue;
            }
            auto gps = positioning::gps_epoch_time(base_timeline->at(i), *epoch.epoch);
            if (!gps) return observation_failure(std::move(gps.error()));
            const ReceiverEpoch b = receiver_epoch(i, *gps);
            const ReceiverEpoch* r = rovers->match(b, tolerance_s);
            if (r == nullptr) {
                const auto gap = rovers->nearest_gap_s(b);
                // Keeps the smallest gap over all unpaired base epochs, so that an empty arc can
                // report how close the files came to matching.
                if (gap && (!nearest_unpaired_gap_s || *gap < *nearest_unpaired_gap_s)) nearest_unpaired_gap_s = gap;
                ++skipped;
                continue;
            }
            // Counted before `produce` runs: a pair that then lacks satellites still shows that
            // the files overlap in time, which changes the error no_usable_epochs gives.
            ++paired;
            paired_j2000_s.push_back(b.t_j2000_s);
            auto produced = produce(b, *r);
            if (!produced) return std::unexpected(std::move(produced.error()));
            // False from `produce` means the epochs matched but shared too few usable satellites;
            // the walk goes on.
            if (!*produced) ++skipped;
        }
        return {};
    }

    // An arc without epochs; when no base epoch paired at all, it says how
    // near the files' epochs came, at the resolution of a RINEX epoch line.
    RtkRinexArcError no_usable_epochs(double tolerance_s) const {
        // Picks among three accounts of an empty arc: the paired epochs all lie outside the
        // source's coverage, no pair was made and the nearest gap is known, or neither can be said
        // and the error carries no details.
        if (paired != 0) {
            const auto covered = source->coverage_j2000_s();
            const auto observed = spp::coverage::span_of(paired_j2000_s);
            // Holds only if not a single paired time is covered. One covered epoch is enough to
            // rule coverage out as the whole reason.
            const bool none_covered =
                covered && observed &&
                std::none_of(paired_j2000_s.begin(), paired_j2000_s.end(), [&](double t) { return covered->contains(t); });
            if (none_covered) return {e::NoUsableEpochs{std::nullopt, tolerance_s, std::pair{*covered, *observed}}};
        }
        if (paired != 0 || !nearest_unpaired_gap_s) return {e::NoUsableEpochs{}};
        // Rounding to 1e-7 s drops the noise of the subtraction: a gap of 0.49999999999 s is
        // reported as 0.5.
        return {e::NoUsableEpochs{std::round(*nearest_unpaired_gap_s * 1e7) / 1e7, tolerance_s, std::nullopt}};
    }

    // `failure` is set exactly when null is returned, so the caller may dereference it then.
    // Decoding errors surface here and not in open, so an epoch that cannot be read does no harm
    // unless it is paired.
    const rinex_obs::LabelledValues* values(const DecodedEpochs& decoded, std::size_t index,
                                            std::optional<error::Error>& failure) const {
        const auto& slot = decoded[index];
        if (!*slot) {
            failure = slot->error();
            return nullptr;
        }
        return &**slot;
    }

    // Both receivers' observations of a matched epoch, base first, by
    // `observe(values, header, sink)`.
    template <typename Observe>
    auto observations(const ReceiverEpoch& b, const ReceiverEpoch& r, Observe&& observe)
        -> std::expected<std::pair<typename std::invoke_result_t<Observe, const rinex_obs::LabelledValues&,
                                                                  const rinex_obs::ObsHeader&, UnresolvedSink>::value_type,
                                   typename std::invoke_result_t<Observe, const rinex_obs::LabelledValues&,
                                                                  const rinex_obs::ObsHeader&, UnresolvedSink>::value_type>,
                         RtkRinexArcError> {
        std::optional<error::Error> failure;
        const auto* base_values = values(base_decoded, b.index, failure);
        if (base_values == nullptr) return observation_failure(std::move(*failure));
        // The sink ties each unresolved carrier to the receiver and to the epoch index in that
        // receiver's own file, since base and rover indices generally differ.
        auto at_base = observe(*base_values, base_timeline->at(b.index), UnresolvedSink{&unresolved, b.index, RtkRinexReceiver::Base});
        if (!at_base) return std::unexpected(std::move(at_base.error()));
        const auto* rover_values = values(rover_decoded, r.index, failure);
        if (rover_values == nullptr) return observation_failure(std::move(*failure));
        auto at_rover = observe(*rover_values, rover_timeline->at(r.index), UnresolvedSink{&unresolved, r.index, RtkRinexReceiver::Rover});
        if (!at_rover) return std::unexpected(std::move(at_rover.error()));
        return std::pair{std::move(*at_base), std::move(*at_rover)};
    }

    // Three positions of one satellite: `shared` at the base's receive time, the other two at the
    // emission time of the signal each receiver measured.
    struct Placed {
        Vec3 shared{};
        Vec3 base{};
        Vec3 rover{};
    };

    // An empty optional drops the satellite from this epoch, an error ends the build. Both
    // receivers must be placed, so a satellite that only one of them can place is dropped.
    std::expected<std::optional<Placed>, RtkRinexArcError> place(const std::string& text, const ReceiverEpoch& b,
                                                                 double base_range_m, const ReceiverEpoch& r,
                                                                 double rover_range_m) const {
        const auto satellite = id::GnssSatelliteId::parse(text);
        if (!satellite) return fail(e::InvalidInput{"satellite_id", "invalid satellite token"});
        const auto shared = source->observable_state_at_j2000_s(*satellite, b.t_j2000_s);
        if (!shared) {
            // Asked at the receive time first, so a satellite the source does not have is dropped
            // before any emission time is solved for.
            if (left_out(shared.error())) return std::nullopt;
            return std::unexpected(ephemeris_error(text, b.t_j2000_s, shared.error()));
        }
        auto at_base = placed_position(b.t_j2000_s, base_range_m, *source, *satellite);
        if (!at_base) return std::unexpected(std::move(at_base.error()));
        if (!*at_base) return std::nullopt;
        // The placement is a function of the receive time and the range alone:
        // a rover that repeats the base's pair bit for bit (a zero baseline,
        // one file given twice) reuses the base's placement.
        if (r.t_j2000_s == b.t_j2000_s && rover_range_m == base_range_m) {
            return Placed{shared->position_ecef_m, **at_base, **at_base};
        }
        auto at_rover = placed_position(r.t_j2000_s, rover_range_m, *source, *satellite);
        if (!at_rover) return std::unexpected(std::move(at_rover.error()));
        if (!*at_rover) return std::nullopt;
        return Placed{shared->position_ecef_m, **at_base, **at_rover};
    }
};

template <typename Pair>
struct PairTables {
    // Pointers into the options' pair list, which must outlive the tables. Within a system they
    // keep the order of the options, and that order is the preference when a satellite offers
    // several pairs.
    std::map<id::GnssSystem, std::vector<const Pair*>> by_system;
    rinex_obs::ObservationFilter filter;
    // The phase observables alone, by system: the carrier histories are built for these.
    CarrierCodes carrier_codes;
};

// The set merges codes that several pairs share: C1C/L1C and C1C/L1P ask the decoder for C1C, L1C
// and L1P, each once.
PairTables<RtkRinexSignalPair> tables(const std::vector<RtkRinexSignalPair>& pairs) {
    PairTables<RtkRinexSignalPair> out;
    std::map<id::GnssSystem, std::set<std::string>> codes;
    for (const auto& p : pairs) {
        // The loop variable is a reference, so this address is that of the caller's element and
        // stays valid after the function returns.
        out.by_system[p.system].push_back(&p);
        codes[p.system].insert({p.code_observable, p.phase_observable});
        out.carrier_codes[p.system].insert(p.phase_observable);
    }
    for (auto& [system, set] : codes) out.filter.entries[system].assign(set.begin(), set.end());
    return out;
}

// The same tables for pairs of two frequencies. Both phases of a pair become carrier codes,
// because the arc's ambiguity id and loss-of-lock flags draw on the history of each.
PairTables<RtkRinexDualSignalPair> tables(const std::vector<RtkRinexDualSignalPair>& pairs) {
    PairTables<RtkRinexDualSignalPair> out;
    std::map<id::GnssSystem, std::set<std::string>> codes;
    for (const auto& p : pairs) {
        out.by_system[p.system].push_back(&p);
        codes[p.system].insert({p.code1_observable, p.phase1_observable, p.code2_observable, p.phase2_observable});
        out.carrier_codes[p.system].insert({p.phase1_observable, p.phase2_observable});
    }
    for (auto& [system, set] : codes) out.filter.entries[system].assign(set.begin(), set.end());
    return out;
}

// A blank indicator stays empty instead of turning into 0, so the arc can still tell a field that
// was not written from one that was written as zero.
std::optional<std::int64_t> widened(const std::optional<std::uint8_t>& lli) {
    if (!lli) return std::nullopt;
    return static_cast<std::int64_t>(*lli);
}

// Treats a row with a blank value like a missing row, so the callers can dereference the value of
// any row they get.
const rinex_obs::ObservationValueRow* valued(const RowIndex& rows, std::string_view code) {
    const auto* row = find_row(rows, code);
    return row != nullptr && row->value ? row : nullptr;
}

// Called only once a satellite has all the observations of a pair, so a non-finite version matters
// only when a carrier frequency has to be looked up with it.
std::expected<void, RtkRinexArcError> check_version(const rinex_obs::ObsHeader& header) {
    if (std::isfinite(header.version)) return {};
    return observation_failure(error::Error::invalid_input("RINEX OBS version must be finite"));
}

// Keeps the order of first appearance, which is the order of preference of the pairs.
void add_once(std::vector<std::string>& list, const std::string& code) {
    if (std::find(list.begin(), list.end(), code) == list.end()) list.push_back(code);
}

// A code row whose value can be a range (finite, above zero, short of the
// farthest code); one that cannot is missing, as a blank field is, and goes
// on the satellite's list of such codes, each code once.
const rinex_obs::ObservationValueRow* ranged(const RowIndex& rows, const std::string& code,
                                             std::vector<std::string>& not_ranges) {
    const auto* row = valued(rows, code);
    // A missing or blank code returns null here without being listed. A NaN fails the comparison
    // with zero and is therefore listed as a code that cannot be a range.
    if (row == nullptr || (*row->value > 0.0 && !beyond_any_satellite(*row->value))) return row;
    add_once(not_ranges, code);
    return nullptr;
}

// One satellite at one receiver. `code` names the phase observable that was chosen, not the
// pseudorange, because the carrier bookkeeping is keyed by it; the carrier itself is already in
// metres.
struct SingleObservation {
    std::optional<std::int64_t> lli;
    std::string code;
    double pseudorange_m = 0.0;
    double carrier_m = 0.0;
    double wavelength_m = 0.0;
};

// Takes for each satellite the first pair, in the order of the options, with a possible code, a
// phase and a known frequency. Each receiver chooses on its own, so base and rover may settle on
// different pairs; the builder compares their wavelengths afterwards.
std::expected<std::map<std::string, SingleObservation>, RtkRinexArcError> single_frequency_observations(
    const rinex_obs::LabelledValues& values, const rinex_obs::ObsHeader& header,
    const PairTables<RtkRinexSignalPair>& pairs, const UnresolvedSink& sink, std::size_t& impossible_codes) {
    std::map<std::string, SingleObservation> out;
    for (const auto& [satellite, rows] : values) {
        const auto candidates = pairs.by_system.find(satellite.system);
        if (candidates == pairs.by_system.end()) continue;
        const auto by_code = rows_by_code(rows);
        std::vector<std::string> unresolved;
        std::vector<std::string> not_ranges;
        std::optional<SingleObservation> selected;
        for (const auto* pair : candidates->second) {
            // The code is judged before the phase is tested, so an impossible code is counted even
            // where the phase is missing.
            const auto* code = ranged(by_code, pair->code_observable, not_ranges);
            const auto* carrier = valued(by_code, pair->phase_observable);
            if (code == nullptr || carrier == nullptr) continue;
            if (auto ok = check_version(header); !ok) return std::unexpected(std::move(ok.error()));
            const auto f = frequencies::rinex_observation_frequency_hz(
                satellite.system, pair->phase_observable, header.version,
                glonass_channel(header, satellite.system, satellite.prn));
            if (!f) {
                // A carrier without a known frequency does not end the search; the next pair may
                // still serve the satellite.
                add_once(unresolved, pair->phase_observable);
                continue;
            }
            const double wavelength = kSpeedOfLight_m_s / *f;
            // The phase in cycles becomes metres: 100 cycles at 1575.42 MHz, a wavelength of about
            // 0.1903 m, give about 19.03 m.
            selected = SingleObservation{widened(carrier->lli), pair->phase_observable, *code->value,
                                         *carrier->value * wavelength, wavelength};
            break;
        }
        // Counted even if a later pair served the satellite. With a C1C of 0.0 and a good second
        // pair, the satellite is used and the count still grows by one.
        impossible_codes += not_ranges.size();
        if (!selected) {
            // Reported only when no pair worked; a carrier that was passed over for a usable one
            // is not worth a report.
            for (const auto& c : unresolved) sink.report(satellite.system, satellite.prn, c);
            continue;
        }
        out.insert_or_assign(satellite_text(satellite.system, satellite.prn), std::move(*selected));
    }
    return out;
}

// `code1` and `code2` name the chosen phase observables, for looking up the carrier histories of
// the two frequencies.
struct DualObservation {
    arc::RtkDualFrequencyObservation observation;
    std::string code1;
    std::string code2;
};

// As for a single frequency, but a pair counts only when both codes, both phases and both
// frequencies are there; the halves of two pairs are never combined.
std::expected<std::map<std::string, DualObservation>, RtkRinexArcError> dual_frequency_observations(
    const rinex_obs::LabelledValues& values, const rinex_obs::ObsHeader& header,
    const PairTables<RtkRinexDualSignalPair>& pairs, const UnresolvedSink& sink, std::size_t& impossible_codes) {
    std::map<std::string, DualObservation> out;
    for (const auto& [satellite, rows] : values) {
        const auto candidates = pairs.by_system.find(satellite.system);
        if (candidates == pairs.by_system.end()) continue;
        const auto by_code = rows_by_code(rows);
        const std::string text = satellite_text(satellite.system, satellite.prn);
        std::vector<std::string> unresolved;
        std::vector<std::string> not_ranges;
        std::optional<DualObservation> selected;
        for (const auto* pair : candidates->second) {
            const auto* p1 = ranged(by_code, pair->code1_observable, not_ranges);
            const auto* l1 = valued(by_code, pair->phase1_observable);
            const auto* p2 = ranged(by_code, pair->code2_observable, not_ranges);
            const auto* l2 = valued(by_code, pair->phase2_observable);
            if (p1 == nullptr || l1 == nullptr || p2 == nullptr || l2 == nullptr) continue;
            if (auto ok = check_version(header); !ok) return std::unexpected(std::move(ok.error()));
            const auto channel = glonass_channel(header, satellite.system, satellite.prn);
            const auto f1 = frequencies::rinex_observation_frequency_hz(satellite.system, pair->phase1_observable,
                                                                        header.version, channel);
            const auto f2 = frequencies::rinex_observation_frequency_hz(satellite.system, pair->phase2_observable,
                                                                        header.version, channel);
            if (!f1 || !f2) {
                // Both frequencies are looked up before either is judged, so a pair with two
                // unknown carriers reports both.
                if (!f1) add_once(unresolved, pair->phase1_observable);
                if (!f2) add_once(unresolved, pair->phase2_observable);
                continue;
            }
            // The plain satellite name stands in the ambiguity id until the builder replaces it
            // with the arc's id. The phases stay in cycles here, next to the frequencies, unlike
            // the single-frequency form.
            selected = DualObservation{{text, *p1->value, *p2->value, *l1->value, *l2->value, *f1, *f2,
                                        widened(l1->lli), widened(l2->lli)},
                                       pair->phase1_observable,
                                       pair->phase2_observable};
            break;
        }
        impossible_codes += not_ranges.size();
        if (!selected) {
            for (const auto& c : unresolved) sink.report(satellite.system, satellite.prn, c);
            continue;
        }
        out.insert_or_assign(text, std::move(*selected));
    }
    return out;
}

template <typename Options>
std::optional<std::size_t> budget(const Options& options) {
    return options.max_epochs;
}

}  // namespace

// The result points into `rows` and must not outlive it. Of several rows with the same code the
// first is kept.
RowIndex rows_by_code(const std::vector<rinex_obs::ObservationValueRow>& rows) {
    RowIndex out;
    out.reserve(rows.size());
    for (const auto& row : rows) {
        if (find_row(out, row.code) == nullptr) out.emplace_back(row.code, &row);
    }
    return out;
}

const rinex_obs::ObservationValueRow* find_row(const RowIndex& rows, std::string_view code) {
    for (const auto& [c, row] : rows) {
        if (c == code) return row;
    }
    return nullptr;
}

// A UT1 refusal gets its own error without a satellite, since Earth orientation data is common to
// all satellites. Every other refusal is reduced to its display text, with the satellite and the
// time that was asked for.
RtkRinexArcError ephemeris_error(const std::string& satellite, double t, const ob::ObservablesError& refusal) {
    if (const auto* core = std::get_if<ob::observables_error::Ephemeris>(&refusal.value)) {
        if (const auto* ut1 = core->error.get_if<error::Ut1OutsideCoverage>()) return {e::Ut1OutsideCoverage{ut1->reason}};
    }
    return {e::Ephemeris{satellite, t, refusal.display()}};
}

// Gives the satellite's position when it sent the signal, not when the signal arrived. A
// pseudorange of 21000 km means about 0.07 s of travel, in which a GPS satellite at some 3.9 km/s
// moves roughly 270 m.
std::expected<PlacedPosition, RtkRinexArcError> placed_position(double t, double pseudorange_m,
                                                                const ob::ObservableEphemerisSource& source,
                                                                id::GnssSatelliteId satellite) {
    const auto emission = ob::pseudorange_transmit_epoch_j2000_s(source, satellite, t, pseudorange_m);
    if (!emission) {
        const auto* input = std::get_if<ob::observables_error::InvalidInput>(&emission.error().value);
        // A refusal of the pseudorange itself speaks against this one observation, so it costs the
        // satellite alone; any other invalid input is an error of the whole build.
        if ((input != nullptr && std::string_view(input->field) == "pseudorange_m") || left_out(emission.error())) {
            return std::nullopt;
        }
        return std::unexpected(ephemeris_error(satellite.token(), t, emission.error()));
    }
    const auto state = source.try_observable_state_group_delay_selected_at_j2000_s(satellite, *emission, t);
    if (!state) {
        if (left_out(state.error())) return std::nullopt;
        // The error carries the emission time, because that is the time the source was asked about
        // here.
        return std::unexpected(ephemeris_error(satellite.token(), *emission, state.error()));
    }
    return state->state.position_ecef_m;
}

std::expected<RtkRinexArc, RtkRinexArcError> build_rinex_rtk_arc(const ob::ObservableEphemerisSource& source,
                                                                 const rinex_obs::RinexObs& base,
                                                                 const rinex_obs::RinexObs& rover,
                                                                 const RtkRinexArcOptions& options) {
    if (auto ok = check_options(options); !ok) return std::unexpected(std::move(ok.error()));
    const auto pairs = tables(options.signal_pairs);
    Session s(source, base, rover);
    // The pairs must stay alive through the walk as well: the lambda below reads them by reference
    // in each epoch.
    if (auto ok = s.open(pairs.filter, pairs.carrier_codes, budget(options)); !ok) return std::unexpected(ok.error());
    RtkRinexArc out;
    auto walked = s.walk(budget(options), options.epoch_tolerance_s,
                         [&](const ReceiverEpoch& b, const ReceiverEpoch& r) -> std::expected<bool, RtkRinexArcError> {
        auto both = s.observations(b, r, [&](const auto& values, const auto& header, UnresolvedSink sink) {
            return single_frequency_observations(values, header, pairs, sink, s.impossible_codes);
        });
        if (!both) return std::unexpected(std::move(both.error()));
        auto* base_obs = &both->first;
        auto* rover_obs = &both->second;

        arc::RtkArcEpoch epoch;
        // Points into the two observation maps, which are not changed while the epoch is put
        // together. Collecting first lets the satellite count be checked before any carrier state
        // is touched.
        std::vector<std::pair<const std::string*, std::pair<SingleObservation*, SingleObservation*>>> usable;
        for (auto& [text, bo] : *base_obs) {
            const auto ro = rover_obs->find(text);
            // Needed because the receivers chose their pairs independently: a base on L1 at 0.190
            // m and a rover on L2 at 0.244 m cannot be differenced as one ambiguity. Two tracking
            // codes on one frequency do pass.
            if (ro == rover_obs->end() || !same_bits(bo.wavelength_m, ro->second.wavelength_m)) continue;
            auto placed = s.place(text, b, bo.pseudorange_m, r, ro->second.pseudorange_m);
            if (!placed) return std::unexpected(std::move(placed.error()));
            if (!*placed) continue;
            epoch.satellite_positions_m.emplace(text, (*placed)->shared);
            epoch.base_satellite_positions_m.emplace(text, (*placed)->base);
            epoch.rover_satellite_positions_m.emplace(text, (*placed)->rover);
            usable.push_back({&text, {&bo, &ro->second}});
        }
        // Must stay ahead of the loop below. A rejected epoch then leaves the ambiguity arcs, the
        // last-use records and the wavelength table as they were.
        if (usable.size() < options.min_common_satellites) return false;
        for (auto& [text, observations] : usable) {
            auto& [bo, ro] = observations;
            // The id is drawn from the carrier identities at both receivers, so a change at either
            // one reaches the arc's naming.
            const std::string id = s.arcs.ambiguity_id(*text, {carrier_identity(s.base_histories, *text, bo->code, b.index),
                                                               carrier_identity(s.rover_histories, *text, ro->code, r.index)});
            carry_loss_of_lock(bo->lli, s.base_histories, s.base_last_use, *text, bo->code, b.index);
            carry_loss_of_lock(ro->lli, s.rover_histories, s.rover_last_use, *text, ro->code, r.index);
            out.wavelengths_m.insert_or_assign(id, bo->wavelength_m);
            // Base and rover rows are pushed in step with the same id, so equal positions in the
            // two lists belong to the same satellite.
            epoch.base.push_back({*text, id, bo->pseudorange_m, bo->carrier_m, bo->lli});
            epoch.rover.push_back({*text, id, ro->pseudorange_m, ro->carrier_m, ro->lli});
        }
        if (options.include_prediction_time) {
            epoch.prediction_time_s = b.t_j2000_s;
            epoch.prediction_epoch = b.exact;
        }
        out.epochs.push_back(std::move(epoch));
        return true;
    });
    if (!walked) return std::unexpected(std::move(walked.error()));
    if (out.epochs.empty()) return std::unexpected(s.no_usable_epochs(options.epoch_tolerance_s));
    // Each id gets an offset of zero, so the offsets have exactly the keys of the wavelengths.
    // Those come in sorted order, which makes the end the right place for each insertion.
    for (const auto& [id, wavelength] : out.wavelengths_m) out.offsets_m.emplace_hint(out.offsets_m.end(), id, 0.0);
    out.unresolved_carriers = std::move(s.unresolved);
    out.skipped_epoch_count = s.skipped;
    out.impossible_code_count = s.impossible_codes;
    return out;
}

// Follows the single-frequency build step by step, but keeps raw phases and frequencies in each
// observation, fills no wavelength or offset tables, and adds the time fields and the sort key of
// each epoch.
std::expected<RtkRinexDualFrequencyArc, RtkRinexArcError> build_dual_frequency_rinex_rtk_arc(
    const ob::ObservableEphemerisSource& source, const rinex_obs::RinexObs& base, const rinex_obs::RinexObs& rover,
    const RtkRinexDualArcOptions& options) {
    if (auto ok = check_options(options); !ok) return std::unexpected(std::move(ok.error()));
    const auto pairs = tables(options.signal_pairs);
    Session s(source, base, rover);
    if (auto ok = s.open(pairs.filter, pairs.carrier_codes, budget(options)); !ok) return std::unexpected(ok.error());
    RtkRinexDualFrequencyArc out;
    auto walked = s.walk(budget(options), options.epoch_tolerance_s,
                         [&](const ReceiverEpoch& b, const ReceiverEpoch& r) -> std::expected<bool, RtkRinexArcError> {
        auto both = s.observations(b, r, [&](const auto& values, const auto& header, UnresolvedSink sink) {
            return dual_frequency_observations(values, header, pairs, sink, s.impossible_codes);
        });
        if (!both) return std::unexpected(std::move(both.error()));
        auto* base_obs = &both->first;
        auto* rover_obs = &both->second;

        arc::RtkDualFrequencyArcEpoch epoch;
        std::vector<std::pair<DualObservation*, DualObservation*>> kept;
        for (auto& [text, bo] : *base_obs) {
            const auto ro = rover_obs->find(text);
            if (ro == rover_obs->end()) continue;
            auto& rb = bo.observation;
            auto& rr = ro->second.observation;
            // Both frequencies have to agree between the receivers; one that differs drops the
            // satellite, even if the other would serve.
            if (!same_bits(rb.f1_hz, rr.f1_hz) || !same_bits(rb.f2_hz, rr.f2_hz)) continue;
            // The first code alone sets the emission times. The second is carried along in the
            // observation but has no part in the placement.
            auto placed = s.place(text, b, rb.p1_m, r, rr.p1_m);
            if (!placed) return std::unexpected(std::move(placed.error()));
            if (!*placed) continue;
            epoch.satellite_positions_m.emplace(text, (*placed)->shared);
            epoch.base_satellite_positions_m.emplace(text, (*placed)->base);
            epoch.rover_satellite_positions_m.emplace(text, (*placed)->rover);
            kept.emplace_back(&bo, &ro->second);
        }
        if (kept.size() < options.min_common_satellites) return false;
        for (auto& [bo, ro] : kept) {
            // A copy, not a reference: the ambiguity id it is read from is overwritten below,
            // while the satellite name is still needed afterwards.
            const std::string text = bo->observation.ambiguity_id;
            // Two frequencies at two receivers make four carriers, and all four identities go into
            // the one id the satellite has in this epoch.
            const std::string id = s.arcs.ambiguity_id(
                text, {carrier_identity(s.base_histories, text, bo->code1, b.index),
                       carrier_identity(s.base_histories, text, bo->code2, b.index),
                       carrier_identity(s.rover_histories, text, ro->code1, r.index),
                       carrier_identity(s.rover_histories, text, ro->code2, r.index)});
            carry_loss_of_lock(bo->observation.lli1, s.base_histories, s.base_last_use, text, bo->code1, b.index);
            carry_loss_of_lock(bo->observation.lli2, s.base_histories, s.base_last_use, text, bo->code2, b.index);
            carry_loss_of_lock(ro->observation.lli1, s.rover_histories, s.rover_last_use, text, ro->code1, r.index);
            carry_loss_of_lock(ro->observation.lli2, s.rover_histories, s.rover_last_use, text, ro->code2, r.index);
            bo->observation.ambiguity_id = id;
            ro->observation.ambiguity_id = id;
            // The observations are moved out of the maps, so this has to be the last use of `bo`
            // and `ro`.
            epoch.observations.push_back({text, std::move(bo->observation), std::move(ro->observation)});
        }
        const auto& t = b.time;
        const std::int64_t day = civil::day_number(t.year, t.month, t.day);
        // A Julian day begins at noon, so midnight lies half a day before the day number:
        // 2000-01-01 has the number 2451545 and gives 2451544.5. The time of day goes into the
        // fraction separately, which keeps its precision.
        epoch.jd_whole = static_cast<double>(day) - 0.5;
        epoch.jd_fraction = civil::days_from_seconds(t.hour * 3600 + t.minute * 60, t.second);
        // Zero padding to fixed widths makes the order of the texts the order of the times. A
        // second of 5.5 is written 05.500000000, twelve characters, so it sorts before
        // 10.000000000.
        epoch.epoch_sort_key = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:012.9f}", t.year, t.month, t.day, t.hour,
                                           t.minute, t.second);
        // Set whatever the options say, while the prediction time below is given only on request.
        epoch.gap_time_s = b.t_j2000_s;
        epoch.gap_epoch = b.exact;
        if (options.include_prediction_time) {
            epoch.prediction_time_s = b.t_j2000_s;
            epoch.prediction_epoch = b.exact;
        }
        out.epochs.push_back(std::move(epoch));
        return true;
    });
    if (!walked) return std::unexpected(std::move(walked.error()));
    // An arc without epochs is returned as an error, never as an empty result, so a caller that
    // gets an arc has at least one epoch.
    if (out.epochs.empty()) return std::unexpected(s.no_usable_epochs(options.epoch_tolerance_s));
    out.unresolved_carriers = std::move(s.unresolved);
    out.skipped_epoch_count = s.skipped;
    out.impossible_code_count = s.impossible_codes;
    return out;
}

}  // namespace veldrian_core::rtk_filter::rinex_arc
