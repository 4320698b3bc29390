/*
 * Overlays status rows on constellation records, pairing them by system and PRN. merge_navcen
 * indexes the statuses, passes each matched pair to merge_status, copies unmatched records
 * unchanged and sorts the result by that key. merge_navcen_at strips assessments down to their
 * statuses and takes the same path.
 */
#include <algorithm>
#include <map>

#include "constellation/constellation.hpp"
#include "validate/numbers.hpp"
#include "algorithm/stable.hpp"

namespace veldrian_core::constellation {

NavcenSource navcen_source(const NavcenStatus& s) {
    return NavcenSource{s.svn, s.block_type, s.plane, s.slot, s.clock, s.nanu_type, s.nanu_subject, s.active_nanu};
}

Record merge_status(const Record& record, const NavcenStatus& status) {
    Record out = record;
    bool incompatible = false;
    // The block types are compared only when both sides have one; an absent type counts as
    // compatible. The status text is trimmed and put in ASCII capitals first.
    if (status.block_type && record.source.celestrak && record.source.celestrak->block_type) {
        std::string row(validate::trim_white_space(*status.block_type));
        for (char& c : row) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
        incompatible = row != *record.source.celestrak->block_type;
    }
    // On a conflict the row is kept only as evidence: svn and usable stay as the record had them.
    if (incompatible) {
        out.source.navcen_conflict = navcen_source(status);
        return out;
    }
    out.svn = status.svn;
    out.usable = status.usable;
    out.source.navcen = navcen_source(status);
    return out;
}

std::vector<Record> merge_navcen(std::span<const Record> records, std::span<const NavcenStatus> statuses) {
    // A later status for the same key replaces an earlier one.
    std::map<std::pair<int, std::uint16_t>, const NavcenStatus*> by_key;
    // The map holds pointers into the caller's span, so no status is copied.
    for (const auto& s : statuses) by_key[{static_cast<int>(s.system), s.prn}] = &s;
    std::vector<Record> out;
    out.reserve(records.size());
    for (const auto& r : records) {
        const auto it = by_key.find({static_cast<int>(r.system), r.prn});
        out.push_back(it == by_key.end() ? r : merge_status(r, *it->second));
    }
    veldrian_core::algorithm::stable_sort(out.begin(), out.end(), [](const Record& a, const Record& b) {
        return std::pair(static_cast<int>(a.system), a.prn) < std::pair(static_cast<int>(b.system), b.prn);
    });
    return out;
}

std::vector<Record> merge_navcen_at(std::span<const Record> records, std::span<const NavcenAssessment> assessments) {
    std::vector<NavcenStatus> statuses;
    statuses.reserve(assessments.size());
    for (const auto& a : assessments) statuses.push_back(a.status);
    return merge_navcen(records, statuses);
}

}  // namespace veldrian_core::constellation
