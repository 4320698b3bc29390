/*
 * Turns one system's list of RINEX 2 observation names into RINEX 3 codes, one output per input in
 * the same order, so position k of the result still belongs to name k. A name is first checked
 * against system and version, then mapped, and the mapped code is used only while no earlier name
 * in the list has taken it; otherwise the name itself stands. A last helper merges such lists into
 * a union that counts repeats. No state is kept between calls.
 */
#include "rinex_obs/codes_v2.hpp"

#include <algorithm>
#include <map>

#include "rinex_obs/fields.hpp"

namespace veldrian_core::rinex_obs {

using id::GnssSystem;

namespace {

bool from_212(double version) { return version >= 2.12; }  // NaN counts as below

std::string code3(char type, char band, char attribute) { return std::string{type, band, attribute}; }

}  // namespace

// Maps by table without asking whether the name is allowed: text that is not two characters after
// trimming, or has another type letter, comes back trimmed and otherwise unchanged. Several names
// may share a code, such as BeiDou C1 and C2, both C2I, so uniqueness is left to
// rinex2_next_obs_code.
std::string canonical_rinex2_obs_code(GnssSystem system, std::string_view name, double version) {
    const std::string_view t = trim(name);
    if (t.size() != 2) return std::string(t);
    const char type = t[0];
    const char band = t[1];
    if (type != 'C' && type != 'D' && type != 'L' && type != 'P' && type != 'S') return std::string(t);
    const char letter = type == 'P' ? 'C' : type;
    const bool v212 = from_212(version);
    switch (system) {
        case GnssSystem::Gps:
            if (band == '1') {
                if (t == "C1") return "C1C";
                if (t == "P1") return "C1W";
                // Only D1, L1 and S1 get here, as C1 and P1 have returned: L1 is L1C at 2.11 but
                // L1W at 2.12, where LA gives L1C.
                return code3(letter, '1', v212 ? 'W' : 'C');
            }
            if (band == '2') {
                // From 2.12 C2 and P2 share C2W; in a list holding both, the later one keeps its
                // own name.
                if (t == "C2") return v212 ? "C2W" : "C2X";
                if (t == "P2") return "C2W";
                return code3(letter, '2', 'W');
            }
            if (v212) {
                if (band == 'A') return code3(letter, '1', 'C');
                if (band == 'B') return code3(letter, '1', 'X');
                if (band == 'C') return code3(letter, '2', 'X');
            }
            break;
        case GnssSystem::Glonass:
            if (band == '1') {
                if (t == "C1") return "C1C";
                if (t == "P1") return "C1P";
                return code3(letter, '1', v212 ? 'P' : 'C');
            }
            if (band == '2') {
                if (t == "C2") return "C2C";
                if (t == "P2") return "C2P";
                return code3(letter, '2', 'P');
            }
            if (v212) {
                if (band == 'A') return code3(letter, '1', 'C');
                if (band == 'D') return code3(letter, '2', 'C');
            }
            break;
        case GnssSystem::BeiDou:
            if (band == '1' || band == '2') return code3(letter, '2', 'I');
            if (band == '6' || band == '7') return code3(letter, band, 'I');
            break;
        case GnssSystem::Qzss:
            if (band == '1') return code3(letter, '1', 'C');
            if (v212) {
                if (band == 'A') return code3(letter, '1', 'C');
                if (band == 'B') return code3(letter, '1', 'X');
                if (band == 'C') return code3(letter, '2', 'X');
            }
            break;
        case GnssSystem::Navic:
            if (band == '5' || band == '9') return code3(letter, band, 'A');
            break;
        case GnssSystem::Sbas:
            if (band == '1') return code3(letter, '1', 'C');
            if (v212 && band == 'A') return code3(letter, '1', 'C');
            break;
        case GnssSystem::Galileo:
            break;
    }
    // Whatever no case settled gets attribute X, such as Galileo C5 as C5X.
    return code3(letter, band, 'X');
}

// Judges the name untrimmed and by its first two characters, so a leading blank is refused as an
// unknown type.
bool rinex2_name_allowed(GnssSystem system, std::string_view name, double version) {
    if (name.size() < 2) return false;
    const char type = name[0];
    const char band = name[1];
    if (type != 'C' && type != 'D' && type != 'L' && type != 'P' && type != 'S') return false;
    if (type == 'P' && system != GnssSystem::Gps && system != GnssSystem::Glonass) return false;
    if (from_212(version) && system != GnssSystem::BeiDou) {
        if (type == 'C' && band == '1') return false;
        if ((system == GnssSystem::Galileo || system == GnssSystem::Qzss || system == GnssSystem::Navic ||
             system == GnssSystem::Sbas) &&
            band == '1' && (type == 'D' || type == 'L' || type == 'S')) {
            return false;
        }
    }
    const bool letter = (band >= 'A' && band <= 'Z') || (band >= 'a' && band <= 'z');
    if (letter) {
        if (type == 'P') return false;
        switch (band) {
            case 'A':
                return system == GnssSystem::Gps || system == GnssSystem::Glonass || system == GnssSystem::Qzss ||
                       system == GnssSystem::Sbas;
            case 'B':
            case 'C':
                return system == GnssSystem::Gps || system == GnssSystem::Qzss;
            case 'D':
                return system == GnssSystem::Glonass;
            default:
                return false;
        }
    }
    std::string_view bands;
    switch (system) {
        case GnssSystem::Gps: bands = type == 'P' ? "12" : "125"; break;
        case GnssSystem::Glonass: bands = type == 'P' ? "12" : "123"; break;
        case GnssSystem::Galileo: bands = "15678"; break;
        case GnssSystem::BeiDou: bands = "1267"; break;
        case GnssSystem::Qzss: bands = "1256"; break;
        case GnssSystem::Sbas: bands = "15"; break;
        // An empty band list matches no character, so each Navic name is refused here and keeps
        // its RINEX 2 spelling in the code list.
        case GnssSystem::Navic: bands = ""; break;
    }
    return bands.find(band) != std::string_view::npos;
}

// The fallback is returned without a look in `taken`, so results can repeat: GPS C1 given three
// times at 2.11 yields C1C, C1, C1.
std::string rinex2_next_obs_code(GnssSystem system, std::string_view name, const std::set<std::string>& taken,
                                 double version) {
    if (rinex2_name_allowed(system, name, version)) {
        std::string code = canonical_rinex2_obs_code(system, name, version);
        if (!taken.contains(code)) return code;
    }
    return std::string(name);
}

std::vector<std::string> rinex2_system_obs_codes(GnssSystem system, const std::vector<std::string>& names,
                                                 double version) {
    std::set<std::string> taken;
    std::vector<std::string> out;
    out.reserve(names.size());
    for (const auto& name : names) {
        std::string code = rinex2_next_obs_code(system, name, taken, version);
        // Must happen before the next name is read, or BeiDou C1 and C2 would both become C2I.
        taken.insert(code);
        out.push_back(std::move(code));
    }
    return out;
}

// With a union of C1C, L1C and codes C1C, C1C, L2W, the second C1C exceeds the one held and L2W is
// new, so the union becomes C1C, L1C, C1C, L2W.
void extend_code_union(std::vector<std::string>& union_codes, const std::vector<std::string>& codes) {
    std::map<std::string_view, std::size_t> seen;  // occurrences so far in `codes`
    std::map<std::string_view, std::size_t> held;  // occurrences in the union plus those chosen
    for (const auto& c : union_codes) ++held[c];
    std::vector<std::string> chosen;
    for (const auto& c : codes) {
        const std::size_t k = ++seen[c];
        auto& h = held[c];
        if (h < k) {
            ++h;
            chosen.push_back(c);
        }
    }
    // Appended only after the loop: growing the union may move its strings, and the keys of `held`
    // are views into them.
    for (auto& c : chosen) union_codes.push_back(std::move(c));
}

}  // namespace veldrian_core::rinex_obs
