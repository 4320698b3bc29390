/*
 * Checks how text logs of SBAS messages become blocks, for EMS records, RTKLIB records and NovAtel
 * lines. A log read sorts its lines into blocks, skipped lines, departures and refused lines,
 * while a malformed record makes the whole read fail with its line number. The policy and the
 * optional reference week passed to the reader decide whether a contradictory record is kept and
 * whether a ten-bit week can be resolved. Most tests build their lines around the same two hex
 * strings, so changing those shifts many expectations at once.
 */
#include "sbas/format/log.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace {

using namespace veldrian_core::sbas;
using namespace veldrian_core::sbas::format;

// 64 hex digits make the 32-byte framed form. The second byte is 0x08, and 0x08 >> 2 gives type 2.
// The parity bits are plain zeros instead of a computed CRC, and the log tests still expect a
// block from this string.
const std::string kFramed = "5308" + std::string(60, '0');  // type 2 carried
// 58 digits make the 29-byte body form; the digit count is what tells the two forms apart in these
// records.
const std::string kBody = "5308" + std::string(54, '0');

// A successful read yields a marker text, so a comparison with an expected message fails readably
// instead of touching an absent error.
std::string parse_error(const std::expected<SbasLog, veldrian_core::error::Error>& r) {
    return r ? std::string("<read>") : r.error().display();
}

TEST(SbasLogLines, SplitsAtNewlinesDroppingOneCarriageReturn) {
    // Empty text has no lines at all, while a lone newline is one blank line. In the same way the
    // newline that ends "a\nb\n" does not open a third line.
    EXPECT_EQ(parse_ems_log("", {})->skipped.size(), 0u);
    const auto one = parse_ems_log("\n", {});
    ASSERT_TRUE(one);
    ASSERT_EQ(one->skipped.size(), 1u);
    EXPECT_EQ(one->skipped[0].line, 1u);
    EXPECT_EQ(one->skipped[0].reason, SbasSkipReason::Blank);
    for (const char* text : {"a\r\nb", "a\nb\n"}) {
        const auto log = parse_ems_log(text, {});
        ASSERT_TRUE(log);
        ASSERT_EQ(log->skipped.size(), 2u) << text;
        EXPECT_EQ(log->skipped[1].line, 2u);
    }
}

TEST(SbasLogEms, BlankSeparatedRecordGivesItsBlock) {
    const auto blocks = parse_ems_lines("120 13 1 1 0 0 0 2 " + kFramed);
    ASSERT_TRUE(blocks);
    ASSERT_EQ(blocks->size(), 1u);
    const auto& b = blocks->front();
    EXPECT_EQ(b.form, SbasWireForm::Framed250);
    EXPECT_EQ(b.satellite_id.token(), "S20");
    EXPECT_EQ(b.epoch.week, 1721u);
    // 2013-01-01 was a Tuesday, two days into the GPS week: 2 * 86400 = 172800.
    EXPECT_EQ(b.epoch.tow_s, 172800.0);
    EXPECT_EQ(b.declared_message_type, 2);
    // The hex may itself be broken by blanks; the pieces are joined and must give the same block
    // as the unbroken text.
    const auto split = parse_ems_lines("120 13 1 1 0 0 0 2 " + kFramed.substr(0, 20) + "  " + kFramed.substr(20));
    ASSERT_TRUE(split);
    EXPECT_EQ(split->front(), b);
    const auto body = parse_ems_lines("120 13 1 1 0 0 0 2 " + kBody);
    ASSERT_TRUE(body);
    EXPECT_EQ(body->front().form, SbasWireForm::Body226);
}

struct RefusalCase {
    std::string line;
    std::string message;  // after "parse error: "
};

// The flag in each parameter chooses the reader: true for EMS, false for RTKLIB.
class SbasLogFailures : public ::testing::TestWithParam<std::pair<bool, RefusalCase>> {};

TEST_P(SbasLogFailures, FirstBadLineEndsTheRead) {
    const auto& [ems, c] = GetParam();
    const auto log = ems ? parse_ems_log("# header\n" + c.line, {}) : parse_rtklib_log("% header\n" + c.line, {});
    EXPECT_EQ(parse_error(log), "parse error: SBAS log line 2: " + c.message);
}

