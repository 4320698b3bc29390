/*
 * Writes a message as keyword-value text in one fixed order: the header, the relative data, then
 * the two object blocks. Validation and the hard-body radius statement come first, so either can
 * refuse the message before a line exists. Each section is turned into a list of keyword and value
 * pairs, and one writer object appends the values that are present to a single string. The pairs
 * borrow the message's strings, so the message has to outlive them. A refused text or comment ends
 * the encoding, and the lines collected so far are dropped with the writer.
 */
#include "astro/cdm/kvn_write.hpp"

#include "astro/cdm/catalogue.hpp"
#include "astro/cdm/fields.hpp"
#include "astro/cdm/validate.hpp"
#include "astro/ndm/text.hpp"
#include "error/text_forms.hpp"

namespace veldrian_core::astro::cdm {

// Stores the address of the string inside the optional, so the argument must outlive the result; a
// temporary would leave the pointer dangling. An empty string that is set still counts as present.
CdmValue CdmValue::of(const std::optional<std::string>& value) {
    CdmValue v;
    v.kind = Kind::Text;
    v.text = value ? &*value : nullptr;
    return v;
}

CdmValue CdmValue::of(const std::optional<double>& value) {
    CdmValue v;
    v.kind = Kind::Number;
    v.number = value;
    return v;
}

CdmValue CdmValue::of(const std::optional<std::uint64_t>& value) {
    CdmValue v;
    v.kind = Kind::Count;
    v.count = value;
    return v;
}

// Looks only at the member that `kind` selects. A stored 0 is present, since the test is whether a
// value is held, not what it is.
bool CdmValue::present() const {
    switch (kind) {
        case Kind::Text: return text != nullptr;
        case Kind::Number: return number.has_value();
        case Kind::Count: return count.has_value();
    }
    return false;
}

// The order of the entries is the order of the output lines. Triples are spread by index, 0, 1, 2
// for R, T, N, and each component may be absent on its own. The hard-body radius has no entry
// because it travels as a comment.
std::array<CdmItem, 20> relative_items(const Cdm& c) {
    return {{{"TCA", CdmValue::of(c.tca)},
             {"MISS_DISTANCE", CdmValue::of(c.miss_distance_m)},
             {"RELATIVE_SPEED", CdmValue::of(c.relative_speed_m_s)},
             {"RELATIVE_POSITION_R", CdmValue::of(c.relative_position_rtn_m[0])},
             {"RELATIVE_POSITION_T", CdmValue::of(c.relative_position_rtn_m[1])},
             {"RELATIVE_POSITION_N", CdmValue::of(c.relative_position_rtn_m[2])},
             {"RELATIVE_VELOCITY_R", CdmValue::of(c.relative_velocity_rtn_m_s[0])},
             {"RELATIVE_VELOCITY_T", CdmValue::of(c.relative_velocity_rtn_m_s[1])},
             {"RELATIVE_VELOCITY_N", CdmValue::of(c.relative_velocity_rtn_m_s[2])},
             {"START_SCREEN_PERIOD", CdmValue::of(c.start_screen_period)},
             {"STOP_SCREEN_PERIOD", CdmValue::of(c.stop_screen_period)},
             {"SCREEN_VOLUME_FRAME", CdmValue::of(c.screen_volume_frame)},
             {"SCREEN_VOLUME_SHAPE", CdmValue::of(c.screen_volume_shape)},
             {"SCREEN_VOLUME_X", CdmValue::of(c.screen_volume_m[0])},
             {"SCREEN_VOLUME_Y", CdmValue::of(c.screen_volume_m[1])},
             {"SCREEN_VOLUME_Z", CdmValue::of(c.screen_volume_m[2])},
             {"SCREEN_ENTRY_TIME", CdmValue::of(c.screen_entry_time)},
             {"SCREEN_EXIT_TIME", CdmValue::of(c.screen_exit_time)},
             {"COLLISION_PROBABILITY", CdmValue::of(c.collision_probability)},
             {"COLLISION_PROBABILITY_METHOD", CdmValue::of(c.collision_probability_method)}}};
}

std::array<CdmItem, 20> metadata_items(const CdmObject& o) {
    // Paired by index with kObjectMetadataKeywords, so both must keep the same order. Swapping two
    // entries still compiles but writes each text under the other's keyword.
    const std::optional<std::string>* const texts[] = {
        &o.object_designator,    &o.catalog_name,          &o.object_name,        &o.international_designator,
        &o.object_type,          &o.operator_contact_position, &o.operator_organization, &o.operator_phone,
        &o.operator_email,       &o.ephemeris_name,        &o.covariance_method,  &o.maneuverable,
        &o.orbit_center,         &o.ref_frame,             &o.gravity_model,      &o.atmospheric_model,
        &o.n_body_perturbations, &o.solar_rad_pressure,    &o.earth_tides,        &o.intrack_thrust};
    std::array<CdmItem, 20> items;
    for (std::size_t i = 0; i < items.size(); ++i) items[i] = {kObjectMetadataKeywords[i], CdmValue::of(*texts[i])};
    return items;
}

// The field types choose the overload: spans, percentage and RMS become numbers, while the
// observation and track totals become counts, which are written without a unit.
std::array<CdmItem, 10> od_items(const CdmOdParameters& od) {
    return {{{"TIME_LASTOB_START", CdmValue::of(od.time_lastob_start)},
             {"TIME_LASTOB_END", CdmValue::of(od.time_lastob_end)},
             {"RECOMMENDED_OD_SPAN", CdmValue::of(od.recommended_od_span_d)},
             {"ACTUAL_OD_SPAN", CdmValue::of(od.actual_od_span_d)},
             {"OBS_AVAILABLE", CdmValue::of(od.obs_available)},
             {"OBS_USED", CdmValue::of(od.obs_used)},
             {"TRACKS_AVAILABLE", CdmValue::of(od.tracks_available)},
             {"TRACKS_USED", CdmValue::of(od.tracks_used)},
             {"RESIDUALS_ACCEPTED", CdmValue::of(od.residuals_accepted_pct)},
             {"WEIGHTED_RMS", CdmValue::of(od.weighted_rms)}}};
}

std::array<CdmItem, 8> additional_items(const CdmAdditionalParameters& ap) {
    // Matched by index with kAdditionalKeywords, under the same rule as the metadata texts. The
    // values are copied into the items, so these pointers matter only during the call.
    const std::optional<double>* const numbers[] = {&ap.area_pc_m2,
                                                   &ap.area_drg_m2,
                                                   &ap.area_srp_m2,
                                                   &ap.mass_kg,
                                                   &ap.cd_area_over_mass_m2_kg,
                                                   &ap.cr_area_over_mass_m2_kg,
                                                   &ap.thrust_acceleration_m_s2,
                                                   &ap.sedr_w_kg};
    std::array<CdmItem, 8> items;
    for (std::size_t i = 0; i < items.size(); ++i) items[i] = {kAdditionalKeywords[i], CdmValue::of(*numbers[i])};
    return items;
}

std::vector<std::string> header_comments(const std::vector<std::string>& comments, const HbrStatement& statement) {
    std::vector<std::string> out;
    // One extra slot for the statement, so neither insertion has to reallocate.
    out.reserve(comments.size() + 1);
    if (statement.place == HbrStatement::Place::Header) out.push_back(statement.text);
    out.insert(out.end(), comments.begin(), comments.end());
    return out;
}

// Copies both views into owned strings, so the error stays valid after the message or a local
// comment list is gone.
CdmError unwritable(std::string_view field, std::string_view value, ndm::text::TextIssue issue) {
    return CdmError::unwritable_text(std::string(field), std::string(value), issue);
}

void append_number(std::string& out, double value) { error::append_display_f64(out, value); }

namespace {

using Result = std::expected<void, CdmError>;
using ndm::text::TextIssue;

// The first unit a numeric keyword accepts; empty for none.
std::string_view unit_of(std::string_view keyword) {
    // A keyword the catalogue does not know gives the same empty view as one without a unit, and
    // number() then leaves out the brackets. front() needs at least one element in the unit list.
    const KeywordInfo* info = find_keyword(keyword);
    return info != nullptr ? info->unit.front() : std::string_view();
}

// Collects the lines in one string. Texts and comments are checked before their line is started,
// so a refused one leaves no half-written line, though earlier lines stay in the buffer.
class KvnWriter {
public:
    KvnWriter() { out_.reserve(8192); }

