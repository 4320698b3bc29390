/*
 * Sorts keywords by comparing text with small constant tables and reports what does not fit,
 * either as a returned error or as a warning on the caller's list. Numbered keywords such as
 * PATH_2 all go through indexed_suffix_in_range, which separates a keyword of another family from
 * one of this family with a bad number. The order, repeat and presence checks build a warning and
 * let the matching policy axis decide whether it is kept or returned as an error. build_metadata
 * works on a whole collected block, since it compares paths with participants whatever the order
 * of their lines. No state is kept between calls: the running order position and the warning list
 * belong to the caller.
 */
#include "astro/tdm/keywords.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "validate/numbers.hpp"

namespace veldrian_core::astro::tdm {

namespace {

using namespace std::string_view_literals;

// The position in the table is the rank check_keyword_order compares, so moving an entry changes
// which headers count as out of order.
constexpr std::array kHeaderOrder = {"CCSDS_TDM_VERS"sv, "COMMENT"sv, "CREATION_DATE"sv, "ORIGINATOR"sv,
                                     "MESSAGE_ID"sv};

// Families stand here once by their stem: PARTICIPANT_1 and PARTICIPANT_5 both take place 6, and
// CORRECTION_MAG takes the place of CORRECTION, 31. Being listed gives a keyword a rank only;
// known_metadata_keyword decides whether it is accepted.
constexpr std::array kMetadataOrder = {
    "COMMENT"sv,          "TRACK_ID"sv,           "DATA_TYPES"sv,           "TIME_SYSTEM"sv,
    "START_TIME"sv,       "STOP_TIME"sv,          "PARTICIPANT"sv,          "MODE"sv,
    "PATH"sv,             "EPHEMERIS_NAME"sv,     "TRANSMIT_BAND"sv,        "RECEIVE_BAND"sv,
    "TURNAROUND_NUMERATOR"sv, "TURNAROUND_DENOMINATOR"sv, "TIMETAG_REF"sv,  "INTEGRATION_INTERVAL"sv,
    "INTEGRATION_REF"sv,  "FREQ_OFFSET"sv,        "RANGE_MODE"sv,           "RANGE_MODULUS"sv,
    "RANGE_UNITS"sv,      "ANGLE_TYPE"sv,         "REFERENCE_FRAME"sv,      "INTERPOLATION"sv,
    "INTERPOLATION_DEGREE"sv, "DOPPLER_COUNT_BIAS"sv, "DOPPLER_COUNT_SCALE"sv, "DOPPLER_COUNT_ROLLOVER"sv,
    "TRANSMIT_DELAY"sv,   "RECEIVE_DELAY"sv,      "DATA_QUALITY"sv,         "CORRECTION"sv,
    "CORRECTIONS_APPLIED"sv,
};

// Matched whole, so each CORRECTION_ keyword is spelled out here, unlike in the order table. PATH
// and EPHEMERIS_NAME are listed because they are also valid without a number; PARTICIPANT,
// TRANSMIT_DELAY and RECEIVE_DELAY are not, so their bare forms are unknown.
constexpr std::array kPlainMetadata = {
    "MODE"sv, "PATH"sv, "TRACK_ID"sv, "STOP_TIME"sv, "DATA_TYPES"sv, "START_TIME"sv, "RANGE_MODE"sv,
    "ANGLE_TYPE"sv, "TIME_SYSTEM"sv, "TIMETAG_REF"sv, "FREQ_OFFSET"sv, "RANGE_UNITS"sv, "RECEIVE_BAND"sv,
    "DATA_QUALITY"sv, "TRANSMIT_BAND"sv, "RANGE_MODULUS"sv, "INTERPOLATION"sv, "EPHEMERIS_NAME"sv,
    "CORRECTION_MAG"sv, "CORRECTION_RCS"sv, "INTEGRATION_REF"sv, "REFERENCE_FRAME"sv, "CORRECTION_RANGE"sv,
    "DOPPLER_COUNT_BIAS"sv, "CORRECTION_ANGLE_1"sv, "CORRECTION_ANGLE_2"sv, "CORRECTION_DOPPLER"sv,
    "CORRECTION_RECEIVE"sv, "DOPPLER_COUNT_SCALE"sv, "CORRECTIONS_APPLIED"sv, "CORRECTION_TRANSMIT"sv,
    "TURNAROUND_NUMERATOR"sv, "INTEGRATION_INTERVAL"sv, "INTERPOLATION_DEGREE"sv, "TURNAROUND_DENOMINATOR"sv,
    "DOPPLER_COUNT_ROLLOVER"sv, "CORRECTION_ABERRATION_YEARLY"sv, "CORRECTION_ABERRATION_DIURNAL"sv,
};

// Data keywords without an observable kind of their own; they become Other and keep their text.
// One added here gets the unit NotApplicable until unit_for_keyword names it, as MAG and
// DOPPLER_COUNT do now.
constexpr std::array kOtherData = {
    "DOR"sv, "MAG"sv, "RCS"sv, "STEC"sv, "PC_N0"sv, "PR_N0"sv, "PRESSURE"sv, "RHUMIDITY"sv, "TROPO_DRY"sv,
    "TROPO_WET"sv, "CLOCK_BIAS"sv, "VLBI_DELAY"sv, "CLOCK_DRIFT"sv, "TEMPERATURE"sv, "CARRIER_POWER"sv,
    "DOPPLER_COUNT"sv,
};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& table, std::string_view k) {
    return std::find(table.begin(), table.end(), k) != table.end();
}

TdmUnit unit(TdmUnitKind kind) { return TdmUnit{kind, {}}; }

// One PATH value: comma-separated participant numbers 0..255, each with an
// optional '+', white space around each allowed.
std::expected<std::vector<std::uint8_t>, TdmError> path_participants(std::string_view key, std::string_view value) {
    std::vector<std::uint8_t> out;
    std::size_t start = 0;
    // Each pass takes the text up to the next comma, and the last pass takes the rest. "1, 2,+1"
    // gives 1, 2, 1: order and repeats are kept. A successful result is never empty, since an
    // empty value fails on its first piece.
    while (true) {
        const std::size_t comma = value.find(',', start);
        std::string_view piece =
            validate::trim_white_space(value.substr(start, comma == std::string_view::npos ? value.npos : comma - start));
        // The sign is dropped after trimming, so " +2 " is read as 2 while "+ 2" fails on the
        // inner space.
        if (piece.starts_with('+')) piece.remove_prefix(1);
        // Catches an empty value, a doubled comma, a trailing comma as in "1,", and a lone '+'.
        if (piece.empty()) return std::unexpected(TdmError::invalid_field(key, TdmInputErrorKind::InvalidIndex));
        unsigned n = 0;
        for (char c : piece) {
            if (c < '0' || c > '9') {
                return std::unexpected(TdmError::invalid_field(key, TdmInputErrorKind::InvalidIndex));
            }
            n = n * 10 + static_cast<unsigned>(c - '0');
            // Checked after each digit, so n never exceeds 2559 and cannot overflow however long
            // the piece is. Leading zeros pass here, unlike in a keyword's number: "007" is 7.
            if (n > 255) return std::unexpected(TdmError::invalid_field(key, TdmInputErrorKind::InvalidIndex));
        }
        out.push_back(static_cast<std::uint8_t>(n));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return out;
}

}  // namespace

// The spans point at constants of static storage, so callers may keep them.
std::span<const std::string_view> header_order_table() { return kHeaderOrder; }
std::span<const std::string_view> metadata_order_table() { return kMetadataOrder; }

std::optional<std::size_t> order_place(std::span<const std::string_view> table, std::string_view keyword) {
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (table[i] == keyword) return i;
    }
    // A second pass is needed because an exact entry may come after its own prefix:
    // INTERPOLATION_DEGREE is place 24, but a single pass would stop at INTERPOLATION, place 23.
    for (std::size_t i = 0; i < table.size(); ++i) {
        const std::string_view entry = table[i];
        // The size test asks for at least one character after the underscore, so "PATH_" has no
        // place, and it also keeps the index into keyword within bounds.
        if (keyword.size() > entry.size() + 1 && keyword.starts_with(entry) && keyword[entry.size()] == '_') return i;
    }
    return std::nullopt;
}

