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

namespace veldrian_core::data {

namespace {

using E = DataCatalogError;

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
        default: return ProductPublisher::Cod;
    }
}

std::optional<std::uint8_t> horizon_of(AnalysisCenter center) {
    if (center == AnalysisCenter::CodPrd1) return 1;
    if (center == AnalysisCenter::CodPrd2) return 2;
    return std::nullopt;
}

// A file name that cannot leave the directory it is stored in.
bool safe_filename(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) return false;
    return name.find("..") == std::string_view::npos;
}

std::string padded(std::uint32_t value, std::size_t width) {
    std::string text = std::to_string(value);
    if (text.size() < width) text.insert(0, width - text.size(), '0');
    return text;
}

std::string long_name_tail(const ProductIdentity& id, const ProductTypeConvention& type) {
    return "_" + date_block(id.date, id.issue) + "_" + id.span + "_" + id.sample + "_" + std::string(type.content) +
           "." + std::string(type.format);
}

}  // namespace

ProductFormat family_format(ProductType family) { return format_of(family); }
ProductPublisher center_publisher(AnalysisCenter center) { return publisher_of(center); }
std::optional<std::uint8_t> center_prediction_horizon_days(AnalysisCenter center) { return horizon_of(center); }

std::expected<void, DataCatalogError> ProductIdentity::validate() const {
    // The file name is checked first: it becomes a path component of the
    // cache, so nothing else is looked at until it is known to be harmless.
    if (!safe_filename(official_filename)) return std::unexpected(E::InvalidOfficialFilename{official_filename});
    if (!is_valid_product_date(date.year, date.month, date.day)) {
        return std::unexpected(E::InvalidDate{date.year, date.month, date.day});
    }
    if (auto ok = validate_sample(sample); !ok) return ok;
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
    if (prediction_horizon_days || solution_class == SolutionClass::Predicted) {
        const bool ok = publisher == ProductPublisher::Cod && solution_class == SolutionClass::Predicted &&
                        prediction_horizon_days && (*prediction_horizon_days == 1 || *prediction_horizon_days == 2);
        if (!ok) return inconsistent("prediction_horizon_days");
    }

    auto legacy_igs = uses_legacy_igs_final_name(analysis_center, family, date);
    if (!legacy_igs) return std::unexpected(legacy_igs.error());
    auto legacy_code = uses_legacy_code_name(analysis_center, family, date);
    if (!legacy_code) return std::unexpected(legacy_code.error());
    const ProductTypeConvention& type = product_type_convention(family);
    const bool issue_is_midnight = issue && *issue == "0000";
    bool long_name = false;
    std::string expected;
    if (*legacy_igs) {
        const bool ok = issue_is_midnight && solution_class == SolutionClass::Final &&
                        publisher == ProductPublisher::Igs && campaign == Campaign::Ops && filename_version == 0 &&
                        span == row->span && sample == row->sample;
        if (!ok) return inconsistent("legacy_igs_final");
        auto week = date.gps_week();
        if (!week) return std::unexpected(week.error());
        auto dow = date.gps_day_of_week();
        if (!dow) return std::unexpected(dow.error());
        expected = "igs" + padded(*week, 4) + std::to_string(*dow) + ".sp3";
    } else if (*legacy_code) {
        const bool ok = publisher == ProductPublisher::Cod && solution_class == SolutionClass::Final &&
                        issue_is_midnight && std::optional<Campaign>(campaign) == convention_campaign(row->prefix) &&
                        filename_version == 0 && span == row->span;
        if (!ok) return inconsistent("legacy_code_final");
        auto name = legacy_code_filename(family, date);
        if (!name) return std::unexpected(name.error());
        expected = std::move(*name);
    } else if (type.receiver_form) {
        const bool ok = !issue && publisher == ProductPublisher::Igs && solution_class == SolutionClass::Broadcast &&
                        campaign == Campaign::Brd && filename_version == 0 && span == "01D" && sample == "01D";
        if (!ok) return inconsistent("broadcast_navigation");
        expected = "BRDC00WRD_R_" + date_block(date, std::nullopt) + "_" + span + "_" + std::string(type.content) +
                   "." + std::string(type.format);
    } else {
        long_name = true;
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
        expected = std::string(publisher_code(publisher)) + std::to_string(filename_version) +
                   std::string(campaign_code(campaign)) + *token + long_name_tail(*this, type);
    }
    if (official_filename != expected) return inconsistent("official_filename");

    // The name agrees with the identity's own fields; what remains is that
    // those fields belong to the centre that the identity names.
    if (publisher != publisher_of(analysis_center)) return inconsistent("analysis_center");
    auto solution = product_solution_class(analysis_center, family);
    if (!solution) return std::unexpected(solution.error());
    if (solution_class != *solution) return inconsistent("analysis_center");
    if (prediction_horizon_days != horizon_of(analysis_center)) return inconsistent("analysis_center");
    if (long_name && official_filename != std::string(row->prefix) + long_name_tail(*this, type)) {
        return inconsistent("analysis_center");
    }
    return {};
}

