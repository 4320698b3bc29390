// The array reader converts each number once, where it meets it; the value
// tree route spells every number as text and reads it again. Both must give
// the same records, texts, refusals and order on every document: real
// feeds, generated feeds of awkward members, and those feeds damaged byte
// by byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "astro/omm/json.hpp"
#include "astro/omm/json_write.hpp"
#include "fixtures.hpp"

namespace omm = veldrian_core::astro::omm;

namespace {

void push_bits(std::string& out, double v) { out += std::to_string(std::bit_cast<std::uint64_t>(v)) + ","; }
void push_bits(std::string& out, const std::optional<double>& v) {
    if (v) push_bits(out, *v); else out += "-,";
}

// Every double of a record by its bit pattern (so -0.0 and 0.0 differ),
// beside the field-by-field comparison `operator==` makes.
std::string double_bits(const omm::Omm& m) {
    std::string out;
    for (const auto& v : {m.semi_major_axis_km, m.mean_motion, m.gm_km3_s2, m.bstar, m.bterm_m2_kg, m.mean_motion_dot,
                          m.mean_motion_ddot, m.agom_m2_kg}) {
        push_bits(out, v);
    }
    for (double v : {m.eccentricity, m.inclination_deg, m.ra_of_asc_node_deg, m.arg_of_pericenter_deg,
                     m.mean_anomaly_deg}) {
        push_bits(out, v);
    }
    if (m.spacecraft) {
        for (const auto& v : {m.spacecraft->mass_kg, m.spacecraft->solar_rad_area_m2, m.spacecraft->solar_rad_coeff,
                              m.spacecraft->drag_area_m2, m.spacecraft->drag_coeff}) {
            push_bits(out, v);
        }
    }
    if (m.covariance) {
        for (double v : m.covariance->lower_triangle) push_bits(out, v);
    }
    return out;
}

std::string refusal(const omm::OmmError& e) {
    return std::to_string(static_cast<int>(e.kind)) + "/" + e.field + "/" +
           std::to_string(static_cast<int>(e.validation_kind)) + "/" + e.display();
}

// Fails the test with the document when the two routes differ.
void expect_same_reading(const std::string& text) {
    const auto ours = omm::parse_json_array(text);
    const auto tree = omm::parse_json_array_via_tree(text);
    ASSERT_EQ(ours.has_value(), tree.has_value()) << text;
    if (!tree) {
        EXPECT_EQ(refusal(ours.error()), refusal(tree.error())) << text;
        return;
    }
    ASSERT_EQ(ours->omms.size(), tree->omms.size()) << text;
    for (std::size_t i = 0; i < tree->omms.size(); ++i) {
        EXPECT_TRUE(ours->omms[i] == tree->omms[i]) << "record " << i << " of " << text;
        EXPECT_EQ(double_bits(ours->omms[i]), double_bits(tree->omms[i])) << text;
    }
    ASSERT_EQ(ours->skipped.size(), tree->skipped.size()) << text;
    for (std::size_t i = 0; i < tree->skipped.size(); ++i) {
        EXPECT_EQ(ours->skipped[i].index, tree->skipped[i].index) << text;
        EXPECT_EQ(ours->skipped[i].line, tree->skipped[i].line) << text;
        EXPECT_EQ(refusal(ours->skipped[i].error), refusal(tree->skipped[i].error)) << text;
    }
}

// Members a record may carry: the ordinary ones of a feed, and numbers,
// strings and values of every awkward kind, keywords given twice, names
// outside the catalogue, user-defined parameters and comments.
const std::vector<std::string> kMembers = {
    R"("OBJECT_NAME":"VANGUARD 1")", R"("OBJECT_ID":"1958-002B")", R"("EPOCH":"2025-02-14T14:36:48.662784")",
    R"("MEAN_MOTION":10.85873516)", R"("ECCENTRICITY":0.1841322)", R"("INCLINATION":34.2493)",
    R"("RA_OF_ASC_NODE":19.2327)", R"("ARG_OF_PERICENTER":100.1057)", R"("MEAN_ANOMALY":281.1229)",
    R"("EPHEMERIS_TYPE":0)", R"("CLASSIFICATION_TYPE":"U")", R"("NORAD_CAT_ID":5)", R"("ELEMENT_SET_NO":999)",
    R"("REV_AT_EPOCH":39027)", R"("BSTAR":0.00035436)", R"("MEAN_MOTION_DOT":2.64e-6)", R"("MEAN_MOTION_DDOT":0)",
    R"("MEAN_MOTION":15.50)", R"("MEAN_MOTION":"15.5")", R"("MEAN_MOTION":15.5)", R"("MEAN_MOTION":1.55E1)",
    R"("MEAN_MOTION":null)", R"("MEAN_MOTION":"")", R"("MEAN_MOTION":true)", R"("MEAN_MOTION":[1,{"a":2}])",
    R"("ECCENTRICITY":-0.0)", R"("ECCENTRICITY":0.0)", R"("ECCENTRICITY":-0)", R"("ECCENTRICITY":0)",
    R"("ECCENTRICITY":1e-400)", R"("ECCENTRICITY":-1e-400)", R"("ECCENTRICITY":4.9e-324)",
    R"("INCLINATION":18446744073709551615)", R"("INCLINATION":18446744073709551616)",
    R"("INCLINATION":-9223372036854775808)", R"("INCLINATION":-9223372036854775809)",
    R"("INCLINATION":123456789012345678901234567890)", R"("INCLINATION":1.7976931348623157e308)",
    R"("INCLINATION":0.1000000000000000055511151231257827)", R"("INCLINATION":"0x10")", R"("INCLINATION":" 5 ")",
    R"("RA_OF_ASC_NODE":"1.2D-4")", R"("RA_OF_ASC_NODE":"nan")", R"("RA_OF_ASC_NODE":"inf")",
    R"("RA_OF_ASC_NODE":"1e999")", R"("NORAD_CAT_ID":25544.0)", R"("NORAD_CAT_ID":-1)", R"("NORAD_CAT_ID":4294967295)",
    R"("NORAD_CAT_ID":4294967296)", R"("NORAD_CAT_ID":"25544")", R"("NORAD_CAT_ID":"+7")", R"("NORAD_CAT_ID":1e3)",
    R"("ELEMENT_SET_NO":2147483648)", R"("ELEMENT_SET_NO":-2147483648)", R"("ELEMENT_SET_NO":-2147483649)",
    R"("REV_AT_EPOCH":-9223372036854775808)", R"("REV_AT_EPOCH":9223372036854775808)", R"("EPHEMERIS_TYPE":false)",
    R"("NORAD_CAT_ID":5)", R"("NORAD_CAT_ID":"5")", R"("NORAD_CAT_ID":5.0)", R"("BSTAR":1E-4)", R"("BSTAR":"1E-4")",
    R"("BSTAR":0.0001)", R"("BSTAR":1e-4)", R"("EPOCH":20250214)", R"("EPOCH":"2016-12-31T23:59:60")",
    R"("TIME_SYSTEM":"TAI")", R"("TIME_SYSTEM":5)", R"("OBJECT_NAME":12.5)", R"("OBJECT_NAME":-3)",
    R"("OBJECT_NAME":{"b":[true,null,-0.0,1E400]})", R"("OBJECT_NAME":"\u00e9\ud83d\ude00\n")",
    R"("OBJECT_NAME":"\uFFFE")", R"("OBJECT_ID":1.5e+300)", R"("SEMI_MAJOR_AXIS":7000)", R"("GM":398600.4418)",
    R"("MASS":null)", R"("MASS":100)", R"("DRAG_AREA":"2.5")", R"("CX_X":1.0)", R"("COV_REF_FRAME":"RTN")",
    R"("COMMENT":"a")", R"("COMMENT":"b")", R"("COMMENT":1)", R"("COMMENT":"1")", R"("COMMENT":null)",
    R"("COMMENT":"bell\u0007")", R"("USER_DEFINED_X":"1")", R"("USER_DEFINED_X":1)", R"("USER_DEFINED_X":1.0)",
    R"("USER_DEFINED_X":2)", R"("USER_DEFINED_":[])", R"("USER_DEFINED_Y":-0.0)", R"("TLE_LINE1":"1 25544U")",
    R"("DECAY_DATE":null)", R"("object_name":3)", R"("MEAN_\u004DOTION":15.5)", R"("EPOCH":"2025-02-14T14:36:48")",
    R"("ECCENTRICITY":"0.1841322")", R"("ECCENTRICITY":1841322e-7)", R"("MEAN_ANOMALY":281.1229000)",
    R"("MEAN_ANOMALY":-1)", R"("BSTAR":-0.00012)", R"("MEAN_MOTION_DOT":-2)", R"("ARG_OF_PERICENTER":-45.25)",
    R"("REV_AT_EPOCH":-17)", R"("EPHEMERIS_TYPE":-2147483648)", R"("MEAN_MOTION_DDOT":-1.5e-300)"};

std::string_view name_of(const std::string& member) { return std::string_view(member).substr(0, member.find(':')); }

std::string generated_feed(std::mt19937& rng, std::size_t records) {
    const std::vector<std::string>& pool = kMembers;
    std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1);
    std::uniform_int_distribution<int> coin(0, 99);
    std::string text = "[";
    for (std::size_t r = 0; r < records; ++r) {
        if (r > 0) text += coin(rng) < 50 ? ",\n  " : ",";
        if (coin(rng) < 4) {
            text += coin(rng) < 50 ? "17" : "[{\"EPOCH\":1}]";
            continue;
        }
        text += "{";
        // Mostly whole records in feed order, with a few awkward members
        // in between.
        const std::size_t ordinary = coin(rng) < 80 ? 17 : static_cast<std::size_t>(coin(rng) % 17);
        const std::size_t extra = static_cast<std::size_t>(coin(rng) % 4);
        std::vector<std::string> members(pool.begin(), pool.begin() + static_cast<std::ptrdiff_t>(ordinary));
        for (std::size_t k = 0; k < extra; ++k) {
            // Mostly in place of the member of the same name, so that the
            // record still reads and the value reaches it; else beside it.
            const std::string& member = pool[pick(rng)];
            auto same = std::find_if(members.begin(), members.end(),
                                     [&](const std::string& m) { return name_of(m) == name_of(member); });
            if (same != members.end() && coin(rng) < 75) {
                *same = member;
            } else {
                members.insert(members.begin() + static_cast<std::ptrdiff_t>(rng() % (members.size() + 1)), member);
            }
        }
        for (std::size_t k = 0; k < members.size(); ++k) {
            if (k > 0) text += coin(rng) < 30 ? ",\r\n    " : ",";
            text += members[k];
        }
        text += "}";
    }
    text += "]\r\n";
    return text;
}

}  // namespace