// COMMENT has a place in the header order but is not counted here.
bool is_header_keyword(std::string_view keyword) {
    return keyword == "CCSDS_TDM_VERS" || keyword == "CREATION_DATE" || keyword == "ORIGINATOR" ||
           keyword == "MESSAGE_ID";
}

std::expected<std::optional<std::uint8_t>, TdmError> indexed_suffix_in_range(std::string_view keyword,
                                                                             std::string_view base,
                                                                             std::uint8_t max) {
    // The bare base is no match rather than an error, which lets callers treat PATH or
    // RECEIVE_FREQ on its own. The size test must come before the index, which would otherwise
    // read past the end.
    if (!keyword.starts_with(base) || keyword.size() == base.size() || keyword[base.size()] != '_') {
        return std::optional<std::uint8_t>{};
    }
    const std::string_view rest = keyword.substr(base.size() + 1);
    const auto bad = [&] { return std::unexpected(TdmError::invalid_field(keyword, TdmInputErrorKind::InvalidIndex)); };
    // From here on the keyword belongs to the family, so a bad rest is an error. "PATH_" and
    // "PATH_01" fail here; "PATH_0" passes and fails the range test below. At most three digits
    // keeps n under 1000.
    if (rest.empty() || rest.size() > 3 || (rest.size() > 1 && rest[0] == '0')) return bad();
    unsigned n = 0;
    for (char c : rest) {
        if (c < '0' || c > '9') return bad();
        n = n * 10 + static_cast<unsigned>(c - '0');
    }
    if (n < 1 || n > max) return bad();
    return std::optional<std::uint8_t>(static_cast<std::uint8_t>(n));
}

