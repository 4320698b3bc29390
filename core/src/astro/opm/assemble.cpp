// From gathered keyword entries to a message: which optional blocks are
// present, every required and optional value, numbers, the anomaly rule and
// the one-value-per-keyword rule, checked in one fixed order so that both
// readers report the same first failure.
#include <array>
#include <string>
#include <utility>

#include "astro/ndm/covariance_block.hpp"
#include "astro/oem/blocks.hpp"
#include "astro/opm/opm.hpp"

namespace veldrian_core::astro::opm {
namespace {

namespace kvn = format::kvn;

// Shorthand for results that fail with an OpmError; without an argument it carries success or
// failure only.
template <typename T = void>
using Result = std::expected<T, OpmError>;

// COMMENT is exempt because it may repeat with different texts. For other keys a second, different
// value is refused: MASS given as 100 and later as 200 is an error that carries both values.
Result<> reject_conflict(const kvn::FieldMap& entries) {
    if (auto conflict = entries.first_conflict(&kvn::every_key_but_comment)) {
        return std::unexpected(OpmError::duplicate_field(std::move(conflict->key), std::move(conflict->first_value),
                                                         std::move(conflict->conflicting_value)));
    }
    return {};
}

// Copies the value out, so the result does not depend on the field map living on.
Result<std::string> req_text(const kvn::FieldMap& entries, const char* keyword) {
    if (auto value = entries.get(keyword)) return std::string(*value);
    return std::unexpected(OpmError::missing_field(keyword));
}

// Absence is an ordinary outcome here and not an error, unlike in req_text.
std::optional<std::string> opt_text(const kvn::FieldMap& entries, const char* keyword) {
    if (auto value = entries.get(keyword)) return std::string(*value);
    return std::nullopt;
}

// Wraps the number parser shared with OEM and translates its error kind, so that callers see only
// OPM errors named after the keyword.
Result<double> number(std::string_view text, const char* keyword) {
    auto value = oem::blocks::fast_f64(text, keyword);
    if (!value) return std::unexpected(OpmError::invalid_field(keyword, input_error_kind(value.error().kind)));
    return *value;
}

// There are three outcomes to keep apart: an error for text that is not a valid number, an empty
// optional for an absent keyword, and a value. Callers therefore test the result first and the
// optional inside it second.
Result<std::optional<double>> opt_num(const kvn::FieldMap& entries, const char* keyword) {
    const auto text = entries.get(keyword);
    if (!text) return std::optional<double>();
    auto value = number(*text, keyword);
    if (!value) return std::unexpected(std::move(value.error()));
    return std::optional<double>(*value);
}

// An absent keyword is reported as missing and an unreadable one as invalid, so the two failures
// stay distinct.
Result<double> req_num(const kvn::FieldMap& entries, const char* keyword) {
    const auto text = entries.get(keyword);
    if (!text) return std::unexpected(OpmError::missing_field(keyword));
    return number(*text, keyword);
}

// Reads numbers into targets in order; the first failure decides.
template <std::size_t N>
Result<> req_nums(const kvn::FieldMap& entries, const std::array<std::pair<const char*, double*>, N>& targets) {
    // Targets are filled as the loop goes, so a failure leaves the earlier ones set and the later
    // ones untouched. Callers give up the half-filled object in that case.
    for (const auto& [keyword, target] : targets) {
        auto value = req_num(entries, keyword);
        if (!value) return std::unexpected(std::move(value.error()));
        *target = *value;
    }
    return {};
}

// The text counterpart of req_nums, with the same rule that the order of the array is the order in
// which missing keywords are reported.
template <std::size_t N>
Result<> req_texts(const kvn::FieldMap& entries, const std::array<std::pair<const char*, std::string*>, N>& targets) {
    for (const auto& [keyword, target] : targets) {
        auto value = req_text(entries, keyword);
        if (!value) return std::unexpected(std::move(value.error()));
        *target = std::move(*value);
    }
    return {};
}

// Asks get() for a value rather than comparing keys, which is what sets this test apart from
// any_entry below.
bool any_value(const kvn::FieldMap& entries, std::span<const char* const> keywords) {
    for (const char* keyword : keywords) {
        if (entries.get(keyword)) return true;
    }
    return false;
}

// One of these with a value is enough to make the Keplerian block present, and keplerian() then
// demands the rest. GM alone, for instance, is refused for lack of an anomaly.
constexpr const char* kKeplerianKeywords[] = {"SEMI_MAJOR_AXIS",   "ECCENTRICITY", "INCLINATION",
                                              "RA_OF_ASC_NODE",    "ARG_OF_PERICENTER",
                                              "TRUE_ANOMALY",      "MEAN_ANOMALY", "GM"};
// All five are optional, so a block with any subset of them, or with none, can be assembled.
constexpr const char* kSpacecraftKeywords[] = {"MASS", "SOLAR_RAD_AREA", "SOLAR_RAD_COEFF", "DRAG_AREA",
                                               "DRAG_COEFF"};

// Settles the anomaly first and reads the other elements after it, so an anomaly error is reported
// ahead of a missing SEMI_MAJOR_AXIS. The comments are moved out of the caller's vector, but only
// once everything has been read.
Result<OpmKeplerian> keplerian(const kvn::FieldMap& entries, std::vector<std::string>& comments) {
    OpmKeplerian k;
    auto true_anomaly = opt_num(entries, "TRUE_ANOMALY");
    if (!true_anomaly) return std::unexpected(std::move(true_anomaly.error()));
    auto mean_anomaly = opt_num(entries, "MEAN_ANOMALY");
    if (!mean_anomaly) return std::unexpected(std::move(mean_anomaly.error()));
    // Both anomalies have been parsed by now, so a malformed one is reported as invalid before the
    // rule of exactly one is applied. One star reaches the optional, two stars the number in it.
    if (!*true_anomaly && !*mean_anomaly) {
        return std::unexpected(OpmError::field_error("keplerianElements requires TRUE_ANOMALY or MEAN_ANOMALY"));
    }
    if (*true_anomaly && *mean_anomaly) {
        return std::unexpected(
            OpmError::field_error("keplerianElements cannot contain both TRUE_ANOMALY and MEAN_ANOMALY"));
    }
    // Exactly one of the two holds a value at this point, which is what makes the double
    // dereference in either branch valid.
    k.anomaly = *true_anomaly ? OpmAnomaly{OpmAnomaly::Kind::True, **true_anomaly}
                              : OpmAnomaly{OpmAnomaly::Kind::Mean, **mean_anomaly};
    // The pointers lead into the local k, so req_nums fills the block in place. The order of the
    // rows is the order in which failures are reported.
    const std::array<std::pair<const char*, double*>, 6> values = {{{"SEMI_MAJOR_AXIS", &k.semi_major_axis_km},
                                                                    {"ECCENTRICITY", &k.eccentricity},
                                                                    {"INCLINATION", &k.inclination_deg},
                                                                    {"RA_OF_ASC_NODE", &k.ra_of_asc_node_deg},
                                                                    {"ARG_OF_PERICENTER", &k.arg_of_pericenter_deg},
                                                                    {"GM", &k.gm_km3_s2}}};
    if (auto read = req_nums(entries, values); !read) return std::unexpected(std::move(read.error()));
    k.comments = std::move(comments);
    return k;
}

Result<OpmSpacecraft> spacecraft(const kvn::FieldMap& entries, std::vector<std::string>& comments) {
    OpmSpacecraft s;
    const std::pair<const char*, std::optional<double>*> values[] = {{"MASS", &s.mass_kg},
                                                                     {"SOLAR_RAD_AREA", &s.solar_rad_area_m2},
                                                                     {"SOLAR_RAD_COEFF", &s.solar_rad_coeff},
                                                                     {"DRAG_AREA", &s.drag_area_m2},
                                                                     {"DRAG_COEFF", &s.drag_coeff}};
    // An absent keyword assigns an empty optional and moves on; only a value that cannot be read
    // stops the block.
    for (const auto& [keyword, target] : values) {
        auto value = opt_num(entries, keyword);
        if (!value) return std::unexpected(std::move(value.error()));
        *target = *value;
    }
    s.comments = std::move(comments);
    return s;
}

// Unlike the other optional blocks, an empty MASS line alone makes the
// spacecraft block present: the KVN writer marks an empty block that way.
bool any_entry(const kvn::FieldMap& entries, std::span<const char* const> keywords) {
    // Compares keys and ignores values, so a keyword with nothing after it is found as well.
    for (const auto& [key, value] : entries.entries) {
        for (const char* keyword : keywords) {
            if (key == keyword) return true;
        }
    }
    return false;
}

// A frame or a single matrix element is enough to make the covariance present; whether the matrix
// is complete is for covariance() to find out.
bool covariance_present(const kvn::FieldMap& entries) {
    if (entries.get("COV_REF_FRAME")) return true;
    for (const std::string_view keyword : ndm::covariance_block::kCovariance6Keywords) {
        if (entries.get(keyword)) return true;
    }
    return false;
}

Result<OpmCovariance> covariance(const kvn::FieldMap& entries, std::vector<std::string>& comments) {
    OpmCovariance c;
    c.cov_ref_frame = opt_text(entries, "COV_REF_FRAME");
    // Takes the raw entry list instead of looking up keywords one by one. Its error names the
    // field concerned, which is carried over into the OPM error.
    auto values = ndm::covariance_block::read_lower_triangle6(entries.entries);
    if (!values) {
        return std::unexpected(OpmError::invalid_field(std::string(values.error().field_name()),
                                                       input_error_kind(values.error().kind)));
    }
    c.lower_triangle = *values;
    c.comments = std::move(comments);
    return c;
}

// Reads one maneuver in the fixed order epoch, duration and mass, frame, then velocity changes.
// The group is not const because its comments are moved out, but its entries must stay intact:
// reject_restated_maneuvers reads them after all maneuvers have been parsed.
Result<OpmManeuver> parse_maneuver(ManeuverFields& group) {
    const kvn::FieldMap& entries = group.entries;
    OpmManeuver m;
    auto epoch = req_text(entries, "MAN_EPOCH_IGNITION");
    if (!epoch) return std::unexpected(std::move(epoch.error()));
    m.epoch_ignition = std::move(*epoch);
    const std::array<std::pair<const char*, double*>, 2> amounts = {
        {{"MAN_DURATION", &m.duration_s}, {"MAN_DELTA_MASS", &m.delta_mass_kg}}};
    if (auto read = req_nums(entries, amounts); !read) return std::unexpected(std::move(read.error()));
    auto frame = req_text(entries, "MAN_REF_FRAME");
    if (!frame) return std::unexpected(std::move(frame.error()));
    m.ref_frame = std::move(*frame);
    // The three components go into consecutive slots, MAN_DV_1 into index 0 up to MAN_DV_3 into
    // index 2.
    const std::array<std::pair<const char*, double*>, 3> dv = {
        {{"MAN_DV_1", &m.dv_km_s[0]}, {"MAN_DV_2", &m.dv_km_s[1]}, {"MAN_DV_3", &m.dv_km_s[2]}}};
    if (auto read = req_nums(entries, dv); !read) return std::unexpected(std::move(read.error()));
    m.comments = std::move(group.comments);
    return m;
}

// Two maneuvers ignited at one epoch are one maneuver given twice (a message
// restated in its file): the same values keep both as written, as a keyword
// given twice with one value is read; another value for one of its keywords
// is the conflict of a keyword given twice, reported at the later value.
Result<> reject_restated_maneuvers(const std::vector<ManeuverFields>& maneuvers) {
    // Compares each maneuver with all earlier ones, starting at the second, so a list of none or
    // one passes at once. The work grows with the square of the number of maneuvers.
    for (std::size_t later = 1; later < maneuvers.size(); ++later) {
        const auto epoch = maneuvers[later].entries.get("MAN_EPOCH_IGNITION");
        for (std::size_t earlier = 0; epoch && earlier < later; ++earlier) {
            // Epochs are compared as written. One instant given with and without a fraction of a
            // second counts as two epochs, and such maneuvers are not compared further.
            if (maneuvers[earlier].entries.get("MAN_EPOCH_IGNITION") != epoch) continue;
            for (const auto& [key, value] : maneuvers[later].entries.entries) {
                // A keyword that only one of the two maneuvers gives is no conflict. Values are
                // compared as text too, so MAN_DV_1 given as 0.1 and then as 0.10 is refused
                // although the numbers are equal.
                const auto first = maneuvers[earlier].entries.get(key);
                if (first && *first != value) return std::unexpected(OpmError::duplicate_field(key, std::string(*first), value));
            }
        }
    }
    return {};
}

}  // namespace

// Keeps the parameters in the order they first appear, with an index from name to position in
// user_defined. The two must grow together: names A and B get positions 0 and 1, and a second A is
// checked against position 0.
std::expected<void, OpmError> OpmFields::push_user_defined(std::string parameter, std::string value) {
    // The name is passed without a move, so the index copies it and parameter is still whole for
    // the entry or the error below. The size is taken before the push and is therefore the
    // position of the new entry.
    const auto [it, inserted] = user_defined_index_.try_emplace(parameter, user_defined.size());
    if (inserted) {
        user_defined.push_back({std::move(parameter), std::move(value)});
        return {};
    }
    const std::string& stored = user_defined[it->second].value;
    // A repeat with the same value is accepted and dropped, so the list holds each name once.
    if (stored == value) return {};
    return std::unexpected(OpmError::duplicate_field("USER_DEFINED_" + parameter, stored, std::move(value)));
}

// Takes the fields by value because it uses them up, moving comments and lists into the message.
// The order of the steps is part of the behaviour, since the first failure is the one returned:
// conflicts, version, optional blocks, metadata, state, then maneuvers.
std::expected<Opm, OpmError> opm_from_fields(OpmFields fields) {
    const kvn::FieldMap& entries = fields.entries;
    // Runs before any value is looked up, so two different values for one keyword are reported and
    // not settled by whichever the lookup returns.
    if (auto ok = reject_conflict(entries); !ok) return std::unexpected(std::move(ok.error()));
    Opm opm;
    auto version = req_text(entries, "CCSDS_OPM_VERS");
    if (!version) return std::unexpected(std::move(version.error()));
    opm.ccsds_opm_vers = std::move(*version);

    // The block counts as present if the reader flagged it, if it has comments, or if one of its
    // keywords has a value. A block holding only a comment is therefore assembled, and then
    // refused because it has no anomaly.
    if (fields.saw_keplerian || !fields.keplerian_comments.empty() || any_value(entries, kKeplerianKeywords)) {
        // The presence test above must come first, since this call moves the comments away.
        auto block = keplerian(entries, fields.keplerian_comments);
        if (!block) return std::unexpected(std::move(block.error()));
        opm.keplerian = std::move(*block);
    }
    // The flag or a comment alone gives a spacecraft block with no values, which is valid because
    // none of its keywords is required.
    if (fields.saw_spacecraft || !fields.spacecraft_comments.empty() || any_entry(entries, kSpacecraftKeywords)) {
        auto block = spacecraft(entries, fields.spacecraft_comments);
        if (!block) return std::unexpected(std::move(block.error()));
        opm.spacecraft = std::move(*block);
    }
    // Once present by any of these signs, the covariance is read as a whole, and a failure in it
    // refuses the entire message instead of dropping the block.
    if (fields.saw_covariance || !fields.covariance_comments.empty() || covariance_present(entries)) {
        auto block = covariance(entries, fields.covariance_comments);
        if (!block) return std::unexpected(std::move(block.error()));
        opm.covariance = std::move(*block);
    }

    // CREATION_DATE and ORIGINATOR are optional here although the standard
    // requires them: messages without them are common enough to read.
    opm.classification = opt_text(entries, "CLASSIFICATION");
    opm.creation_date = opt_text(entries, "CREATION_DATE");
    opm.originator = opt_text(entries, "ORIGINATOR");
    opm.message_id = opt_text(entries, "MESSAGE_ID");
    opm.comments = std::move(fields.header_comments);

    OpmMetadata& m = opm.metadata;
    // These rows point straight into the message's metadata. The first missing name in this order
    // is the one reported, ahead of a missing TIME_SYSTEM, which is read afterwards.
    const std::array<std::pair<const char*, std::string*>, 4> names = {{{"OBJECT_NAME", &m.object_name},
                                                                        {"OBJECT_ID", &m.object_id},
                                                                        {"CENTER_NAME", &m.center_name},
                                                                        {"REF_FRAME", &m.ref_frame}}};
    if (auto read = req_texts(entries, names); !read) return std::unexpected(std::move(read.error()));
    // May be absent, and nothing here ties it to the value of REF_FRAME.
    m.ref_frame_epoch = opt_text(entries, "REF_FRAME_EPOCH");
    auto time_system = req_text(entries, "TIME_SYSTEM");
    if (!time_system) return std::unexpected(std::move(time_system.error()));
    m.time_system = std::move(*time_system);
    m.comments = std::move(fields.metadata_comments);

    OpmState& s = opm.state;
    auto epoch = req_text(entries, "EPOCH");
    if (!epoch) return std::unexpected(std::move(epoch.error()));
    // The epoch is kept as the text that was given; no calendar check is made at this point.
    s.epoch = std::move(*epoch);
    // Position fills slots 0 to 2 from X, Y and Z, and velocity the same slots of its own array,
    // so a swapped row would mix up axes without any error.
    const std::array<std::pair<const char*, double*>, 6> state = {{{"X", &s.position_km[0]},
                                                                   {"Y", &s.position_km[1]},
                                                                   {"Z", &s.position_km[2]},
                                                                   {"X_DOT", &s.velocity_km_s[0]},
                                                                   {"Y_DOT", &s.velocity_km_s[1]},
                                                                   {"Z_DOT", &s.velocity_km_s[2]}}};
    if (auto read = req_nums(entries, state); !read) return std::unexpected(std::move(read.error()));
    s.comments = std::move(fields.state_comments);

    opm.maneuvers.reserve(fields.maneuvers.size());
    for (ManeuverFields& group : fields.maneuvers) {
        // Every maneuver has its own field map, so conflicts are looked for within each group.
        // MAN_DURATION appearing in two maneuvers is normal and not a duplicate.
        if (auto ok = reject_conflict(group.entries); !ok) return std::unexpected(std::move(ok.error()));
        auto maneuver = parse_maneuver(group);
        if (!maneuver) return std::unexpected(std::move(maneuver.error()));
        opm.maneuvers.push_back(std::move(*maneuver));
    }
    // Comes after the loop so that a missing or malformed value in any maneuver is reported before
    // a conflict between two of them. By then each group has an ignition epoch, which
    // parse_maneuver requires.
    if (auto ok = reject_restated_maneuvers(fields.maneuvers); !ok) return std::unexpected(std::move(ok.error()));
    // The list needs no further check for repeated names where it was filled through
    // push_user_defined, which has already dropped or refused them.
    opm.user_defined = std::move(fields.user_defined);
    opm.user_defined_comments = std::move(fields.user_defined_comments);
    return opm;
}

}  // namespace veldrian_core::astro::opm
