/*
 * Answers lookups on ANTEX data: antennas by id, time or satellite, and phase centre offsets and
 * variations by frequency. Variation samples are grouped into zenith-sorted rows, one per azimuth
 * plus one without azimuth, and Antenna::pcv interpolates first along zenith and then between two
 * azimuth rows. Samples read from a file can serve directly as such rows when their order allows
 * it; otherwise make_pcv_rows regroups them. Sorting, grouping and searching share one total order
 * on doubles, and they must keep doing so for row lookups to succeed. Lookups hand out pointers
 * and spans into the stored data, not copies.
 */
#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <mutex>

#include "antenna/interpolation.hpp"
#include "antex/antex.hpp"
#include "validate/numbers.hpp"
#include "algorithm/stable.hpp"

namespace veldrian_core::antex {

namespace {

using Row = std::vector<std::pair<double, double>>;

// IEEE total order as an unsigned key: every bit but the sign flipped for
// negative values, the sign bit set for the others.
std::uint64_t total_order_key(double v) {
    const std::uint64_t b = std::bit_cast<std::uint64_t>(v);
    // Flipping reverses negative numbers, whose larger magnitudes must sort lower. -0.0 becomes
    // 0x7FFFFFFFFFFFFFFF and +0.0 becomes 0x8000000000000000, so they are neighbours but distinct.
    // Equal keys mean equal bit patterns.
    return (b >> 63) != 0 ? ~b : (b | (std::uint64_t{1} << 63));
}

// Unlike the < operator, this stays a valid ordering when NaN occurs, which the standard sorting
// and searching algorithms require.
struct TotalLess {
    bool operator()(double a, double b) const { return total_order_key(a) < total_order_key(b); }
};

// Expects rows already sorted by zenith. An empty row and a failed interpolation both come back as
// the same empty-grid error.
std::expected<double, AntexError> interpolate(const std::string& antenna_id, const std::string& code,
                                              std::span<const std::pair<double, double>> rows, double zenith) {
    if (rows.empty()) return std::unexpected(AntexError::empty_pcv_grid(antenna_id, code));
    auto v = antenna::interpolate_zenith_sorted(rows, zenith);
    if (!v) return std::unexpected(AntexError::empty_pcv_grid(antenna_id, code));
    return *v;
}

template <typename It>
void sort_row(It begin, It end) {
    // Only the zenith is compared. With the stable sort, samples sharing a zenith keep their
    // reading order.
    const auto less = [](const auto& a, const auto& b) { return TotalLess{}(a.first, b.first); };
    // Rows are nearly always written in zenith order already.
    if (std::is_sorted(begin, end, less)) return;
    veldrian_core::algorithm::stable_sort(begin, end, less);
}

void sort_row(Row& row) { sort_row(row.begin(), row.end()); }

// The samples handed over in reading order, for the order files write: each
// azimuth row's samples together, the rows in ascending azimuth. `finish`
// gives what the general grouping gives for the same samples, or none when
// they came in another order.
class PcvRowsBuilder {
public:
    void add(const PcvSample& sample);
    std::optional<PcvRows> finish() &&;

private:
    // azimuths[r] names row r and row_end[r] is its exclusive end in azimuth_values. While samples
    // are being added, the newest row has no end recorded yet.
    PcvRows rows_;
    // Meaningful only once rows_.azimuths has an entry.
    std::uint64_t last_key_ = 0;
    // Once false it stays false, and finish() then gives up whatever was collected.
    bool in_file_order_ = true;
};

}  // namespace

void PcvRowsBuilder::add(const PcvSample& s) {
    if (s.grid == PcvGrid::NoAzimuth) {
        rows_.no_azimuth.emplace_back(s.zenith_deg, s.value_m);
        return;
    }
    rows_.has_azimuth_grid = true;
    // An azimuth-grid sample without an azimuth marks the grid as present but joins no row, the
    // same as in the general grouping.
    if (!s.azimuth_deg || !in_file_order_) return;
    const std::uint64_t key = total_order_key(*s.azimuth_deg);
    if (rows_.azimuths.empty() || key != last_key_) {
        // A smaller key means the rows are not ascending. Azimuths 0, 5, 0 stop here at the third,
        // which would otherwise open a second row for 0.
        if (!rows_.azimuths.empty() && key < last_key_) {
            in_file_order_ = false;
            return;
        }
        // A new azimuth closes the previous row: if azimuth 0 had three samples, 3 is recorded as
        // its end before the next row starts.
        if (!rows_.azimuths.empty()) rows_.row_end.push_back(rows_.azimuth_values.size());
        rows_.azimuths.push_back(*s.azimuth_deg);
        last_key_ = key;
    }
    rows_.azimuth_values.emplace_back(s.zenith_deg, s.value_m);
}

// Consumes the builder, since the rows are moved out of it.
std::optional<PcvRows> PcvRowsBuilder::finish() && {
    if (!in_file_order_) return std::nullopt;
    PcvRows out = std::move(rows_);
    // The last row has no successor to close it, so its end is added here.
    if (!out.azimuths.empty()) out.row_end.push_back(out.azimuth_values.size());
    sort_row(out.no_azimuth);
    for (std::size_t r = 0; r < out.row_end.size(); ++r) {
        const std::size_t begin = r == 0 ? 0 : out.row_end[r - 1];
        sort_row(out.azimuth_values.begin() + static_cast<std::ptrdiff_t>(begin),
                 out.azimuth_values.begin() + static_cast<std::ptrdiff_t>(out.row_end[r]));
    }
    return out;
}

// Holds samples in one of two forms: a given vector, or rows as read with the line list that
// describes them. In the second form, samples is filled on the first call to get().
struct PcvSamples::Store {
    AsRead as_read;
    // `as_read.rows` are the rows `make_pcv_rows` makes of these samples.
    bool rows_usable = false;
    bool given = false;  // samples given as a vector, held in `samples`
    // Guards the one-time filling of samples, which happens through a const store that several
    // holders may share. Both members are mutable for that reason.
    mutable std::once_flag made;
    mutable std::vector<PcvSample> samples;
};

// rows_usable stays false here, so rows_as_read() returns null for samples given this way.
PcvSamples::PcvSamples(std::vector<PcvSample> samples) {
    auto store = std::make_shared<Store>();
    store->given = true;
    store->samples = std::move(samples);
    store_ = std::move(store);
}

// The pairs as read are the interpolation rows when the azimuth lines come
// in ascending azimuth (a row's lines together) and every row is in zenith
// order, as files write them; the rows' azimuth index is made here.
PcvSamples::PcvSamples(AsRead as_read) {
    auto store = std::make_shared<Store>();
    store->as_read = std::move(as_read);
    PcvRows& r = store->as_read.rows;
    // The azimuth index is rebuilt from the lines, so whatever the caller left in these three
    // members is dropped.
    r.has_azimuth_grid = false;
    r.azimuths.clear();
    r.row_end.clear();
    bool usable = true;
    std::uint64_t last_key = 0;
    for (const Line& line : store->as_read.lines) {
        if (line.grid == PcvGrid::NoAzimuth) continue;
        r.has_azimuth_grid = true;
        if (!line.azimuth_deg) {
            usable = false;
            continue;
        }
        const std::uint64_t key = total_order_key(*line.azimuth_deg);
        // Another line with the same azimuth continues the current row and needs no new entry.
        if (!r.azimuths.empty() && key == last_key) continue;
        // The index is still completed after the order breaks, but the cleared flag keeps
        // rows_as_read() from handing it out.
        if (!r.azimuths.empty() && key < last_key) usable = false;
        // The start of this line in azimuth_values is the end of the previous row, which relies on
        // lines being stored one after another.
        if (!r.azimuths.empty()) r.row_end.push_back(line.begin);
        r.azimuths.push_back(*line.azimuth_deg);
        last_key = key;
    }
    if (!r.azimuths.empty()) r.row_end.push_back(r.azimuth_values.size());
    const auto less = [](const auto& a, const auto& b) { return TotalLess{}(a.first, b.first); };
    usable = usable && std::is_sorted(r.no_azimuth.begin(), r.no_azimuth.end(), less);
    for (std::size_t i = 0; usable && i < r.row_end.size(); ++i) {
        const auto row = r.azimuth_row(i);
        usable = std::is_sorted(row.begin(), row.end(), less);
    }
    store->rows_usable = usable;
    store_ = std::move(store);
}

// The reference points into the store, or to a static empty vector when there is no store, so it
// must not outlive the store.
const std::vector<PcvSample>& PcvSamples::get() const {
    static const std::vector<PcvSample> none;
    if (!store_) return none;
    const Store& s = *store_;
    if (s.given) return s.samples;
    // Expands the pairs line by line in reading order, giving each sample its line's grid and
    // azimuth. Concurrent first calls wait for one of them to finish; later calls reuse the
    // result.
    std::call_once(s.made, [&s] {
        const PcvRows& r = s.as_read.rows;
        s.samples.reserve(r.no_azimuth.size() + r.azimuth_values.size());
        for (const Line& line : s.as_read.lines) {
            // A line's begin counts within its own array, so the grid decides which one it
            // indexes.
            const auto& pairs = line.grid == PcvGrid::NoAzimuth ? r.no_azimuth : r.azimuth_values;
            for (std::size_t i = line.begin; i < line.begin + line.count; ++i) {
                s.samples.push_back(PcvSample{line.grid, line.azimuth_deg, pairs[i].first, pairs[i].second});
            }
        }
    });
    return s.samples;
}

// Sums the line counts rather than calling get(), so asking for the size does not build the sample
// vector.
std::size_t PcvSamples::size() const {
    if (!store_) return 0;
    if (store_->given) return store_->samples.size();
    std::size_t n = 0;
    for (const Line& line : store_->as_read.lines) n += line.count;
    return n;
}

std::shared_ptr<const PcvRows> PcvSamples::rows_as_read() const {
    if (!store_ || !store_->rows_usable) return nullptr;
    // The aliasing constructor points at the rows but shares ownership of the whole store, so the
    // rows stay alive as long as the returned pointer does.
    return std::shared_ptr<const PcvRows>(store_, &store_->as_read.rows);
}

// Tries the single-pass builder first. If the azimuths are out of order, it counts samples per
// row, lays the rows out by ascending key and then places each sample in its slot.
PcvRows make_pcv_rows(std::span<const PcvSample> samples) {
    PcvRowsBuilder in_order;
    for (const PcvSample& s : samples) in_order.add(s);
    if (auto rows = std::move(in_order).finish()) return std::move(*rows);
    PcvRows out;
    // Each azimuth sample's row, by azimuth bit pattern in reading order; a
    // file writes a row's samples together and its rows in ascending
    // azimuth, so the previous sample's row is nearly always the one.
    std::vector<std::uint32_t> row_of(samples.size(), 0);
    std::vector<std::pair<std::uint64_t, std::uint32_t>> index;  // (key, first-seen row), by key
    std::vector<std::size_t> counts;
    std::vector<double> azimuths;
    std::uint64_t last_key = 0;
    std::uint32_t last_row = UINT32_MAX;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const PcvSample& s = samples[i];
        if (s.grid == PcvGrid::NoAzimuth) {
            out.no_azimuth.emplace_back(s.zenith_deg, s.value_m);
            continue;
        }
        out.has_azimuth_grid = true;
        if (!s.azimuth_deg) continue;
        const std::uint64_t key = total_order_key(*s.azimuth_deg);
        if (last_row == UINT32_MAX || key != last_key) {
            // Each key occurs once and row numbers start at 0, so searching for (key, 0) lands on
            // the existing entry or on the place to insert it.
            auto at = std::lower_bound(index.begin(), index.end(), std::make_pair(key, std::uint32_t{0}));
            if (at == index.end() || at->first != key) {
                at = index.insert(at, {key, static_cast<std::uint32_t>(counts.size())});
                counts.push_back(0);
                azimuths.push_back(*s.azimuth_deg);
            }
            last_key = key;
            last_row = at->second;
        }
        // Samples skipped above keep the value 0, which is not a real row for them; the filling
        // pass must skip the same ones.
        row_of[i] = last_row;
        ++counts[last_row];
    }
    sort_row(out.no_azimuth);
    // Rows in key order, each filled in reading order, then sorted by zenith.
    std::vector<std::size_t> start(counts.size(), 0);
    out.azimuths.reserve(index.size());
    out.row_end.reserve(index.size());
    std::size_t end = 0;
    // For azimuths read as 10, 10, 0, row 0 has two samples and row 1 has one. Key order puts row
    // 1 at 0 and row 0 at 1, giving azimuths 0, 10 and row ends 1, 3.
    for (const auto& [key, row] : index) {
        start[row] = end;
        end += counts[row];
        out.azimuths.push_back(azimuths[row]);
        out.row_end.push_back(end);
    }
    out.azimuth_values.resize(end);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const PcvSample& s = samples[i];
        if (s.grid == PcvGrid::NoAzimuth || !s.azimuth_deg) continue;
        // start doubles as the write position and moves on after each sample, which preserves
        // reading order within the row.
        out.azimuth_values[start[row_of[i]]++] = {s.zenith_deg, s.value_m};
    }
    for (std::size_t r = 0; r < out.row_end.size(); ++r) {
        const std::size_t begin = r == 0 ? 0 : out.row_end[r - 1];
        sort_row(out.azimuth_values.begin() + static_cast<std::ptrdiff_t>(begin),
                 out.azimuth_values.begin() + static_cast<std::ptrdiff_t>(out.row_end[r]));
    }
    return out;
}