// False means an unknown keyword, while an error means a known family with a bad number: PATH_3 is
// an InvalidIndex error, not false.
std::expected<bool, TdmError> known_metadata_keyword(std::string_view keyword) {
    static constexpr std::array<std::pair<std::string_view, std::uint8_t>, 5> kNumbered = {{
        {"PARTICIPANT", 5}, {"PATH", 2}, {"EPHEMERIS_NAME", 5}, {"TRANSMIT_DELAY", 5}, {"RECEIVE_DELAY", 5},
    }};
    for (const auto& [base, max] : kNumbered) {
        auto index = indexed_suffix_in_range(keyword, base, max);
        if (!index) return std::unexpected(std::move(index.error()));
        // Tests whether an index is present, not its value.
        if (*index) return true;
    }
    // Reached by bare bases too, which is how PATH and EPHEMERIS_NAME without a number are
    // accepted.
    return contains(kPlainMetadata, keyword);
}

// Accepts phase counts numbered 1 to 5 and the fixed names of kOtherData. As with metadata, a bad
// number is an error rather than false.
std::expected<bool, TdmError> known_table_3_5_other_keyword(std::string_view keyword) {
    for (std::string_view base : {"RECEIVE_PHASE_CT"sv, "TRANSMIT_PHASE_CT"sv}) {
        auto index = indexed_suffix_in_range(keyword, base, 5);
        if (!index) return std::unexpected(std::move(index.error()));
        if (*index) return true;
    }
    return contains(kOtherData, keyword);
}

TdmError unknown_keyword(std::string_view keyword) {
    return TdmError::invalid_field(keyword, TdmInputErrorKind::UnknownKeyword);
}

// Gives either an observable or an error, UnknownKeyword when no table matches. RECEIVE_FREQ is
// the one keyword here valid both bare, without an index, and numbered.
std::expected<TdmObservable, TdmError> observable_from_keyword(std::string_view keyword) {
    using K = TdmObservableKind;
    if (keyword == "RANGE") return TdmObservable{K::Range, {}, {}};
    if (keyword == "ANGLE_1") return TdmObservable{K::Angle1, {}, {}};
    if (keyword == "ANGLE_2") return TdmObservable{K::Angle2, {}, {}};
    if (keyword == "RECEIVE_FREQ") return TdmObservable{K::ReceiveFreq, {}, {}};
    if (keyword == "DOPPLER_INTEGRATED") return TdmObservable{K::DopplerIntegrated, {}, {}};
    if (keyword == "DOPPLER_INSTANTANEOUS") return TdmObservable{K::DopplerInstantaneous, {}, {}};
    // TRANSMIT_FREQ_RATE must stay before TRANSMIT_FREQ. Tried the other way round,
    // TRANSMIT_FREQ_RATE_3 would match the shorter base with the rest "RATE_3" and be refused as a
    // bad index.
    static constexpr std::array<std::pair<std::string_view, TdmObservableKind>, 3> kNumbered = {{
        {"RECEIVE_FREQ", K::ReceiveFreq}, {"TRANSMIT_FREQ_RATE", K::TransmitFreqRate}, {"TRANSMIT_FREQ", K::TransmitFreq},
    }};
    for (const auto& [base, kind] : kNumbered) {
        auto index = indexed_suffix_in_range(keyword, base, 5);
        if (!index) return std::unexpected(std::move(index.error()));
        if (*index) return TdmObservable{kind, *index, {}};
    }
    auto other = known_table_3_5_other_keyword(keyword);
    if (!other) return std::unexpected(std::move(other.error()));
    // The index stays empty even for RECEIVE_PHASE_CT_2; its number survives only in the stored
    // keyword.
    if (*other) return TdmObservable{K::Other, std::nullopt, std::string(keyword)};
    return std::unexpected(unknown_keyword(keyword));
}

