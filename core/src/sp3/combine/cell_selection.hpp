// How one channel (position or clock) of a merged cell was written: by the
// one source that offered it, by precedence among agreeing sources, or as a
// combination of agreeing sources.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "sp3/combine/options.hpp"

namespace veldrian_core::sp3::combine {

struct CellSelection {
    enum class Kind : std::uint8_t { SingleSource, Precedence, Combined };
    Kind kind = Kind::SingleSource;
    std::size_t selected_source = 0;   // SingleSource and Precedence
    std::vector<std::size_t> members;  // Precedence and Combined: ascending, never empty
    Sp3MergeCombine rule = Sp3MergeCombine::Mean;  // Combined

    static CellSelection single_source(std::size_t source) { return {Kind::SingleSource, source, {}, {}}; }
    static CellSelection precedence(std::size_t source, std::vector<std::size_t> members) {
        return {Kind::Precedence, source, std::move(members), {}};
    }
    static CellSelection combined(Sp3MergeCombine rule, std::vector<std::size_t> members) {
        return {Kind::Combined, 0, std::move(members), rule};
    }

    // [selected_source] for a single source, the members otherwise.
    std::vector<std::size_t> member_list() const {
        return kind == Kind::SingleSource ? std::vector<std::size_t>{selected_source} : members;
    }
    // "single_source", "precedence", "combined".
    std::string_view kind_label() const {
        switch (kind) {
            case Kind::SingleSource: return "single_source";
            case Kind::Precedence: return "precedence";
            case Kind::Combined: return "combined";
        }
        return "";
    }
    friend bool operator==(const CellSelection& a, const CellSelection& b) {
        if (a.kind != b.kind) return false;
        switch (a.kind) {
            case Kind::SingleSource: return a.selected_source == b.selected_source;
            case Kind::Precedence: return a.selected_source == b.selected_source && a.members == b.members;
            case Kind::Combined: return a.rule == b.rule && a.members == b.members;
        }
        return false;
    }
};

}  // namespace veldrian_core::sp3::combine