const std::string kDate = "120 13 1 1 0 0 0 2 ";
// Several cases sit just past a limit that another test accepts: year 70 against 69, second 61
// against 60, PRN 119 and 159 outside 120 to 158. Cutting the hex to 62 digits gives 31 bytes,
// which fits neither form, while 63 is refused earlier for being odd. Comma fields are not
// trimmed, so " 2" is no integer. "inf" parses as a number and fails only when the epoch is built,
// whereas "17x" fails in parsing.
INSTANTIATE_TEST_SUITE_P(
    Cases, SbasLogFailures,
    ::testing::Values(
        std::pair{true, RefusalCase{kDate + kFramed.substr(0, 62), "invalid SBAS hex block length"}},
        std::pair{true, RefusalCase{kDate + kFramed.substr(0, 63), "odd number of hexadecimal digits in SBAS block"}},
        std::pair{true, RefusalCase{"120 1 2", "incomplete SBAS EMS record, expected 9 blank-separated fields: 120 1 2"}},
        std::pair{true, RefusalCase{"120 70 1 1 0 0 0 2 " + kFramed,
                                    "invalid calendar date in SBAS EMS record: 120 70 1 1 0 0 0 2 " + kFramed}},
        std::pair{true, RefusalCase{"120 13 1 1 0 0 61 2 " + kFramed,
                                    "invalid calendar time in SBAS EMS record: 120 13 1 1 0 0 61 2 " + kFramed}},
        std::pair{true, RefusalCase{"120 23 2 29 0 0 0 2 " + kFramed,
                                    "invalid calendar date in SBAS EMS record: 120 23 2 29 0 0 0 2 " + kFramed}},
        std::pair{true, RefusalCase{"119 13 1 1 0 0 0 2 " + kFramed,
                                    "unsupported SBAS PRN 119 in EMS record: 119 13 1 1 0 0 0 2 " + kFramed}},
        std::pair{true, RefusalCase{"120 13 1 1 0 0 0 64 " + kFramed,
                                    "invalid message type integer in SBAS EMS record, expected 0 through 63: "
                                    "120 13 1 1 0 0 0 64 " + kFramed}},
        std::pair{true, RefusalCase{"120,13,1,1,0,0,0,,2," + kFramed,
                                    "empty field in SBAS EMS comma record: 120,13,1,1,0,0,0,,2," + kFramed}},
        std::pair{true, RefusalCase{"120,13,1,1,0,0,0, 2," + kFramed,
                                    "invalid message type integer in SBAS EMS record, expected 0 through 63: "
                                    "120,13,1,1,0,0,0, 2," + kFramed}},
        std::pair{true, RefusalCase{"120,13,1,1,0,0,0,2,3," + kFramed,
                                    "SBAS EMS comma record has 10 fields, expected 8 or 9: "
                                    "120,13,1,1,0,0,0,2,3," + kFramed}},
        std::pair{true, RefusalCase{"120 13 1 1 0 0 0 3 " + kFramed,
                                    "record declares SBAS message type 3 but its message carries "
                                    "type 2: 120 13 1 1 0 0 0 3 " + kFramed}},
        std::pair{false, RefusalCase{"1721 172800 120 2 " + kBody,
                                     "SBAS RTKLIB record without the ':' before its block: 1721 172800 120 2 " + kBody}},
        std::pair{false, RefusalCase{"1721 172800: nothing here",
                                     "invalid hex block in SBAS RTKLIB record: 1721 172800: nothing here"}},
        std::pair{false, RefusalCase{"1721 172800: " + kBody,
                                     "SBAS RTKLIB record has 2 header fields, expected week, time of week, PRN and "
                                     "message type: 1721 172800: " + kBody}},
        std::pair{false, RefusalCase{"1721 inf 120 2: " + kBody,
                                     "invalid SBAS RTKLIB epoch: invalid time model tow_s: must be finite"}},
        std::pair{false, RefusalCase{"1721 172800 159 2: " + kBody,
                                     "unsupported SBAS PRN 159 in RTKLIB record: 1721 172800 159 2: " + kBody}},
        std::pair{false, RefusalCase{"1721 17x 120 2: " + kBody,
                                     "invalid TOW float in SBAS RTKLIB record: 1721 17x 120 2: " + kBody}}));