// Both ends are inclusive, and a missing bound leaves that side open.
bool Antenna::valid_at(const AntexDateTime& t) const {
    if (valid_from && t < *valid_from) return false;
    if (valid_until && t > *valid_until) return false;
    return true;
}

// Accepts repeated sections for one code as long as they match bit for bit, and then returns the
// first. The pointer refers to an element of frequencies, so changing that vector can invalidate
// it.
std::expected<const Frequency*, AntexError> Antenna::frequency(std::string_view code) const {
    const std::string_view c = validate::trim_white_space(code);
    const Frequency* first = nullptr;
    std::size_t count = 0;
    bool agree = true;
    for (const Frequency& f : frequencies) {
        if (f.frequency != c) continue;
        ++count;
        if (first == nullptr) {
            first = &f;
        } else if (!frequency_sync_eq(*first, f)) {
            // Comparing with the first is enough, since bit equality carries over between the
            // others. The reported count includes agreeing sections: two alike and one different
            // give 3.
            agree = false;
        }
    }
    if (first == nullptr) return std::unexpected(AntexError::unknown_frequency(id, std::string(code)));
    if (!agree) return std::unexpected(AntexError::ambiguous_frequency(id, std::string(c), count));
    return first;
}

std::expected<Neu, AntexError> Antenna::pco(std::string_view code) const {
    auto f = frequency(code);
    if (!f) return std::unexpected(std::move(f.error()));
    return (*f)->pco_m;
}

