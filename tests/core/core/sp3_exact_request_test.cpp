// Exact SP3 requests and the validation of a product against one: token
// grammar, issue times, agencies, identities, and every product refusal
// with its exact message.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "sp3/exact_request.hpp"
#include "sp3/sp3.hpp"
#include "fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using namespace veldrian_core;
using sp3::exact::ExactSp3Request;
using sp3::exact::ExactSp3ValidationError;

// Feeds the checks for finite values. NaN compares false with every number, so a plain range test
// written with < or > would not catch it.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Builds a string through a fixed buffer of 256 bytes; snprintf cuts off what does not fit. The
// arguments go through C varargs, so strings must be passed as c_str() and integer types must
// match the format, which is why callers cast to int.
std::string fmt(const char* format, auto... args) {
    char buf[256];
    std::snprintf(buf, sizeof buf, format, args...);
    return buf;
}

// Civil date of a day count from 1970-01-01 (proleptic Gregorian).
void civil_from_days(std::int64_t z, int& y, int& m, int& d) {
    // Moves day zero from 1970-01-01 back to 0000-03-01. With years that begin in March the leap
    // day comes last, so the month lengths before it do not depend on the year.
    z += 719468;
    // An era is 400 years or 146097 days. Integer division rounds towards zero, so a negative day
    // count is lowered first to make it round down; doe then stays within 0 to 146096.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    // Takes the leap days out of the day of the era before dividing by 365. For 1970-01-01 the day
    // of the era is 135080, which gives year 369 of era 4 and day 306 of that year.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0, and five months from March on have 153 days. Day 306 gives
    // month 10, which is January, and the next line gives day 1.
    const std::int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February belong to the March-based year that began before them, so the civil
    // year is one higher: 369 + 4 * 400 + 1 = 1970.
    y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
}

