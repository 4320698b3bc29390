/*
 * Turns the raw keyword entries of a CDM into typed Cdm and CdmObject values, whatever reader
 * collected them. Fields indexes one set of entries, detects contradicting repeats and offers
 * typed access by keyword index. The function assemble checks the message fields, sorts the object
 * blocks into two slots, converts each with object_from_fields, then reads the message values and
 * resolves the hard-body radius last. The first error ends the work, so the order of the steps
 * decides which of several problems is reported. In the other direction, covariance_values lists
 * the stored covariance entries with their keywords.
 */
#include "astro/cdm/fields.hpp"

#include "astro/cdm/hbr.hpp"
#include "validate/numbers.hpp"

namespace veldrian_core::astro::cdm {

// Returns a value for every OBJECT entry, repeats included, so that assemble can detect
// disagreement. The views point into the entries and must be used before those are moved or
// changed.
std::vector<std::string_view> ObjectFields::label() const {
    std::vector<std::string_view> labels;
    for (const auto& [key, value] : fields.entries) {
        if (key == "OBJECT") labels.emplace_back(value);
    }
    return labels;
}

// The default branch sends header and relative metadata kinds to the metadata comments too. The
// reference allows the caller to append directly.
std::vector<std::string>& ObjectFields::comments_of(CdmBlock::Kind block) {
    switch (block) {
        case CdmBlock::OdParameters: return od_comments;
        case CdmBlock::AdditionalParameters: return additional_comments;
        case CdmBlock::StateVector: return state_comments;
        case CdmBlock::Covariance: return covariance_comments;
        default: return metadata_comments;
    }
}

// The comparison is exact. For MASS, "km" is refused with "kg" as the expected unit. Text keywords
// and numbers without unit both end up with an empty list here, so whatever unit is stated for
// them is refused and the error carries no expected unit.
std::expected<void, CdmError> check_stated_unit(const KeywordInfo& info, std::string_view unit) {
    const std::span<const std::string_view> accepted = info.units().value_or(std::span<const std::string_view>());
    for (const std::string_view u : accepted) {
        if (u == unit) return {};
    }
    std::optional<std::string> expected;
    if (!accepted.empty()) expected = std::string(accepted.front());
    return std::unexpected(CdmError::unit_mismatch(std::string(info.keyword), std::string(unit), std::move(expected)));
}

// Positions are stored plus one, which leaves zero free to mean that the keyword has not occurred.
// Names outside the catalogue are skipped without an error.
Fields::Fields(const format::kvn::FieldMap& map, bool last) : map_(map), last_(last) {
    // The first position of each keyword, for the conflict check, and the
    // position the rule picks.
    std::array<std::uint32_t, kKeywordCount> first{};
    const auto& entries = map.entries;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const KeywordInfo* info = find_keyword(entries[i].first);
        if (info == nullptr) continue;
        std::uint32_t& seen = first[info->index];
        if (seen == 0) {
            seen = static_cast<std::uint32_t>(i + 1);
        } else if (!conflict_ && entries[seen - 1].second != entries[i].second) {
            // Each repeat is compared with the first occurrence, as text, so "5" and "5.0"
            // conflict. With "5", "5", "6" the pair kept is positions 0 and 2. Later conflicts do
            // not replace it.
            conflict_ = i;
            conflict_first_ = seen - 1;
        }
        if (last || picked_[info->index] == 0) picked_[info->index] = static_cast<std::uint32_t>(i + 1);
    }
}

// The constructor can only record a conflict, so this has to be called before values are trusted.
// Both object_from_fields and assemble do so first, and any repeats that pass have identical text.
std::expected<void, CdmError> Fields::check_conflicts() const {
    if (!conflict_) return {};
    const auto& earlier = map_.entries[conflict_first_];
    const auto& later = map_.entries[*conflict_];
    return std::unexpected(CdmError::duplicate_field(later.first, earlier.second, later.second));
}

// Gives a present but empty value as an empty view, distinct from nullopt for an absent keyword.
// The view refers to text held by the map.
std::optional<std::string_view> Fields::raw(std::uint8_t keyword) const {
    if (picked_[keyword] == 0) return std::nullopt;
    return std::string_view(map_.entries[picked_[keyword] - 1].second);
}