// ---------------------------------------------------------------------------
// Identity JSON reader

namespace {

constexpr std::array<std::string_view, 14> kFieldNames = {
    "family", "analysis_center", "publisher", "solution_class", "campaign", "filename_version", "date",
    "issue",  "span",            "sample",    "official_filename", "format", "format_version",
    "prediction_horizon_days"};
constexpr std::size_t kFilenameVersion = 5;
constexpr std::size_t kFormatVersion = 12;
constexpr std::size_t kHorizon = 13;
constexpr std::string_view kStructName = "struct IdentityInput";
// Arrays and objects that may be open at once, the record's own included:
// opening the 128th is refused before it is entered, so hostile nesting
// ends as an error instead of exhausting the stack.
constexpr std::size_t kRecursionLimit = 128;

// One field's value as read: a text, an integer, or JSON null.
struct Null {};
using FieldValue = std::variant<std::string, std::uint8_t, Null>;

struct Failure {
    std::string message;
};

// A strict JSON reader specialised to the identity record, so that its
// messages name the field kind expected and the position in the text the
// way callers of the identity API are used to reading them.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    std::expected<std::array<std::optional<FieldValue>, 14>, Failure> read() {
        std::array<std::optional<FieldValue>, 14> fields;
        skip_blank();
        if (at_end()) return fail_peek("EOF while parsing a value");
        const char c = text_[pos_];
        if (c == '{') {
            if (auto ok = read_object(fields); !ok) return std::unexpected(ok.error());
        } else if (c == '[') {
            if (auto ok = read_array(fields); !ok) return std::unexpected(ok.error());
        } else {
            auto kind = skip_value_describing();
            if (!kind) return std::unexpected(kind.error());
            return fail_here("invalid type: " + *kind + ", expected " + std::string(kStructName));
        }
        skip_blank();
        if (!at_end()) return fail_peek("trailing characters");
        return fields;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t open_ = 1;  // the record's own object or array

    bool at_end() const { return pos_ >= text_.size(); }

    void skip_blank() {
        while (!at_end() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r')) {
            ++pos_;
        }
    }

    // Line and column of the byte index (column 0 before the first byte of
    // a line).
    std::string position_of(std::size_t index) const {
        index = std::min(index, text_.size());
        std::size_t line = 1;
        std::size_t line_start = 0;
        for (std::size_t i = 0; i < index; ++i) {
            if (text_[i] == '\n') {
                ++line;
                line_start = i + 1;
            }
        }
        return " at line " + std::to_string(line) + " column " + std::to_string(index - line_start);
    }
    // At the last byte consumed.
    std::unexpected<Failure> fail_here(const std::string& what) const {
        return std::unexpected(Failure{what + position_of(pos_)});
    }
    // At the byte about to be read.
    std::unexpected<Failure> fail_peek(const std::string& what) const {
        return std::unexpected(Failure{what + position_of(pos_ + 1)});
    }

    std::expected<void, Failure> read_object(std::array<std::optional<FieldValue>, 14>& fields) {
        ++pos_;  // '{'
        skip_blank();
        bool first = true;
        while (true) {
            if (at_end()) return fail_peek("EOF while parsing an object");
            if (text_[pos_] == '}') {
                if (!first) return fail_peek("trailing comma");
                break;
            }
            if (text_[pos_] != '"') return fail_peek("key must be a string");
            auto key = read_string();
            if (!key) return std::unexpected(key.error());
            std::optional<std::size_t> index;
            for (std::size_t i = 0; i < kFieldNames.size(); ++i) {
                if (kFieldNames[i] == *key) index = i;
            }
            if (index && fields[*index]) return fail_here("duplicate field `" + *key + "`");
            skip_blank();
            if (at_end()) return fail_peek("EOF while parsing an object");
            if (text_[pos_] != ':') return fail_peek("expected `:`");
            ++pos_;
            skip_blank();
            if (index) {
                auto value = read_field(*index);
                if (!value) return std::unexpected(value.error());
                fields[*index] = std::move(*value);
            } else {
                // Keys outside the record are ignored, but must still hold JSON.
                if (auto skipped = skip_value_describing(); !skipped) return std::unexpected(skipped.error());
            }
            skip_blank();
            if (at_end()) return fail_peek("EOF while parsing an object");
            if (text_[pos_] == ',') {
                ++pos_;
                skip_blank();
                first = false;
                continue;
            }
            if (text_[pos_] == '}') break;
            return fail_peek("expected `,` or `}`");
        }
        ++pos_;  // '}'
        for (std::size_t i = 0; i < kFieldNames.size(); ++i) {
            if (fields[i] || i == kFormatVersion || i == kHorizon) continue;
            return fail_here("missing field `" + std::string(kFieldNames[i]) + "`");
        }
        return {};
    }