// The inverse of civil_from_days, with the same era of 400 years and the same March-based year.
// For 2024-03-01 the era is 5, the year of the era 24 and the day of the year 0, so the result is
// 730485 + 8766 - 719468 = 19783. The date must be valid, as nothing here checks it.
std::int64_t days_from_civil(int y, int m, int d) {
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Writes a date and time in fixed columns after a lead character and two blanks. Seconds beyond
// one day carry into the following dates: 86400 on 2024-03-01 prints 2024-03-02 00:00. A negative
// value must be a whole number of days, or the time fields would come out negative.
std::string epoch_statement(char lead, int year, int month, int day, std::int64_t seconds_of_day) {
    std::int64_t days = days_from_civil(year, month, day) + seconds_of_day / 86400;
    const std::int64_t rest = seconds_of_day % 86400;
    int y = 0, m = 0, d = 0;
    civil_from_days(days, y, m, d);
    return fmt("%c  %4d %2d %2d %2d %2d %11.8f", lead, y, m, d, static_cast<int>(rest / 3600),
               static_cast<int>(rest % 3600 / 60), static_cast<double>(rest % 60));
}

// A daily product text, valid by default for 2024-03-01, 01D, 15M.
struct Doc {
    char version = 'c';
    char type = 'P';
    int year = 2024, month = 3, day = 1;
    std::int64_t line1_offset_s = 0;  // shifts the declared start
    std::optional<int> declared_epochs;
    std::string agency = "IGS";
    int week = 2303;
    std::string sow = "432000.00000000";
    std::string interval = "900.00000000";
    // Day 19783 from 1970 plus 40587, the MJD of 1970-01-01, gives 60370.
    int mjd = 60370;
    std::string fraction = "0.0000000000000";
    std::vector<std::string> satellites = {"G01", "G02"};
    std::optional<std::string> count_text;
    // Five satellite lines with 17 slots each hold up to 85 tokens. Together with two lines at the
    // top, the default header comes to 22 lines.
    int plus_lines = 5, accuracy_lines = 5, pc_lines = 2, pf_lines = 2, pi_lines = 2, comment_lines = 4;
    int epochs = 96;
    std::int64_t first_offset_s = 0;
    std::int64_t step_s = 900;
    std::optional<std::size_t> hole_before;  // epochs from here on come one step late
    std::function<std::vector<std::string>(int, const std::string&)> body;  // per epoch, after its epoch line
    // An empty string leaves the record out altogether, which differs from writing a malformed
    // one.
    std::string eof = "EOF";
    std::vector<std::string> after_eof;

    // Gives a P record per satellite in header order, and for type 'V' each P record is followed
    // at once by the V record of the same satellite. With two satellites that makes P, V, P, V, an
    // order the cases below rearrange by index. The epoch number is ignored, so all epochs have
    // the same content.
    std::vector<std::string> records(int) const {
        std::vector<std::string> out;
        for (const auto& s : satellites) {
            out.push_back(fmt("P%-3s%14.6f%14.6f%14.6f%14.6f", s.c_str(), 15000.0, -20000.5, 5000.25, 12.5));
            if (type == 'V') out.push_back(fmt("V%-3s%14.6f%14.6f%14.6f%14.6f", s.c_str(), 1000.0, -2000.0, 500.0, 0.5));
        }
        return out;
    }

    std::string text() const {
        std::vector<std::string> lines;
        const std::int64_t start = line1_offset_s;
        std::string line1 = epoch_statement('#', year, month, day, start);
        // Overwrites the two blanks that epoch_statement leaves after the lead character, turning
        // "#  2024" into "#cP2024" without moving the date columns.
        line1[1] = version;
        line1[2] = type;
        line1 += fmt(" %7d ORBIT IGS14 FIT  %s", declared_epochs.value_or(epochs), agency.c_str());
        lines.push_back(line1);
        lines.push_back(fmt("## %4d %15s %14s %5d %15s", week, sow.c_str(), interval.c_str(), mjd, fraction.c_str()));
        std::vector<std::string> slots = satellites;
        for (int i = 0; i < plus_lines; ++i) {
            // All variants of this prefix are nine characters long, so the slots begin in the same
            // column on each line. The satellite count stands on the first line alone.
            std::string l = i == 0 ? (count_text ? "+  " + *count_text + "   "
                                                 : fmt("+  %3d   ", static_cast<int>(satellites.size())))
                                   : "+        ";
            for (int k = 0; k < 17; ++k) {
                // The slot number runs on across the lines, 17 to a line, so satellite 18 would
                // open the second one. Slots past the last satellite get the filler "  0".
                const std::size_t at = static_cast<std::size_t>(i * 17 + k);
                l += at < slots.size() ? slots[at] : "  0";
            }
            lines.push_back(l);
        }
        for (int i = 0; i < accuracy_lines; ++i) {
            std::string l = "++       ";
            for (int k = 0; k < 17; ++k) l += "  0";
            lines.push_back(l);
        }
        for (int i = 0; i < pc_lines; ++i) lines.push_back("%c G  cc GPS ccc cccc cccc cccc cccc ccccc ccccc ccccc ccccc");
        for (int i = 0; i < pf_lines; ++i) lines.push_back("%f  1.2500000  1.025000000  0.00000000000  0.000000000000000");
        for (int i = 0; i < pi_lines; ++i) lines.push_back("%i    0    0    0    0      0      0      0      0         0");
        for (int i = 0; i < comment_lines; ++i) lines.push_back("/* comment");
        for (int e = 0; e < epochs; ++e) {
            std::int64_t at = first_offset_s + e * step_s;
            // From this epoch on everything shifts by one step, so the hole sits in a single
            // place. With hole_before = 5 the epochs 4 and 5 are at 3600 and 5400 s, and the steps
            // after that are regular again.
            if (hole_before && static_cast<std::size_t>(e) >= *hole_before) at += step_s;
            const std::string statement = epoch_statement('*', year, month, day, at);
            lines.push_back(statement);
            // A body function takes the place of the standard records completely. It may still
            // call records() itself and change the result, as the ordering cases do.
            const auto body_lines = body ? body(e, statement) : records(e);
            lines.insert(lines.end(), body_lines.begin(), body_lines.end());
        }
        // Lines after the EOF are written even when the EOF itself is absent. An empty entry
        // becomes a blank line, since every line gets its newline below.
        if (!eof.empty()) lines.push_back(eof);
        lines.insert(lines.end(), after_eof.begin(), after_eof.end());
        std::string t;
        for (const auto& l : lines) t += l + "\n";
        return t;
    }

    // A text the parser does not accept throws here. A refusal seen by a test therefore comes from
    // the validation and not from a document that never became a product.
    sp3::Sp3 product() const {
        auto parsed = sp3::Sp3::parse(std::string_view(text()));
        if (!parsed) throw std::runtime_error("test document does not read: " + parsed.error().display());
        return std::move(*parsed);
    }
};

// The defaults ask for the same day, span and sample that a default Doc contains. Arguments that
// make() turns down throw, so a request with bad tokens has to be built valid and then changed
// field by field.
ExactSp3Request request(const char* span = "01D", const char* sample = "15M",
                        std::optional<std::string_view> issue = std::nullopt, int year = 2024, int month = 3,
                        int day = 1) {
    auto r = ExactSp3Request::make(year, static_cast<std::uint8_t>(month), static_cast<std::uint8_t>(day), issue, span,
                                   sample);
    if (!r) throw std::runtime_error("request refused: " + r.error().message());
    return std::move(*r);
}

// Works on a copy of the parts, so the product passed in stays as it was. This reaches states that
// Doc has no field for, such as a missing declared start or a cadence of NaN.
sp3::Sp3 edited(const sp3::Sp3& product, const std::function<void(sp3::Sp3Parts&)>& edit) {
    sp3::Sp3Parts parts = product.parts();
    edit(parts);
    return sp3::Sp3::from_parts(std::move(parts));
}

// The published SP3 product of a centre: its publisher, solution class and
// campaign, and the long file name built from the centre's name prefix, the
// date block (year, day of year, issue or "0000"), span, sample and
// "ORB.SP3". Centres the test does not use are refused.
data::ProductIdentity sp3_identity(data::AnalysisCenter center, data::ProductDate date,
                                   std::optional<std::string> issue, const char* span, const char* sample) {
    struct Naming {
        data::AnalysisCenter center;
        const char* prefix;
        data::ProductPublisher publisher;
        data::SolutionClass solution_class;
        data::Campaign campaign;
    };
    using A = data::AnalysisCenter;
    using P = data::ProductPublisher;
    using S = data::SolutionClass;
    using C = data::Campaign;
    static constexpr Naming kNamings[] = {
        {A::Igs, "IGS0OPSFIN", P::Igs, S::Final, C::Ops},
        {A::Esa, "ESA0MGNFIN", P::Esa, S::Final, C::Mgn},
        {A::IgsUlt, "IGS0OPSULT", P::Igs, S::UltraRapid, C::Ops},
        {A::GfzUlt, "GFZ0OPSULT", P::Gfz, S::UltraRapid, C::Ops},
        {A::CodRap, "COD0OPSRAP", P::Cod, S::Rapid, C::Ops},
    };
    const Naming* naming = nullptr;
    for (const auto& n : kNamings) {
        if (n.center == center) naming = &n;
    }
    // Without a match the pointer stays null and must not be read below, so the helper throws with
    // the centre's code.
    if (!naming) throw std::runtime_error("no test naming for centre " + std::string(data::center_code(center)));

    data::ProductIdentity identity;
    identity.family = data::ProductType::Sp3;
    identity.analysis_center = center;
    identity.publisher = naming->publisher;
    identity.solution_class = naming->solution_class;
    identity.campaign = naming->campaign;
    identity.filename_version = 0;
    identity.date = date;
    identity.span = span;
    identity.sample = sample;
    // Zero padding keeps the date block at a fixed width: 2024-03-01 is day 61 and becomes
    // "2024061". An absent issue is written as "0000" in the name, while the identity keeps it
    // absent.
    identity.official_filename = fmt("%s_%04d%03d%s_%s_%s_ORB.SP3", naming->prefix, static_cast<int>(date.year),
                                     static_cast<int>(date.day_of_year()), issue ? issue->c_str() : "0000", span,
                                     sample);
    identity.format = data::ProductFormat::Sp3;
    // Must follow the file name, which still reads the issue; after the move its content is no
    // longer defined.
    identity.issue = std::move(issue);
    return identity;
}

TEST(Sp3ExactRequest, DurationTokens) {
    // The sample flag selects between the two sets of rules and also the word used in the message.
    // An unset seconds value marks a token that must be refused.
    struct Case {
        const char* token;
        bool sample;
        std::optional<std::uint64_t> seconds;
        const char* message;
    };
    // A token has two digits and a capital unit letter, and zero is refused. An amount that fills
    // a larger unit exactly is noncanonical: 96H is four days and must be 04D. 90M stays valid
    // with 5400 s because it is not a whole number of hours. A week is accepted as a span but not
    // as a sample.
    const Case cases[] = {
        {"01W", false, 604800, nullptr},
        {"15M", true, 900, nullptr},
        {"30S", true, 30, nullptr},
        {"90M", true, 5400, nullptr},
        {"23H", false, 82800, nullptr},
        {"01D", false, 86400, nullptr},
        {"01W", true, std::nullopt, "unsupported exact SP3 sample token \"01W\""},
        {"24H", false, std::nullopt, "noncanonical exact SP3 span token \"24H\"; use \"01D\""},
        {"96H", false, std::nullopt, "noncanonical exact SP3 span token \"96H\"; use \"04D\""},
        {"60M", true, std::nullopt, "noncanonical exact SP3 sample token \"60M\"; use \"01H\""},
        {"60S", false, std::nullopt, "noncanonical exact SP3 span token \"60S\"; use \"01M\""},
        {"00D", false, std::nullopt, "unsupported exact SP3 span token \"00D\""},
        {"1D", false, std::nullopt, "unsupported exact SP3 span token \"1D\""},
        {"01d", false, std::nullopt, "unsupported exact SP3 span token \"01d\""},
        {"001D", false, std::nullopt, "unsupported exact SP3 span token \"001D\""},
        {"01X", true, std::nullopt, "unsupported exact SP3 sample token \"01X\""},
        {"", true, std::nullopt, "unsupported exact SP3 sample token \"\""},
    };
    for (const auto& c : cases) {
        const auto got = sp3::exact::parse_duration_token(c.token, c.sample);
        if (c.seconds) {
            ASSERT_TRUE(got.has_value()) << c.token;
            EXPECT_EQ(*got, *c.seconds) << c.token;
        } else {
            ASSERT_FALSE(got.has_value()) << c.token;
            EXPECT_EQ(got.error().message(), c.message);
        }
    }
}

TEST(Sp3ExactRequest, IssueTimes) {
    // An absent issue gives the same time as "0000", although a request keeps the two apart.
    EXPECT_EQ(sp3::exact::parse_issue(std::nullopt).value(), (sp3::exact::IssueTime{0, 0}));
    EXPECT_EQ(sp3::exact::parse_issue("0000").value(), (sp3::exact::IssueTime{0, 0}));
    EXPECT_EQ(sp3::exact::parse_issue("2359").value(), (sp3::exact::IssueTime{23, 59}));
    // "2400" and "1260" exceed the hour and the minute. "930" and the empty text have the wrong
    // length. "12:0" and "+930" have four characters but not four digits, so neither a length test
    // nor a number parser that takes a sign would be enough.
    for (const char* bad : {"2400", "1260", "930", "", "12:0", "+930"}) {
        const auto got = sp3::exact::parse_issue(bad);
        ASSERT_FALSE(got.has_value()) << bad;
        EXPECT_EQ(got.error(), ExactSp3ValidationError(ExactSp3ValidationError::InvalidIssue{bad}));
    }
    EXPECT_EQ(sp3::exact::parse_issue("2400").error().message(), "invalid exact SP3 issue time \"2400\"; expected HHMM");
}

TEST(Sp3ExactRequest, BuildingARequest) {
    struct Case {
        int year, month, day;
        std::optional<std::string_view> issue;
        const char* span;
        const char* sample;
        const char* kind;  // nullptr: accepted
        const char* message;
    };
    // Rows with several bad fields fix the order of the checks: date, issue, span, sample.
    // 2024-02-30 is reported although issue, span and sample are bad too, and "2400" is reported
    // before the span "24H". For samples the limit is below 100000 s, so 27H at 97200 s passes and
    // 28H at 100800 s does not.
    const Case cases[] = {
        {2024, 3, 1, std::nullopt, "01D", "15M", nullptr, nullptr},
        {2000, 2, 29, "0600", "02D", "05M", nullptr, nullptr},
        {2024, 3, 1, std::nullopt, "01D", "27H", nullptr, nullptr},  // 97200 s, still below 100000 s
        {1900, 2, 29, std::nullopt, "01D", "15M", "catalog", "invalid exact SP3 identity: invalid product date 1900-02-29"},
        {2024, 2, 30, "9999", "24H", "99X", "catalog", "invalid exact SP3 identity: invalid product date 2024-02-30"},
        {2024, 3, 1, "2400", "24H", "15M", "invalid_issue", "invalid exact SP3 issue time \"2400\"; expected HHMM"},
        {2024, 3, 1, std::nullopt, "24H", "99X", "non_canonical_span_token",
         "noncanonical exact SP3 span token \"24H\"; use \"01D\""},
        {2024, 3, 1, std::nullopt, "01D", "28H", "unsupported_sample_token", "unsupported exact SP3 sample token \"28H\""},
        {2024, 3, 1, std::nullopt, "01D", "02D", "unsupported_sample_token", "unsupported exact SP3 sample token \"02D\""},
        {2024, 3, 1, std::nullopt, "01D", "24H", "non_canonical_sample_token",
         "noncanonical exact SP3 sample token \"24H\"; use \"01D\""},
    };
    for (const auto& c : cases) {
        const auto got = ExactSp3Request::make(c.year, static_cast<std::uint8_t>(c.month),
                                               static_cast<std::uint8_t>(c.day), c.issue, c.span, c.sample);
        if (!c.kind) {
            ASSERT_TRUE(got.has_value()) << c.year << "-" << c.month << "-" << c.day << " " << c.sample;
            EXPECT_EQ(got->span, c.span);
            EXPECT_EQ(got->sample, c.sample);
            // The request keeps the issue text as given and does not turn an absent one into
            // "0000".
            EXPECT_EQ(got->issue, c.issue ? std::optional<std::string>(std::string(*c.issue)) : std::nullopt);
            // A request made from plain arguments carries no shift and no expectation about agency
            // or format version. Those come from an identity or are set afterwards.
            EXPECT_EQ(got->start_offset_s, 0);
            EXPECT_FALSE(got->expected_agency.has_value());
            EXPECT_FALSE(got->expected_format_version.has_value());
            continue;
        }
        ASSERT_FALSE(got.has_value()) << c.message;
        EXPECT_EQ(got.error().kind(), c.kind);
        EXPECT_EQ(got.error().message(), c.message);
    }
}

TEST(Sp3ExactRequest, ExpectedAgency) {
    // An agency has one to four characters, capital letters or digits. The bad values miss this by
    // being empty, in small letters, too long or by containing a blank.
    for (const char* good : {"IGS", "ESOC", "A1", "9"}) {
        const auto got = request().with_expected_agency(good);
        ASSERT_TRUE(got.has_value()) << good;
        EXPECT_EQ(got->expected_agency, std::optional<std::string>(good));
    }
    for (const char* bad : {"", "igs", "ABCDE", "IG S"}) {
        const auto got = request().with_expected_agency(bad);
        ASSERT_FALSE(got.has_value()) << bad;
        EXPECT_EQ(got.error().message(), std::string("invalid exact SP3 expected agency ") + "\"" + bad + "\"");
    }
    // A second call replaces the agency of the first and does not add to it.
    const auto replaced = request().with_expected_agency("IGS").value().with_expected_agency("ESOC");
    EXPECT_EQ(replaced->expected_agency, std::optional<std::string>("ESOC"));
}

TEST(Sp3ExactRequest, RequestFromIdentity) {
    const auto date = data::ProductDate::make(2024, 3, 1).value();
    const auto igs_identity = sp3_identity(data::AnalysisCenter::Igs, date, "0000", "01D", "15M");
    // Checks the helper's own naming first, so that a later failure does not come from a badly
    // built identity.
    EXPECT_EQ(igs_identity.official_filename, "IGS0OPSFIN_20240610000_01D_15M_ORB.SP3");
    auto igs = ExactSp3Request::from_identity(igs_identity);
    ASSERT_TRUE(igs.has_value()) << igs.error().message();
    EXPECT_EQ(igs->expected_agency, std::optional<std::string>("IGS"));
    EXPECT_EQ(igs->start_offset_s, 0);
    EXPECT_FALSE(igs->expected_format_version.has_value());

    auto with_version = sp3_identity(data::AnalysisCenter::Esa, date, "0000", "01D", "05M");
    with_version.format_version = "SP3-d";
    ASSERT_TRUE(ExactSp3Request::from_identity(with_version).has_value())
        << ExactSp3Request::from_identity(with_version).error().message();
    EXPECT_EQ(ExactSp3Request::from_identity(with_version)->expected_format_version, std::optional<std::string>("SP3-d"));
    // The agency is not the name prefix: the file name of this centre begins with "ESA", but the
    // header of its products is expected to say ESOC.
    EXPECT_EQ(ExactSp3Request::from_identity(with_version)->expected_agency, std::optional<std::string>("ESOC"));

    // GFZ ultra-rapid content began a day before the named date until late 2022.
    // Before mid-May 2021 that product was sampled at 15 minutes.
    const auto early = data::ProductDate::make(2021, 5, 1).value();
    auto gfz = ExactSp3Request::from_identity(sp3_identity(data::AnalysisCenter::GfzUlt, early, "0000", "02D", "15M"));
    ASSERT_TRUE(gfz.has_value()) << gfz.error().message();
    // The shift is negative because the content begins before the named date. The start time below
    // must therefore lie exactly 86400 s before that of an unshifted request for the same date.
    EXPECT_EQ(gfz->start_offset_s, -86400);
    EXPECT_EQ(gfz->expected_agency, std::optional<std::string>("GFZ"));
    EXPECT_EQ(sp3::exact::requested_start_j2000_s(*gfz), sp3::exact::requested_start_j2000_s(request(
                                                              "02D", "15M", "0000", 2021, 5, 1)) - 86400.0);
    const auto transition = data::ProductDate::make(2022, 9, 8).value();
    // Both issues belong to the same date. The change takes effect between 06:00 and 09:00, so the
    // shift has to be chosen by date and issue together and not by the date alone.
    for (const auto& [issue, offset] : {std::pair{"0600", -86400}, std::pair{"0900", 0}}) {
        auto r = ExactSp3Request::from_identity(
            sp3_identity(data::AnalysisCenter::GfzUlt, transition, issue, "02D", "05M"));
        ASSERT_TRUE(r.has_value()) << issue << ": " << r.error().message();
        EXPECT_EQ(r->start_offset_s, offset) << issue;
    }

    // Holds complete identities, so a case can differ from a valid one in a single field or in
    // several that must agree with each other.
    struct Refusal {
        data::ProductIdentity identity;
        const char* kind;
        const char* message;
    };
    // The ultra-rapid identity refused below for its issue is accepted at a
    // published one.
    const auto igs_ult =
        ExactSp3Request::from_identity(sp3_identity(data::AnalysisCenter::IgsUlt, date, "0600", "02D", "15M"));
    ASSERT_TRUE(igs_ult.has_value()) << igs_ult.error().message();
    EXPECT_EQ(igs_ult->issue, std::optional<std::string>("0600"));
    EXPECT_EQ(igs_ult->expected_agency, std::optional<std::string>("IGS"));

    // A clock product's identity, otherwise well formed.
    auto clk = sp3_identity(data::AnalysisCenter::Igs, date, "0000", "01D", "15M");
    // Family, format, sample and file name change together, so the identity remains consistent in
    // itself and the product family is the reason left for the refusal.
    clk.family = data::ProductType::Clk;
    clk.format = data::ProductFormat::RinexClk;
    clk.sample = "05M";
    clk.official_filename = "IGS0OPSFIN_20240610000_01D_05M_CLK.CLK";
    // The IGS final of early 1994 under its short name; the catalogue's
    // naming begins in GPS week 730.
    auto igs_1994 =
        sp3_identity(data::AnalysisCenter::Igs, data::ProductDate::make(1994, 1, 1).value(), "0000", "01D", "15M");
    // 1994-01-01 is day 6 of GPS week 729, the last day before week 730. It therefore tests the
    // boundary from just outside.
    igs_1994.official_filename = "igs07296.sp3";
    // The identity rules admit no span but the centre's canonical one and no
    // issue outside the centre's list, so these three are refused by them
    // before the request's own token and issue checks are reached.
    const Refusal refusals[] = {
        {clk, "wrong_product_family", "exact SP3 validation cannot validate clk"},
        {sp3_identity(data::AnalysisCenter::Igs, date, "0000", "24H", "15M"), "catalog",
         "invalid exact SP3 identity: invalid coverage span \"24H\""},
        {sp3_identity(data::AnalysisCenter::CodRap, date, "0000", "01D", "15M"), "catalog",
         "invalid exact SP3 identity: cod_rap does not serve sp3"},
        {igs_1994, "catalog",
         "invalid exact SP3 identity: igs/sp3 has no cataloged naming convention for 1994-01-01"},
        {sp3_identity(data::AnalysisCenter::IgsUlt, date, "0300", "02D", "15M"), "catalog",
         "invalid exact SP3 identity: product identity field \"issue\" disagrees with its official filename"},
        {sp3_identity(data::AnalysisCenter::IgsUlt, date, std::nullopt, "02D", "15M"), "catalog",
         "invalid exact SP3 identity: product identity field \"issue\" disagrees with its official filename"},
    };
    for (const auto& r : refusals) {
        const auto got = ExactSp3Request::from_identity(r.identity);
        ASSERT_FALSE(got.has_value()) << r.message;
        EXPECT_EQ(got.error().kind(), r.kind);
        EXPECT_EQ(got.error().message(), r.message);
    }
}

TEST(Sp3ExactRequest, RequestedStart) {
    // J2000 is noon of 2000-01-01, so midnight of that day lies at -43200 s. Noon of the next day,
    // reached through the issue "1200", is one whole day later.
    EXPECT_EQ(sp3::exact::requested_start_j2000_s(request("01D", "15M", std::nullopt, 2000, 1, 1)), -43200.0);
    EXPECT_EQ(sp3::exact::requested_start_j2000_s(request("01D", "15M", "1200", 2000, 1, 2)), 86400.0);
    // From 2000-01-01 to 2024-03-01 there are 8826 days, and 8826 * 86400 - 43200 = 762523200.
    EXPECT_EQ(sp3::exact::requested_start_j2000_s(request()), 762523200.0);
    auto shifted = request();
    // The shift is simply added to the start that date and issue give.
    shifted.start_offset_s = -86400;
    EXPECT_EQ(sp3::exact::requested_start_j2000_s(shifted), 762523200.0 - 86400.0);
}

TEST(Sp3ExactRequest, DecimalFieldUnits) {
    EXPECT_EQ(sp3::exact::decimal_field_units(0.0), std::optional<__int128>(0));
    EXPECT_EQ(sp3::exact::decimal_field_units(0.5), std::optional<__int128>(5000000000000));
    EXPECT_EQ(sp3::exact::decimal_field_units(0.1), std::optional<__int128>(1000000000000));
    EXPECT_EQ(sp3::exact::decimal_field_units(0.0104166666667), std::optional<__int128>(104166666667));
    EXPECT_EQ(sp3::exact::decimal_field_units(1.0 / 3.0), std::nullopt);
    EXPECT_EQ(sp3::exact::decimal_field_units(kNaN), std::nullopt);
    EXPECT_EQ(sp3::exact::decimal_field_units(1e300), std::nullopt);
}

TEST(Sp3ExactRequest, DailyProductSpanConventions) {
    const auto r = request();
    // The boolean result tells which convention the product follows. 96 epochs end at 23:45 and
    // are half-open, which gives false.
    EXPECT_EQ(sp3::exact::validate_exact_sp3(Doc{}.product(), r), false);
    Doc inclusive;
    // The 97th epoch falls on midnight of the next day, so both ends of the span are present and
    // the result is true.
    inclusive.epochs = 97;
    EXPECT_EQ(sp3::exact::validate_exact_sp3(inclusive.product(), r), true);
    Doc velocities;
    velocities.type = 'V';
    velocities.version = 'd';
    EXPECT_EQ(sp3::exact::validate_exact_sp3(velocities.product(), r), false);
    // Line 2 states 2024-03-01 00:00 exactly.
    EXPECT_TRUE(sp3::exact::validate_line2_start_metadata(Doc{}.product(), 762523200.0).has_value());
}

// One case per product refusal: the product, the request and the message.
struct ProductRefusal {
    const char* name;
    std::function<sp3::Sp3()> product;
    std::function<ExactSp3Request()> request;
    const char* kind;
    std::string message;
};

std::vector<ProductRefusal> product_refusals() {
    // The edit is captured by value because the returned function outlives this call. Each run
    // starts from a fresh Doc. An edit may let d.body refer to that Doc, since product() reads the
    // text before the Doc goes out of scope.
    auto doc = [](std::function<void(Doc&)> edit) {
        return [edit] {
            Doc d;
            edit(d);
            return d.product();
        };
    };
    // Starts from a product that passes validation and changes its parts after parsing, so the
    // parser never sees the altered value.
    auto parts = [](std::function<void(sp3::Sp3Parts&)> edit) {
        return [edit] { return edited(Doc{}.product(), edit); };
    };
    auto plain = [] { return request(); };
    // Apart from the first case, the rest of the document is kept in agreement with the changed
    // value, so that the intended check is the one that fails. The EOF line number 311 follows
    // from 22 header lines and 96 epochs of three lines each. Tick values count 1e-8 s, so
    // 762523200 s are 76252320000000000 ticks.
    std::vector<ProductRefusal> out = {
        {"both tokens bad: the sample is read first", doc([](Doc&) {}),
         [] {
             // The tokens are set on a finished request because make() would refuse them. The
             // validation thus reads them again, and it takes the sample first, while make() takes
             // the span first.
             auto r = request();
             r.span = "24H";
             r.sample = "99X";
             return r;
         },
         "unsupported_sample_token", "unsupported exact SP3 sample token \"99X\""},
        {"span token read again", doc([](Doc&) {}),
         [] {
             auto r = request();
             r.span = "1D";
             return r;
         },
         "unsupported_span_token", "unsupported exact SP3 span token \"1D\""},
        {"malformed EOF", doc([](Doc& d) { d.eof = "EOFX"; }), plain, "malformed_eof_record",
         "SP3 product contains a malformed EOF record at line 311 (4 bytes)"},
        {"no EOF", doc([](Doc& d) { d.eof.clear(); }), plain, "missing_eof", "SP3 product is missing its EOF record"},
        {"content after EOF", doc([](Doc& d) { d.after_eof = {"", "junk"}; }), plain, "trailing_content_after_eof",
         "SP3 product contains nonblank records after EOF"},
        {"four + records", doc([](Doc& d) { d.plus_lines = 4; }), plain, "mandatory_header_record_count",
         "SP3 header record + count is 4, expected 5"},
        {"++ count differs from + count", doc([](Doc& d) { d.accuracy_lines = 6; }), plain,
         "mandatory_header_record_count", "SP3 header record ++ count is 6, expected 5"},
        {"one %c record", doc([](Doc& d) { d.pc_lines = 1; }), plain, "mandatory_header_record_count",
         "SP3 header record %c count is 1, expected 2"},
        {"three %f records", doc([](Doc& d) { d.pf_lines = 3; }), plain, "mandatory_header_record_count",
         "SP3 header record %f count is 3, expected 2"},
        {"one %i record", doc([](Doc& d) { d.pi_lines = 1; }), plain, "mandatory_header_record_count",
         "SP3 header record %i count is 1, expected 2"},
        {"three header comments", doc([](Doc& d) { d.comment_lines = 3; }), plain, "mandatory_header_record_count",
         "SP3 header record /* count is 3, expected 4"},
        {"no satellite count", parts([](sp3::Sp3Parts& p) { p.declared_satellite_count.reset(); }), plain,
         "missing_declared_satellite_count", "SP3 line 3 has no valid declared satellite count"},
        {"satellite count mismatch", parts([](sp3::Sp3Parts& p) { p.declared_satellite_count = 3; }), plain,
         "declared_satellite_count_mismatch",
         "SP3 declared satellite-count mismatch: line 3 declares 3, header contains 2 tokens"},
        {"duplicate header satellite",
         parts([](sp3::Sp3Parts& p) {
             // The count is raised to three along with the tokens, so the two agree and the
             // repeated token is what remains. The message names the first and the repeated
             // position, 0 and 2.
             p.header_satellite_tokens = {"G01", "G02", "G01"};
             p.declared_satellite_count = 3;
         }),
         plain, "duplicate_declared_satellite", "SP3 header satellite \"G01\" is duplicated at indices 0 and 2"},
        {"no declared satellites", parts([](sp3::Sp3Parts& p) { p.header.satellites.clear(); }), plain,
         "no_declared_satellites", "SP3 product declares no satellites"},
        {"P records out of header order",
         doc([](Doc& d) {
             d.body = [&d](int e, const std::string&) {
                 auto r = d.records(e);
                 // Swapping in epoch 3 alone shows that later epochs are checked too and that the
                 // message carries the right index.
                 if (e == 3) std::swap(r[0], r[1]);
                 return r;
             };
         }),
         plain, "satellite_record_sequence_mismatch",
         "SP3 epoch 3 P-record sequence mismatch: expected [\"G01\", \"G02\"], got [\"G02\", \"G01\"]"},
        {"a V record missing",
         doc([](Doc& d) {
             d.type = 'V';
             d.body = [&d](int e, const std::string&) {
                 auto r = d.records(e);
                 // The records of an epoch run P, V, P, V, so the last one is the V record of G02.
                 // The P sequence stays complete and the V sequence shrinks to G01.
                 if (e == 0) r.pop_back();
                 return r;
             };
         }),
         plain, "satellite_record_sequence_mismatch",
         "SP3 epoch 0 V-record sequence mismatch: expected [\"G01\", \"G02\"], got [\"G01\"]"},
        {"V records after all P records",
         doc([](Doc& d) {
             d.type = 'V';
             d.body = [&d](int e, const std::string&) {
                 auto r = d.records(e);
                 // Taking indices 0, 2, 1, 3 puts both P records before both V records. Each kind
                 // is still in header order and complete, so the two sequence checks pass and the
                 // pairing of P with V is what fails.
                 return std::vector<std::string>{r[0], r[2], r[1], r[3]};
             };
         }),
         plain, "body_record_interleaving_mismatch",
         "SP3 epoch 0 body record ordering mismatch: expected [\"PG01\", \"VG01\", \"PG02\", \"VG02\"], got "
         "[\"PG01\", \"PG02\", \"VG01\", \"VG02\"]"},
        {"agency", doc([](Doc&) {}), [] { return request().with_expected_agency("ESOC").value(); }, "agency_mismatch",
         "SP3 agency mismatch: requested \"ESOC\", header declares \"IGS\""},
        {"cadence not finite", parts([](sp3::Sp3Parts& p) { p.header.epoch_interval_s = kNaN; }), plain,
         "non_finite_header_cadence", "SP3 header cadence is not finite"},
        {"cadence zero", parts([](sp3::Sp3Parts& p) { p.header.epoch_interval_s = 0.0; }), plain,
         "non_positive_header_cadence", "SP3 header cadence must be positive, got 0"},
        {"cadence too long", parts([](sp3::Sp3Parts& p) { p.header.epoch_interval_s = 100000.0; }), plain,
         "unsupported_header_cadence", "SP3 header cadence 100000 s is outside the supported format range"},
        {"cadence one tick short", doc([](Doc& d) { d.interval = "899.99999999"; }), plain, "cadence_mismatch",
         "SP3 cadence mismatch: requested 900 s, header declares 899.99999999 s"},
        {"declared epoch count", doc([](Doc& d) { d.declared_epochs = 97; }), plain, "declared_epoch_count_mismatch",
         "SP3 epoch-count mismatch: header declares 97, parsed 96"},
        {"no declared start", parts([](sp3::Sp3Parts& p) { p.declared_start_j2000_s.reset(); }), plain,
         "missing_declared_start", "SP3 header line 1 has no valid declared start epoch"},
        {"declared start a day late", doc([](Doc& d) { d.line1_offset_s = 86400; }), plain, "declared_start_mismatch",
         "SP3 declared start mismatch: requested 762523200 J2000 s (76252320000000000 ticks), header declares "
         "762609600 J2000 s (Some(76260960000000000) ticks)"},
        {"declared start without ticks", parts([](sp3::Sp3Parts& p) { p.declared_start_ticks.reset(); }), plain,
         "declared_start_mismatch",
         "SP3 declared start mismatch: requested 762523200 J2000 s (76252320000000000 ticks), header declares "
         "762523200 J2000 s (None ticks)"},
        {"request before the GPS epoch",
         doc([](Doc& d) {
             // The request names the same date, so the declared start agrees and the check for the
             // GPS epoch, 1980-01-06, is reached. No GPS week exists for this day, so week and
             // seconds are zero. The MJD is the real one: 40587 + 3651 = 44238.
             d.year = 1979;
             d.month = 12;
             d.day = 31;
             d.week = 0;
             d.sow = "0.00000000";
             d.mjd = 44238;
         }),
         [] { return request("01D", "15M", std::nullopt, 1979, 12, 31); }, "request_before_gps_epoch",
         "exact SP3 request starts before the GPS week epoch"},
        {"GPS week", doc([](Doc& d) { d.week = 2302; }), plain, "header_start_metadata_mismatch",
         "SP3 header start mismatch in gps_week: requested 2303, header has 2302"},
        {"seconds of week not finite", parts([](sp3::Sp3Parts& p) { p.header.seconds_of_week = kNaN; }), plain,
         "non_finite_header_start_metadata", "SP3 header start field seconds_of_week is not finite"},
        {"seconds of week a whole week", parts([](sp3::Sp3Parts& p) { p.header.seconds_of_week = 604800.0; }), plain,
         "invalid_header_start_metadata", "SP3 header start field seconds_of_week is out of range: 604800"},
        {"seconds of week", doc([](Doc& d) { d.sow = "432000.50000000"; }), plain, "header_start_metadata_mismatch",
         "SP3 header start mismatch in seconds_of_week: requested 432000, header has 432000.5"},
        {"seconds of week beyond its decimals",
         parts([](sp3::Sp3Parts& p) { p.header.seconds_of_week = 432000.000000001; }), plain,
         "header_start_metadata_mismatch",
         "SP3 header start mismatch in seconds_of_week: requested 432000, header has 432000.000000001"},
        {"MJD fraction not finite", parts([](sp3::Sp3Parts& p) { p.header.mjd_fraction = kNaN; }), plain,
         "non_finite_header_start_metadata", "SP3 header start field mjd_fraction is not finite"},
        {"MJD fraction of a whole day", parts([](sp3::Sp3Parts& p) { p.header.mjd_fraction = 1.0; }), plain,
         "invalid_header_start_metadata", "SP3 header start field mjd_fraction is out of range: 1"},
        {"MJD", doc([](Doc& d) { d.mjd = 60371; }), plain, "header_start_metadata_mismatch",
         "SP3 header start mismatch in mjd: requested 60370, header has 60371"},
        {"MJD fraction", doc([](Doc& d) { d.fraction = "0.5000000000000"; }), plain, "header_start_metadata_mismatch",
         "SP3 header start mismatch in mjd: requested 60370, header has 60370.5"},
        {"no epochs", doc([](Doc& d) { d.epochs = 0; }), plain, "empty_epoch_grid", "SP3 product has no epoch records"},
        {"first epoch late", doc([](Doc& d) { d.first_offset_s = 900; }), plain, "first_epoch_mismatch",
         "SP3 first epoch mismatch: requested 762523200 J2000 s, parsed 762524100 J2000 s"},
        {"hole in the grid", doc([](Doc& d) { d.hole_before = 5; }), plain, "irregular_epoch_grid",
         "SP3 epoch grid is irregular at index 5: requested step 900 s, got 1800 s"},
        {"epoch between ticks",
         parts([](sp3::Sp3Parts& p) {
             // A tick is 10 ns long, so 15 ns is not a whole number of ticks and the epoch cannot
             // be placed on the grid.
             p.epochs[2] = astro::time::model::Instant{astro::time::model::Nanos{15}, astro::time::TimeScale::Gpst};
         }),
         plain, "irregular_epoch_grid", "SP3 epoch grid is irregular at index 2: requested step 900 s, got 900 s"},
        {"span not a multiple of the cadence",
         doc([](Doc& d) {
             // Interval, step and requested sample are all 420 s, so the cadence matches and the
             // grid is regular. 3600 / 420 is about 8.57, so no number of whole steps fills the
             // hour.
             d.interval = "420.00000000";
             d.step_s = 420;
             d.epochs = 8;
         }),
         [] { return request("01H", "07M"); }, "span_not_multiple_of_cadence",
         "exact SP3 span 3600 s is not a multiple of cadence 420 s"},
        {"95 epochs for a day at 15 min", doc([](Doc& d) { d.epochs = 95; }), plain, "span_mismatch",
         "SP3 span mismatch: parsed 95 epochs, expected 96 half-open or 97 inclusive"},
        {"format version",
         doc([](Doc& d) { d.version = 'd'; }),
         [] {
             auto r = request();
             // The product is valid in version d and fails only because the request asks for c.
             // Without an expected version the letter is not compared with anything in the
             // request.
             r.expected_format_version = "SP3-c";
             return r;
         },
         "format_version_mismatch", "SP3 format-version mismatch: requested \"SP3-c\", parsed \"SP3-d\""},
    };
    return out;
}

TEST(Sp3ExactRequest, ProductRefusals) {
    for (const auto& c : product_refusals()) {
        // Both functions are called here, once per case. Kind and message are compared separately,
        // so a change of wording and a different check answering first can be told apart.
        const auto got = sp3::exact::validate_exact_sp3(c.product(), c.request());
        ASSERT_FALSE(got.has_value()) << c.name;
        EXPECT_EQ(got.error().kind(), c.kind) << c.name;
        EXPECT_EQ(got.error().message(), c.message) << c.name;
    }
}

TEST(Sp3ExactRequest, FormatVersionIgnoresLetterCase) {
    Doc d;
    d.version = 'd';
    auto r = request();
    // The comparison ignores case but covers the whole text: "sp3-d" matches a version d product,
    // while "SP3-dd" is refused and not accepted for its beginning.
    r.expected_format_version = "sp3-d";
    EXPECT_EQ(sp3::exact::validate_exact_sp3(d.product(), r), false);
    r.expected_format_version = "SP3-dd";
    EXPECT_FALSE(sp3::exact::validate_exact_sp3(d.product(), r).has_value());
}

TEST(Sp3ExactRequest, AgencyIsTrimmedButCaseSensitive) {
    Doc padded;
    padded.agency = "IGS ";
    // Asks only whether the validation succeeded. The value inside is false, since the product has
    // the half-open 96 epochs.
    EXPECT_TRUE(sp3::exact::validate_exact_sp3(padded.product(), request().with_expected_agency("IGS").value()));
    Doc lower;
    lower.agency = "igs";
    const auto got = sp3::exact::validate_exact_sp3(lower.product(), request().with_expected_agency("IGS").value());
    ASSERT_FALSE(got.has_value());
    // The requested agency comes first and the one from the header second. Both are kept as
    // written, so the difference in case stays visible.
    EXPECT_EQ(got.error(), ExactSp3ValidationError(ExactSp3ValidationError::AgencyMismatch{"IGS", "igs"}));
}

TEST(Sp3ExactRequest, ParseThenValidate) {
    const std::string text = Doc{}.text();
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    auto parsed = sp3::exact::parse_exact_sp3(bytes, request());
    ASSERT_TRUE(parsed.has_value());
    // The result holds the product together with the span convention, so a caller need not
    // validate again to learn which one applies.
    EXPECT_FALSE(parsed->inclusive);
    EXPECT_EQ(parsed->product.epoch_count(), 96u);

    std::vector<std::uint8_t> bad = bytes;
    bad[5] = 0xFF;
    const auto refused = sp3::exact::parse_exact_sp3(bad, request());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind(), "parse");
    // Only the beginning is compared, because the rest of the message describes the bad byte in
    // words this test does not fix.
    EXPECT_TRUE(refused.error().message().starts_with(
        "exact SP3 parse failed: parse error: SP3 line 1 is not UTF-8 text: "))
        << refused.error().message();
    EXPECT_TRUE(refused.error().debug().starts_with("Parse(Parse(")) << refused.error().debug();

    // A product that reads but fails validation is not handed out.
    Doc short_day;
    short_day.epochs = 95;
    const std::string short_text = short_day.text();
    const auto rejected = sp3::exact::parse_exact_sp3(
        std::vector<std::uint8_t>(short_text.begin(), short_text.end()), request());
    ASSERT_FALSE(rejected.has_value());
    // 86400 / 900 gives 96 epochs without the end point and 97 with it, and 95 fits neither.
    EXPECT_EQ(rejected.error().debug(), "SpanMismatch { parsed: 95, half_open: 96, inclusive: 97 }");
}

