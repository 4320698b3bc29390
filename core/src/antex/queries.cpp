#include <algorithm>
#include <bit>
#include <cmath>
#include <map>

#include "antenna/interpolation.hpp"
#include "antex/antex.hpp"
#include "validate/numbers.hpp"

namespace veldrian_core::antex {

namespace {

using Row = std::vector<std::pair<double, double>>;

// IEEE total order as an unsigned key: every bit but the sign flipped for
// negative values, the sign bit set for the others.
std::uint64_t total_order_key(double v) {
    const std::uint64_t b = std::bit_cast<std::uint64_t>(v);
    return (b >> 63) != 0 ? ~b : (b | (std::uint64_t{1} << 63));
}

struct TotalLess {
    bool operator()(double a, double b) const { return total_order_key(a) < total_order_key(b); }
};

std::expected<double, AntexError> interpolate(const std::string& antenna_id, const std::string& code, Row rows,
                                              double zenith) {
    if (rows.empty()) return std::unexpected(AntexError::empty_pcv_grid(antenna_id, code));
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return TotalLess{}(a.first, b.first); });
    auto v = antenna::interpolate_zenith_sorted(rows, zenith);
    if (!v) return std::unexpected(AntexError::empty_pcv_grid(antenna_id, code));
    return *v;
}

}  // namespace

bool Antenna::valid_at(const AntexDateTime& t) const {
    if (valid_from && t < *valid_from) return false;
    if (valid_until && t > *valid_until) return false;
    return true;
}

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
    if (!std::isfinite(zenith)) return std::unexpected(AntexError::invalid_input("zenith_deg", "not finite"));
    if (zenith_grid && (zenith < zenith_grid->start_deg || zenith > zenith_grid->end_deg)) {
        return std::unexpected(AntexError::invalid_input("zenith_deg", "out of range"));
    }
    auto found = frequency(code);
    if (!found) return std::unexpected(std::move(found.error()));
    const Frequency& f = **found;

    Row no_azimuth;
    bool has_azimuth_grid = false;
    for (const PcvSample& s : f.pcv_samples) {
        if (s.grid == PcvGrid::NoAzimuth) {
            no_azimuth.emplace_back(s.zenith_deg, s.value_m);
        } else {
            has_azimuth_grid = true;
        }
    }
    if (!has_azimuth_grid || !azimuth) return interpolate(id, f.frequency, std::move(no_azimuth), zenith);

    std::map<double, Row, TotalLess> rows;
    for (const PcvSample& s : f.pcv_samples) {
        if (s.grid == PcvGrid::Azimuth && s.azimuth_deg) rows[*s.azimuth_deg].emplace_back(s.zenith_deg, s.value_m);
    }
    if (rows.empty()) return interpolate(id, f.frequency, std::move(no_azimuth), zenith);

    // A non-finite azimuth would come back as NaN presented as a value.
    if (!std::isfinite(*azimuth)) return std::unexpected(AntexError::invalid_input("azimuth_deg", "not finite"));
    double a = std::fmod(*azimuth, 360.0);
    if (a < 0) a += 360.0;

    std::vector<double> keys;
    keys.reserve(rows.size());
    for (const auto& [k, _] : rows) keys.push_back(k);
    const auto [lower, upper] = antenna::azimuth_bracket(keys, a);

    auto v_lower = interpolate(id, f.frequency, rows.find(lower)->second, zenith);
    if (!v_lower) return v_lower;
    auto v_upper = interpolate(id, f.frequency, rows.find(upper)->second, zenith);
    if (!v_upper) return v_upper;

    const double upper_unwrapped = upper < lower ? upper + 360.0 : upper;
    if (upper_unwrapped == lower) return *v_lower;
    const double a_unwrapped = a < lower ? a + 360.0 : a;
    return *v_lower + (a_unwrapped - lower) / (upper_unwrapped - lower) * (*v_upper - *v_lower);
}

const Antenna* Antex::antenna(std::string_view id) const {
    auto it = antennas.find(validate::trim_white_space(id));
    return it == antennas.end() ? nullptr : &it->second;
}

const Antenna* Antex::antenna_at(std::string_view id, const AntexDateTime& t) const {
    auto it = intervals.find(validate::trim_white_space(id));
    if (it == intervals.end()) return nullptr;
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
    for (const auto& [id, index] : block_order) {
        auto it = intervals.find(id);
        if (it == intervals.end() || index >= it->second.size()) continue;
        out.push_back(&it->second[index]);
    }
    return out;
}

}  // namespace veldrian_core::antex
