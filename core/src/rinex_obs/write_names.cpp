// RINEX 2 type names for a product's per-constellation code lists: the
// candidates of one code, the column-by-column name list, and the column
// layout used when no single list serves every constellation in place.
#include <algorithm>
#include <cmath>

#include "rinex_obs/codes_v2.hpp"
#include "rinex_obs/write.hpp"
#include "algorithm/stable.hpp"

namespace veldrian_core::rinex_obs::write {

namespace {

// The order of the letters is the order in which rinex2_obs_code_candidates sweeps them, so it
// also ranks the names found there. P is offered for GPS and GLONASS alone.
std::string_view type_letters(GnssSystem system) {
    return system == GnssSystem::Gps || system == GnssSystem::Glonass ? "CPLDS" : "CLDS";
}

// Digits stand before the letters, so from 2.12 on the extra names rank behind the numbered ones
// of the same type.
std::string_view second_characters(double version) { return version >= 2.12 ? "123456789ABCD" : "123456789"; }

// Tests the name in isolation: codes taken by earlier columns play no part here, which is what
// reads_as is for.
bool qualifies(GnssSystem system, const std::string& name, std::string_view code, double version) {
    return rinex2_name_allowed(system, name, version) && canonical_rinex2_obs_code(system, name, version) == code;
}

// rinex2_names_for takes such a code as its own sole candidate, and rinex2_obs_columns names it in
// a separate step. An empty code does not count.
bool is_name_like(std::string_view code) { return code.size() == 1 || code.size() == 2; }

// What `name` reads as for a constellation that has already produced `taken`.
std::string reads_as(GnssSystem system, const std::string& name, const std::set<std::string>& taken, double version) {
    return rinex2_next_obs_code(system, name, taken, version);
}

}  // namespace

// The result is in order of preference, since callers take the front name or break ties by
// position. For GPS and "C2W" the trials are "C2", "P2", then the sweep "C1", "C2" and so on;
// names that do not yield the code are left out.
std::vector<std::string> rinex2_obs_code_candidates(GnssSystem system, std::string_view code, double version) {
    std::vector<std::string> out;
    auto add = [&](std::string name) {
        // The sweep meets the early names again, and the first position must win to keep the
        // preference.
        if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(std::move(name));
    };
    const std::string_view letters = type_letters(system);
    if (code.size() == 3) {
        std::string first{code[0], code[1]};
        if (qualifies(system, first, code, version)) add(first);
        if (code[0] == 'C' && letters.find('P') != std::string_view::npos) {
            std::string p{'P', code[1]};
            if (qualifies(system, p, code, version)) add(p);
        }
    }
    for (char t : letters) {
        for (char b : second_characters(version)) {
            std::string name{t, b};
            if (qualifies(system, name, code, version)) add(name);
        }
    }
    // A three-character code thus gets a non-empty result, but this name fails qualifies. A caller
    // that needs a true match has to test again.
    if (out.empty() && code.size() == 3) out.push_back(std::string{code[0], code[1]});
    return out;
}

// Builds one list for all given constellations: the name at column m must read, for each of them,
// as entry m of its own list. Columns are settled from left to right without going back, so a
// column with no common name ends the attempt.
Result<Names> rinex2_names_for(const RinexObs& p, const CodeLists& lists) {
    const double version = p.header.version;
    if (lists.empty()) return p.header.rinex2_types;
    std::size_t m_max = 0;
    for (const auto& [s, codes] : lists) m_max = std::max(m_max, codes.size());
    for (const auto& [s, codes] : lists) {
        // The length of the short list is also the index of the first column it lacks: with lists
        // of 3 and 5 codes the error carries 3.
        if (codes.size() != m_max) return std::unexpected(CodeListsNotVersionTwo{s, codes.size(), std::nullopt});
    }
    if (!p.header.rinex2_types.empty()) {
        const bool reuse = std::all_of(lists.begin(), lists.end(), [&](const auto& entry) {
            return rinex2_system_obs_codes(entry.first, p.header.rinex2_types, version) == entry.second;
        });
        if (reuse) return p.header.rinex2_types;
    }
    std::map<GnssSystem, std::set<std::string>> produced;
    Names names;
    names.reserve(m_max);
    for (std::size_t m = 0; m < m_max; ++m) {
        std::vector<std::string> common;
        bool first = true;
        for (const auto& [system, codes] : lists) {
            const std::string& c = codes[m];
            std::vector<std::string> candidates =
                is_name_like(c) ? std::vector<std::string>{c} : rinex2_obs_code_candidates(system, c, version);
            std::vector<std::string> kept;
            for (auto& name : candidates) {
                // A name may match on its own yet read differently once earlier columns have taken
                // codes, so it is checked against what this constellation has produced so far.
                if (reads_as(system, name, produced[system], version) == c) kept.push_back(std::move(name));
            }
            if (first) {
                common = std::move(kept);
                first = false;
            } else {
                // Erasing keeps the first constellation's order of preference, so common.front()
                // is its best-ranked name among those that suit the others too.
                std::erase_if(common, [&](const std::string& n) {
                    return std::find(kept.begin(), kept.end(), n) == kept.end();
                });
            }
            // Checked inside the loop so that the error names the constellation whose code emptied
            // the set.
            if (common.empty()) return std::unexpected(CodeListsNotVersionTwo{system, m, c});
        }
        names.push_back(common.front());
        // Recorded after the name is settled, because readings for column m must depend on columns
        // 0 to m - 1 alone.
        for (const auto& [system, codes] : lists) produced[system].insert(codes[m]);
    }
    return names;
}

// The stated lists are a must; the header's other lists are added as far as names can be found for
// them. With u such lists this takes up to 2^u attempts.
Result<Names> rinex2_names(const RinexObs& p) {
    auto stated = rinex2_stated_lists_from(p, p.header.obs_codes);
    if (!stated) return std::unexpected(stated.error());
    std::vector<GnssSystem> unstated;
    for (const auto& [system, codes] : p.header.obs_codes) {
        if (!stated->contains(system)) unstated.push_back(system);
    }
    const std::size_t u = unstated.size();
    if (u > 0) {
        std::vector<unsigned> masks;
        // Bit i stands for unstated[i]. Mask 0 is left out because the final call handles the
        // stated lists alone, and its error is the one the caller sees when nothing fits.
        for (unsigned mask = 1; mask < (1u << u); ++mask) masks.push_back(mask);
        // Larger subsets go first, so that as few lists as possible are dropped. Stability keeps
        // masks of equal size ascending: three unstated lists give 7, 3, 5, 6, 1, 2, 4.
        veldrian_core::algorithm::stable_sort(masks.begin(), masks.end(),
                         [](unsigned a, unsigned b) { return std::popcount(a) > std::popcount(b); });
        for (unsigned mask : masks) {
            CodeLists lists = *stated;
            for (std::size_t i = 0; i < u; ++i) {
                if (mask & (1u << i)) lists[unstated[i]] = p.header.obs_codes.at(unstated[i]);
            }
            if (auto names = rinex2_names_for(p, lists)) return names;
        }
    }
    return rinex2_names_for(p, *stated);
}

namespace {

// The read-back of a growing name list for one constellation.
struct Reading {
    std::size_t read = 0;
    std::set<std::string> taken;
    // Columns by the code they read as, ascending. New columns are appended, so the cursor into
    // such a list stays valid.
    std::map<std::string, std::vector<std::size_t>> by_code;
    std::map<std::string, std::size_t> code_cursor;
    std::map<std::pair<std::string, std::string>, std::vector<std::size_t>> by_name_code;
    std::map<std::pair<std::string, std::string>, std::size_t> name_code_cursor;