TEST(Sp3ExactRequest, DebugForms) {
    using E = ExactSp3ValidationError;
    // A case without fields prints as its bare name, and one with fields lists them by name in
    // braces. Text is quoted, and an absent value is written None.
    EXPECT_EQ(E(E::MissingEof{}).debug(), "MissingEof");
    EXPECT_EQ(E(E::MandatoryHeaderRecordCount{"++", 5, 6}).debug(),
              "MandatoryHeaderRecordCount { record: \"++\", expected: 5, actual: 6 }");
    // Whole floating-point values keep a decimal part in this form, so 2.0 does not become 2,
    // whereas the message form prints whole numbers without one.
    EXPECT_EQ(E(E::DeclaredStartMismatch{1.5, 2.0, 150000000, std::nullopt}).debug(),
              "DeclaredStartMismatch { requested_j2000_s: 1.5, declared_j2000_s: 2.0, requested_tick: 150000000, "
              "declared_tick: None }");
    // A wrapped error prints in round brackets with its own debug form inside.
    EXPECT_EQ(E(E::Catalog{data::DataCatalogError::InvalidDate{2023, 2, 29}}).debug(),
              "Catalog(InvalidDate { year: 2023, month: 2, day: 29 })");
    EXPECT_EQ(E(E::WrongProductFamily{data::ProductType::Nav}).debug(), "WrongProductFamily { actual: Nav }");
}