TdmUnit unit_for_keyword(std::string_view keyword, const TdmObservable& observable, const TdmUnit& range_units) {
    using K = TdmObservableKind;
    using U = TdmUnitKind;
    switch (observable.kind) {
        // The one unit that depends on the segment: the caller passes what its metadata gave for
        // RANGE_UNITS.
        case K::Range: return range_units;
        case K::DopplerInstantaneous:
        case K::DopplerIntegrated: return unit(U::KmPerS);
        case K::ReceiveFreq:
        case K::TransmitFreq: return unit(U::Hz);
        case K::TransmitFreqRate: return unit(U::HzPerS);
        case K::Angle1:
        case K::Angle2: return unit(U::Deg);
        // Only Other leaves the switch; its unit is found from the keyword's text below.
        case K::Other: break;
    }
    if (keyword == "DOR" || keyword == "CLOCK_BIAS" || keyword == "VLBI_DELAY") return unit(U::S);
    if (keyword == "CLOCK_DRIFT") return unit(U::SPerS);
    if (keyword == "RCS") return unit(U::M2);
    if (keyword == "STEC") return unit(U::Tecu);
    if (keyword == "PC_N0" || keyword == "PR_N0") return unit(U::DBHz);
    if (keyword == "CARRIER_POWER") return unit(U::DBW);
    if (keyword == "PRESSURE") return unit(U::HPa);
    if (keyword == "RHUMIDITY") return unit(U::Percent);
    if (keyword == "TEMPERATURE") return unit(U::K);
    if (keyword == "TROPO_DRY" || keyword == "TROPO_WET") return unit(U::M);
    return unit(U::NotApplicable);
}

std::optional<TdmError> check_keyword_order(std::uint64_t line, std::string_view keyword, std::string_view section,
                                            std::span<const std::string_view> table, std::size_t& highest,
                                            const TdmPolicy& policy, std::vector<TdmWarning>& warnings) {
    const auto place = order_place(table, keyword);
    // A keyword without a place is not judged here and leaves `highest` as it was.
    if (!place) return std::nullopt;
    // Equal places pass, so PARTICIPANT_1 and PARTICIPANT_2 may follow each other in either order.
    // `highest` must be 0 at the start of a block, or its first lines would be measured against
    // the block before.
    if (*place < highest) {
        TdmWarning w;
        w.kind = TdmWarningKind::KeywordOutOfOrder;
        w.line = line;
        w.keyword = std::string(keyword);
        w.section = section;
        // `highest` is not lowered: after MODE (7), a forgiven START_TIME (4) leaves it at 7, so a
        // STOP_TIME (5) that follows is reported as well.
        return forgive_or_refuse(policy.keyword_order, std::move(w), warnings);
    }
    highest = *place;
    return std::nullopt;
}

std::optional<TdmError> check_repeated_field(std::uint64_t line, std::string_view section, std::string_view keyword,
                                             std::string_view value, std::span<const TdmField> fields,
                                             TdmLeniency leniency, std::vector<TdmWarning>& warnings) {
    // `fields` must hold only the earlier lines; a line added before this check would match
    // itself. The first field with the key decides.
    for (const TdmField& f : fields) {
        if (f.key != keyword) continue;
        // Values are compared as text, so "1" and "1.0" conflict. This comes before the leniency
        // is looked at, since a conflict leaves no single value to keep.
        if (f.value != value) {
            TdmError e;
            e.kind = TdmErrorKind::ConflictingKeyword;
            e.line = line;
            e.keyword = keyword;
            e.first = f.value;
            e.second = value;
            e.section = section;
            return e;
        }
        TdmWarning w;
        w.kind = TdmWarningKind::RepeatedKeyword;
        w.line = line;
        w.keyword = std::string(keyword);
        w.section = section;
        return forgive_or_refuse(leniency, std::move(w), warnings);
    }
    return std::nullopt;
}

std::optional<TdmError> require_keyword(bool present, std::string_view keyword, std::optional<std::uint64_t> segment,
                                        const TdmPolicy& policy, std::vector<TdmWarning>& warnings) {
    if (present) return std::nullopt;
    // No line is set, because an absent keyword has none; the segment tells where it was expected.
    TdmWarning w;
    w.kind = TdmWarningKind::MissingKeyword;
    w.keyword = std::string(keyword);
    w.segment = segment;
    return forgive_or_refuse(policy.missing_keywords, std::move(w), warnings);
}