    Result text(std::string_view keyword, std::string_view value) {
        if (ndm::text::has_line_break(value)) return std::unexpected(unwritable(keyword, value, TextIssue::LineBreak));
        if (ndm::text::has_surrounding_white_space(value)) {
            return std::unexpected(unwritable(keyword, value, TextIssue::SurroundingWhitespace));
        }
        start(keyword);
        out_ += " = ";
        out_ += value;
        return {};
    }

    // An absent value writes nothing and counts as success, which lets callers pass whole lists
    // unfiltered. Past that test the dereferences below always find a value.
    Result item(std::string_view keyword, const CdmValue& value) {
        if (!value.present()) return {};
        switch (value.kind) {
            case CdmValue::Kind::Text: return text(keyword, *value.text);
            case CdmValue::Kind::Count:
                start(keyword);
                out_ += " = ";
                out_ += std::to_string(*value.count);
                return {};
            case CdmValue::Kind::Number: number(keyword, *value.number); return {};
        }
        return {};
    }

    // Cannot refuse, so unsuitable values have to be turned down before this point. If the
    // catalogue's first unit for MISS_DISTANCE is m, 715 gives "MISS_DISTANCE = 715 [m]".
    void number(std::string_view keyword, double value) {
        start(keyword);
        out_ += " = ";
        append_number(out_, value);
        if (const std::string_view unit = unit_of(keyword); !unit.empty()) {
            out_ += " [";
            out_ += unit;
            out_ += ']';
        }
    }