std::expected<double, AntexError> Antenna::pcv(std::string_view code, double zenith,
                                               std::optional<double> azimuth) const {
    // Must come before the range test, because both comparisons are false for NaN and would let it
    // through.
    if (!std::isfinite(zenith)) return std::unexpected(AntexError::invalid_input("zenith_deg", "not finite"));
    if (zenith_grid && (zenith < zenith_grid->start_deg || zenith > zenith_grid->end_deg)) {
        return std::unexpected(AntexError::invalid_input("zenith_deg", "out of range"));
    }
    auto found = frequency(code);
    if (!found) return std::unexpected(std::move(found.error()));
    const Frequency& f = **found;

    // Keeps freshly grouped rows alive for the reference below; it stays empty when the frequency
    // already carries rows.
    PcvRows made;
    const PcvRows& r = f.rows ? *f.rows : (made = make_pcv_rows(f.pcv_samples));
    // Without an azimuth grid, a requested azimuth or any azimuth row, the answer comes from the
    // row without azimuth, and the azimuth argument is not checked.
    if (!r.has_azimuth_grid || !azimuth || r.azimuths.empty()) return interpolate(id, f.frequency, r.no_azimuth, zenith);

    // A non-finite azimuth would come back as NaN presented as a value.
    if (!std::isfinite(*azimuth)) return std::unexpected(AntexError::invalid_input("azimuth_deg", "not finite"));
    double a = std::fmod(*azimuth, 360.0);
    // fmod keeps the sign of its argument, so -30 stays -30 and becomes 330 here.
    if (a < 0) a += 360.0;

    const auto [lower, upper] = antenna::azimuth_bracket(r.azimuths, a);
    const auto row_of = [&](double key) {
        // Searches in the order the rows were sorted by, and expects key to be one of the stored
        // azimuths.
        const auto it = std::lower_bound(r.azimuths.begin(), r.azimuths.end(), key, TotalLess{});
        return r.azimuth_row(static_cast<std::size_t>(it - r.azimuths.begin()));
    };
    auto v_lower = interpolate(id, f.frequency, row_of(lower), zenith);
    if (!v_lower) return v_lower;
    auto v_upper = interpolate(id, f.frequency, row_of(upper), zenith);
    if (!v_upper) return v_upper;

    // Handles a bracket that crosses north: with lower 350 and upper 10, upper becomes 370. An
    // azimuth of 5 becomes 365 below, so the weight is 15 / 20 = 0.75.
    const double upper_unwrapped = upper < lower ? upper + 360.0 : upper;
    // Both sides are the same row, and going on would divide by zero.
    if (upper_unwrapped == lower) return *v_lower;
    const double a_unwrapped = a < lower ? a + 360.0 : a;
    return *v_lower + (a_unwrapped - lower) / (upper_unwrapped - lower) * (*v_upper - *v_lower);
}

