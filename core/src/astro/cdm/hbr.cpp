/*
 * Finds the radius that a message's comments state and reconciles it with the HBR keyword on
 * reading and with hard_body_radius_m on writing. Both directions go through first_hbr_comment,
 * which walks the lists from comment_lists and stops at the first text parse_hbr_comment accepts,
 * so later radius comments have no effect. Reading may erase the comment found; writing only
 * returns the statement to add and leaves the message untouched. The two must agree on what counts
 * as canonical, which is an exact match with hbr_statement_text.
 */
#include "astro/cdm/hbr.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "astro/ndm/kvn.hpp"
#include "error/text_forms.hpp"
#include "validate/numbers.hpp"

namespace veldrian_core::astro::cdm {
namespace {

// The byte length of the white-space character starting at `i`, or 0 when
// the character there is none (bytes that are not UTF-8 never are).
std::size_t white_space_at(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return validate::is_unicode_white_space(b0) ? 1 : 0;
    std::size_t length = 0;
    char32_t cp = 0;
    // The lead byte gives the length and the top bits of the code point. For the bytes C2 A0,
    // length is 2 and cp starts as 2; the loop makes it (2 << 6) | 0x20 = 0xA0, a no-break space,
    // so the result is 2.
    if ((b0 & 0xE0) == 0xC0) {
        length = 2;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3;
        cp = b0 & 0x0F;
    } else {
        return 0;  // no white space lies beyond U+FFFF
    }
    // A sequence cut off by the end of the text counts as no white space, which also keeps the
    // loop below within the view.
    if (i + length > s.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    return validate::is_unicode_white_space(cp) ? length : 0;
}

// The text up to the first white space, and what follows that white space.
std::pair<std::string_view, std::string_view> split_first_piece(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (const std::size_t w = white_space_at(s, i)) {
            return {s.substr(0, i), validate::trim_white_space(s.substr(i + w))};
        }
    }
    return {s, {}};
}

// Compares representations, not values: 0.0 and -0.0 differ here, and a NaN equals itself when its
// bits match.
bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

constexpr std::size_t kCommentLists = 12;

// The twelve comment lists in search order.
template <typename CdmT, typename List = std::conditional_t<std::is_const_v<CdmT>, const std::vector<std::string>,
                                                            std::vector<std::string>>>
std::array<List*, kCommentLists> comment_lists(CdmT& cdm) {
    auto& o1 = cdm.object1;
    auto& o2 = cdm.object2;
    // HbrComment::list is an index into this array, and hard_body_radius_statement relies on index
    // 0 being the header list, so a reordering changes both the search and where statements go.
    return {&cdm.comments,
            &cdm.relative_comments,
            &o1.metadata_comments,
            &o1.od_parameters.comments,
            &o1.additional_parameters.comments,
            &o1.state_comments,
            &o1.covariance_comments,
            &o2.metadata_comments,
            &o2.od_parameters.comments,
            &o2.additional_parameters.comments,
            &o2.state_comments,
            &o2.covariance_comments};
}

}  // namespace

std::optional<std::optional<double>> parse_hbr_comment(std::string_view comment) {
    std::string_view s = validate::trim_white_space(comment);
    if (s.size() < 3) return std::nullopt;
    const auto upper = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; };
    if (upper(s[0]) != 'H' || upper(s[1]) != 'B' || upper(s[2]) != 'R') return std::nullopt;
    s = validate::trim_white_space(s.substr(3));
    if (s.empty() || s.front() != '=') return std::nullopt;
    const std::string_view value = validate::trim_white_space(s.substr(1));
    // The outer optional is set and the inner one empty: the comment names HBR without a value,
    // which callers tell apart from an ordinary comment.
    if (value.empty()) return std::optional<double>();
    const ndm::kvn::ValueUnit split = ndm::kvn::split_unit(value);
    const auto [number, rest] = split_first_piece(validate::trim_white_space(split.value));
    if (number.empty()) return std::nullopt;
    // The unit may be split off by split_unit or follow as a bare word, but not both. "HBR = 12.5
    // m" leaves number "12.5" and rest "m" and is accepted; "12.5 km" or "12.5 m approx" makes it
    // an ordinary comment.
    if (split.unit) {
        if (!rest.empty() || *split.unit != "m") return std::nullopt;
    } else if (!rest.empty() && rest != "m") {
        return std::nullopt;
    }
    const auto radius = validate::strict_f64(number, "HBR");
    if (!radius) return std::nullopt;
    return std::optional<double>(*radius);
}

std::string hbr_statement_text(double radius_m) {
    std::string text = "HBR = ";
    error::append_display_f64(text, radius_m);
    return text;
}

std::optional<HbrComment> first_hbr_comment(const Cdm& cdm) {
    const auto lists = comment_lists(cdm);
    for (std::size_t l = 0; l < kCommentLists; ++l) {
        const std::vector<std::string>& list = *lists[l];
        for (std::size_t p = 0; p < list.size(); ++p) {
            const auto stated = parse_hbr_comment(list[p]);
            if (!stated) continue;
            HbrComment found{*stated, list[p], l, p, false};
            // "HBR = 12.5" is canonical, while "hbr=12.5 m" gives the same radius but is not,
            // since the whole text is compared.
            found.canonical = *stated && list[p] == hbr_statement_text(**stated);
            return found;
        }
    }
    return std::nullopt;
}

std::expected<void, CdmError> resolve_hard_body_radius(Cdm& cdm,
                                                       std::optional<std::pair<double, std::string>> keyword) {
    std::optional<HbrComment> comment = first_hbr_comment(cdm);
    if (keyword) {
        // A comment that names HBR without a value also conflicts with a keyword, because its
        // radius_m is empty.
        if (comment && !(comment->radius_m && same_bits(*comment->radius_m, keyword->first))) {
            return std::unexpected(
                CdmError::duplicate_field("HBR", std::move(keyword->second), std::move(comment->text)));
        }
        cdm.hard_body_radius_m = keyword->first;
    } else if (comment && comment->radius_m) {
        cdm.hard_body_radius_m = comment->radius_m;
    }
    // Only the canonical form can be erased, since a writer can rebuild it from the radius alone;
    // any other wording would be lost. The index and position still hold because no list has
    // changed since the search.
    if (comment && comment->radius_m && comment->canonical) {
        std::vector<std::string>& list = *comment_lists(cdm)[comment->list];
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(comment->position));
    }
    return {};
}

std::expected<HbrStatement, CdmError> hard_body_radius_statement(const Cdm& cdm) {
    std::optional<HbrComment> comment = first_hbr_comment(cdm);
    const bool stated = comment && comment->radius_m;
    if (!cdm.hard_body_radius_m) {
        if (stated) return std::unexpected(CdmError::hard_body_radius_comment(std::move(comment->text)));
        return HbrStatement{};
    }
    const double radius = *cdm.hard_body_radius_m;
    // A comment that already reads back as this radius, and is not the one
    // a reader would remove, states it by itself.
    if (stated && !comment->canonical && same_bits(*comment->radius_m, radius)) return HbrStatement{};
    // The statement has to come before any radius comment already present, as the first one found
    // wins. If that comment is in the header list, the statement goes there too; otherwise the
    // head of the relative list precedes it. With radius 12.5 and an existing "HBR = 12.5", a
    // second copy is added, and reading removes only that first one.
    const auto place = comment && comment->list == 0 ? HbrStatement::Place::Header : HbrStatement::Place::Relative;
    return HbrStatement{place, hbr_statement_text(radius)};
}

}  // namespace veldrian_core::astro::cdm
