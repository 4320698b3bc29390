// What a RINEX 2 file of a product states: for which constellations a reader
// builds lists, which lists the type names read as, and the system field.
#include <algorithm>

#include "rinex_obs/codes_v2.hpp"
#include "interrupt/interrupt.hpp"
#include "rinex_obs/events.hpp"
#include "rinex_obs/write.hpp"

namespace veldrian_core::rinex_obs::write {

namespace {

std::set<GnssSystem> counted_systems(const RinexObs& p) {
    std::set<GnssSystem> out;
    for (const auto& [sat, counts] : p.header.prn_obs_counts) {
        if (!counts.empty()) out.insert(sat.system);
    }
    return out;
}

GnssSystem fallback_system(const RinexObs& p) { return rinex2_fallback_system(p.header); }

}  // namespace

GnssSystem rinex2_fallback_system(const ObsHeader& h) {
    if (h.rinex2_system) return *h.rinex2_system;
    if (h.obs_codes.size() == 1) return h.obs_codes.begin()->first;
    return GnssSystem::Gps;
}

std::vector<std::string> rinex2_union_read_of(double version, GnssSystem system, const Names& names,
                                              const EventNames& event_names) {
    auto out = rinex2_system_obs_codes(system, names, version);
    for (const auto& [index, event] : event_names) {
        extend_code_union(out, rinex2_system_obs_codes(system, event, version));
    }
    return out;
}

CodeLists rinex2_rebuilt_declared_of(const ObsHeader& h, const std::set<GnssSystem>& observed, const Names& names) {
    CodeLists out;
    std::set<GnssSystem> systems = observed;
    if (systems.empty()) systems.insert(rinex2_fallback_system(h));
    for (GnssSystem s : systems) out[s] = rinex2_system_obs_codes(s, names, h.version);
    return out;
}

std::string rinex2_system_field_of(const ObsHeader& h, const std::set<GnssSystem>& observed) {
    if (h.rinex2_system) {
        const GnssSystem s = *h.rinex2_system;
        if (std::all_of(observed.begin(), observed.end(), [&](GnssSystem o) { return o == s; })) {
            return std::string(1, id::system_letter(s));
        }
        return "M (MIXED)";
    }
    if (!observed.empty()) return "M (MIXED)";
    if (h.obs_codes.size() == 1 && h.obs_codes.begin()->first != GnssSystem::Gps) {
        return std::string(1, id::system_letter(h.obs_codes.begin()->first));
    }
    return "M (MIXED)";
}

std::set<GnssSystem> rinex2_observed_systems(const RinexObs& p) {
    // A bit per system while scanning: the scan runs over every record of
    // every epoch, several times per write.
    unsigned mask = 0;
    GnssSystem seen[32] = {};
    for (const auto& e : p.epochs) {
        interrupt::poll();
        for (const auto* map : {&e.sats, &e.cycle_slips}) {
            for (const auto& [sat, values] : *map) {
                const unsigned bit = static_cast<unsigned>(sat.system) & 31u;
                mask |= 1u << bit;
                seen[bit] = sat.system;
            }
        }
    }
    std::set<GnssSystem> out;
    for (unsigned bit = 0; bit < 32; ++bit) {
        if (mask & (1u << bit)) out.insert(seen[bit]);
    }
    return out;
}

EventNames rinex2_event_names(const RinexObs& p) {
    EventNames out;
    if (!(p.header.version < 3.0)) return out;
    auto timeline = p.header_timeline();
    if (!timeline) return out;
    for (std::size_t i = 0; i < p.epochs.size(); ++i) {
        const auto& e = p.epochs[i];
        if (e.flag < 2 || e.flag > 5) continue;
        if (!event_declares_label(e.special_records, "# / TYPES OF OBSERV", p.header.version)) continue;
        out.emplace_back(i, timeline->at(i).rinex2_types);
    }
    return out;
}

std::vector<std::string> rinex2_union_read(const RinexObs& p, GnssSystem system, const Names& names,
                                           const EventNames& event_names) {
    return rinex2_union_read_of(p.header.version, system, names, event_names);
}

CodeLists rinex2_rebuilt_declared(const RinexObs& p, const Names& names) {
    return rinex2_rebuilt_declared_of(p.header, rinex2_observed_systems(p), names);
}
std::vector<GnssSystem> rinex2_unstated_systems(const RinexObs& p, const Names& names) {
    auto s = rinex2_observed_systems(p);
    if (s.empty()) s.insert(fallback_system(p));
    for (GnssSystem c : counted_systems(p)) s.insert(c);
    const EventNames events = rinex2_event_names(p);
    std::vector<GnssSystem> out;
    for (const auto& [system, codes] : p.header.obs_codes) {
        if (s.contains(system)) continue;
        if (rinex2_union_read(p, system, names, events) != codes) out.push_back(system);
    }
    return out;
}

void remove_unstated_lists(RinexObs& p, const Names& names, Changes& changes) {
    for (GnssSystem system : rinex2_unstated_systems(p, names)) {
        auto it = p.header.obs_codes.find(system);
        if (it == p.header.obs_codes.end()) continue;
        std::vector<std::string> codes = std::move(it->second);
        p.header.obs_codes.erase(it);
        changes.emplace_back(CodeListRemoved{system, std::move(codes)});
    }
}

Result<CodeLists> rinex2_stated_lists_from(const RinexObs& p, const CodeLists& lists) {
    const auto observed = rinex2_observed_systems(p);
    const auto counted = counted_systems(p);
    std::set<GnssSystem> s = observed;
    for (GnssSystem c : counted) s.insert(c);
    const bool had_any = !s.empty();
    const GnssSystem fallback = fallback_system(p);
    if (observed.empty()) s.insert(fallback);
    CodeLists out;
    for (GnssSystem c : s) {
        if (auto it = lists.find(c); it != lists.end()) {
            out[c] = it->second;
            continue;
        }
        if (!p.header.rinex2_types.empty()) {
            out[c] = rinex2_system_obs_codes(c, p.header.rinex2_types, p.header.version);
            continue;
        }
        if (!had_any || (observed.empty() && c == fallback)) continue;
        for (const auto& [sat, counts] : p.header.prn_obs_counts) {
            if (sat.system == c && !counts.empty()) return std::unexpected(CountsWithoutCodes{sat, 0, counts.size()});
        }
        for (std::size_t i = 0; i < p.epochs.size(); ++i) {
            for (const auto* map : {&p.epochs[i].sats, &p.epochs[i].cycle_slips}) {
                for (const auto& [sat, values] : *map) {
                    if (sat.system == c) return std::unexpected(ValuesWithoutCodes{i, sat, 0, values.size()});
                }
            }
        }
    }
    return out;
}

CodeLists rinex2_declared_after_downgrade(const RinexObs& p) {
    CodeLists out = p.header.obs_codes;
    for (auto& [system, codes] : rinex2_rebuilt_declared(p, p.header.rinex2_types)) out[system] = std::move(codes);
    return out;
}

std::string rinex2_system_field(const RinexObs& p) {
    return rinex2_system_field_of(p.header, rinex2_observed_systems(p));
}

}  // namespace veldrian_core::rinex_obs::write