    std::expected<void, Failure> read_array(std::array<std::optional<FieldValue>, 14>& fields) {
        ++pos_;  // '['
        std::size_t count = 0;
        skip_blank();
        while (count < fields.size()) {
            if (at_end()) return fail_peek("EOF while parsing a list");
            if (text_[pos_] == ']') {
                if (count > 0) return fail_peek("trailing comma");
                break;
            }
            auto value = read_field(count);
            if (!value) return std::unexpected(value.error());
            fields[count++] = std::move(*value);
            skip_blank();
            if (at_end()) return fail_peek("EOF while parsing a list");
            if (text_[pos_] == ',') {
                if (count == fields.size()) break;  // one element too many
                ++pos_;
                skip_blank();
                continue;
            }
            if (text_[pos_] == ']') break;
            return fail_peek("expected `,` or `]`");
        }
        if (count < fields.size()) {
            ++pos_;  // ']'
            return fail_here("invalid length " + std::to_string(count) + ", expected " + std::string(kStructName) +
                             " with 14 elements");
        }
        if (at_end()) return fail_peek("EOF while parsing a list");
        if (text_[pos_] == ',') {
            ++pos_;
            skip_blank();
            if (!at_end() && text_[pos_] == ']') return fail_peek("trailing comma");
            return fail_peek("trailing characters");
        }
        if (text_[pos_] != ']') return fail_peek("trailing characters");
        ++pos_;
        return {};
    }

    std::expected<FieldValue, Failure> read_field(std::size_t index) {
        const bool nullable = index == kFormatVersion || index == kHorizon;
        const bool integer = index == kFilenameVersion || index == kHorizon;
        if (at_end()) return fail_peek("EOF while parsing a value");
        if (nullable && text_[pos_] == 'n') {
            if (auto ok = read_literal("null"); !ok) return std::unexpected(ok.error());
            return Null{};
        }
        if (!integer && text_[pos_] == '"') {
            auto text = read_string();
            if (!text) return std::unexpected(text.error());
            return std::move(*text);
        }
        if (integer && (text_[pos_] == '-' || (text_[pos_] >= '0' && text_[pos_] <= '9'))) {
            auto number = read_number();
            if (!number) return std::unexpected(number.error());
            if (number->is_integer && !number->negative && number->magnitude <= 255) {
                return static_cast<std::uint8_t>(number->magnitude);
            }
            if (number->is_integer) return fail_here("invalid value: " + number->describe() + ", expected u8");
            return fail_here("invalid type: " + number->describe() + ", expected u8");
        }
        auto kind = skip_value_describing();
        if (!kind) return std::unexpected(kind.error());
        return fail_here("invalid type: " + *kind + ", expected " + (integer ? "u8" : "a string"));
    }

    std::expected<void, Failure> read_literal(std::string_view word) {
        ++pos_;
        for (std::size_t i = 1; i < word.size(); ++i) {
            if (at_end()) return fail_peek("EOF while parsing a value");
            if (text_[pos_] != word[i]) return fail_peek("expected ident");
            ++pos_;
        }
        return {};
    }

    struct Number {
        bool negative = false;
        bool is_integer = true;
        std::uint64_t magnitude = 0;
        std::string_view text;
        std::string describe() const {
            if (is_integer) return "integer `" + std::string(negative ? "-" : "") + std::to_string(magnitude) + "`";
            double value = 0.0;
            std::from_chars(text.data(), text.data() + text.size(), value);
            return "floating point `" + error::debug_f64(value) + "`";
        }
    };

