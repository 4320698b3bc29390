/*
 * Checks product identities against the catalogue's conventions, turns an accepted identity into a
 * fixed byte sequence, and builds identities from JSON text. Validation is the centre of it: the
 * reader fills a record and returns it only once validation passes, and the byte form runs the
 * same validation before it writes anything. Validation rebuilds the file name that the other
 * fields imply and compares it with the stated one, then checks those fields against the named
 * centre. The first failed check decides the error, so the order of checks is part of the
 * behaviour callers see.
 */
#include "data/identity.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "error/text_forms.hpp"
#include "format/json.hpp"

namespace veldrian_core::data {

namespace {

using E = DataCatalogError;

// The label is not always a field name: validate also passes the name of a whole naming rule, such
// as "legacy_igs_final", when several fields are tested together.
std::unexpected<DataCatalogError> inconsistent(std::string_view field) {
    return std::unexpected<DataCatalogError>(E::InconsistentProductIdentity{field});
}

ProductFormat format_of(ProductType family) {
    switch (family) {
        case ProductType::Sp3: return ProductFormat::Sp3;
        case ProductType::Clk: return ProductFormat::RinexClk;
        case ProductType::Nav: return ProductFormat::RinexNav;
        case ProductType::Ionex: return ProductFormat::Ionex;
    }
    // Reached only by a value outside the four cases above. A family added to the enum needs its
    // own case, or it is treated as Sp3 here.
    return ProductFormat::Sp3;
}

ProductPublisher publisher_of(AnalysisCenter center) {
    switch (center) {
        case AnalysisCenter::Igs:
        case AnalysisCenter::IgsUlt: return ProductPublisher::Igs;
        case AnalysisCenter::Esa:
        case AnalysisCenter::EsaUlt: return ProductPublisher::Esa;
        case AnalysisCenter::Gfz:
        case AnalysisCenter::GfzUlt: return ProductPublisher::Gfz;
        case AnalysisCenter::WumNrt: return ProductPublisher::Wum;
        // Centres not listed above count as Cod, so a new centre of another publisher needs its
        // own case; otherwise validate would demand Cod for it.
        default: return ProductPublisher::Cod;
    }
}

// An empty result is a real answer, meaning the centre has no horizon. validate compares it
// directly with the identity's optional field, so a horizon given for any other centre is a
// mismatch.
std::optional<std::uint8_t> horizon_of(AnalysisCenter center) {
    if (center == AnalysisCenter::CodPrd1) return 1;
    if (center == AnalysisCenter::CodPrd2) return 2;
    return std::nullopt;
}

// A file name that cannot leave the directory it is stored in.
bool safe_filename(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    // The explicit length 3 keeps the NUL in the search set; built from the bare literal, the view
    // would stop before it and search for the two slashes only.
    if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) return false;
    // Refuses two adjacent dots anywhere, so "a..b" is rejected as well as "..".
    return name.find("..") == std::string_view::npos;
}

// Pads on the left and never cuts: 7 at width 4 gives "0007", while 12345 at width 4 stays
// "12345".
std::string padded(std::uint32_t value, std::size_t width) {
    std::string text = std::to_string(value);
    if (text.size() < width) text.insert(0, width - text.size(), '0');
    return text;
}

// Builds everything after the prefix of a long name, including the leading underscore: date block,
// span, sample, then content and format joined by a dot. validate uses the one result twice, to
// build the expected name and to compare the stated name with the row's prefix.
std::string long_name_tail(const ProductIdentity& id, const ProductTypeConvention& type) {
    std::string tail;
    tail.reserve(48);
    tail += '_';
    tail += date_block(id.date, id.issue);
    tail += '_';
    tail += id.span;
    tail += '_';
    tail += id.sample;
    tail += '_';
    tail += type.content;
    tail += '.';
    tail += type.format;
    return tail;
}

}  // namespace

// These three expose the internal mappings that validate itself uses, so outside callers and
// validation cannot disagree.
ProductFormat family_format(ProductType family) { return format_of(family); }
ProductPublisher center_publisher(AnalysisCenter center) { return publisher_of(center); }
std::optional<std::uint8_t> center_prediction_horizon_days(AnalysisCenter center) { return horizon_of(center); }

