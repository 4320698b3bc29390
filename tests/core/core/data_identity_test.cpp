/*
 * Checks product identities: the rules `validate` applies, the JSON reader that builds identities,
 * and the wording and variant order of the catalog errors. A handful of factories each return a
 * valid identity for one naming style, and most cases change one or two fields of such an identity
 * to provoke a single refusal. For the reader tests a small writer turns an identity into JSON
 * text, which is then altered as raw text, so expected error columns can be computed from that
 * text. Since several rules can fail at once, the expected messages also fix the order in which
 * validation and reading report problems.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "data/catalog.hpp"
#include "data/identity.hpp"

namespace data = veldrian_core::data;
using data::AnalysisCenter;
using data::Campaign;
using data::ProductFormat;
using data::ProductIdentity;
using data::ProductPublisher;
using data::ProductType;
using data::SolutionClass;

namespace {

// Unwraps at once, so it suits valid dates only. The impossible date used in the rule table is
// filled in directly for that reason.
data::ProductDate date(std::int32_t y, std::uint8_t m, std::uint8_t d) { return data::ProductDate::make(y, m, d).value(); }

// Leaves the filename version and format version at their defaults; tests that need a format
// version set it afterwards.
ProductIdentity make(ProductType family, AnalysisCenter center, ProductPublisher publisher, SolutionClass solution,
                     Campaign campaign, data::ProductDate day, std::optional<std::string> issue, std::string span,
                     std::string sample, std::string name, ProductFormat format,
                     std::optional<std::uint8_t> horizon = std::nullopt) {
    ProductIdentity id;
    id.family = family;
    id.analysis_center = center;
    id.publisher = publisher;
    id.solution_class = solution;
    id.campaign = campaign;
    id.date = day;
    id.issue = std::move(issue);
    id.span = std::move(span);
    id.sample = std::move(sample);
    id.official_filename = std::move(name);
    id.format = format;
    id.prediction_horizon_days = horizon;
    return id;
}

// One valid identity of each naming regime.
ProductIdentity cod_long() {
    // The long name repeats the fields: publisher COD, campaign MGX, solution FIN, then year 2024,
    // day 001 and issue 0000 run together, followed by span and sample. Changing one field without
    // the name makes them disagree.
    return make(ProductType::Sp3, AnalysisCenter::Cod, ProductPublisher::Cod, SolutionClass::Final, Campaign::Mgx,
                date(2024, 1, 1), "0000", "01D", "05M", "COD0MGXFIN_20240010000_01D_05M_ORB.SP3", ProductFormat::Sp3);
}
ProductIdentity igs_legacy() {
    // The short name holds the GPS week and the day of the week: 2022-11-26 is day 6 of week 2237,
    // hence 22376. Issue, span and sample do not appear in it.
    return make(ProductType::Sp3, AnalysisCenter::Igs, ProductPublisher::Igs, SolutionClass::Final, Campaign::Ops,
                date(2022, 11, 26), "0000", "01D", "15M", "igs22376.sp3", ProductFormat::Sp3);
}
ProductIdentity cod_legacy() {
    // Also named by GPS week and day: 2020-06-15 is day 1 of week 2110. Neither the campaign nor
    // the publisher code is spelled out in the name, so a separate rule has to tie them to it.
    return make(ProductType::Sp3, AnalysisCenter::Cod, ProductPublisher::Cod, SolutionClass::Final, Campaign::Mgx,
                date(2020, 6, 15), "0000", "01D", "05M", "COM21101.EPH", ProductFormat::Sp3);
}
ProductIdentity igs_nav() {
    // The one factory without an issue, although its name contains 0000 after the day. It is used
    // below to show how an absent issue passes through JSON.
    return make(ProductType::Nav, AnalysisCenter::Igs, ProductPublisher::Igs, SolutionClass::Broadcast, Campaign::Brd,
                date(2024, 1, 1), std::nullopt, "01D", "01D", "BRDC00WRD_R_20240010000_01D_MN.rnx",
                ProductFormat::RinexNav);
}
ProductIdentity cod_prd1() {
    // The horizon of 1 day corresponds to P0D in the name, and the horizon of 2 used further down
    // to P1D, so the number in the name is one lower than the field.
    return make(ProductType::Ionex, AnalysisCenter::CodPrd1, ProductPublisher::Cod, SolutionClass::Predicted,
                Campaign::Ops, date(2024, 1, 1), "0000", "01D", "01H", "COD0OPSP0D_20240010000_01D_01H_GIM.INX",
                ProductFormat::Ionex, 1);
}
ProductIdentity gfz_ult() {
    // Has an issue other than midnight: 0300 follows the day of the year directly in the name.
    return make(ProductType::Sp3, AnalysisCenter::GfzUlt, ProductPublisher::Gfz, SolutionClass::UltraRapid,
                Campaign::Ops, date(2024, 1, 1), "0300", "02D", "05M", "GFZ0OPSULT_20240010300_02D_05M_ORB.SP3",
                ProductFormat::Sp3);
}

// Works on its own copy, so each case starts from an unmodified identity and the edits of one case
// can't reach another.
ProductIdentity edited(ProductIdentity id, const std::function<void(ProductIdentity&)>& edit) {
    edit(id);
    return id;
}

// A test-side writer of the identity JSON object, field by field.
std::string quoted(const std::string& s) { return "\"" + s + "\""; }
// The order of these 14 entries matters. The array form is read by position, and one test below
// replaces entries 0 and 6 by index. An absent issue is written as an empty string, while an
// absent format version or horizon is written as null.
std::vector<std::pair<std::string, std::string>> json_fields(const ProductIdentity& id) {
    return {
        {"family", quoted(std::string(data::product_type_code(id.family)))},
        {"analysis_center", quoted(std::string(data::center_code(id.analysis_center)))},
        {"publisher", quoted(std::string(data::publisher_code(id.publisher)))},
        {"solution_class", quoted(std::string(data::solution_class_code(id.solution_class)))},
        {"campaign", quoted(std::string(data::campaign_code(id.campaign)))},
        {"filename_version", std::to_string(id.filename_version)},
        {"date", quoted(id.date.display())},
        {"issue", quoted(id.issue.value_or(""))},
        {"span", quoted(id.span)},
        {"sample", quoted(id.sample)},
        {"official_filename", quoted(id.official_filename)},
        {"format", quoted(std::string(data::product_format_code(id.format)))},
        {"format_version", id.format_version ? quoted(*id.format_version) : "null"},
        {"prediction_horizon_days", id.prediction_horizon_days ? std::to_string(*id.prediction_horizon_days) : "null"},
    };
}
// Writes no whitespace, so that a column in an expected error equals a position in the string. The
// opening brace makes the size 1, which is how the first field is recognized and gets no comma.
std::string object_text(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string out = "{";
    for (const auto& [key, value] : fields) out += (out.size() > 1 ? "," : "") + quoted(key) + ":" + value;
    return out + "}";
}
// The value is inserted as raw JSON, so string values need their own quotes. A key that matches
// nothing leaves the text unchanged, and a misspelled one would quietly test the valid record.
std::string with_field(const ProductIdentity& id, const std::string& key, const std::string& value) {
    auto fields = json_fields(id);
    for (auto& [k, v] : fields) {
        if (k == key) v = value;
    }
    return object_text(fields);
}
// Removes the key together with its value, which the reader treats differently from a null.
std::string without_field(const ProductIdentity& id, const std::string& key) {
    auto fields = json_fields(id);
    std::erase_if(fields, [&](const auto& f) { return f.first == key; });
    return object_text(fields);
}
// For errors reported at the last character of a one-line text: columns count from 1, so that
// column equals the length.
std::string column_suffix(const std::string& text) { return " at line 1 column " + std::to_string(text.size()); }

}  // namespace

TEST(DataIdentity, EveryNamingRegimeValidates) {
    for (const auto& id : {cod_long(), igs_legacy(), cod_legacy(), igs_nav(), cod_prd1(), gfz_ult()}) {
        const auto checked = id.validate();
        // The streamed part runs only when the check fails, so `error()` is never called on a
        // successful result.
        EXPECT_TRUE(checked.has_value()) << id.official_filename << ": " << checked.error().debug();
    }
}

TEST(DataIdentity, ValidationRulesInOrder) {
    using F = ProductIdentity&;
    // The order of the rows follows the order of the checks, and rows named "x before y" break two
    // rules at once to prove which one is reported.
    struct Case {
        const char* what;
        ProductIdentity identity;
        const char* message;
    };
    // 2023 is not a leap year. The struct is filled directly because the checked constructor would
    // refuse the date before `validate` could see it.
    const auto bad_date = [](F id) { id.date = data::ProductDate{2023, 2, 29}; };
    // The rules run from the file name through date, sample, span and issue to the catalogue and
    // finally the naming convention. Where a centre or family is swapped, the name no longer
    // matches either, yet the catalogue error is the one reported. Field names such as
    // "legacy_igs_final", "legacy_code_final" and "broadcast_navigation" are not fields of the
    // record; they label a rule for a whole naming style.
    const Case cases[] = {
        // The file name is refused before anything else, even a bad date.
        {"slash before date", edited(cod_long(), [&](F id) { bad_date(id); id.official_filename = "a/b"; }),
         "invalid official product filename \"a/b\""},
        {"backslash", edited(cod_long(), [](F id) { id.official_filename = "a\\b"; }),
         "invalid official product filename \"a\\\\b\""},
        {"dot dot inside", edited(cod_long(), [](F id) { id.official_filename = "x..y"; }),
         "invalid official product filename \"x..y\""},
        {"single dot", edited(cod_long(), [](F id) { id.official_filename = "."; }),
         "invalid official product filename \".\""},
        {"empty", edited(cod_long(), [](F id) { id.official_filename = ""; }),
         "invalid official product filename \"\""},
        {"nul", edited(cod_long(), [](F id) { id.official_filename = std::string("a\0b", 3); }),
         "invalid official product filename \"a\\x00b\""},
        {"date before sample", edited(cod_long(), [&](F id) { bad_date(id); id.sample = "60M"; }),
         "invalid product date 2023-02-29"},
        {"sample before span", edited(cod_long(), [](F id) { id.sample = "60M"; id.span = "24H"; }),
         "invalid sample code \"60M\""},
        {"span 24H", edited(cod_long(), [](F id) { id.span = "24H"; }), "invalid coverage span \"24H\""},
        {"span 00D", edited(cod_long(), [](F id) { id.span = "00D"; }), "invalid coverage span \"00D\""},
        {"span 01U", edited(cod_long(), [](F id) { id.span = "01U"; }), "invalid coverage span \"01U\""},
        {"issue before centre", edited(cod_long(), [](F id) { id.issue = "24:0"; id.family = ProductType::Nav; }),
         "invalid issue time \"24:0\""},
        {"centre lacks family", edited(cod_long(), [](F id) { id.analysis_center = AnalysisCenter::Gfz;
                                                               id.family = ProductType::Ionex; }),
         "gfz does not serve ionex"},
        {"no open mirror", edited(cod_long(), [](F id) { id.analysis_center = AnalysisCenter::Igs;
                                                          id.family = ProductType::Ionex; }),
         "igs/ionex has no open mirror"},
        {"naming era", edited(igs_legacy(), [](F id) { id.date = date(1994, 1, 1); }),
         "igs/sp3 has no cataloged naming convention for 1994-01-01"},
        {"span of convention", edited(cod_long(), [](F id) { id.span = "02D"; }),
         "product identity field \"span\" disagrees with its official filename"},
        {"catalogue sample", edited(cod_long(), [](F id) { id.sample = "15M"; }),
         "cod/sp3 does not publish sample interval \"15M\""},
        {"format", edited(cod_long(), [](F id) { id.format = ProductFormat::Ionex; }),
         "product identity field \"format\" disagrees with its official filename"},
        {"empty format version", edited(cod_long(), [](F id) { id.format_version = ""; }),
         "product identity field \"format_version\" disagrees with its official filename"},
        {"predicted without horizon", edited(cod_prd1(), [](F id) { id.prediction_horizon_days.reset(); }),
         "product identity field \"prediction_horizon_days\" disagrees with its official filename"},
        {"horizon on a final product", edited(cod_long(), [](F id) { id.prediction_horizon_days = 1; }),
         "product identity field \"prediction_horizon_days\" disagrees with its official filename"},
        {"legacy igs issue", edited(igs_legacy(), [](F id) { id.issue = "0600"; }),
         "product identity field \"legacy_igs_final\" disagrees with its official filename"},
        {"legacy code campaign", edited(cod_legacy(), [](F id) { id.campaign = Campaign::Ops; }),
         "product identity field \"legacy_code_final\" disagrees with its official filename"},
        {"broadcast campaign", edited(igs_nav(), [](F id) { id.campaign = Campaign::Ops; }),
         "product identity field \"broadcast_navigation\" disagrees with its official filename"},
        {"long name without issue", edited(cod_long(), [](F id) { id.issue.reset(); }),
         "product identity field \"issue\" disagrees with its official filename"},
        {"unlisted ultra issue", edited(gfz_ult(), [](F id) { id.issue = "0100"; }),
         "product identity field \"issue\" disagrees with its official filename"},
        {"legacy igs name", edited(igs_legacy(), [](F id) { id.official_filename = "igs22370.sp3"; }),
         "product identity field \"official_filename\" disagrees with its official filename"},
        {"publisher but name of centre", edited(cod_long(), [](F id) { id.publisher = ProductPublisher::Esa; }),
         "product identity field \"official_filename\" disagrees with its official filename"},
        {"publisher and name agree", edited(cod_long(), [](F id) {
             // Publisher and name change together here, so the name check passes and the refusal
             // moves on to the centre, which is still COD. The row before this one changes the
             // publisher alone and stops at the name.
             id.publisher = ProductPublisher::Esa;
             id.official_filename = "ESA0MGXFIN_20240010000_01D_05M_ORB.SP3";
         }),
         "product identity field \"analysis_center\" disagrees with its official filename"},
        {"solution of another centre", edited(cod_long(), [](F id) {
             // FIN becomes RAP in the name to match the new class. The identity is consistent in
             // itself, but this centre does not stand for rapid products.
             id.solution_class = SolutionClass::Rapid;
             id.official_filename = "COD0MGXRAP_20240010000_01D_05M_ORB.SP3";
         }),
         "product identity field \"analysis_center\" disagrees with its official filename"},
        {"horizon of another centre", edited(cod_prd1(), [](F id) {
             // Horizon 2 and P1D agree with each other, so what is left to object to is the
             // centre, which stands for the one-day prediction.
             id.prediction_horizon_days = 2;
             id.official_filename = "COD0OPSP1D_20240010000_01D_01H_GIM.INX";
         }),
         "product identity field \"analysis_center\" disagrees with its official filename"},
        {"prefix of the convention", edited(cod_long(), [](F id) {
             // The campaign and the name both say OPS, so they agree, but the convention for this
             // centre and date expects another prefix.
             id.campaign = Campaign::Ops;
             id.official_filename = "COD0OPSFIN_20240010000_01D_05M_ORB.SP3";
         }),
         "product identity field \"analysis_center\" disagrees with its official filename"},
    };
    for (const auto& c : cases) {
        const auto checked = c.identity.validate();
        // An assertion ends the test at the first identity that is wrongly accepted, which also
        // keeps the next line from reading an error that does not exist.
        ASSERT_FALSE(checked.has_value()) << c.what;
        EXPECT_EQ(checked.error().display(), c.message) << c.what;
    }
}

TEST(DataIdentity, SpanGrammarAcceptsUnusualButWellFormedCodes) {
    // These pass the grammar and then fail only against the convention.
    for (const char* span : {"23H", "59M", "61M", "01W", "00U"}) {
        // The limits are narrow: 23H passes here where 24H is refused above, and 00U passes where
        // 01U is refused.
        const auto checked = edited(cod_long(), [&](ProductIdentity& id) { id.span = span; }).validate();
        ASSERT_FALSE(checked.has_value()) << span;
        // Compares the error value itself, so a refusal by the grammar, which carries a different
        // variant, can't be mistaken for this one.
        EXPECT_EQ(checked.error(), data::DataCatalogError(data::DataCatalogError::InconsistentProductIdentity{"span"}))
            << span;
    }
}

TEST(DataIdentity, ReaderRoundTripsBothForms) {
    // Sets a format version so that the field travels as a string; the unedited identity would
    // only exercise null.
    const auto id = edited(cod_long(), [](ProductIdentity& v) { v.format_version = "SP3-d"; });
    auto from_object = data::identity_from_json(object_text(json_fields(id)));
    ASSERT_TRUE(from_object.has_value()) << from_object.error().message;
    EXPECT_EQ(*from_object, id);

    // The array form holds the same values without keys, so its meaning rests entirely on the
    // order used by `json_fields`. The blanks after the commas also show that whitespace between
    // elements is accepted.
    std::string array = "[";
    for (const auto& [key, value] : json_fields(id)) array += (array.size() > 1 ? ", " : "") + value;
    array += "]";
    auto from_array = data::identity_from_json(array);
    ASSERT_TRUE(from_array.has_value()) << from_array.error().message;
    EXPECT_EQ(*from_array, id);

    // An empty issue is an absent one; extra keys are ignored; a missing or
    // null format version is absent.
    const auto nav = data::identity_from_json(
        "{\"note\":[1,{\"x\":null}]," + object_text(json_fields(igs_nav())).substr(1));
    ASSERT_TRUE(nav.has_value()) << nav.error().message;
    EXPECT_EQ(*nav, igs_nav());
    // Here the key itself is gone, whereas the other records without a version carry an explicit
    // null.
    const auto no_version = data::identity_from_json(without_field(cod_long(), "format_version"));
    ASSERT_TRUE(no_version.has_value()) << no_version.error().message;
    EXPECT_FALSE(no_version->format_version.has_value());

    // Unpadded and plus-signed date parts are read as numbers.
    for (const char* text : {"2024-1-1", "+2024-+01-+1"}) {
        // The second text splits at its dashes into "+2024", "+01" and "+1", each of which is read
        // as a signed number.
        const auto read = data::identity_from_json(with_field(cod_long(), "date", quoted(text)));
        ASSERT_TRUE(read.has_value()) << text << ": " << read.error().message;
        EXPECT_EQ(read->date, date(2024, 1, 1));
    }
}

TEST(DataIdentity, ReaderRefusals) {
    const ProductIdentity id = cod_long();
    // A missing issue is an error even though an empty one is allowed, so absence has to be
    // stated. The column is that of the closing brace, where the reader knows no more fields will
    // come.
    const std::string missing_issue = without_field(id, "issue");
    const std::string short_array = "[\"sp3\",\"cod\",\"COD\"]";
    // The second key ends in column 24, so the repetition is refused as soon as the key is read,
    // before its value.
    const std::string duplicate = "{\"family\":\"sp3\",\"family\":\"sp3\"}";
    const std::string big_version = with_field(id, "filename_version", "256");
    const std::string text_version = with_field(id, "filename_version", "\"0\"");
    // The replaced value is the only place where 1 stands between a colon and a comma, which makes
    // the search for its column below unambiguous.
    const std::string number_span = with_field(id, "span", "1");
    // Null does not stand for an absent issue; only the empty string does. The issue precedes the
    // format version, so the first "null" in the text is this one.
    const std::string null_issue = with_field(id, "issue", "null");
    auto both = json_fields(id);
    // Breaks the family and the date together. Entry 0 is the family and entry 6 the date in the
    // writer's order.
    both[0].second = "\"SP3\"";
    both[6].second = "\"2024\"";
    const std::string unknown_family_short_date = object_text(both);
    struct Case {
        std::string text;
        std::string message;
    };
    // Syntax and type errors carry a position, while errors found after the record has been read
    // do not. Adding the length of a token to its zero-based index gives the column of its last
    // character. In the date rows the parts are taken in turn: the text with a leading dash fails
    // on its empty year before the surplus fourth part is noticed, whereas "2024-01-01-1" has
    // three good parts and fails on the extra one. The code texts are case-sensitive, and the last
    // row shows that a well-formed record is still validated.
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"\"sp3\"", "invalid type: string \"sp3\", expected struct IdentityInput at line 1 column 5"},
        {missing_issue, "missing field `issue`" + column_suffix(missing_issue)},
        {short_array, "invalid length 3, expected struct IdentityInput with 14 elements" + column_suffix(short_array)},
        {duplicate, "duplicate field `family` at line 1 column 24"},
        {big_version, "invalid value: integer `256`, expected u8 at line 1 column " +
                          std::to_string(big_version.find("256") + 3)},
        {text_version, "invalid type: string \"0\", expected u8 at line 1 column " +
                           std::to_string(text_version.find("\"0\"") + 3)},
        {number_span, "invalid type: integer `1`, expected a string at line 1 column " +
                          std::to_string(number_span.find(":1,") + 2)},
        {null_issue, "invalid type: null, expected a string at line 1 column " +
                         std::to_string(null_issue.find("null") + 4)},
        {object_text(json_fields(id)) + " x", "trailing characters" + column_suffix(object_text(json_fields(id)) + " x")},
        {"{\n\"family\" 1}", "expected `:` at line 2 column 10"},
        {with_field(id, "date", "\"2024-01\""), "invalid identity date"},
        {with_field(id, "date", "\"2024-01-01-1\""), "invalid identity date"},
        {with_field(id, "date", "\"2024-01-01-x\""), "invalid identity date"},
        {with_field(id, "date", "\"2024-13-05\""), "invalid product date 2024-13-05"},
        {with_field(id, "date", "\"-2024-01-01\""), "cannot parse integer from empty string"},
        {with_field(id, "date", "\"2024-x-01\""), "invalid digit found in string"},
        {with_field(id, "date", "\"2024-+-01\""), "invalid digit found in string"},
        {with_field(id, "date", "\"2024-256-01\""), "number too large to fit in target type"},
        {with_field(id, "date", "\"3000000000-01-01\""), "number too large to fit in target type"},
        {with_field(id, "family", "\"SP3\""), "unknown product family"},
        {with_field(id, "analysis_center", "\"COD\""), "unknown analysis center \"COD\""},
        {with_field(id, "publisher", "\"cod\""), "unknown product publisher"},
        {with_field(id, "solution_class", "\"Final\""), "unknown solution class"},
        {with_field(id, "campaign", "\"mgx\""), "unknown product campaign"},
        {with_field(id, "format", "\"sp3\""), "unknown product format"},
        // The date is read before the enumerations are looked at.
        {unknown_family_short_date, "invalid identity date"},
        {with_field(id, "span", "\"24H\""), "invalid coverage span \"24H\""},
    };
    for (const auto& c : cases) {
        const auto read = data::identity_from_json(c.text);
        ASSERT_FALSE(read.has_value()) << c.text;
        EXPECT_EQ(read.error().message, c.message) << c.text;
    }
}

// At most 127 arrays and objects are open at once, the record's own
// included; the 128th is refused where it opens, however deep the rest goes.
TEST(DataIdentity, ReaderBoundsNesting) {
    const std::string record = object_text(json_fields(cod_long()));
    // Builds the given number of nested arrays under an ignored key, followed by a complete valid
    // record, so the depth alone decides the outcome. The braces of the record count as one level.
    const auto nested_note = [&](std::size_t levels) {
        return "{\"note\":" + std::string(levels, '[') + std::string(levels, ']') + "," + record.substr(1);
    };
    // 126 arrays plus the enclosing object make 127 open levels, the most that is accepted, even
    // though the nested value belongs to a key that is skipped.
    const std::string deepest_allowed = nested_note(126);
    const auto read = data::identity_from_json(deepest_allowed);
    ASSERT_TRUE(read.has_value()) << read.error().message;
    EXPECT_EQ(*read, cod_long());

    // Each repetition is six characters long and opens two levels, an array and an object, so both
    // kinds have to be counted against the same limit.
    std::string repeated_member;
    for (int i = 0; i < 2000; ++i) repeated_member += "[{\"b\":";
    struct Case {
        std::string text;
        std::string message;
    };
    // The 8 in the first row is the length of the text before the first bracket. In the last row
    // 63 repetitions open 126 levels; the next bracket is the 127th and the brace after it the
    // 128th, in column 6*63+2 = 380. A run of braces fails earlier for another reason: the second
    // brace stands where a key must be. On a new line the column count starts again, so with the
    // outer object already open the 127th bracket is refused.
    const Case cases[] = {
        {nested_note(127), "recursion limit exceeded at line 1 column " + std::to_string(8 + 127)},
        {std::string(50000, '['), "recursion limit exceeded at line 1 column 128"},
        {"{\"note\":\n" + std::string(200, '{'), "key must be a string at line 2 column 2"},
        {"{\"note\":\n" + std::string(200, '['), "recursion limit exceeded at line 2 column 127"},
        {repeated_member, "recursion limit exceeded at line 1 column " + std::to_string(6 * 63 + 2)},
    };
    for (const auto& c : cases) {
        const auto refused = data::identity_from_json(c.text);
        // Prints only the first 40 characters, as one of the texts is 50,000 characters long.
        ASSERT_FALSE(refused.has_value()) << c.text.substr(0, 40);
        EXPECT_EQ(refused.error().message, c.message) << c.text.substr(0, 40);
    }
}

TEST(DataIdentity, DistributionSourceTexts) {
    EXPECT_EQ(data::distribution_source_from_text("nasa_cddis").value(), data::DistributionSource::NasaCddis);
    EXPECT_EQ(data::distribution_source_from_text("in_memory").value(), data::DistributionSource::InMemory);
    // Matching is exact: a capital letter, a trailing blank and an empty text are all refused, and
    // the message does not repeat the input.
    for (const char* text : {"Direct", "direct ", ""}) {
        EXPECT_EQ(data::distribution_source_from_text(text).error().message, "unknown distribution source") << text;
    }
}

TEST(DataIdentity, CatalogErrorTexts) {
    using E = data::DataCatalogError;
    struct Case {
        E error;
        const char* display;
        const char* debug;
    };
    // The display text is for readers, and the debug text names the variant with its fields. The
    // time is padded to two digits each, so 24, 0 and 5 read 24:00:05. The coordinate holds its
    // two doubles as 64-bit patterns, and the display has to turn them back into numbers, here
    // 45.5 and -181.
    const Case cases[] = {
        {E::UnknownCenter{"IGS"}, "unknown analysis center \"IGS\"", "UnknownCenter(\"IGS\")"},
        {E::UnsupportedDistributionEra{data::DistributionSource::Direct, AnalysisCenter::Igs, ProductType::Sp3,
                                       date(2022, 11, 26)},
         "distributor direct has no cataloged igs/sp3 layout for 2022-11-26",
         "UnsupportedDistributionEra { source: Direct, center: Igs, product_type: Sp3, date: ProductDate { year: "
         "2022, month: 11, day: 26 } }"},
        {E::NoOpenMirror{"igs", "ionex"}, "igs/ionex has no open mirror",
         "NoOpenMirror { center: \"igs\", product_type: \"ionex\" }"},
        {E::DateOutOfRange{}, "product date is out of range", "DateOutOfRange"},
        {E::InvalidDateTime{24, 0, 5}, "invalid product time 24:00:05",
         "InvalidDateTime { hour: 24, minute: 0, second: 5 }"},
        {E::InvalidCoordinate{std::bit_cast<std::uint64_t>(45.5), std::bit_cast<std::uint64_t>(-181.0)},
         "invalid terrain coordinate lat=45.5 lon=-181", nullptr},
        {E::InconsistentProductIdentity{"span"},
         "product identity field \"span\" disagrees with its official filename",
         "InconsistentProductIdentity { field: \"span\" }"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.display(), c.display);
        // A null debug text means that the row checks the display form only.
        if (c.debug) {
            EXPECT_EQ(c.error.debug(), c.debug);
        }
    }
    // Declaration order is part of the interface: the first and last variants.
    EXPECT_EQ(E(E::UnknownCenter{""}).value().index(), 0u);
    EXPECT_EQ(E(E::InvalidTileId{""}).value().index(), 29u);
    // Fixes a position in the middle as well, so an alternative moved from one side of it to the
    // other is noticed even when the first and last stay in place.
    EXPECT_EQ(E(E::InvalidIssue{""}).value().index(), 17u);
}