// An empty value counts as absent under the first-wins rule, but is kept as an empty string when
// last_ is set. The numeric readers treat empty as absent under both rules.
std::optional<std::string> Fields::text(std::uint8_t keyword) const {
    const auto value = raw(keyword);
    if (!value || (value->empty() && !last_)) return std::nullopt;
    return std::string(*value);
}

std::expected<std::optional<double>, CdmError> Fields::num(std::uint8_t keyword) const {
    const auto value = raw(keyword);
    if (!value || value->empty()) return std::optional<double>();
    // Passing data() as a C string works because the entries of kKeywordNames are literals. The
    // name ends up in the error.
    const auto parsed = validate::strict_f64(*value, kKeywordNames[keyword].data());
    if (!parsed) return std::unexpected(CdmError::from_field_error(parsed.error()));
    return std::optional<double>(*parsed);
}

std::expected<std::optional<std::uint64_t>, CdmError> Fields::count(std::uint8_t keyword) const {
    const auto value = raw(keyword);
    if (!value || value->empty()) return std::optional<std::uint64_t>();
    const auto parsed = validate::strict_int<std::uint64_t>(*value, kKeywordNames[keyword].data());
    if (!parsed) return std::unexpected(CdmError::from_field_error(parsed.error()));
    return std::optional<std::uint64_t>(*parsed);
}

std::expected<OptionalTriple, CdmError> Fields::nums(const std::array<std::uint8_t, 3>& keywords) const {
    OptionalTriple out;
    for (std::size_t i = 0; i < 3; ++i) {
        auto value = num(keywords[i]);
        if (!value) return std::unexpected(std::move(value.error()));
        out[i] = *value;
    }
    return out;
}

// A covariance row is all or nothing. If every keyword is absent the result is an empty optional;
// if 14 of the 15 velocity keywords are given, the error names the one that is absent.
template <std::size_t N>
std::expected<std::optional<std::array<double, N>>, CdmError> Fields::covariance_row(
    const std::array<std::uint8_t, N>& keywords) const {
    std::array<double, N> row{};
    std::optional<std::uint8_t> first_absent;
    std::size_t present = 0;
    for (std::size_t i = 0; i < N; ++i) {
        auto value = num(keywords[i]);
        // A malformed number returns at once, while absence is judged after the loop. A bad later
        // value is therefore reported ahead of an earlier gap.
        if (!value) return std::unexpected(std::move(value.error()));
        if (*value) {
            row[i] = **value;
            ++present;
        } else if (!first_absent) {
            first_absent = keywords[i];
        }
    }
    if (present == 0) return std::optional<std::array<double, N>>();
    if (first_absent) {
        return std::unexpected(
            CdmError::invalid_field(std::string(kKeywordNames[*first_absent]), CdmInputErrorKind::Missing));
    }
    return std::optional<std::array<double, N>>(row);
}

namespace {

// Moves an expected value into `out`, or returns its error from the caller.
#define CDM_TRY(out, expr)                                        \
    do {                                                          \
        auto cdm_try_result = (expr);                             \
        if (!cdm_try_result) return std::unexpected(std::move(cdm_try_result.error())); \
        out = std::move(*cdm_try_result);                         \
    } while (false)

// The flag changes only the error for an absent or empty value: assemble recognises
// IncompleteStateVector and adds the block's position to it. A malformed component gives a field
// error either way.
std::expected<double, CdmError> required(const Fields& fields, std::uint8_t keyword, bool state_vector) {
    const auto value = fields.raw(keyword);
    if (!value || value->empty()) {
        if (state_vector) return std::unexpected(CdmError::incomplete_state_vector());
        return std::unexpected(CdmError::invalid_field(std::string(kKeywordNames[keyword]), CdmInputErrorKind::Missing));
    }
    const auto parsed = validate::strict_f64(*value, kKeywordNames[keyword].data());
    if (!parsed) return std::unexpected(CdmError::from_field_error(parsed.error()));
    return *parsed;
}

constexpr auto kState = keyword_indices(kStateKeywords);
constexpr auto kPositionCovariance = keyword_indices(kPositionCovarianceKeywords);
constexpr auto kAdditional = keyword_indices(kAdditionalKeywords);
constexpr auto kObjectMetadata = keyword_indices(kObjectMetadataKeywords);

}  // namespace