TEST(Sp3ExactRequest, RealDailyProducts) {
    const fs::path dir = veldrian_test::sp3_fixtures();
    // A file that cannot be opened gives an empty vector and no error here, so a missing fixture
    // shows up as a failed result further down.
    auto read = [&](const char* name) {
        std::ifstream in(dir / name, std::ios::binary);
        return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };

    // IGS final of 2010-07-01: 96 epochs at 15 min, all checks pass.
    const auto igs = sp3::exact::parse_exact_sp3(
        read("igs15904.sp3"), request("01D", "15M", std::nullopt, 2010, 7, 1).with_expected_agency("IGS").value());
    ASSERT_TRUE(igs.has_value()) << igs.error().message();
    // The fixture has 96 epochs and ends before the next midnight, so it follows the half-open
    // convention.
    EXPECT_FALSE(igs->inclusive);

    // The same file asked for the next day.
    const auto next_day =
        sp3::exact::parse_exact_sp3(read("igs15904.sp3"), request("01D", "15M", std::nullopt, 2010, 7, 2));
    ASSERT_FALSE(next_day.has_value());
    EXPECT_EQ(next_day.error().kind(), "declared_start_mismatch");

    // An excerpt of three epochs whose header still declares 289.
    const auto excerpt = sp3::exact::parse_exact_sp3(read("COD0OPSRAP_20230730000_01D_05M_ORB.SP3"),
                                                     request("01D", "05M", std::nullopt, 2023, 3, 14));
    ASSERT_FALSE(excerpt.has_value());
    // 86400 / 300 gives 288 steps, and the end point makes 289. The three epochs do not fill the
    // day either, but the declared count is compared before the span, so the count is what the
    // message reports.
    EXPECT_EQ(excerpt.error().message(), "SP3 epoch-count mismatch: header declares 289, parsed 3");
}

}  // namespace