    std::expected<Number, Failure> read_number() {
        Number n;
        const std::size_t start = pos_;
        if (text_[pos_] == '-') {
            n.negative = true;
            ++pos_;
        }
        if (at_end()) return fail_peek("EOF while parsing a value");
        if (text_[pos_] < '0' || text_[pos_] > '9') return fail_peek("invalid number");
        if (text_[pos_] == '0') {
            ++pos_;
            if (!at_end() && text_[pos_] >= '0' && text_[pos_] <= '9') return fail_peek("invalid number");
        } else {
            while (!at_end() && text_[pos_] >= '0' && text_[pos_] <= '9') {
                const std::uint64_t digit = static_cast<std::uint64_t>(text_[pos_] - '0');
                // Integers beyond 64 bits are read as floating point.
                if (n.magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) n.is_integer = false;
                n.magnitude = n.magnitude * 10 + digit;
                ++pos_;
            }
        }
        if (!at_end() && text_[pos_] == '.') {
            n.is_integer = false;
            ++pos_;
            if (at_end() || text_[pos_] < '0' || text_[pos_] > '9') return fail_peek("invalid number");
            while (!at_end() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
        }
        if (!at_end() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
            n.is_integer = false;
            ++pos_;
            if (!at_end() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
            if (at_end() || text_[pos_] < '0' || text_[pos_] > '9') return fail_peek("invalid number");
            while (!at_end() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
        }
        n.text = text_.substr(start, pos_ - start);
        return n;
    }

    static void append_utf8(std::string& out, std::uint32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    std::expected<std::uint32_t, Failure> read_hex4() {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            if (at_end()) return fail_peek("EOF while parsing a string");
            const char c = text_[pos_];
            int digit = -1;
            if (c >= '0' && c <= '9') digit = c - '0';
            if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
            if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
            if (digit < 0) return fail_peek("invalid escape");
            value = value * 16 + static_cast<std::uint32_t>(digit);
            ++pos_;
        }
        return value;
    }

    // A JSON string starting at the opening quote, unescaped.
    std::expected<std::string, Failure> read_string() {
        ++pos_;  // opening quote
        std::string out;
        while (true) {
            if (at_end()) return fail_peek("EOF while parsing a string");
            const char c = text_[pos_];
            if (c == '"') {
                ++pos_;
                return out;
            }
            if (static_cast<unsigned char>(c) < 0x20) {
                ++pos_;
                return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
            }
            if (c != '\\') {
                out += c;
                ++pos_;
                continue;
            }
            ++pos_;
            if (at_end()) return fail_peek("EOF while parsing a string");
            const char escape = text_[pos_++];
            switch (escape) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    auto first = read_hex4();
                    if (!first) return std::unexpected(first.error());
                    std::uint32_t cp = *first;
                    if (cp >= 0xDC00 && cp <= 0xDFFF) return fail_here("lone leading surrogate in hex escape");
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        if (pos_ + 1 >= text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
                            return fail_here("unexpected end of hex escape");
                        }
                        pos_ += 2;
                        auto second = read_hex4();
                        if (!second) return std::unexpected(second.error());
                        if (*second < 0xDC00 || *second > 0xDFFF) return fail_here("lone leading surrogate in hex escape");
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (*second - 0xDC00);
                    }
                    append_utf8(out, cp);
                    break;
                }
                default: return fail_here("invalid escape");
            }
        }
    }

    // Skips any JSON value and names its kind as the refusal texts do.
    std::expected<std::string, Failure> skip_value_describing() {
        if (at_end()) return fail_peek("EOF while parsing a value");
        const char c = text_[pos_];
        if (c == '"') {
            auto text = read_string();
            if (!text) return std::unexpected(text.error());
            return "string " + error::debug_str(*text);
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            auto number = read_number();
            if (!number) return std::unexpected(number.error());
            return number->describe();
        }
        if (c == 't') {
            if (auto ok = read_literal("true"); !ok) return std::unexpected(ok.error());
            return std::string("boolean `true`");
        }
        if (c == 'f') {
            if (auto ok = read_literal("false"); !ok) return std::unexpected(ok.error());
            return std::string("boolean `false`");
        }
        if (c == 'n') {
            if (auto ok = read_literal("null"); !ok) return std::unexpected(ok.error());
            return std::string("null");
        }
        if (c == '[' || c == '{') {
            if (open_ + 1 >= kRecursionLimit) return fail_peek("recursion limit exceeded");
            ++open_;
            const bool list = c == '[';
            const char close = list ? ']' : '}';
            const std::string eof = list ? "EOF while parsing a list" : "EOF while parsing an object";
            ++pos_;
            skip_blank();
            bool first = true;
            while (true) {
                if (at_end()) return fail_peek(eof);
                if (text_[pos_] == close) {
                    if (!first) return fail_peek("trailing comma");
                    break;
                }
                if (!list) {
                    if (text_[pos_] != '"') return fail_peek("key must be a string");
                    if (auto key = read_string(); !key) return std::unexpected(key.error());
                    skip_blank();
                    if (at_end()) return fail_peek(eof);
                    if (text_[pos_] != ':') return fail_peek("expected `:`");
                    ++pos_;
                    skip_blank();
                }
                if (auto inner = skip_value_describing(); !inner) return std::unexpected(inner.error());
                skip_blank();
                if (at_end()) return fail_peek(eof);
                if (text_[pos_] == ',') {
                    ++pos_;
                    skip_blank();
                    first = false;
                    continue;
                }
                if (text_[pos_] == close) break;
                return fail_peek(list ? "expected `,` or `]`" : "expected `,` or `}`");
            }
            ++pos_;
            --open_;
            return std::string(list ? "sequence" : "map");
        }
        return fail_peek("expected value");
    }
};

