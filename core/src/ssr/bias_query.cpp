/*
 * Answers code and phase bias look-ups against a correction store by running a fixed series of
 * checks and reporting the one that stops the query. Both queries canonicalise the signal, pass
 * through common_steps for the epoch, exclusion and record checks, then test the time window, the
 * signal and the value. Phase queries also compare the caller's token with the entry before the
 * window test, so the continuity verdict is present even for an expired entry. The result is
 * filled in as the steps pass, so a late refusal still carries the facts copied earlier.
 */
#include "ssr/bias_query.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "error/text_forms.hpp"

namespace veldrian_core::ssr {
namespace {

// Drops the kind of indicator and keeps its number, which evaluate_phase_continuity compares with
// a token's raw_indicator. The number alone cannot tell a HAS indicator from an RTCM one, so the
// source has to be compared first.
std::uint8_t indicator_value(const PhaseDiscontinuityIndicator& i) {
    return std::visit([](const auto& v) { return v.value; }, i);
}

// The facts every answer past the record check reports, and the window
// verdict: nothing while the epoch lies within the entry's validity.
struct Window {
    SsrBiasStatus status = SsrBiasStatus::Available;
    // Callers test this field, not status: when it is empty the epoch is inside the window and
    // status carries no verdict.
    std::optional<SsrBiasResolutionDetails> details;
};

template <typename Entry>
Window validity(const Entry& e, double epoch, double limit_s) {
    // The RTCM window is centred on the transmitted epoch and reaches limit_s both ways, ends
    // included. With t = 1000 and a limit of 90, epochs 910 to 1090 pass, 1091 is Expired with
    // expiry 1090, and 909 is NotYetValid with reference 1000.
    if (const auto* rtcm = std::get_if<lifetime::RtcmUpdateInterval>(&e.lifetime)) {
        (void)rtcm;
        const double t = e.transmitted_epoch_j2000_s;
        if (std::abs(epoch - t) <= limit_s) return {};
        if (epoch > t + limit_s) return {SsrBiasStatus::Expired, resolution::EpochExpired{t + limit_s, epoch}};
        return {SsrBiasStatus::NotYetValid, resolution::EpochBeforeReference{t, epoch}};
    }
    // The HAS window opens at the reference epoch with no tolerance before it, and the shorter of
    // the entry's interval and the limit closes it. With r = 1000, v = 60 and a limit of 90, epoch
    // 999 is NotYetValid, 1060 still passes and 1061 is Expired. std::get throws if the lifetime
    // holds neither of the two kinds handled here.
    const double v = std::get<lifetime::GalileoHasValidityInterval>(e.lifetime).seconds;
    const double r = e.ref_epoch_j2000_s;
    if (epoch < r) return {SsrBiasStatus::NotYetValid, resolution::EpochBeforeReference{r, epoch}};
    const double expiry = r + std::min(v, limit_s);
    if (epoch <= expiry) return {};
    return {SsrBiasStatus::Expired, resolution::EpochExpired{expiry, epoch}};
}

// Steps shared by both queries up to the record check; returns the entry
// when the query goes on.
template <typename Result, typename Map>
const typename Map::mapped_type* common_steps(Result& out, const SsrCorrectionStore& store, GnssSatelliteId sat,
                                              const Map& (*pick)(const SatCorrections&), double epoch) {
    // Checked first because a NaN epoch makes the comparisons below false: it would slip past the
    // exclusion window and be taken for an expired or early epoch later on.
    if (!std::isfinite(epoch)) {
        out.status = SsrBiasStatus::InvalidEpoch;
        out.details = resolution::InvalidEpoch{};
        return nullptr;
    }
    const auto* s = store.satellite(sat);
    // Exclusion is tested before the entry is looked up, so an excluded satellite reports Excluded
    // even when it has no bias for the signal. Both ends count: a start of 100 with a duration of
    // 30 excludes epochs 100 and 130.
    if (s && s->do_not_use) {
        const auto& w = *s->do_not_use;
        if (w.start_j2000_s <= epoch && epoch <= w.start_j2000_s + w.duration_s) {
            out.status = SsrBiasStatus::Excluded;
            out.details = resolution::ExcludedByDoNotUse{w.start_j2000_s, w.duration_s};
            // Here the reference epoch and lifetime describe the exclusion window, not a bias
            // entry; source_signal, solution and iod_ssr stay empty.
            out.ref_epoch_j2000_s = w.start_j2000_s;
            out.lifetime = lifetime::GalileoHasValidityInterval{w.duration_s};
            return nullptr;
        }
    }
    const typename Map::mapped_type* entry = nullptr;
    if (s) {
        const auto& map = pick(*s);
        // The look-up uses out.signal, so the caller must have stored the canonical key there
        // before calling.
        if (const auto it = map.find(out.signal); it != map.end()) entry = &it->second;
    }
    // An entry that exists but holds NoRecord is answered like an absent one, and none of its
    // facts are copied.
    if (!entry || std::holds_alternative<bias_state::NoRecord>(entry->bias)) {
        out.status = SsrBiasStatus::Missing;
        out.details = resolution::NoRecord{};
        return nullptr;
    }
    out.source_signal = entry->source_signal;
    out.solution = entry->solution;
    out.iod_ssr = entry->iod_ssr;
    out.ref_epoch_j2000_s = entry->ref_epoch_j2000_s;
    out.lifetime = entry->lifetime;
    // The pointer refers to an element of the store's own map, so it holds only while that element
    // stays in the store.
    return entry;
}

// Both selectors return a reference because common_steps keeps a pointer to an element of the map;
// a copy would leave that pointer dangling.
const std::map<SsrSignalKey, CodeBiasSignalEntry>& code_map(const SatCorrections& s) { return s.code_biases; }
const std::map<SsrSignalKey, PhaseBiasSignalEntry>& phase_map(const SatCorrections& s) { return s.phase_biases; }

}  // namespace

SsrCodeBiasQueryResult query_code_bias(const SsrCorrectionStore& store, GnssSatelliteId sat,
                                       const SsrSignalKey& signal, double epoch_j2000_s) {
    SsrCodeBiasQueryResult out;
    out.sat = sat;
    out.signal = signal.canonical();
    const auto* e = common_steps(out, store, sat, &code_map, epoch_j2000_s);
    if (!e) return out;
    // The window comes before the signal and value tests, so an expired entry for an unknown
    // signal reports Expired and gives no bias.
    const Window w = validity(*e, epoch_j2000_s, store.max_staleness_s());
    if (w.details) {
        out.status = w.status;
        out.details = *w.details;
        return out;
    }
    // An unknown signal still gets its bias when one was transmitted, but under its own status, so
    // a caller that accepts only Available will not use it by accident.
    if (const auto* raw = out.signal.as_unknown()) {
        out.status = SsrBiasStatus::UnknownSignal;
        out.details = resolution::UnknownSignal{*raw};
        if (const auto* v = std::get_if<bias_state::Value>(&e->bias)) out.bias_m = v->bias_m;
    } else if (const auto* v = std::get_if<bias_state::Value>(&e->bias)) {
        out.status = SsrBiasStatus::Available;
        out.details = resolution::Available{};
        out.bias_m = v->bias_m;
    } else {
        // NoRecord was turned away in common_steps, so what reaches this branch is an entry that
        // exists without a usable value.
        out.status = SsrBiasStatus::Unavailable;
        out.details = resolution::TransmittedUnavailable{};
    }
    return out;
}

SsrDiscontinuityDetails evaluate_phase_continuity(const PhaseBiasSignalEntry& entry, GnssSatelliteId sat,
                                                  const SsrSignalKey& signal,
                                                  const std::optional<PhaseContinuityToken>& token) {
    using namespace discontinuity;
    // With no token there is nothing to compare, so the entry's last recorded discontinuity is
    // reported if it has one. query_phase_bias does not hold the bias back in this case.
    if (!token) {
        if (entry.last_discontinuity) return *entry.last_discontinuity;
        return InitialTokenEstablished{};
    }
    const auto& t = *token;
    // The caller's signal is compared as given, so it must be in the same form as the token's;
    // query_phase_bias passes the canonical key.
    if (!(t.sat == sat) || !(t.signal == signal)) return MismatchedToken{};
    const SsrSolution from_token{t.source, t.provider_id, t.solution_id};
    const bool has = entry.solution.source == SsrSource::GalileoHas;
    // For a HAS entry it is enough that the token also came from HAS: a different provider or
    // solution number does not count as a change. For other sources all three parts of the
    // solution must match.
    if (has ? t.source != SsrSource::GalileoHas : !(from_token == entry.solution)) {
        return SolutionChanged{from_token, entry.solution};
    }
    const auto& e = entry.token;
    const std::uint8_t current = indicator_value(entry.indicator);
    auto indicator_change = [&]() -> SsrDiscontinuityDetails {
        if (has) return HasPdiChanged{t.raw_indicator, current};
        return RtcmDiscontinuityCounterChanged{t.raw_indicator, current};
    };
    const bool indicators_equal = t.raw_indicator == current;
    int epoch_order = 0;  // token against entry
    // The epochs travel as bit patterns. Equal bits count as the same epoch at once; otherwise the
    // values are compared as doubles, so +0.0 and -0.0 are still equal, while a NaN on either side
    // fails all three comparisons and gives MismatchedToken.
    if (t.continuity_ref_epoch_bits != e.continuity_ref_epoch_bits) {
        const double a = std::bit_cast<double>(t.continuity_ref_epoch_bits);
        const double b = std::bit_cast<double>(e.continuity_ref_epoch_bits);
        if (a < b) {
            epoch_order = -1;
        } else if (a > b) {
            epoch_order = 1;
        } else if (a == b) {
            epoch_order = 0;
        } else {
            return MismatchedToken{};
        }
    }
    const int generation_order = t.generation > e.generation ? 1 : (t.generation == e.generation ? 0 : -1);
    // At equal epochs the generation decides: a token ahead of the entry is a FutureToken, and an
    // equal indicator gives Continuous for the same generation or StaleToken for an older one. A
    // different indicator is reported as a change, even when the generations agree.
    if (epoch_order == 0) {
        if (generation_order > 0) return FutureToken{};
        if (indicators_equal) return generation_order == 0 ? SsrDiscontinuityDetails{Continuous{}} : StaleToken{};
        return indicator_change();
    }
    // Epoch and generation must not point in opposite directions. A token with a later epoch but a
    // lower generation, or an earlier epoch but a higher generation, is mismatched. A token at
    // epoch 100, generation 3, against an entry at epoch 160, generation 5, is stale if the
    // indicators agree and an indicator change if not.
    if (epoch_order > 0) return generation_order >= 0 ? SsrDiscontinuityDetails{FutureToken{}} : MismatchedToken{};
    if (generation_order > 0) return MismatchedToken{};
    return indicators_equal ? SsrDiscontinuityDetails{StaleToken{}} : indicator_change();
}

SsrPhaseBiasQueryResult query_phase_bias(const SsrCorrectionStore& store, GnssSatelliteId sat,
                                         const SsrSignalKey& signal, const std::optional<PhaseContinuityToken>& token,
                                         double epoch_j2000_s) {
    SsrPhaseBiasQueryResult out;
    out.sat = sat;
    out.signal = signal.canonical();
    const auto* e = common_steps(out, store, sat, &phase_map, epoch_j2000_s);
    if (!e) return out;
    // Token, indicator and verdict are stored before any later return, so a caller told to reset
    // already has the entry's current token to start again from.
    out.continuity_token = e->token;
    out.discontinuity_indicator = e->indicator;
    const SsrDiscontinuityDetails continuity = evaluate_phase_continuity(*e, sat, out.signal, token);
    out.discontinuity_details = continuity;
    const Window w = validity(*e, epoch_j2000_s, store.max_staleness_s());
    if (w.details) {
        out.status = w.status;
        out.details = *w.details;
        return out;
    }
    const auto* value = std::get_if<bias_state::Value>(&e->bias);
    if (const auto* raw = out.signal.as_unknown()) {
        out.status = SsrBiasStatus::UnknownSignal;
        out.details = resolution::UnknownSignal{*raw};
        if (value) out.bias_m = value->bias_m;
        out.bias_cycles = e->bias_cycles;
        return out;
    }
    if (!value) {
        out.status = SsrBiasStatus::Unavailable;
        // Cycles without metres mean the bias was received but has no metre value, which is kept
        // apart from a bias sent as unavailable. The cycles are returned in either case.
        out.details = e->bias_cycles ? SsrBiasResolutionDetails{resolution::ConversionUnavailable{}}
                                     : resolution::TransmittedUnavailable{};
        out.bias_cycles = e->bias_cycles;
        return out;
    }
    const bool fresh = std::holds_alternative<discontinuity::InitialTokenEstablished>(continuity) ||
                       std::holds_alternative<discontinuity::Continuous>(continuity);
    // Only a caller that supplied a token can be told to reset. The bias is then withheld in both
    // units, since joining it to phases tracked under the old token could put a jump into them;
    // even StaleToken, with equal indicators, ends here.
    if (token && !fresh) {
        out.status = SsrBiasStatus::PhaseDiscontinuityNeedsReset;
        out.details = resolution::PhaseDiscontinuity{continuity};
        return out;
    }
    out.status = SsrBiasStatus::Available;
    out.details = resolution::Available{};
    out.bias_m = value->bias_m;
    out.bias_cycles = e->bias_cycles;
    return out;
}

std::string debug_text(SsrBiasStatus status) {
    switch (status) {
        case SsrBiasStatus::Available: return "Available";
        case SsrBiasStatus::Missing: return "Missing";
        case SsrBiasStatus::Unavailable: return "Unavailable";
        case SsrBiasStatus::NotYetValid: return "NotYetValid";
        case SsrBiasStatus::Expired: return "Expired";
        case SsrBiasStatus::Excluded: return "Excluded";
        case SsrBiasStatus::InvalidEpoch: return "InvalidEpoch";
        case SsrBiasStatus::PhaseDiscontinuityNeedsReset: return "PhaseDiscontinuityNeedsReset";
        case SsrBiasStatus::UnknownSignal: return "UnknownSignal";
    }
    // Reached only by a value outside the enumerators, for instance one cast from an integer.
    return "UnknownSignal";
}

std::string debug_text(const SsrBiasResolutionDetails& details) {
    using namespace resolution;
    using error::debug_f64;
    struct Visitor {
        std::string operator()(const Available&) const { return "Available"; }
        std::string operator()(const NoRecord&) const { return "NoRecord"; }
        std::string operator()(const TransmittedUnavailable&) const { return "TransmittedUnavailable"; }
        std::string operator()(const ConversionUnavailable&) const { return "ConversionUnavailable"; }
        std::string operator()(const EpochBeforeReference& d) const {
            return "EpochBeforeReference { ref_epoch_j2000_s: " + debug_f64(d.ref_epoch_j2000_s) +
                   ", query_epoch_j2000_s: " + debug_f64(d.query_epoch_j2000_s) + " }";
        }
        std::string operator()(const EpochExpired& d) const {
            return "EpochExpired { expiry_epoch_j2000_s: " + debug_f64(d.expiry_epoch_j2000_s) +
                   ", query_epoch_j2000_s: " + debug_f64(d.query_epoch_j2000_s) + " }";
        }
        std::string operator()(const ExcludedByDoNotUse& d) const {
            return "ExcludedByDoNotUse { ref_epoch_j2000_s: " + debug_f64(d.ref_epoch_j2000_s) +
                   ", validity_interval_s: " + debug_f64(d.validity_interval_s) + " }";
        }
        std::string operator()(const InvalidEpoch&) const { return "InvalidEpoch"; }
        std::string operator()(const PhaseDiscontinuity& d) const {
            return "PhaseDiscontinuity(" + ssr::debug_text(d.details) + ")";
        }
        std::string operator()(const UnknownSignal& d) const { return "UnknownSignal(" + d.raw.debug() + ")"; }
    };
    return std::visit(Visitor{}, details);
}

}  // namespace veldrian_core::ssr
