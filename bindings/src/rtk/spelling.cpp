/*
 * Rewrites satellite tokens so that one satellite goes by one spelling, the first met, throughout
 * an arc's epochs and its reference selection. A single Spellings table serves a whole call and
 * learns as it goes: observations first, then the position tables of that epoch, and the reference
 * last, so the data's spelling wins over the reference's. Tokens that do not parse as a satellite
 * keep their text, and so does a position table with two keys for one satellite.
 */
#include "rtk/spelling.hpp"

#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>

#include "id/id.hpp"
#include "interrupt/interrupt.hpp"

namespace veldrian::bind::rtk {

namespace {

namespace core_arc = veldrian_core::rtk_filter::arc;
namespace selection = veldrian_core::rtk::reference_selection;
using veldrian_core::id::GnssSatelliteId;

class Spellings {
public:
    // The spelling `token` takes, or nothing when it keeps its own: the
    // first met of its satellite, or a token that names none.
    const std::string* respelling(const std::string& token) {
        // Null means "keep as is" and is remembered too, so each distinct text is parsed once.
        const auto [known, fresh] = by_text_.try_emplace(token, nullptr);
        if (fresh) {
            if (const auto id = GnssSatelliteId::parse(token)) {
                const auto [first, new_satellite] = first_.try_emplace(*id, token);
                // If `G05` came first and `G5` parses to the same satellite, `G5` now points at
                // `G05`.
                if (!new_satellite) known->second = &first->second;
            }
        }
        return known->second;
    }

    void respell(std::string& token) {
        if (const std::string* spelling = respelling(token)) token = *spelling;
    }

    void respell_keys(core_arc::PositionMap& table) {
        bool any = false;
        // The call stands before `|| any` so that it is not short-circuited: every key must be
        // looked up, even after a hit.
        for (const auto& [satellite, position] : table) any = respelling(satellite) != nullptr || any;
        if (!any) return;
        // Map keys cannot be changed in place, so a new table is built and swapped in only when
        // complete.
        core_arc::PositionMap out;
        for (const auto& [satellite, position] : table) {
            const std::string* spelling = respelling(satellite);
            // Two keys of one satellite: the input check names them as given.
            if (!out.try_emplace(spelling ? *spelling : satellite, position).second) return;
        }
        table = std::move(out);
    }

    template <typename Epoch>
    void respell_positions(Epoch& e) {
        respell_keys(e.satellite_positions_m);
        respell_keys(e.base_satellite_positions_m);
        respell_keys(e.rover_satellite_positions_m);
    }

    void respell(veldrian_core::rtk::BaselineReferenceSelection& reference) {
        // Any other kind of selection passes through unchanged.
        if (auto* single = std::get_if<selection::Satellite>(&reference)) respell(single->satellite_id);
        if (auto* table = std::get_if<selection::PerSystem>(&reference)) {
            for (auto& [system, satellite] : table->table) respell(satellite);
        }
    }

private:
    std::unordered_map<std::string, const std::string*> by_text_;
    std::map<GnssSatelliteId, std::string> first_;  // nodes stay put: by_text_ points at them
};

}  // namespace

void one_spelling_per_satellite(std::vector<core_arc::RtkArcEpoch>& epochs,
                                veldrian_core::rtk::BaselineReferenceSelection& reference) {
    Spellings spellings;
    for (auto& e : epochs) {
        veldrian_core::interrupt::poll();
        for (auto& o : e.base) spellings.respell(o.satellite_id);
        for (auto& o : e.rover) spellings.respell(o.satellite_id);
        spellings.respell_positions(e);
    }
    spellings.respell(reference);
}

// Here both receivers share one observation list, so one loop replaces the base and rover pair.
void one_spelling_per_satellite(std::vector<core_arc::RtkDualFrequencyArcEpoch>& epochs,
                                veldrian_core::rtk::BaselineReferenceSelection& reference) {
    Spellings spellings;
    for (auto& e : epochs) {
        veldrian_core::interrupt::poll();
        for (auto& o : e.observations) spellings.respell(o.satellite_id);
        spellings.respell_positions(e);
    }
    spellings.respell(reference);
}

}  // namespace veldrian::bind::rtk