    Result comments(const std::vector<std::string>& list) {
        for (const std::string& comment : list) {
            if (ndm::text::has_line_break(comment)) {
                return std::unexpected(unwritable("COMMENT", comment, TextIssue::LineBreak));
            }
            // Only the end of a comment is checked here, because exactly one blank is put after
            // the keyword and further leading blanks stay part of the comment.
            if (ndm::text::ends_in_white_space(comment)) {
                return std::unexpected(unwritable("COMMENT", comment, TextIssue::SurroundingWhitespace));
            }
            start("COMMENT");
            // An empty comment becomes a bare COMMENT line with no trailing blank.
            if (!comment.empty()) {
                out_ += ' ';
                out_ += comment;
            }
        }
        return {};
    }

    // Comments are tied to their section by the keywords that follow them. When a section has
    // comments but no value, this writes one keyword without a value, such as "MISS_DISTANCE =",
    // to hold them in place. Call it after the section's comments and before its items.
    template <std::size_t N>
    void anchor(std::size_t comment_count, const std::array<CdmItem, N>& items, std::string_view keyword) {
        if (comment_count == 0) return;
        for (const CdmItem& item : items) {
            if (item.second.present()) return;
        }
        start(keyword);
        out_ += " =";
    }

    template <std::size_t N>
    Result items(const std::array<CdmItem, N>& list) {
        for (const auto& [keyword, value] : list) {
            if (auto ok = item(keyword, value); !ok) return ok;
        }
        return {};
    }

    // Moves the text out, so the writer must not be used afterwards.
    std::string take() { return std::move(out_); }

private:
    void start(std::string_view keyword) {
        // The break goes before every line but the first, so the finished text has no newline at
        // its end.
        if (!out_.empty()) out_ += '\n';
        out_ += keyword;
    }