// Takes the block by value so its comments can be moved out at the end. State vector and position
// covariance are mandatory, the rest optional. Optional covariance rows are accepted here even
// with a gap between them, such as drag without velocity; to_covariance_rtn judges the chain.
std::expected<CdmObject, CdmError> object_from_fields(ObjectFields object, bool last) {
    const Fields f(object.fields, last);
    if (auto ok = f.check_conflicts(); !ok) return std::unexpected(std::move(ok.error()));
    CdmObject o;
    for (std::size_t i = 0; i < 6; ++i) {
        // Follows the order of kStateKeywords: i = 4 is Y_DOT and goes to velocity_km_s[1].
        double& slot = i < 3 ? o.position_km[i] : o.velocity_km_s[i - 3];
        CDM_TRY(slot, required(f, kState[i], true));
    }
    for (std::size_t i = 0; i < 6; ++i) CDM_TRY(o.covariance_rtn[i], required(f, kPositionCovariance[i], false));
    CDM_TRY(o.velocity_covariance_rtn, f.covariance_row(keyword_indices(kVelocityCovarianceKeywords)));
    CDM_TRY(o.drag_covariance_rtn, f.covariance_row(keyword_indices(kDragCovarianceKeywords)));
    CDM_TRY(o.srp_covariance_rtn, f.covariance_row(keyword_indices(kSrpCovarianceKeywords)));
    CDM_TRY(o.thrust_covariance_rtn, f.covariance_row(keyword_indices(kThrustCovarianceKeywords)));

    CdmOdParameters& od = o.od_parameters;
    // keyword_index runs at compile time, so a misspelt keyword stops the build instead of reading
    // as absent.
    od.time_lastob_start = f.text(keyword_index("TIME_LASTOB_START"));
    od.time_lastob_end = f.text(keyword_index("TIME_LASTOB_END"));
    CDM_TRY(od.recommended_od_span_d, f.num(keyword_index("RECOMMENDED_OD_SPAN")));
    CDM_TRY(od.actual_od_span_d, f.num(keyword_index("ACTUAL_OD_SPAN")));
    CDM_TRY(od.obs_available, f.count(keyword_index("OBS_AVAILABLE")));
    CDM_TRY(od.obs_used, f.count(keyword_index("OBS_USED")));
    CDM_TRY(od.tracks_available, f.count(keyword_index("TRACKS_AVAILABLE")));
    CDM_TRY(od.tracks_used, f.count(keyword_index("TRACKS_USED")));
    CDM_TRY(od.residuals_accepted_pct, f.num(keyword_index("RESIDUALS_ACCEPTED")));
    CDM_TRY(od.weighted_rms, f.num(keyword_index("WEIGHTED_RMS")));

    CdmAdditionalParameters& ap = o.additional_parameters;
    // Paired by position with kAdditionalKeywords. Changing the order of one list alone would put
    // values into the wrong members without a compile error.
    std::optional<double>* const additional[] = {&ap.area_pc_m2,
                                                 &ap.area_drg_m2,
                                                 &ap.area_srp_m2,
                                                 &ap.mass_kg,
                                                 &ap.cd_area_over_mass_m2_kg,
                                                 &ap.cr_area_over_mass_m2_kg,
                                                 &ap.thrust_acceleration_m_s2,
                                                 &ap.sedr_w_kg};
    for (std::size_t i = 0; i < kAdditionalKeywords.size(); ++i) CDM_TRY(*additional[i], f.num(kAdditional[i]));

    // Same pairing with the 20 names of kObjectMetadataKeywords; both lists must change together.
    std::optional<std::string>* const metadata[] = {
        &o.object_designator,    &o.catalog_name,          &o.object_name,        &o.international_designator,
        &o.object_type,          &o.operator_contact_position, &o.operator_organization, &o.operator_phone,
        &o.operator_email,       &o.ephemeris_name,        &o.covariance_method,  &o.maneuverable,
        &o.orbit_center,         &o.ref_frame,             &o.gravity_model,      &o.atmospheric_model,
        &o.n_body_perturbations, &o.solar_rad_pressure,    &o.earth_tides,        &o.intrack_thrust};
    for (std::size_t i = 0; i < kObjectMetadataKeywords.size(); ++i) *metadata[i] = f.text(kObjectMetadata[i]);

    o.metadata_comments = std::move(object.metadata_comments);
    od.comments = std::move(object.od_comments);
    ap.comments = std::move(object.additional_comments);
    o.state_comments = std::move(object.state_comments);
    o.covariance_comments = std::move(object.covariance_comments);
    return o;
}