TEST(SbasLogEms, CalendarEdgesAndCommaForms) {
    struct Case {
        std::string line;
        std::uint32_t week;
        double tow_s;
        // Stays empty for a comma record of eight fields, which has no message type.
        std::optional<std::uint8_t> declared;
    };
    // Second 60 is added as it stands: Thursday gives 4 * 86400 = 345600, plus 60 is 345660. One
    // trailing comma is tolerated, as are a blank before the first field and leading zeros in the
    // type.
    const Case cases[] = {
        {"120 69 1 1 0 0 0 2 " + kFramed, 4643, 172800.0, 2},    // 2069-01-01, a Tuesday
        {"120 24 2 29 0 0 60 2 " + kFramed, 2303, 345660.0, 2},  // leap day, leap second
        {"120,13,1,1,0,0,0," + kFramed, 1721, 172800.0, std::nullopt},
        {"120,13,1,1,0,0,0,2," + kFramed + ",", 1721, 172800.0, 2},
        {" 120,13,1,1,0,0,0,0063," + kFramed, 1721, 172800.0, 63},
    };
    for (const auto& c : cases) {
        // Lenient is needed for the last case, which declares type 63 around a block that carries
        // type 2.
        const auto log = parse_ems_log(c.line, {SbasPolicy::Lenient, std::nullopt});
        ASSERT_TRUE(log) << c.line << ": " << log.error().display();
        ASSERT_EQ(log->blocks.size(), 1u) << c.line;
        EXPECT_EQ(log->blocks[0].epoch.week, c.week) << c.line;
        EXPECT_EQ(log->blocks[0].epoch.tow_s, c.tow_s) << c.line;
        EXPECT_EQ(log->blocks[0].declared_message_type, c.declared) << c.line;
    }
    // A line of column titles is passed over as a non-record instead of ending the read, unlike a
    // short line that starts with a number.
    const auto titles = parse_ems_log("PRN YY MM DD HH MM SS MT MESSAGE", {});
    ASSERT_TRUE(titles);
    EXPECT_EQ(titles->skipped[0].reason, SbasSkipReason::NonRecord);
}

TEST(SbasLogEms, LenientKeepsTheBlockAndListsTheDeparture) {
    const auto log = parse_ems_log("\n120 13 1 1 0 0 0 3 " + kFramed, {SbasPolicy::Lenient, std::nullopt});
    ASSERT_TRUE(log);
    ASSERT_EQ(log->blocks.size(), 1u);
    ASSERT_EQ(log->departures.size(), 1u);
    EXPECT_EQ(log->departures[0].line, 2u);
    // The declared type comes first and the carried type second. The default policy refuses this
    // same record in the cases above.
    EXPECT_EQ(log->departures[0].departure,
              (SbasDeparture{SbasDeparture::DeclaredMessageType{3, 2}}));
}

TEST(SbasLogRtklib, RecordsCommentsAndNonRecords) {
    const auto log = parse_rtklib_log("% c\n# c\nsome words\n1721 172800 120 2: " + kBody + "\n", {});
    ASSERT_TRUE(log) << log.error().display();
    ASSERT_EQ(log->blocks.size(), 1u);
    EXPECT_EQ(log->blocks[0].form, SbasWireForm::Body226);
    EXPECT_EQ(log->blocks[0].satellite_id.token(), "S20");
    ASSERT_EQ(log->skipped.size(), 3u);
    EXPECT_EQ(log->skipped[2].reason, SbasSkipReason::NonRecord);
}