// Works from the single fields to the catalogue row, then to the file name, and last to the
// centre. Later steps rely on earlier ones: the date is known to be valid before any catalogue
// rule or week calculation receives it, and the row exists before its span, sample and prefix are
// read.
std::expected<void, DataCatalogError> ProductIdentity::validate() const {
    // The file name is checked first: it becomes a path component of the
    // cache, so nothing else is looked at until it is known to be harmless.
    if (!safe_filename(official_filename)) return std::unexpected(E::InvalidOfficialFilename{official_filename});
    if (!is_valid_product_date(date.year, date.month, date.day)) {
        return std::unexpected(E::InvalidDate{date.year, date.month, date.day});
    }
    if (auto ok = validate_sample(sample); !ok) return ok;
    // A span has the same textual form as a sample, so the same check serves both, but the failure
    // is reported as a span error instead of passing on the sample error.
    if (!validate_sample(span)) return std::unexpected(E::InvalidSpan{span});
    if (issue) {
        if (auto ok = validate_issue(*issue); !ok) return ok;
    }
    auto row = product_convention(analysis_center, family);
    if (!row) return std::unexpected(row.error());
    if (auto ok = validate_product_date(analysis_center, family, date); !ok) return ok;
    if (span != row->span) return inconsistent("span");
    if (auto ok = validate_catalog_sample(analysis_center, family, date, sample, issue); !ok) return ok;
    if (format != format_of(family)) return inconsistent("format");
    if (format_version && (format_version->empty() || format_version->find('\0') != std::string::npos)) {
        return inconsistent("format_version");
    }
    // Horizon and predicted class must come together, and only for Cod with 1 or 2 days. A horizon
    // of 1 on a Final product, a Predicted product without a horizon, and a horizon of 3 are all
    // refused here.
    if (prediction_horizon_days || solution_class == SolutionClass::Predicted) {
        const bool ok = publisher == ProductPublisher::Cod && solution_class == SolutionClass::Predicted &&
                        prediction_horizon_days && (*prediction_horizon_days == 1 || *prediction_horizon_days == 2);
        if (!ok) return inconsistent("prediction_horizon_days");
    }

    // Both questions depend on centre, family and date, and either can fail with its own error.
    // Together with the receiver form they select one of four naming rules below, and the legacy
    // IGS rule wins if more than one applies.
    auto legacy_igs = uses_legacy_igs_final_name(analysis_center, family, date);
    if (!legacy_igs) return std::unexpected(legacy_igs.error());
    auto legacy_code = uses_legacy_code_name(analysis_center, family, date);
    if (!legacy_code) return std::unexpected(legacy_code.error());
    const ProductTypeConvention& type = product_type_convention(family);
    const bool issue_is_midnight = issue && *issue == "0000";
    bool long_name = false;
    std::string expected;
    std::string tail;
    // The short legacy name shows only week and weekday, so the fields it cannot express are
    // pinned to fixed values here. Otherwise identities that differ in issue, campaign or version
    // would share one name.
    if (*legacy_igs) {
        const bool ok = issue_is_midnight && solution_class == SolutionClass::Final &&
                        publisher == ProductPublisher::Igs && campaign == Campaign::Ops && filename_version == 0 &&
                        span == row->span && sample == row->sample;
        if (!ok) return inconsistent("legacy_igs_final");
        auto week = date.gps_week();
        if (!week) return std::unexpected(week.error());
        auto dow = date.gps_day_of_week();
        if (!dow) return std::unexpected(dow.error());
        // The week fills four digits and the weekday follows without a separator: week 900, day 3
        // gives "igs09003.sp3".
        expected = "igs" + padded(*week, 4) + std::to_string(*dow) + ".sp3";
    } else if (*legacy_code) {
        // The campaign is wrapped in an optional so that an empty result for the row's prefix
        // compares unequal and is refused. The sample is not compared with the row here; the
        // catalogue sample check above has already covered it.
        const bool ok = publisher == ProductPublisher::Cod && solution_class == SolutionClass::Final &&
                        issue_is_midnight && std::optional<Campaign>(campaign) == convention_campaign(row->prefix) &&
                        filename_version == 0 && span == row->span;
        if (!ok) return inconsistent("legacy_code_final");
        auto name = legacy_code_filename(family, date);
        if (!name) return std::unexpected(name.error());
        expected = std::move(*name);
    } else if (type.receiver_form) {
        // The broadcast file is the one form that must have no issue, which is why its date block
        // is built with an empty one.
        const bool ok = !issue && publisher == ProductPublisher::Igs && solution_class == SolutionClass::Broadcast &&
                        campaign == Campaign::Brd && filename_version == 0 && span == "01D" && sample == "01D";
        if (!ok) return inconsistent("broadcast_navigation");
        expected = "BRDC00WRD_R_" + date_block(date, std::nullopt) + "_" + span + "_" + std::string(type.content) +
                   "." + std::string(type.format);
    } else {
        long_name = true;
        // A centre with no listed issues accepts "0000" only. A missing issue is refused in both
        // cases, because the flag starts false and is set only when an issue is present.
        const auto issues = center_issues(analysis_center);
        bool issue_ok = false;
        if (issue) {
            if (issues.empty()) {
                issue_ok = *issue == "0000";
            } else {
                for (const auto listed : issues) issue_ok = issue_ok || listed == *issue;
            }
        }
        if (!issue_ok) return inconsistent("issue");
        auto token = sampled_solution_token(solution_class, prediction_horizon_days);
        if (!token) return std::unexpected(token.error());
        tail = long_name_tail(*this, type);
        expected.reserve(64);
        expected += publisher_code(publisher);
        expected += std::to_string(filename_version);
        expected += campaign_code(campaign);
        expected += *token;
        expected += tail;
    }
    // The comparison is exact for all four naming rules, including letter case and extension.
    if (official_filename != expected) return inconsistent("official_filename");

    // The name agrees with the identity's own fields; what remains is that
    // those fields belong to the centre that the identity names.
    if (publisher != publisher_of(analysis_center)) return inconsistent("analysis_center");
    auto solution = product_solution_class(analysis_center, family);
    if (!solution) return std::unexpected(solution.error());
    if (solution_class != *solution) return inconsistent("analysis_center");
    // Catches a horizon that fits its own name but not the centre: CodPrd2 with horizon 1 passes
    // the earlier horizon test and is refused here.
    if (prediction_horizon_days != horizon_of(analysis_center)) return inconsistent("analysis_center");
    // The official name is the row's prefix and the same tail.
    const std::string_view official = official_filename;
    // The length test is needed beside the prefix and tail tests, which alone would accept extra
    // text between the two parts or parts that overlap.
    if (long_name && (official.size() != row->prefix.size() + tail.size() || !official.starts_with(row->prefix) ||
                      !official.ends_with(tail))) {
        return inconsistent("analysis_center");
    }
    return {};
}