std::optional<TdmError> check_version(std::optional<std::uint64_t> line, std::string_view version) {
    const std::size_t point = version.find('.');
    auto digits = [](std::string_view s) {
        return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // Needs digits on both sides of the first point: "2.0" passes, while "2", "2." and "2.0.1"
    // fail, the last because its second part holds another point. The form alone is checked, so
    // other version numbers pass too.
    if (point != std::string_view::npos && digits(version.substr(0, point)) && digits(version.substr(point + 1))) {
        return std::nullopt;
    }
    TdmError e;
    e.kind = TdmErrorKind::InvalidVersion;
    e.line = line;
    e.version = version;
    return e;
}

std::expected<TdmMetadata, TdmError> build_metadata(MetadataBlock block, std::uint64_t segment,
                                                    const TdmPolicy& policy, std::vector<TdmWarning>& warnings) {
    TdmMetadata m;
    // Fields that feed no view are passed over here and stay in the raw list. `key` is a view into
    // block.fields, which is why the block is moved out only at the end.
    for (const TdmField& f : block.fields) {
        const std::string_view key = f.key;
        auto participant = indexed_suffix_in_range(key, "PARTICIPANT", 5);
        if (!participant) return std::unexpected(std::move(participant.error()));
        if (*participant) {
            const std::uint8_t n = **participant;
            // The first line of an index wins, so a forgiven repeat adds no second participant.
            // Participants keep the order of their lines.
            if (std::none_of(m.participants.begin(), m.participants.end(),
                             [n](const TdmParticipant& p) { return p.index == n; })) {
                m.participants.push_back(TdmParticipant{n, f.value});
            }
            continue;
        }
        if (key == "MODE" || key == "TIMETAG_REF" || key == "TIME_SYSTEM") {
            std::optional<std::string>& view = key == "MODE" ? m.mode : key == "TIMETAG_REF" ? m.timetag_ref
                                                                                             : m.time_system;
            // An empty value counts as absent, so "TIME_SYSTEM =" with nothing after it is
            // reported as missing below.
            view = f.value.empty() ? std::nullopt : std::optional<std::string>(f.value);
            continue;
        }
        auto path = indexed_suffix_in_range(key, "PATH", 2);
        if (!path) return std::unexpected(std::move(path.error()));
        // Plain PATH gives no index and must be named apart from PATH_1 and PATH_2. Each such line
        // adds its own path, a repeated one included.
        if (*path || key == "PATH") {
            auto list = path_participants(key, f.value);
            if (!list) return std::unexpected(std::move(list.error()));
            m.paths.push_back(TdmPath{f.key, std::move(*list), *path});
            continue;
        }
        if (key == "RANGE_UNITS") {
            // An empty value leaves range_units as it was. Others must match exactly, case
            // included: "KM" is a UnitMismatch.
            if (f.value.empty()) continue;
            if (f.value == "km") {
                m.range_units = unit(TdmUnitKind::Km);
            } else if (f.value == "s") {
                m.range_units = unit(TdmUnitKind::S);
            } else if (f.value == "RU") {
                m.range_units = unit(TdmUnitKind::Ru);
            } else {
                return std::unexpected(TdmError::invalid_field("RANGE_UNITS", TdmInputErrorKind::UnitMismatch));
            }
        }
    }
    // The presence checks follow the loop because only then is it known what the block holds.
    // Under a strict policy a block lacking both keywords reports TIME_SYSTEM.
    if (auto e = require_keyword(m.time_system.has_value(), "TIME_SYSTEM", segment, policy, warnings)) {
        return std::unexpected(std::move(*e));
    }
    if (auto e = require_keyword(!m.participants.empty(), "PARTICIPANT_n", segment, policy, warnings)) {
        return std::unexpected(std::move(*e));
    }
    // Done once all fields are read, so a PATH line may precede its PARTICIPANT lines. PATH = 1,2
    // with only PARTICIPANT_1 defined fails with participant 2. No policy axis applies, so a
    // forgiven lack of participants still fails if the block has a path; a 0 in a path fails too,
    // as indices start at 1.
    for (const TdmPath& p : m.paths) {
        for (std::uint8_t n : p.participants) {
            if (std::none_of(m.participants.begin(), m.participants.end(),
                             [n](const TdmParticipant& q) { return q.index == n; })) {
                TdmError e;
                e.kind = TdmErrorKind::UndefinedParticipant;
                e.keyword = p.key;
                e.segment = segment;
                e.participant = n;
                return std::unexpected(std::move(e));
            }
        }
    }
    // The raw fields go into the result beside the views, which own copies of their text, so the
    // move leaves them intact.
    m.comments = std::move(block.comments);
    m.fields = std::move(block.fields);
    return m;
}

}  // namespace veldrian_core::astro::tdm