// Surrounding white space in the id is ignored, and an unknown id gives null. This searches
// antennas, while the time-based lookups use intervals.
const Antenna* Antex::antenna(std::string_view id) const {
    auto it = antennas.find(validate::trim_white_space(id));
    return it == antennas.end() ? nullptr : &it->second;
}

const Antenna* Antex::antenna_at(std::string_view id, const AntexDateTime& t) const {
    auto it = intervals.find(validate::trim_white_space(id));
    if (it == intervals.end()) return nullptr;
    // The first matching block wins. As both validity ends are inclusive, an instant shared by two
    // blocks resolves to the one stored earlier.
    for (const Antenna& a : it->second) {
        if (a.valid_at(t)) return &a;
    }
    return nullptr;
}

std::span<const Antenna> Antex::antenna_intervals(std::string_view id) const {
    auto it = intervals.find(validate::trim_white_space(id));
    if (it == intervals.end()) return {};
    return it->second;
}

// Scans the blocks of each id, because the satellite is matched by serial and not by the map key.
// The time test separates antennas that carry the same serial in different periods.
const Antenna* Antex::satellite_antenna(std::string_view prn, const AntexDateTime& t) const {
    const std::string_view p = validate::trim_white_space(prn);
    for (const auto& [_, blocks] : intervals) {
        for (const Antenna& a : blocks) {
            if (a.kind == AntennaKind::Satellite && validate::trim_white_space(a.serial) == p && a.valid_at(t)) {
                return &a;
            }
        }
    }
    return nullptr;
}

std::vector<const Antenna*> Antex::antenna_blocks() const {
    std::vector<const Antenna*> out;
    out.reserve(block_order.size());
    // Each entry names an id and a position among that id's blocks. Entries that no longer resolve
    // are skipped, so the result can be shorter than block_order and contains no null.
    for (const auto& [id, index] : block_order) {
        auto it = intervals.find(id);
        if (it == intervals.end() || index >= it->second.size()) continue;
        out.push_back(&it->second[index]);
    }
    return out;
}

}  // namespace veldrian_core::antex