TEST(OmmJsonArrayReader, RealFeedsReadAsThroughTheTree) {
    const auto sample = veldrian_test::read_fixture_bytes("ccsds/sample_omm.json");
    ASSERT_FALSE(sample.empty());
    expect_same_reading(sample);
    // The sample as a whole feed, compact and with its own layout, and the
    // bare object (read through the tree in both routes).
    const auto object = sample.substr(sample.find('{'), sample.rfind('}') - sample.find('{') + 1);
    expect_same_reading("[" + object + "," + object + "]");
    expect_same_reading(object);
    const auto parsed = omm::parse_json_array(sample);
    ASSERT_TRUE(parsed.has_value());
    const auto written = omm::encode_json_array(parsed->omms);
    ASSERT_TRUE(written.has_value());
    expect_same_reading(*written);
}

TEST(OmmJsonArrayReader, DocumentShapesAndGrammarFaults) {
    const char* const documents[] = {
        "[]", " [ ] ", "[", "[,]", "[{}]", "[{},]", "[{}", "[{\"A\"}]", "[{\"A\":}]", "[{\"A\":1,}]", "[{1:2}]",
        "[{\"A\":1 \"B\":2}]", "[{}] x", "[{}][]", "[1,2", "[\"\\q\"]", "[{\"A\":\"\x01\"}]", "[{\"A\":tru}]",
        "[{\"A\":nul}]", "[{\"A\":01}]", "[{\"A\":1.}]", "[{\"A\":-}]", "[{\"A\":1e}]", "[{\"A\":1E400}]",
        "[{\"MEAN_MOTION\":-1e400}]", "[{\"A\":\"\\ud800\"}]", "[{\"A\":\"\\udc00\"}]", "[{\"A\":\"\\u12\"}]",
        "[{\"A\":\"\xff\"}]", "[{\"COMMENT\":\"a\",\"COMMENT\":\"b\",\"X\":[}]",
        "[{\"COMMENT\":\"a\",\"COMMENT\":\"b\",\"X\":1e999}]", "[{\"USER_DEFINED_A\":1,\"USER_DEFINED_A\":2}]",
        "[{\"\\u0045POCH\":\"2025-01-01T00:00:00\"}]", "{}", "17", "\"x\"", "", "   ", "[null, true, \"s\", [], {}]",
    };
    for (const char* text : documents) expect_same_reading(text);
    // Nesting at and beyond the depth bound, in a member and as an element.
    for (const std::size_t depth : {125u, 126u, 127u, 128u}) {
        const std::string open(depth, '['), close(depth, ']');
        expect_same_reading("[{\"OBJECT_NAME\":" + open + close + "}]");
        expect_same_reading("[" + open + close + "]");
    }
}

