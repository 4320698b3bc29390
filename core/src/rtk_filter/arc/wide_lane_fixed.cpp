#include "rtk_filter/arc/wide_lane_fixed.hpp"

#include <cmath>
#include <optional>
#include <utility>

#include "rtk_filter/arc/solve.hpp"

namespace veldrian_core::rtk_filter::arc {

namespace {

namespace e = wide_lane_fixed_error;

std::unexpected<RtkWideLaneFixedArcError> fail(auto variant) {
    return std::unexpected(RtkWideLaneFixedArcError{std::move(variant)});
}

// The key of a satellite whose first character is not a single byte is empty.
std::string_view system_key(std::string_view satellite) {
    if (satellite.empty() || static_cast<unsigned char>(satellite[0]) >= 0x80) return {};
    return satellite.substr(0, 1);
}

bool single_constellation(const std::vector<RtkDualFrequencyArcEpoch>& epochs) {
    std::optional<std::string_view> seen;
    for (const auto& epoch : epochs) {
        for (const auto& o : epoch.observations) {
            const auto key = system_key(o.satellite_id);
            if (!seen) {
                seen = key;
            } else if (*seen != key) {
                return false;
            }
        }
    }
    return true;
}

void use_chain_tables(RtkArcConfig& arc, const std::string& reference, const RtkIonosphereFreeArcSolution& iono_free) {
    // References that follow one another are read from the tables, which
    // name every piece but each span's own reference.
    if (iono_free.reference_changes.empty()) {
        arc.reference = rtk::reference_selection::Satellite{reference};
    } else {
        arc.reference = rtk::reference_selection::Automatic{};
    }
    arc.wavelengths_m = iono_free.wavelengths_m;
    arc.offsets_m = iono_free.offsets_m;
    // Slips belong to the wide-lane stage: the ionosphere-free epochs carry no
    // loss-of-lock flags, and renaming their chain-made ids after a gap would
    // part them from the tables above.
    arc.preprocessing.cycle_slip.reset();
    // The ionosphere-free stage took the troposphere off, or was asked not to.
    arc.apply_troposphere = false;
    // The caller's sigmas are those of one carrier and one code; the arc's
    // observables are combinations of two. The narrow-lane arc's code rows
    // are wide-lane phases, whose noise is the carriers'.
    const double phase_sigma_m = arc.model.phase_sigma_m;
    if (iono_free.code_noise_over_phase) {
        arc.model.code_sigma_m = phase_sigma_m * *iono_free.code_noise_over_phase;
    } else {
        arc.model.code_sigma_m *= iono_free.noise_factor;
    }
    arc.model.phase_sigma_m = phase_sigma_m * iono_free.noise_factor;
}

// One sigma, metres, of the height between two antennas' L1 and L2 phase
// centres that differs from one receiver's antenna to the other's: types
// differ by a centimetre or two (the SEPT minute's pair fixes 13 mm below its
// marker on L1 and 11 mm above on L2), and no caller names them here.
constexpr double kCarrierHeightSigmaM = 0.01;

// How far in height the narrow-lane arc's float may lie from its fix: its
// code rows, the wide-lane phases, place each antenna at f1/(f1 - f2) times
// the L1 centre less f2/(f1 - f2) times the L2 one, its phases at the
// narrow lane's mean of the two weighted by f1 and f2; the two points lie 2 f1 f2 / (f1^2 - f2^2)
// times the carriers' height difference apart (about 4 on GPS L1/L2: the
// SEPT minute's float 9.7 cm low of its fix, where its stated sigma was 2.8
// cm). The two noise ratios of the arc give that factor: with
// a = |f| / (f1 + f2) and b = |f| / |f1 - f2|, it is (b / a - a / b) / 2.
std::optional<double> narrow_lane_float_height_sigma_m(const RtkIonosphereFreeArcSolution& iono_free) {
    if (!iono_free.code_noise_over_phase) return std::nullopt;
    const double a = iono_free.noise_factor;
    const double b = *iono_free.code_noise_over_phase;
    if (!(a > 0.0 && b > a)) return std::nullopt;
    return kCarrierHeightSigmaM * (b / a - a / b) / 2.0;
}

// Below this length the ionosphere's double difference is a few millimetres
// (half a millimetre a kilometre, at most a centimetre or two in a disturbed
// hour), a tenth of a narrow-lane cycle or less, and the fix's own atmosphere
// term accounts for it as it does on one carrier; beyond it the
// ionosphere-free combination takes it off.
constexpr double kNarrowLaneLongestBaselineM = 10000.0;

// The narrow-lane arc of the same wide lanes, where the codes place the
// rover close enough to the base; none where they do not or it cannot be set up.
std::optional<RtkIonosphereFreeArcSolution> narrow_lane_arc(const RtkWideLaneArcSolution& wide_lane,
                                                            const RtkIonosphereFreeArcSolution& iono_free,
                                                            const RtkIonosphereFreeArcConfig& config) {
    const auto placed = code_baseline_m(iono_free.epochs, iono_free.references, config.base, iono_free.reference_changes);
    if (!placed || !(std::hypot((*placed)[0], (*placed)[1], (*placed)[2]) < kNarrowLaneLongestBaselineM)) {
        return std::nullopt;
    }
    RtkIonosphereFreeArcConfig narrow = config;
    narrow.combination = rtk::DualCombination::NarrowLane;
    auto made = prepare_ionosphere_free_rtk_arc(wide_lane.epochs, wide_lane.wide_lane_cycles, narrow);
    if (!made || made->references != iono_free.references) return std::nullopt;
    return std::move(*made);
}

}  // namespace

std::string_view RtkWideLaneFixedArcError::kind_name() const {
    static constexpr std::string_view kNames[] = {"unsupported_multi_gnss", "wide_lane", "ionosphere_free", "static",
                                                  "sequential"};
    return kNames[value.index()];
}

std::string RtkWideLaneFixedArcError::message() const {
    if (const auto* v = std::get_if<e::WideLane>(&value)) return v->error.message();
    if (const auto* v = std::get_if<e::IonosphereFree>(&value)) return v->error.message();
    if (const auto* v = std::get_if<e::Static>(&value)) return v->error.message();
    if (const auto* v = std::get_if<e::Sequential>(&value)) return v->error.message();
    return "wide-lane fixed RTK arc supports one constellation";
}

RtkWideLaneFixedArcMetadata wide_lane_fixed_metadata(const RtkWideLaneArcSolution& wide_lane,
                                                     const std::set<std::string>& used, bool sequential) {
    RtkWideLaneFixedArcMetadata out;
    out.dropped_sats = wide_lane.dropped_sats;
    out.split_cycle_slip_arcs = wide_lane.split_cycle_slip_arcs;
    for (const auto& [id, cycles] : wide_lane.wide_lane_cycles) {
        if (used.contains(id)) out.wide_lane_ambiguities_cycles.emplace(id, cycles);
    }
    out.sequential = sequential;
    out.wide_lane_fixed = true;
    return out;
}

std::set<std::string> static_solution_used_satellites(const RtkStaticArcSolution& solution) {
    std::set<std::string> out;
    for (const auto& [system, satellite] : solution.references) out.insert(satellite);
    for (const auto& [id, satellite] : solution.ambiguity_satellites) out.insert(satellite);
    return out;
}

std::expected<RtkWideLaneFixedArcSolution, RtkWideLaneFixedArcError> solve_wide_lane_fixed_rtk_arc(
    const std::vector<RtkDualFrequencyArcEpoch>& epochs, const RtkWideLaneFixedArcConfig& config) {
    if (!single_constellation(epochs)) return fail(e::UnsupportedMultiGnss{});
    auto wide_lane = fix_wide_lane_rtk_arc(epochs, config.wide_lane);
    if (!wide_lane) return fail(e::WideLane{std::move(wide_lane.error())});
    auto iono_free = prepare_ionosphere_free_rtk_arc(wide_lane->epochs, wide_lane->wide_lane_cycles,
                                                     config.ionosphere_free);
    if (!iono_free) return fail(e::IonosphereFree{std::move(iono_free.error())});
    if (iono_free->references.size() != 1) return fail(e::UnsupportedMultiGnss{});
    if (config.ionosphere_free.combination == rtk::DualCombination::IonosphereFree) {
        if (auto narrow = narrow_lane_arc(*wide_lane, *iono_free, config.ionosphere_free)) iono_free = std::move(*narrow);
    }
    const std::string reference = iono_free->references.begin()->second;
    if (const auto* s = std::get_if<wide_lane_fixed_solve::Static>(&config.solve)) {
        RtkStaticArcConfig final_config = s->config;
        use_chain_tables(final_config.arc, reference, *iono_free);
        if (const auto height = narrow_lane_float_height_sigma_m(*iono_free)) {
            final_config.fixed_options.float_height_sigma_m = *height;
        }
        auto solved = solve_static_rtk_arc(iono_free->epochs, final_config);
        if (!solved) return fail(e::Static{std::move(solved.error())});
        auto metadata = wide_lane_fixed_metadata(*wide_lane, static_solution_used_satellites(*solved), false);
        return RtkWideLaneFixedStaticArcSolution{std::move(*solved), std::move(*wide_lane), std::move(*iono_free),
                                                 std::move(metadata)};
    }
    RtkArcConfig final_config = std::get<wide_lane_fixed_solve::Sequential>(config.solve).config;
    use_chain_tables(final_config, reference, *iono_free);
    auto solved = solve_rtk_arc(iono_free->epochs, final_config);
    if (!solved) return fail(e::Sequential{std::move(solved.error())});
    std::set<std::string> used;
    for (const auto& epoch : solved->epochs) used.insert(epoch.used_satellite_ids.begin(), epoch.used_satellite_ids.end());
    auto metadata = wide_lane_fixed_metadata(*wide_lane, used, true);
    return RtkWideLaneFixedSequentialArcSolution{std::move(*solved), std::move(*wide_lane), std::move(*iono_free),
                                                 std::move(metadata)};
}

}  // namespace veldrian_core::rtk_filter::arc