    void catch_up(GnssSystem system, const Names& names, double version) {
        // Resumes where the last call stopped. Names must be read once and in column order,
        // because a reading depends on `taken` and adds to it.
        for (; read < names.size(); ++read) {
            std::string code = rinex2_next_obs_code(system, names[read], taken, version);
            taken.insert(code);
            by_code[code].push_back(read);
            by_name_code[{names[read], code}].push_back(read);
        }
    }
};

bool carries_none(const std::vector<std::optional<std::size_t>>& map, std::size_t column) {
    // Tests for presence, not value: position 0 counts as a code. A column past the end of the map
    // counts as free.
    return column >= map.size() || !map[column];
}

// The first column of a recorded list (from its cursor) that carries none of
// the constellation's codes; columns found carrying a code are passed for good.
std::optional<std::size_t> take_free(const std::vector<std::size_t>& columns, std::size_t& cursor,
                                     const std::vector<std::optional<std::size_t>>& map) {
    while (cursor < columns.size()) {
        const std::size_t c = columns[cursor];
        // The cursor stays on the returned column; once the caller has filled it, the next call
        // finds it occupied and moves on.
        if (carries_none(map, c)) return c;
        ++cursor;
    }
    return std::nullopt;
}

}  // namespace

// columns[s][j] is the position in the code list of s that column j carries, or empty. Steps 2 and
// 3 choose names, step 5 reads them back and matches them to codes, and step 6 finds or adds
// columns for the rest.
Rinex2ObsLayout rinex2_obs_columns(const RinexObs& p) {
    const double version = p.header.version;
    // 1. Constellations and their lists.
    std::set<GnssSystem> observed = rinex2_observed_systems(p);
    if (observed.empty()) {
        if (p.header.rinex2_system) {
            observed.insert(*p.header.rinex2_system);
        } else if (p.header.obs_codes.size() == 1) {
            observed.insert(p.header.obs_codes.begin()->first);
        } else {
            observed.insert(GnssSystem::Gps);
        }
    }
    for (const auto& [sat, counts] : p.header.prn_obs_counts) {
        if (!counts.empty()) observed.insert(sat.system);
    }
    CodeLists lists;
    for (GnssSystem s : observed) {
        // A constellation without a code list gets no entry here and so no column map in the
        // layout.
        if (const auto* codes = p.header.obs_codes_of(s)) lists[s] = *codes;
    }
    std::map<std::pair<GnssSystem, std::string>, std::string> assigned;
    std::map<std::pair<GnssSystem, std::string>, std::string> assigned_extra;
    std::map<std::string, std::size_t> column_count;
    Names main_names;
    Names extra_names;
    // A column exists for all constellations, so a claim records what the name yields for each one
    // that allows it. try_emplace leaves an earlier holder in place.
    auto claim = [&](const std::string& name, std::map<std::pair<GnssSystem, std::string>, std::string>& into) {
        for (const auto& [s, codes] : lists) {
            if (!rinex2_name_allowed(s, name, version)) continue;
            into.try_emplace({s, canonical_rinex2_obs_code(s, name, version)}, name);
        }
        ++column_count[name];
    };
    // 2. Names for proper codes.
    for (const auto& [system, codes] : lists) {
        std::set<std::string> seen;
        for (const auto& code : codes) {
            if (is_name_like(code) || !seen.insert(code).second) continue;
            if (assigned.contains({system, code})) continue;
            std::optional<std::string> best;
            std::size_t best_coverage = 0;
            for (const auto& name : rinex2_obs_code_candidates(system, code, version)) {
                // Drops the fallback name that the candidate list holds when nothing qualifies.
                if (!qualifies(system, name, code, version)) continue;
                // Counts the constellations that list the code this name yields and still lack a
                // name for it. A name that settles two beats an earlier one that settles one; on a
                // tie the earlier name stays.
                std::size_t coverage = 0;
                for (const auto& [s, l] : lists) {
                    if (!rinex2_name_allowed(s, name, version)) continue;
                    const std::string canonical = canonical_rinex2_obs_code(s, name, version);
                    if (std::find(l.begin(), l.end(), canonical) == l.end()) continue;
                    if (assigned.contains({s, canonical})) continue;
                    ++coverage;
                }
                if (!best || coverage > best_coverage) {
                    best = name;
                    best_coverage = coverage;
                }
            }
            if (!best) continue;
            claim(*best, assigned);
            main_names.push_back(*best);
        }
    }
    // 3. Names for codes kept as names.
    for (const auto& [system, codes] : lists) {
        std::map<std::string, std::size_t> occurrences;
        for (const auto& code : codes) {
            if (is_name_like(code)) ++occurrences[code];
        }
        for (const auto& [r, count] : occurrences) {
            const bool allowed = rinex2_name_allowed(system, r, version);
            const std::string canonical = allowed ? canonical_rinex2_obs_code(system, r, version) : std::string();
            if (allowed && !assigned.contains({system, canonical})) {
                claim(r, assigned);
                main_names.push_back(r);
            }
            // k counts the columns named r that can stand for r itself, less the one holding its
            // canonical code. If r occurs twice and its canonical code was unclaimed, column_count
            // is 1, k drops to 0 and two columns are added, three in total.
            std::size_t k = column_count[r];
            if (allowed) {
                const std::string* holder = nullptr;
                if (auto it = assigned.find({system, canonical}); it != assigned.end()) {
                    holder = &it->second;
                } else if (auto jt = assigned_extra.find({system, canonical}); jt != assigned_extra.end()) {
                    holder = &jt->second;
                }
                if (holder && *holder == r && k > 0) --k;
            }
            while (k < count) {
                claim(r, assigned_extra);
                extra_names.push_back(r);
                ++k;
            }
        }
    }
    // 4. Names.
    Rinex2ObsLayout layout;
    // A reading depends on the columns before it, so repeats are placed after the main names.
    layout.names = std::move(main_names);
    for (auto& n : extra_names) layout.names.push_back(std::move(n));
    // 5. Column map.
    std::vector<std::pair<GnssSystem, std::size_t>> missing;
    for (const auto& [system, codes] : lists) {
        auto& map = layout.columns[system];
        map.assign(layout.names.size(), std::nullopt);
        const auto read = rinex2_system_obs_codes(system, layout.names, version);
        std::map<std::string, std::vector<std::size_t>> producers;
        for (std::size_t j = 0; j < read.size(); ++j) producers[read[j]].push_back(j);
        std::map<std::string, std::size_t> next;
        for (std::size_t pos = 0; pos < codes.size(); ++pos) {
            auto it = producers.find(codes[pos]);
            // The nth occurrence of a code goes to the nth column that yields it: positions 1 and
            // 4 with producers 2 and 5 give map[2] = 1 and map[5] = 4.
            std::size_t& k = next[codes[pos]];
            if (it != producers.end() && k < it->second.size()) {
                map[it->second[k++]] = pos;
            } else {
                missing.emplace_back(system, pos);
            }
        }
    }
    // 6. Missing codes.
    std::map<GnssSystem, Reading> readings;
    for (const auto& [system, pos] : missing) {
        // At 1000 columns the loop ends, and codes still missing stay without a column.
        if (layout.names.size() >= 1000) break;
        const auto& codes = lists.at(system);
        const std::string& code = codes[pos];
        auto candidates = rinex2_obs_code_candidates(system, code, version);
        std::string name = !candidates.empty() ? candidates.front() : code.substr(0, 2);
        Reading& reading = readings[system];
        // Names may have been appended for other constellations since this one was last read.
        reading.catch_up(system, layout.names, version);
        auto& map = layout.columns[system];
        std::optional<std::size_t> column;
        const bool first_occurrence =
            static_cast<std::size_t>(std::find(codes.begin(), codes.end(), code) - codes.begin()) == pos;
        if (rinex2_name_allowed(system, name, version) && first_occurrence) {
            const std::string canonical = canonical_rinex2_obs_code(system, name, version);
            // A free column reading as the name's canonical code is borrowed only if this
            // constellation does not list that code itself.
            if (std::find(codes.begin(), codes.end(), canonical) == codes.end()) {
                if (auto it = reading.by_code.find(canonical); it != reading.by_code.end()) {
                    column = take_free(it->second, reading.code_cursor[canonical], map);
                }
            }
        }
        if (!column) {
            // The reading one more column of this name would have. A free column with the same
            // name and reading serves as well, so none is added.
            const std::string r = reads_as(system, name, reading.taken, version);
            const auto key = std::make_pair(name, r);
            if (auto it = reading.by_name_code.find(key); it != reading.by_name_code.end()) {
                column = take_free(it->second, reading.name_code_cursor[key], map);
            }
        }
        if (!column) {
            layout.names.push_back(name);
            // The maps grow with the name list, so that index j means the same column in each.
            for (auto& [s, m] : layout.columns) m.push_back(std::nullopt);
            column = layout.names.size() - 1;
        }
        if (map.size() < layout.names.size()) map.resize(layout.names.size());
        map[*column] = pos;
    }
    // 7. Every map as long as the name list.
    for (auto& [s, m] : layout.columns) m.resize(layout.names.size());
    return layout;
}

}  // namespace veldrian_core::rinex_obs::write