    std::string out_;
};

// Each comment list is written directly ahead of the part it belongs to, so these steps cannot be
// reordered without moving comments to another part. The state comments need no anchor, since six
// state lines always follow them.
Result write_object(KvnWriter& w, const CdmObject& o, std::string_view label) {
    if (auto ok = w.comments(o.metadata_comments); !ok) return ok;
    if (auto ok = w.text("OBJECT", label); !ok) return ok;
    if (auto ok = w.items(metadata_items(o)); !ok) return ok;
    const auto od = od_items(o.od_parameters);
    if (auto ok = w.comments(o.od_parameters.comments); !ok) return ok;
    w.anchor(o.od_parameters.comments.size(), od, "RECOMMENDED_OD_SPAN");
    if (auto ok = w.items(od); !ok) return ok;
    const auto additional = additional_items(o.additional_parameters);
    if (auto ok = w.comments(o.additional_parameters.comments); !ok) return ok;
    w.anchor(o.additional_parameters.comments.size(), additional, "AREA_PC");
    if (auto ok = w.items(additional); !ok) return ok;
    if (auto ok = w.comments(o.state_comments); !ok) return ok;
    for (std::size_t i = 0; i < 6; ++i) {
        // Indexes 0 to 2 are the position and 3 to 5 the velocity, so i = 4 writes
        // velocity_km_s[1]. kStateKeywords must follow that order.
        w.number(kStateKeywords[i], i < 3 ? o.position_km[i] : o.velocity_km_s[i - 3]);
    }
    if (auto ok = w.comments(o.covariance_comments); !ok) return ok;
    for (const auto& [keyword, value] : covariance_values(o)) w.number(keyword, value);
    return {};
}

}  // namespace

std::expected<std::string, CdmError> encode_kvn(const Cdm& cdm) {
    // Runs before any writing because number() has no way to report a bad value.
    if (auto ok = validate_cdm(cdm); !ok) return std::unexpected(std::move(ok.error()));
    auto statement = hard_body_radius_statement(cdm);
    if (!statement) return std::unexpected(std::move(statement.error()));
    const std::vector<std::string> header = header_comments(cdm.comments, *statement);

    KvnWriter w;
    const std::array<CdmItem, 4> header_items = {{{"CREATION_DATE", CdmValue::of(cdm.creation_date)},
                                                  {"ORIGINATOR", CdmValue::of(cdm.originator)},
                                                  {"MESSAGE_FOR", CdmValue::of(cdm.message_for)},
                                                  {"MESSAGE_ID", CdmValue::of(cdm.message_id)}}};
    // Whether any header keyword is present decides where the header comments can stand.
    bool header_keywords = false;
    for (const CdmItem& item : header_items) header_keywords = header_keywords || item.second.present();
    // Starts as success, which is the outcome when there is no version, no header keyword and no
    // comment.
    Result ok;
    if (cdm.ccsds_cdm_vers && header_keywords) {
        ok = w.text("CCSDS_CDM_VERS", *cdm.ccsds_cdm_vers);
        if (ok) ok = w.comments(header);
    } else if (cdm.ccsds_cdm_vers) {
        // With no other header keyword to follow, the comments go ahead of the version line; after
        // it they would run into the relative data.
        ok = w.comments(header);
        if (ok) ok = w.text("CCSDS_CDM_VERS", *cdm.ccsds_cdm_vers);
    } else if (header_keywords) {
        ok = w.comments(header);
    } else if (!header.empty()) {
        // Nothing in the header is left to carry the comments, so the message is refused instead
        // of letting them drift into the next section. The error quotes the first one, which is
        // the radius statement when that belongs to the header.
        ok = std::unexpected(unwritable("COMMENT", header.front(), TextIssue::DetachedComment));
    }
    if (ok) ok = w.items(header_items);
    if (!ok) return std::unexpected(std::move(ok.error()));

    // The statement precedes the message's own relative comments, just as it leads the list in the
    // header.
    if (statement->place == HbrStatement::Place::Relative) {
        if (auto done = w.comments({statement->text}); !done) return std::unexpected(std::move(done.error()));
    }
    const auto relative = relative_items(cdm);
    if (auto done = w.comments(cdm.relative_comments); !done) return std::unexpected(std::move(done.error()));
    w.anchor(cdm.relative_comments.size(), relative, "MISS_DISTANCE");
    if (auto done = w.items(relative); !done) return std::unexpected(std::move(done.error()));

    if (auto done = write_object(w, cdm.object1, "OBJECT1"); !done) return std::unexpected(std::move(done.error()));
    if (auto done = write_object(w, cdm.object2, "OBJECT2"); !done) return std::unexpected(std::move(done.error()));
    return w.take();
}

}  // namespace veldrian_core::astro::cdm