// Gives the fields as text in the order of kFieldNames, separated by NUL bytes. Invalid identities
// yield their validation error and no bytes.
std::expected<std::vector<std::uint8_t>, DataCatalogError> ProductIdentity::canonical_bytes() const {
    if (auto ok = validate(); !ok) return std::unexpected(ok.error());
    // Absent optional values become empty texts but keep their place, so the output has 13
    // separators whatever is set. validate refuses an empty format version and a NUL inside it or
    // the file name, so an absent version stays distinct from a present one. Reordering entries
    // changes the resulting bytes.
    const std::string texts[] = {
        std::string(product_type_code(family)),
        std::string(center_code(analysis_center)),
        std::string(publisher_code(publisher)),
        std::string(solution_class_code(solution_class)),
        std::string(campaign_code(campaign)),
        std::to_string(filename_version),
        padded(static_cast<std::uint32_t>(date.year), 4) + "-" + padded(date.month, 2) + "-" + padded(date.day, 2),
        issue.value_or(std::string()),
        span,
        sample,
        official_filename,
        std::string(product_format_code(format)),
        format_version.value_or(std::string()),
        prediction_horizon_days ? std::to_string(*prediction_horizon_days) : std::string(),
    };
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < std::size(texts); ++i) {
        if (i > 0) bytes.push_back(0);
        bytes.insert(bytes.end(), texts[i].begin(), texts[i].end());
    }
    return bytes;
}