std::expected<Cdm, CdmError> assemble(MessageFields message, std::vector<ObjectFields> objects, bool last) {
    const Fields f(message.fields, last);
    if (auto ok = f.check_conflicts(); !ok) return std::unexpected(std::move(ok.error()));

    // Slots 0 and 1 stand for OBJECT1 and OBJECT2.
    std::array<ObjectFields*, 2> slots{};
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // The views refer to objects[i], which stays in place until object_of moves it after this
        // loop. Texts put into errors are copied.
        const std::vector<std::string_view> labels = objects[i].label();
        std::size_t slot = 0;
        if (labels.empty()) {
            // A block without OBJECT takes the slot of its own position. If block 0 is labelled
            // OBJECT2 and block 1 has no label, slot 1 is already taken and OBJECT2 is reported as
            // repeated. A third unlabelled block is reported as OBJECT3.
            if (i >= 2 || slots[i] != nullptr) {
                return std::unexpected(CdmError::repeated_object("OBJECT" + std::to_string(i + 1)));
            }
            slot = i;
        } else {
            for (const std::string_view other : labels) {
                if (other != labels.front()) {
                    return std::unexpected(
                        CdmError::duplicate_field("OBJECT", std::string(labels.front()), std::string(other)));
                }
            }
            // Labels decide the slot whatever the order of the blocks, so OBJECT2 may come first.
            if (labels.front() == "OBJECT1") {
                slot = 0;
            } else if (labels.front() == "OBJECT2") {
                slot = 1;
            } else {
                return std::unexpected(CdmError::unknown_object(std::string(labels.front())));
            }
            if (slots[slot] != nullptr) return std::unexpected(CdmError::repeated_object(std::string(labels.front())));
        }
        slots[slot] = &objects[i];
    }

    // An object short of a state vector component is named by its block.
    const auto object_of = [last](ObjectFields& fields) {
        const std::size_t line = fields.line;
        const std::size_t last_line = fields.last_line;
        auto object = object_from_fields(std::move(fields), last);
        if (!object && object.error().kind == CdmError::Kind::IncompleteStateVector) {
            // The block's span as well: where a file is cut inside it, the
            // missing part lies at its end, not at its first line.
            object.error().line = line;
            if (last_line != 0) object.error().at = {line, last_line};
        } else if (!object && last_line != 0 && object.error().line == 0) {
            // Other errors get the span only if they carry no line of their own, so a more precise
            // position is not replaced.
            object.error().at = {line, last_line};
        }
        return object;
    };
    Cdm cdm;
    // A missing object is reported like an incomplete state vector, but without a line, as there
    // is no block to point to. Object 1 is fully converted before object 2 is looked for, so its
    // errors come first.
    if (slots[0] == nullptr) return std::unexpected(CdmError::incomplete_state_vector());
    CDM_TRY(cdm.object1, object_of(*slots[0]));
    if (slots[1] == nullptr) return std::unexpected(CdmError::incomplete_state_vector());
    CDM_TRY(cdm.object2, object_of(*slots[1]));

    cdm.ccsds_cdm_vers = f.text(keyword_index("CCSDS_CDM_VERS"));
    cdm.creation_date = f.text(keyword_index("CREATION_DATE"));
    cdm.originator = f.text(keyword_index("ORIGINATOR"));
    cdm.message_for = f.text(keyword_index("MESSAGE_FOR"));
    cdm.message_id = f.text(keyword_index("MESSAGE_ID"));
    cdm.tca = f.text(keyword_index("TCA"));
    CDM_TRY(cdm.miss_distance_m, f.num(keyword_index("MISS_DISTANCE")));
    CDM_TRY(cdm.relative_speed_m_s, f.num(keyword_index("RELATIVE_SPEED")));
    // The commas between the keywords sit inside the parentheses of the call, so the preprocessor
    // still sees two macro arguments.
    CDM_TRY(cdm.relative_position_rtn_m,
            f.nums({keyword_index("RELATIVE_POSITION_R"), keyword_index("RELATIVE_POSITION_T"), keyword_index("RELATIVE_POSITION_N")}));
    CDM_TRY(cdm.relative_velocity_rtn_m_s,
            f.nums({keyword_index("RELATIVE_VELOCITY_R"), keyword_index("RELATIVE_VELOCITY_T"), keyword_index("RELATIVE_VELOCITY_N")}));
    cdm.start_screen_period = f.text(keyword_index("START_SCREEN_PERIOD"));
    cdm.stop_screen_period = f.text(keyword_index("STOP_SCREEN_PERIOD"));
    cdm.screen_volume_frame = f.text(keyword_index("SCREEN_VOLUME_FRAME"));
    cdm.screen_volume_shape = f.text(keyword_index("SCREEN_VOLUME_SHAPE"));
    CDM_TRY(cdm.screen_volume_m, f.nums({keyword_index("SCREEN_VOLUME_X"), keyword_index("SCREEN_VOLUME_Y"), keyword_index("SCREEN_VOLUME_Z")}));
    cdm.screen_entry_time = f.text(keyword_index("SCREEN_ENTRY_TIME"));
    cdm.screen_exit_time = f.text(keyword_index("SCREEN_EXIT_TIME"));
    CDM_TRY(cdm.collision_probability, f.num(keyword_index("COLLISION_PROBABILITY")));
    cdm.collision_probability_method = f.text(keyword_index("COLLISION_PROBABILITY_METHOD"));
    cdm.comments = std::move(message.header_comments);
    cdm.relative_comments = std::move(message.relative_comments);

    std::optional<double> radius;
    CDM_TRY(radius, f.num(keyword_index("HBR")));
    std::optional<std::pair<double, std::string>> keyword;
    // A parsed radius proves that HBR is present and not empty, so dereferencing raw is valid. The
    // original text goes along with the number.
    if (radius) keyword.emplace(*radius, std::string(*f.raw(keyword_index("HBR"))));
    if (auto ok = resolve_hard_body_radius(cdm, std::move(keyword)); !ok) return std::unexpected(std::move(ok.error()));
    return cdm;
}

#undef CDM_TRY

// Lists the values in the order of the keyword arrays, position row first. Absent rows are left
// out and gaps between rows are not checked. The names are pointers to static literals, so they
// outlive the object.
std::vector<std::pair<const char*, double>> covariance_values(const CdmObject& object) {
    std::vector<std::pair<const char*, double>> out;
    // The full set is 6 + 15 + 7 + 8 + 9 = 45 entries, so the vector does not grow again.
    out.reserve(45);
    const auto add = [&out](const auto& keywords, const auto& values) {
        for (std::size_t i = 0; i < keywords.size(); ++i) out.emplace_back(keywords[i], values[i]);
    };
    add(kPositionCovarianceKeywords, object.covariance_rtn);
    if (object.velocity_covariance_rtn) add(kVelocityCovarianceKeywords, *object.velocity_covariance_rtn);
    if (object.drag_covariance_rtn) add(kDragCovarianceKeywords, *object.drag_covariance_rtn);
    if (object.srp_covariance_rtn) add(kSrpCovarianceKeywords, *object.srp_covariance_rtn);
    if (object.thrust_covariance_rtn) add(kThrustCovarianceKeywords, *object.thrust_covariance_rtn);
    return out;
}

}  // namespace veldrian_core::astro::cdm