TEST(OmmJsonArrayReader, KeywordsGivenTwice) {
    // Two values of one keyword agree when their texts do: numbers as the
    // tree spells them, strings as written.
    const std::string base = R"({"OBJECT_NAME":"X","EPOCH":"2025-02-14T14:36:48","MEAN_MOTION":10.5,)"
                             R"("ECCENTRICITY":0.1,"INCLINATION":34.2,"RA_OF_ASC_NODE":19.2,)"
                             R"("ARG_OF_PERICENTER":100.1,"MEAN_ANOMALY":281.1,)";
    const char* const pairs[] = {
        R"("BSTAR":-0.0,"BSTAR":0.0)", R"("BSTAR":0.0,"BSTAR":0)", R"("BSTAR":-0,"BSTAR":0)",
        R"("BSTAR":1E-4,"BSTAR":0.0001)", R"("BSTAR":1e-4,"BSTAR":"1e-4")", R"("BSTAR":1e-4,"BSTAR":"0.0001")",
        R"("NORAD_CAT_ID":5,"NORAD_CAT_ID":"5")", R"("NORAD_CAT_ID":5,"NORAD_CAT_ID":5.0)",
        R"("NORAD_CAT_ID":-5,"NORAD_CAT_ID":"-5")", R"("NORAD_CAT_ID":-5,"NORAD_CAT_ID":-5)",
        R"("BSTAR":1e400,"BSTAR":1)", R"("BSTAR":null,"BSTAR":"")", R"("BSTAR":true,"BSTAR":"true")",
        R"("BSTAR":[1.50],"BSTAR":"[1.5]")", R"("BSTAR":12345678901234567890,"BSTAR":1.2345678901234567e19)",
        R"("USER_DEFINED_A":-0.0,"USER_DEFINED_A":"-0.0")", R"("COMMENT":2.5e-7,"COMMENT":"2.5e-07")",
    };
    for (const char* pair : pairs) expect_same_reading("[" + base + pair + "}]");
}

TEST(OmmJsonArrayReader, GeneratedAndDamagedFeeds) {
    std::mt19937 rng(65);
    std::size_t read = 0;
    for (int round = 0; round < 300; ++round) {
        const std::string feed = generated_feed(rng, 1 + rng() % 6);
        expect_same_reading(feed);
        if (const auto all = omm::parse_json_array(feed)) read += all->omms.size();
        // The same feed damaged: bytes dropped, doubled, replaced by bytes
        // that matter to the grammar, or cut short.
        const char kBytes[] = "{}[],:\"\\-+.eE0159 \ntfn";
        for (int damage = 0; damage < 10; ++damage) {
            std::string broken = feed;
            const std::size_t at = rng() % broken.size();
            switch (rng() % 4) {
                case 0: broken.erase(at, 1); break;
                case 1: broken.insert(at, 1, broken[at]); break;
                case 2: broken[at] = kBytes[rng() % (sizeof kBytes - 1)]; break;
                default: broken.resize(at); break;
            }
            expect_same_reading(broken);
        }
    }
    // The feeds must mostly read, or the values would never be compared.
    EXPECT_GT(read, 500u);
}