// ---------------------------------------------------------------------------
// Identity JSON reader

namespace {

// Position matters: identity_from_json reads values by these indices, kOptional runs parallel to
// this list, and the three constants below point into it. Moving a name means changing all of
// them.
constexpr std::array<std::string_view, 14> kFieldNames = {
    "family", "analysis_center", "publisher", "solution_class", "campaign", "filename_version", "date",
    "issue",  "span",            "sample",    "official_filename", "format", "format_version",
    "prediction_horizon_days"};
constexpr std::size_t kFilenameVersion = 5;
constexpr std::size_t kFormatVersion = 12;
constexpr std::size_t kHorizon = 13;
constexpr std::array<bool, 14> kOptional = {false, false, false, false, false, false, false,
                                            false, false, false, false, false, true,  true};

using format::json::Value;

// The value types of the record: texts, two small integers, and two fields
// that may be null.
std::optional<std::string> check_identity_field(std::size_t index, const Value& v) {
    // An empty result accepts the value; a returned text is the refusal message. Null passes only
    // for the two nullable fields.
    const bool nullable = index == kFormatVersion || index == kHorizon;
    const bool integer = index == kFilenameVersion || index == kHorizon;
    if (nullable && v.kind == Value::Kind::Null) return std::nullopt;
    if (!integer) {
        if (v.kind == Value::Kind::String) return std::nullopt;
        return "invalid type: " + format::json::describe(v) + ", expected a string";
    }
    if (v.kind == Value::Kind::Number) {
        const auto n = format::json::number_facts(v.text);
        // The bound of 255 is what lets the reader narrow these numbers to eight bits later. 255
        // is accepted, while 256 and -1 are integers outside the range and get "invalid value"
        // instead of "invalid type".
        if (n.is_integer && !n.negative && n.magnitude <= 255) return std::nullopt;
        if (n.is_integer) return "invalid value: " + format::json::describe(v) + ", expected u8";
    }
    return "invalid type: " + format::json::describe(v) + ", expected u8";
}

// Plain decimal with an optional leading "+", refused with the texts of the
// standard integer parser that the identity format was first read with.
template <class Int>
std::expected<Int, std::string> parse_int(std::string_view text) {
    if (text.empty()) return std::unexpected(std::string("cannot parse integer from empty string"));
    std::string_view digits = text;
    // std::from_chars does not accept a leading plus, so one is removed here. A plus alone, or a
    // second one, is refused as an invalid digit.
    if (digits.front() == '+') {
        digits.remove_prefix(1);
        if (digits.empty()) return std::unexpected(std::string("invalid digit found in string"));
    }
    // Checked before conversion because std::from_chars would accept a minus sign for signed types
    // and would stop quietly at the first other character.
    for (char c : digits) {
        if (c < '0' || c > '9') return std::unexpected(std::string("invalid digit found in string"));
    }
    Int value{};
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The limit is that of Int, so "300" is refused for a month or day read as eight bits but
    // accepted for a year.
    if (ec == std::errc::result_out_of_range) return std::unexpected(std::string("number too large to fit in target type"));
    if (ec != std::errc() || end != digits.data() + digits.size()) {
        return std::unexpected(std::string("invalid digit found in string"));
    }
    return value;
}

// Dereferences without a test, so it is used for the required fields only; the two optional ones
// are checked for null before they are read.
const std::string& text_of(const Value* v) { return v->text; }

std::unexpected<IdentityJsonError> refuse(std::string message) {
    return std::unexpected(IdentityJsonError{std::move(message)});
}

}  // namespace

