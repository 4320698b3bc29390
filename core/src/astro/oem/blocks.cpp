/*
 * Moves OEM content from keyword maps into the message structures, reads its numbers, and finds
 * content that a message gives twice. Values are looked up by keyword and copied out as text; only
 * the interpolation degree is converted while metadata is filled. Number faults from the validate
 * helpers are rewrapped as OemError under the same keyword. The restatement search works on an
 * assembled Oem and returns indices, which a separate function turns into the error's wording.
 */
#include "astro/oem/blocks.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>

#include "validate/numbers.hpp"

namespace veldrian_core::astro::oem::blocks {

namespace kvn = format::kvn;

// Exact, case-sensitive match by linear scan; an empty list contains nothing.
bool contains(std::span<const std::string_view> keywords, std::string_view key) {
    for (const std::string_view k : keywords) {
        if (k == key) return true;
    }
    return false;
}

// Only a conflict reported by the map is refused, and the error carries the keyword with both of
// its values. The strings are moved out of the conflict, which is not used afterwards.
std::expected<void, OemError> check_repeats(const kvn::FieldMap& fields) {
    if (auto conflict = fields.first_conflict(&kvn::every_key_but_comment)) {
        return std::unexpected(OemError::duplicate_field(std::move(conflict->key), std::move(conflict->first_value),
                                                         std::move(conflict->conflicting_value)));
    }
    return {};
}

// Presence is what counts: a value the map returns is accepted even if its text is empty.
std::expected<std::string, OemError> req_text(const kvn::FieldMap& fields, const char* keyword) {
    if (auto value = fields.get(keyword)) return std::string(*value);
    return std::unexpected(OemError::missing_field(keyword));
}

std::optional<std::string> opt_text(const kvn::FieldMap& fields, std::string_view keyword) {
    if (auto value = fields.get(keyword)) return std::string(*value);
    return std::nullopt;
}

// The first fault ends the parse, so the order of the lookups decides which one is reported: with
// CENTER_NAME and START_TIME both absent, the error names CENTER_NAME. Times stay as text here,
// neither parsed nor compared with each other.
std::expected<OemMetadata, OemError> parse_metadata(const kvn::FieldMap& fields, std::vector<std::string> comments) {
    OemMetadata m;
    m.comments = std::move(comments);
    // The tables pair a keyword with the member it fills. Their pointers aim into the local m, so
    // m must stay in place until the loops are done.
    const std::pair<std::string*, const char*> leading[] = {{&m.object_name, "OBJECT_NAME"},
                                                            {&m.object_id, "OBJECT_ID"},
                                                            {&m.center_name, "CENTER_NAME"},
                                                            {&m.ref_frame, "REF_FRAME"}};
    for (const auto& [target, keyword] : leading) {
        auto value = req_text(fields, keyword);
        if (!value) return std::unexpected(std::move(value.error()));
        *target = std::move(*value);
    }
    m.ref_frame_epoch = opt_text(fields, "REF_FRAME_EPOCH");
    const std::pair<std::string*, const char*> times[] = {
        {&m.time_system, "TIME_SYSTEM"}, {&m.start_time, "START_TIME"}, {&m.stop_time, "STOP_TIME"}};
    for (const auto& [target, keyword] : times) {
        auto value = req_text(fields, keyword);
        if (!value) return std::unexpected(std::move(value.error()));
        *target = std::move(*value);
    }
    m.useable_start_time = opt_text(fields, "USEABLE_START_TIME");
    m.useable_stop_time = opt_text(fields, "USEABLE_STOP_TIME");
    m.interpolation = opt_text(fields, "INTERPOLATION");
    // Read last, so a missing required keyword is reported ahead of a malformed degree. When the
    // keyword is absent the member keeps its default.
    if (auto degree = fields.get("INTERPOLATION_DEGREE")) {
        auto value = validate::strict_int<std::uint32_t>(*degree, "INTERPOLATION_DEGREE");
        if (!value) {
            return std::unexpected(
                OemError::invalid_field("INTERPOLATION_DEGREE", input_error_kind(value.error().kind)));
        }
        m.interpolation_degree = *value;
    }
    return m;
}

// Nothing here can fail: an absent keyword is stored as nullopt, replacing whatever the Oem held,
// and the caller must make its own check for a header field it requires.
void fill_header(Oem& oem, const kvn::FieldMap& fields) {
    oem.classification = opt_text(fields, "CLASSIFICATION");
    oem.creation_date = opt_text(fields, "CREATION_DATE");
    oem.originator = opt_text(fields, "ORIGINATOR");
    oem.message_id = opt_text(fields, "MESSAGE_ID");
}

std::expected<double, validate::FieldError> fast_f64(std::string_view text, const char* name) {
    // from_chars takes neither a leading '+' nor a D exponent, and answers
    // overflow, underflow and the words inf and nan in its own way: all of
    // those go to strict_f64, which alone decides them.
    if (!text.empty() && text.front() != '+') {
        double value = 0.0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        // from_chars stops at the first character it cannot use and still reports success, so the
        // end must be reached too: "1.5D3" stops at the D with 1.5 and has to go on to strict_f64.
        if (ec == std::errc() && end == text.data() + text.size() && std::isfinite(value)) return value;
    }
    return validate::strict_f64(text, name);
}

std::expected<double, OemError> read_value(std::string_view text, const char* name) {
    auto value = fast_f64(text, name);
    if (!value) return std::unexpected(OemError::invalid_field(name, input_error_kind(value.error().kind)));
    return *value;
}

namespace {

// An optional text given empty says no more than one not given, and is
// written so.
bool same_text(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    const std::string_view x = a ? std::string_view(*a) : std::string_view();
    const std::string_view y = b ? std::string_view(*b) : std::string_view();
    return x == y;
}

// Comments, interpolation and its degree are left out, so segments differing only in those still
// match. Times are compared as written: "00:00:00" and "00:00:00.0" differ.
bool same_span(const OemMetadata& a, const OemMetadata& b) {
    return a.object_name == b.object_name && a.object_id == b.object_id && a.center_name == b.center_name &&
           a.ref_frame == b.ref_frame && same_text(a.ref_frame_epoch, b.ref_frame_epoch) &&
           a.time_system == b.time_system && a.start_time == b.start_time && a.stop_time == b.stop_time &&
           same_text(a.useable_start_time, b.useable_start_time) && same_text(a.useable_stop_time, b.useable_stop_time);
}

// The first item at an epoch an earlier item of the list gave, with other
// values. Epochs written alike increase as texts, so the items are looked
// up by epoch only from the first one that does not pass all before it.
template <typename Item>
std::optional<std::size_t> restated_item(const std::vector<Item>& items) {
    // The first item at each epoch: any other there must equal it.
    std::unordered_map<std::string_view, const Item*> by_epoch;
    bool looked_up = false;
    std::string_view latest;
    for (std::size_t k = 0; k < items.size(); ++k) {
        const std::string_view epoch = items[k].epoch;
        if (!looked_up) {
            // While epochs strictly increase no repeat is possible, so an ordered list never fills
            // the map. An equal epoch fails this test as well and starts the lookup.
            if (k == 0 || epoch > latest) {
                latest = epoch;
                continue;
            }
            // Enters the items passed over so far. With epochs A, B, C, B the map is built at the
            // fourth item, which then finds the second. Keys and pointers borrow from the list,
            // which must not change meanwhile.
            for (std::size_t j = 0; j < k; ++j) by_epoch.try_emplace(items[j].epoch, &items[j]);
            looked_up = true;
        }
        // try_emplace leaves an existing entry alone, so later items are compared with the first
        // at their epoch; an identical repeat is let through.
        const auto [first, fresh] = by_epoch.try_emplace(epoch, &items[k]);
        if (!fresh && !(*first->second == items[k])) return k;
    }
    return std::nullopt;
}

}  // namespace

// Segments are taken in order, and each is compared with the earlier ones before its own states
// and then covariances are searched. States and covariances are compared only within their
// segment, so an epoch shared by two segments is not reported. Indices are zero-based, and those a
// kind does not use are 0.
std::optional<Restatement> first_restatement(const Oem& oem) {
    for (std::size_t s = 0; s < oem.segments.size(); ++s) {
        const OemSegment& segment = oem.segments[s];
        for (std::size_t e = 0; e < s; ++e) {
            if (same_span(oem.segments[e].metadata, segment.metadata)) {
                return Restatement{Restatement::Kind::Segment, s, 0, e};
            }
        }
        if (const auto k = restated_item(segment.states)) return Restatement{Restatement::Kind::State, s, *k, 0};
        if (const auto k = restated_item(segment.covariances)) {
            return Restatement{Restatement::Kind::Covariance, s, *k, 0};
        }
    }
    return std::nullopt;
}

// The indices are used unchecked, so the restatement must come from this same Oem, unchanged
// since. Segments are numbered from 1 in the text: segment 2 with earlier 0 reads "segment 3
// restates segment 1".
OemError restatement_error(const Oem& oem, const Restatement& restated) {
    const OemSegment& segment = oem.segments[restated.segment];
    if (restated.kind == Restatement::Kind::Segment) {
        return OemError::field_error("segment " + std::to_string(restated.segment + 1) + " restates segment " +
                                     std::to_string(restated.earlier + 1) + ": one object, frame and span given twice");
    }
    if (restated.kind == Restatement::Kind::State) {
        return OemError::field_error("the state at EPOCH " + segment.states[restated.index].epoch +
                                     " is given again with other values");
    }
    return OemError::field_error("the covariance matrix at EPOCH " + segment.covariances[restated.index].epoch +
                                 " is given again with other values");
}

}  // namespace veldrian_core::astro::oem::blocks