// Plain decimal with an optional leading "+", refused with the texts of the
// standard integer parser that the identity format was first read with.
template <class Int>
std::expected<Int, std::string> parse_int(std::string_view text) {
    if (text.empty()) return std::unexpected(std::string("cannot parse integer from empty string"));
    std::string_view digits = text;
    if (digits.front() == '+') {
        digits.remove_prefix(1);
        if (digits.empty()) return std::unexpected(std::string("invalid digit found in string"));
    }
    for (char c : digits) {
        if (c < '0' || c > '9') return std::unexpected(std::string("invalid digit found in string"));
    }
    Int value{};
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec == std::errc::result_out_of_range) return std::unexpected(std::string("number too large to fit in target type"));
    if (ec != std::errc() || end != digits.data() + digits.size()) {
        return std::unexpected(std::string("invalid digit found in string"));
    }
    return value;
}

const std::string& text_of(const std::optional<FieldValue>& v) { return std::get<std::string>(*v); }

std::unexpected<IdentityJsonError> refuse(std::string message) {
    return std::unexpected(IdentityJsonError{std::move(message)});
}

}  // namespace

std::expected<ProductIdentity, IdentityJsonError> identity_from_json(std::string_view text) {
    auto fields = Reader(text).read();
    if (!fields) return refuse(fields.error().message);
    const auto& f = *fields;

    // The date: year, then month, then day, each checked before the next
    // part's presence is.
    const std::string& date_text = text_of(f[6]);
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t dash = date_text.find('-', start);
        parts.push_back(std::string_view(date_text).substr(start, dash == std::string::npos ? std::string::npos
                                                                                             : dash - start));
        if (dash == std::string::npos) break;
        start = dash + 1;
    }
    auto year = parse_int<std::int32_t>(parts[0]);
    if (!year) return refuse(year.error());
    if (parts.size() < 2) return refuse("invalid identity date");
    auto month = parse_int<std::uint8_t>(parts[1]);
    if (!month) return refuse(month.error());
    if (parts.size() < 3) return refuse("invalid identity date");
    auto day = parse_int<std::uint8_t>(parts[2]);
    if (!day) return refuse(day.error());
    if (parts.size() > 3) return refuse("invalid identity date");

    ProductIdentity id;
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
    id.filename_version = std::get<std::uint8_t>(*f[5]);
    auto date = ProductDate::make(*year, *month, *day);
    if (!date) return refuse(date.error().display());
    id.date = *date;
    auto format = product_format_from_code(text_of(f[11]));
    if (!format) return refuse("unknown product format");
    id.format = *format;
    if (const std::string& issue = text_of(f[7]); !issue.empty()) id.issue = issue;
    id.span = text_of(f[8]);
    id.sample = text_of(f[9]);
    id.official_filename = text_of(f[10]);
    if (f[12] && std::holds_alternative<std::string>(*f[12])) id.format_version = std::get<std::string>(*f[12]);
    if (f[13] && std::holds_alternative<std::uint8_t>(*f[13])) id.prediction_horizon_days = std::get<std::uint8_t>(*f[13]);
    if (auto ok = id.validate(); !ok) return refuse(ok.error().display());
    return id;
}

std::expected<DistributionSource, IdentityJsonError> distribution_source_from_text(std::string_view text) {
    if (auto source = distribution_source_from_code(text)) return *source;
    return refuse("unknown distribution source");
}

}  // namespace veldrian_core::data