std::expected<ProductIdentity, IdentityJsonError> identity_from_json(std::string_view text) {
    auto root = format::json::parse(text);
    if (!root) return refuse(root.error().message);
    const format::json::RecordShape shape{"struct IdentityInput", kFieldNames, kOptional, false};
    auto fields = format::json::read_record(text, *root, shape, check_identity_field);
    if (!fields) return refuse(fields.error().message);
    const auto& f = *fields;

    // The date: year, then month, then day, each checked before the next
    // part's presence is.
    const std::string& date_text = text_of(f[6]);
    // The parts are views into the date text held by the record's fields, so no digits are copied
    // and the fields must outlive them.
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // Adds at least one part even for an empty text, so parts[0] exists. "2024-05-01" gives three
    // parts, and a leading dash gives an empty first part, which fails as an empty integer; a
    // negative year therefore cannot be read.
    while (true) {
        const std::size_t dash = date_text.find('-', start);
        parts.push_back(std::string_view(date_text).substr(start, dash == std::string::npos ? std::string::npos
                                                                                             : dash - start));
        if (dash == std::string::npos) break;
        start = dash + 1;
    }
    auto year = parse_int<std::int32_t>(parts[0]);
    if (!year) return refuse(year.error());
    // The part count is tested between conversions, so "2024-xx" reports the bad digit, while
    // "2024-05" reports an invalid date.
    if (parts.size() < 2) return refuse("invalid identity date");
    auto month = parse_int<std::uint8_t>(parts[1]);
    if (!month) return refuse(month.error());
    if (parts.size() < 3) return refuse("invalid identity date");
    auto day = parse_int<std::uint8_t>(parts[2]);
    if (!day) return refuse(day.error());
    if (parts.size() > 3) return refuse("invalid identity date");

    ProductIdentity id;
    // The date's digits were read first, so a malformed date is reported ahead of an unknown
    // family. Whether the date exists in the calendar is tested only after the campaign.
    auto family = product_type_from_code(text_of(f[0]));
    if (!family) return refuse("unknown product family");
    id.family = *family;
    auto center = center_from_str(text_of(f[1]));
    if (!center) return refuse(center.error().display());
    id.analysis_center = *center;
    auto publisher = publisher_from_code(text_of(f[2]));
    if (!publisher) return refuse("unknown product publisher");
    id.publisher = *publisher;
    auto solution = solution_class_from_code(text_of(f[3]));
    if (!solution) return refuse("unknown solution class");
    id.solution_class = *solution;
    auto campaign = campaign_from_code(text_of(f[4]));
    if (!campaign) return refuse("unknown product campaign");
    id.campaign = *campaign;
    // The cast cannot cut the value, because check_identity_field has already limited it to 0
    // through 255.
    id.filename_version = static_cast<std::uint8_t>(format::json::number_facts(f[5]->text).magnitude);
    auto date = ProductDate::make(*year, *month, *day);
    if (!date) return refuse(date.error().display());
    id.date = *date;
    auto format = product_format_from_code(text_of(f[11]));
    if (!format) return refuse("unknown product format");
    id.format = *format;
    // The issue field must be present in the JSON, so an empty text stands for no issue. Broadcast
    // navigation identities need this form, since validate refuses them if an issue is set.
    if (const std::string& issue = text_of(f[7]); !issue.empty()) id.issue = issue;
    id.span = text_of(f[8]);
    id.sample = text_of(f[9]);
    id.official_filename = text_of(f[10]);
    // Null or a missing entry leaves the version unset. An empty text is stored as present, and
    // validate then refuses it.
    if (f[12] && f[12]->kind == Value::Kind::String) id.format_version = f[12]->text;
    if (f[13] && f[13]->kind == Value::Kind::Number) {
        id.prediction_horizon_days = static_cast<std::uint8_t>(format::json::number_facts(f[13]->text).magnitude);
    }
    // Up to here each field has been read on its own; this call tests how they fit together, so no
    // identity is returned without passing it.
    if (auto ok = id.validate(); !ok) return refuse(ok.error().display());
    return id;
}

std::expected<DistributionSource, IdentityJsonError> distribution_source_from_text(std::string_view text) {
    if (auto source = distribution_source_from_code(text)) return *source;
    return refuse("unknown distribution source");
}

}  // namespace veldrian_core::data