TEST(SbasLogNovatel, ChecksumsAndTheirRefusals) {
    // The widely used CRC-32 of "abc" is 0x352441C2, so this value shows that a different start
    // value and final step are in use.
    EXPECT_EQ(novatel_crc32("abc"), 0xCA6598D0u);
    // The checksum covers the text between '#' and '*', without either sign, so the string is kept
    // bare and both are added at the call.
    const std::string raw = "RAWWAASFRAMEA,COM1,0,77.5,FINESTEERING,1721,172800.000,0,0,0;6,120,2," + kFramed;
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08X", novatel_crc32(raw));
    const auto good = parse_rtklib_log("#" + raw + "*" + crc, {});
    ASSERT_TRUE(good) << good.error().display();
    ASSERT_EQ(good->blocks.size(), 1u);
    EXPECT_EQ(good->blocks[0].epoch.week, 1721u);
    EXPECT_EQ(good->blocks[0].declared_message_type, 2);
    // Recognised in an EMS log although it starts with '#'.
    ASSERT_EQ(parse_ems_log("#" + raw, {})->blocks.size(), 1u);

    std::string bad = crc;
    // Swapping in another valid hex digit keeps the checksum readable but wrong, so the mismatch
    // carries a written value. The short "*12" below cannot be read as a checksum and leaves that
    // value empty.
    bad[0] = bad[0] == '0' ? '1' : '0';
    const auto refused = parse_ems_log("#" + raw + "*" + bad, {});
    // A checksum failure does not end the read: the log succeeds and lists the line under refused.
    ASSERT_TRUE(refused);
    ASSERT_EQ(refused->refused.size(), 1u);
    const auto& mismatch = std::get<SbasLineRefusal::ChecksumMismatch>(refused->refused[0].refusal.value);
    EXPECT_EQ(mismatch.computed, novatel_crc32(raw));
    EXPECT_EQ(mismatch.written, std::stoul(bad, nullptr, 16));
    const auto unreadable = parse_ems_log("#" + raw + "*12", {});
    EXPECT_EQ(std::get<SbasLineRefusal::ChecksumMismatch>(unreadable->refused[0].refusal.value).written, std::nullopt);
    // parse_ems_lines hands back blocks alone, so the same refusal comes out as an error here.
    EXPECT_EQ(parse_ems_lines("#" + raw + "*12").error().display(),
              "parse error: SBAS log line 1 left unread: ChecksumMismatch { written: None, computed: " +
                  std::to_string(novatel_crc32(raw)) + " }");

    const std::string frma = "FRMA,123,172800.00,120,0,0," + kFramed;
    std::uint32_t x = 0;
    // This record uses a one-byte XOR of the characters between '$' and '*', written as two hex
    // digits.
    for (char c : frma) x ^= static_cast<unsigned char>(c);
    char xs[3];
    std::snprintf(xs, sizeof xs, "%02x", x);
    const auto ambiguous = parse_ems_log("$" + frma + "*" + xs, {});
    ASSERT_TRUE(ambiguous);
    // Week 123 is a ten-bit count that repeats every 1024 weeks, so without a reference week the
    // line is refused.
    EXPECT_EQ(ambiguous->refused.at(0).refusal.display(), "AmbiguousWeek { week: 123 }");
    // Near 2300 the candidates are 1147, 2171 and 3195; 2171 is 129 weeks away and wins.
    const auto resolved = parse_ems_log("$" + frma + "*" + xs, {SbasPolicy::Strict, 2300});
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->blocks.at(0).epoch.week, 2171u);
    EXPECT_EQ(resolved->blocks.at(0).declared_message_type, std::nullopt);
    EXPECT_EQ(parse_ems_log("$" + frma + "*1", {})->refused.size(), 1u);
}

TEST(SbasLogNovatel, TenBitWeekNearestTheReference) {
    // Each row holds reference, ten-bit week and expected week. For 2000, week 465 gives 1489,
    // which is 511 away against 513 for 2513. Week 464 lies 512 from both 1488 and 2512, and the
    // later one is taken. The last two rows cover the ends of the range: no week below zero, and
    // none past the 32-bit maximum.
    const std::uint32_t cases[][3] = {
        {2000, 976, 2000}, {2000, 465, 1489}, {2000, 464, 2512}, {100, 1000, 1000}, {4294967295u, 0, 4294966272u},
    };
    // The function takes the ten-bit week first, the reverse of the row order.
    for (const auto& c : cases) EXPECT_EQ(resolve_ten_bit_week(c[1], c[0]), c[2]) << c[0] << " " << c[1];
}

}  // namespace
