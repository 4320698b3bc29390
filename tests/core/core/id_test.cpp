/*
 * Fixes the text and JSON forms of satellite identifiers and their systems, mostly through tables
 * of input and expected result. Three ways in have different rules: text and the validating
 * constructor hold the number to 1 to 99, JSON takes whatever fits in 8 bits, and direct
 * construction checks nothing. The tests build their expected values directly, write them out and
 * read them back. Refusals are compared by exact message in most tables, so a change of wording
 * counts as a change of behaviour.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "id/id.hpp"
#include "id/id_json.hpp"

using namespace veldrian_core::id;

namespace {

// Fills the struct directly, past the range check of make, so that tests can hold numbers such as
// 0 and 120.
GnssSatelliteId sat(GnssSystem s, std::uint8_t prn) { return GnssSatelliteId{s, prn}; }

}  // namespace

TEST(GnssSystem, LettersAndNames) {
    struct Row {
        GnssSystem system;
        int value;
        char letter;
        const char* display;
        const char* serialised;
    };
    // The display and serialised names differ for some systems, as in NavIC and Navic, so one
    // cannot stand in for the other. The integer values matter as well, because sorting follows
    // them.
    const Row rows[] = {
        {GnssSystem::Gps, 0, 'G', "GPS", "Gps"},
        {GnssSystem::Glonass, 1, 'R', "GLONASS", "Glonass"},
        {GnssSystem::Galileo, 2, 'E', "Galileo", "Galileo"},
        {GnssSystem::BeiDou, 3, 'C', "BeiDou", "BeiDou"},
        {GnssSystem::Qzss, 4, 'J', "QZSS", "Qzss"},
        {GnssSystem::Navic, 5, 'I', "NavIC", "Navic"},
        {GnssSystem::Sbas, 6, 'S', "SBAS", "Sbas"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(static_cast<int>(r.system), r.value);
        EXPECT_EQ(system_letter(r.system), r.letter);
        EXPECT_EQ(system_display_name(r.system), r.display);
        EXPECT_EQ(system_serialised_name(r.system), r.serialised);
        EXPECT_EQ(system_debug(r.system), r.serialised);
        // Reading the letter back must return the same system, so no two rows may share a letter.
        EXPECT_EQ(system_from_letter(r.letter), r.system);
    }
    // Letters are case-sensitive, and an unknown one gives an empty optional instead of an error.
    EXPECT_EQ(system_from_letter('g'), std::nullopt);
    EXPECT_EQ(system_from_letter('X'), std::nullopt);
}

TEST(GnssSatelliteId, ParseAccepted) {
    struct Row {
        const char* text;
        GnssSatelliteId id;
    };
    // White space is dropped around the token and between letter and number, and this includes the
    // Unicode spaces U+3000 and U+00A0, given here as UTF-8 bytes. That literal is split before 07
    // because a hex escape would otherwise swallow the digits. One digit or two are accepted, and
    // 99 passes for any system.
    const Row rows[] = {
        {" G07 ", sat(GnssSystem::Gps, 7)},
        {"G7", sat(GnssSystem::Gps, 7)},
        {"G07", sat(GnssSystem::Gps, 7)},
        {"G 7", sat(GnssSystem::Gps, 7)},
        {"G\t07", sat(GnssSystem::Gps, 7)},
        {"\xe3\x80\x80G\xc2\xa0" "07\n", sat(GnssSystem::Gps, 7)},
        {"C01", sat(GnssSystem::BeiDou, 1)},
        {"I09", sat(GnssSystem::Navic, 9)},
        {"J02", sat(GnssSystem::Qzss, 2)},
        {"S20", sat(GnssSystem::Sbas, 20)},
        {"R24", sat(GnssSystem::Glonass, 24)},
        {"E36", sat(GnssSystem::Galileo, 36)},
        {"G99", sat(GnssSystem::Gps, 99)},
        {"G01", sat(GnssSystem::Gps, 1)},
    };
    for (const auto& r : rows) {
        auto got = GnssSatelliteId::parse(r.text);
        // This check stops the test before the value of a refused token is read.
        ASSERT_TRUE(got.has_value()) << r.text;
        EXPECT_EQ(*got, r.id) << r.text;
    }
}

TEST(GnssSatelliteId, ParseRefused) {
    // Three digits are refused even when the value is small, as in G007, and so are zero, signs, a
    // space between digits and anything after the number. Digits must be ASCII: the Arabic one is
    // refused, as is an accented capital in place of the letter.
    const char* texts[] = {"g07", "G",   "G007", "G100", "G00", "G0",  "G+7",   "G-7", "X07", "",
                           "   ", "07",  "G0 7", "G7a",  "G١",  "\xc3\x89" "07", "GG07", "G 07 8"};
    for (const char* text : texts) {
        auto got = GnssSatelliteId::parse(text);
        ASSERT_FALSE(got.has_value()) << text;
        // All of these causes share one message, so a caller cannot tell from it what was wrong
        // with the token.
        EXPECT_EQ(got.error().display(), "invalid GNSS satellite token");
    }
}

TEST(GnssSatelliteId, TokenAndRoundTrip) {
    EXPECT_EQ(sat(GnssSystem::Gps, 7).token(), "G07");
    EXPECT_EQ(sat(GnssSystem::BeiDou, 45).token(), "C45");
    EXPECT_EQ(sat(GnssSystem::Sbas, 33).token(), "S33");
    EXPECT_EQ(sat(GnssSystem::Glonass, 24).token(), "R24");
    // Two digits are a minimum width, not a limit. Writing does no range check either, so 120 and
    // 0 give tokens that parse would refuse.
    EXPECT_EQ(sat(GnssSystem::Gps, 120).token(), "G120");
    EXPECT_EQ(sat(GnssSystem::Gps, 0).token(), "G00");
    for (GnssSystem s : kAllSystems) {
        // Runs over the whole range that make accepts, so every identifier it can build must
        // survive being written and parsed.
        for (unsigned prn = 1; prn <= 99; ++prn) {
            auto id = GnssSatelliteId::make(s, prn);
            ASSERT_TRUE(id.has_value());
            EXPECT_EQ(GnssSatelliteId::parse(id->token()), *id) << id->token();
        }
    }
}

TEST(GnssSatelliteId, ValidatingConstructor) {
    EXPECT_EQ(GnssSatelliteId::make(GnssSystem::Galileo, 1), sat(GnssSystem::Galileo, 1));
    // The number is stored in 8 bits but checked while still wide. Narrowed first, 4294967295
    // would become 255 and 256 would become 0, and a value such as 257 would turn into a valid 1.
    for (unsigned prn : {0u, 100u, 256u, 4294967295u}) {
        auto got = GnssSatelliteId::make(GnssSystem::Gps, prn);
        ASSERT_FALSE(got.has_value()) << prn;
        EXPECT_EQ(got.error().display(), "invalid GNSS satellite prn: outside the 1..=99 satellite-token range");
        EXPECT_EQ(got.error().debug(),
                  "InvalidInput { field: \"prn\", reason: \"outside the 1..=99 satellite-token range\" }");
    }
}

TEST(GnssSatelliteId, OrderingAndDebug) {
    std::vector<GnssSatelliteId> ids{sat(GnssSystem::Galileo, 1), sat(GnssSystem::Gps, 10),
                                     sat(GnssSystem::Gps, 2), sat(GnssSystem::Glonass, 1)};
    // Ordering goes by system value, then by number, not by text. So 2 comes before 10, and
    // GLONASS with value 1 comes before Galileo with value 2, although the letter R sorts after E.
    std::sort(ids.begin(), ids.end());
    std::vector<std::string> tokens;
    for (const auto& id : ids) tokens.push_back(id.token());
    EXPECT_EQ(tokens, (std::vector<std::string>{"G02", "G10", "R01", "E01"}));
    // The system outweighs the number: the highest GPS number here still sorts before the first
    // GLONASS one.
    EXPECT_LT(sat(GnssSystem::Gps, 32), sat(GnssSystem::Glonass, 1));
    EXPECT_EQ(sat(GnssSystem::Qzss, 3).debug(), "GnssSatelliteId { system: Qzss, prn: 3 }");
    // This form takes a number wider than an identifier can store, so a value of 300 is shown in
    // full and not cut down to 8 bits.
    EXPECT_EQ(system_number_debug(GnssSystem::Gps, 300), "(Gps, 300)");
}

TEST(GnssSatelliteIdJson, Writes) {
    // The text is compact, with the system first. Compared as a string, a changed key order or an
    // added space would fail.
    EXPECT_EQ(satellite_to_json_text(sat(GnssSystem::BeiDou, 45)), R"({"system":"BeiDou","prn":45})");
    EXPECT_EQ(system_to_json_text(GnssSystem::Navic), R"("Navic")");
    for (GnssSystem s : kAllSystems) {
        auto id = sat(s, 12);
        // Writing and reading must agree for every system, both inside an identifier and for a
        // system on its own.
        EXPECT_EQ(satellite_from_json_text(satellite_to_json_text(id)), id);
        EXPECT_EQ(system_from_json_text(system_to_json_text(s)), s);
    }
}

TEST(GnssSatelliteIdJson, ReadsTable) {
    struct Row {
        const char* text;
        std::optional<GnssSatelliteId> id;  // nothing: refused
        const char* message;
    };
    // An identifier may be an object with its keys in any order or a two-element array, and a
    // system may be a name or an object with that name and null. Unknown keys are skipped, but a
    // repeated known key is refused. Numbers go by how they are written: -0 counts as the integer
    // 0, while 1e2 and 2^64 are floating point and refused. The last row holds a byte that is not
    // valid UTF-8.
    const Row rows[] = {
        {R"({"prn": 7, "system": "Gps", "extra": [1, {"a": 1, "a": 2}]})", sat(GnssSystem::Gps, 7), ""},
        {R"({"system": {"Glonass": null}, "prn": 3})", sat(GnssSystem::Glonass, 3), ""},
        {R"(["Sbas", 20])", sat(GnssSystem::Sbas, 20), ""},
        {R"({"system": "Gps", "prn": 0})", sat(GnssSystem::Gps, 0), ""},
        {R"({"system": "Gps", "prn": 120})", sat(GnssSystem::Gps, 120), ""},
        {R"({"system": "GPS", "prn": 7})", std::nullopt,
         "unknown variant `GPS`, expected one of `Gps`, `Glonass`, `Galileo`, `BeiDou`, `Qzss`, `Navic`, `Sbas`"},
        {R"({"system": "Gps"})", std::nullopt, "missing field `prn`"},
        {R"({"prn": 7})", std::nullopt, "missing field `system`"},
        {R"({"system": "Gps", "prn": 7, "prn": 8})", std::nullopt, "duplicate field `prn`"},
        {R"({"system": "Gps", "prn": 256})", std::nullopt, "invalid value: integer `256`, expected u8"},
        {R"({"system": "Gps", "prn": -1})", std::nullopt, "invalid value: integer `-1`, expected u8"},
        {R"({"system": "Gps", "prn": "7"})", std::nullopt, "invalid type: string \"7\", expected u8"},
        {R"({"system": "Gps", "prn": 7.5})", std::nullopt, "invalid type: floating point `7.5`, expected u8"},
        {R"(["Gps"])", std::nullopt, "invalid length 1, expected struct GnssSatelliteId with 2 elements"},
        {R"("G07")", std::nullopt, "invalid type: string \"G07\", expected struct GnssSatelliteId"},
        {R"({"system": {"Gps": 1}, "prn": 7})", std::nullopt, "invalid type: integer `1`, expected unit variant"},
        {R"({"system": 0, "prn": 7})", std::nullopt, "invalid type: integer `0`, expected enum GnssSystem"},
        {R"({"system": "Gps", )", std::nullopt, "invalid JSON text"},
        // Repeats below the outermost objects count their last value, as a built value keeps them.
        {R"({"system": {"Gps": null, "Gps": null}, "prn": 7})", sat(GnssSystem::Gps, 7), ""},
        {R"([{"Gps": null, "Gps": null}, 3])", std::nullopt, "duplicate field `Gps`"},
        {R"({"system": "Gps", "prn": -0})", sat(GnssSystem::Gps, 0), ""},
        {R"({"system": "Gps", "prn": 1e2})", std::nullopt, "invalid type: floating point `100`, expected u8"},
        {R"({"system": "Gps", "prn": 18446744073709551616})", std::nullopt,
         "invalid type: floating point `1.8446744073709552e+19`, expected u8"},
        {R"({"system": "Gps", "prn": -9223372036854775808})", std::nullopt,
         "invalid value: integer `-9223372036854775808`, expected u8"},
        {"{\"system\": \"G\xff\", \"prn\": 7}", std::nullopt, "invalid JSON text"},
    };
    for (const auto& r : rows) {
        auto got = satellite_from_json_text(r.text);
        // An empty id marks a row that must be refused, and only then is the message compared.
        if (r.id) {
            // The streamed text is evaluated only if the check fails, so the error is not read
            // from a successful result.
            ASSERT_TRUE(got.has_value()) << r.text << ": " << got.error().message;
            EXPECT_EQ(*got, *r.id) << r.text;
        } else {
            ASSERT_FALSE(got.has_value()) << r.text;
            EXPECT_EQ(got.error().message, r.message) << r.text;
        }
    }
}

TEST(GnssSystemJson, ReadsTable) {
    EXPECT_EQ(system_from_json_text(R"("Galileo")"), GnssSystem::Galileo);
    EXPECT_EQ(system_from_json_text(R"({"Qzss": null})"), GnssSystem::Qzss);
    // An object must name exactly one system, so both two names and none are refused. The repeated
    // name is refused here because the object is the outermost one; nested in an identifier
    // object, the same text is accepted.
    for (const char* text : {R"("gps")", R"("GPS")", R"({"Gps": null, "Sbas": null})", R"({})", "3", "null",
                             R"({"Gps": null, "Gps": null})"}) {
        EXPECT_FALSE(system_from_json_text(text).has_value()) << text;
    }
}
