/*
 * Checks that reader diagnostics keep what they are given: a SkipReason its kind, label, message
 * and payload, a warning kind its number and label, and a Diagnostics log its entries in order.
 * Two helpers build a RecordRef with one field set, and the later tests wrap such refs and reasons
 * into Skip and Warning values, which they push into a log. Equality carries much of the checking,
 * so the tests also pin down what makes two reasons, refs or logs differ. The tests share no state
 * and can run in any order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "format/diagnostics.hpp"
#include "validate/field_error.hpp"

namespace f = veldrian_core::format;
using f::Diagnostics;
using f::RecordRef;
using f::Skip;
using f::SkipReason;
using f::SkipReasonKind;
using f::Warning;
using f::WarningKind;
using veldrian_core::validate::FieldError;

namespace {

// Sets the line alone; the other fields keep their defaults and still take part in comparisons.
RecordRef at_line(std::uint64_t line) {
    RecordRef ref;
    ref.line = line;
    return ref;
}

RecordRef at_index(std::uint64_t index) {
    RecordRef ref;
    ref.record_index = index;
    return ref;
}

}  // namespace

TEST(ReaderDiagnostics, SkipReasonKindsLabelsAndMessages) {
    // The malformed-field row below takes its expected text from this error, so the test requires
    // the message to be passed on unchanged without fixing its wording here.
    const FieldError bad_int = FieldError::int_parse("antex # OF FREQUENCIES", "x2");
    struct Row {
        SkipReason reason;
        SkipReasonKind kind;
        const char* label;
        std::string message;
    };
    // The block name has outer spaces on purpose: it must reach the message untrimmed, which gives
    // two spaces after the colon.
    const std::vector<Row> rows = {
        {SkipReason::unrepresentable_satellite(), SkipReasonKind::UnrepresentableSatellite,
         "unrepresentable_satellite", "unrepresentable satellite"},
        {SkipReason::unsupported_record_type("EP"), SkipReasonKind::UnsupportedRecordType,
         "unsupported_record_type", "unsupported record type: EP"},
        {SkipReason::malformed_field(bad_int), SkipReasonKind::MalformedField, "malformed_field",
         bad_int.message()},
        {SkipReason::out_of_range_epoch(), SkipReasonKind::OutOfRangeEpoch, "out_of_range_epoch",
         "epoch out of range"},
        {SkipReason::truncated(), SkipReasonKind::Truncated, "truncated", "truncated record"},
        {SkipReason::unsupported_unit(""), SkipReasonKind::UnsupportedUnit, "unsupported_unit",
         "unsupported unit: "},
        {SkipReason::unknown_block(" +BIAS/X "), SkipReasonKind::UnknownBlock, "unknown_block",
         "unknown block:  +BIAS/X "},
        {SkipReason::inconsistent_record("duplicate date"), SkipReasonKind::InconsistentRecord,
         "inconsistent_record", "inconsistent record: duplicate date"},
    };
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const Row& row = rows[k];
        SCOPED_TRACE(row.label);
        EXPECT_EQ(row.reason.kind(), row.kind);
        // Ties each enumerator to its place in the table: UnrepresentableSatellite must be 0 and
        // InconsistentRecord 7, so the rows have to stay in the order of the enum.
        EXPECT_EQ(static_cast<std::size_t>(row.kind), k);
        EXPECT_EQ(row.reason.label(), row.label);
        EXPECT_EQ(row.reason.message(), row.message);
    }
}

// An accessor asked about another kind yields an empty result, or a null pointer in the case of
// field_error, so a caller can probe a reason without testing its kind first.
TEST(ReaderDiagnostics, PayloadAccessorsOnlyForTheirKind) {
    const SkipReason unit = SkipReason::unsupported_unit("ns");
    EXPECT_EQ(unit.unit(), "ns");
    EXPECT_FALSE(unit.block());
    EXPECT_FALSE(unit.record_type());
    EXPECT_FALSE(unit.detail());
    EXPECT_EQ(unit.field_error(), nullptr);

    const SkipReason malformed = SkipReason::malformed_field(FieldError::missing("lat"));
    // This has to be an ASSERT, because the next check dereferences the pointer.
    ASSERT_NE(malformed.field_error(), nullptr);
    EXPECT_EQ(*malformed.field_error(), FieldError::missing("lat"));
    EXPECT_FALSE(malformed.unit());

    EXPECT_EQ(SkipReason::unsupported_record_type("DCB_PAIR").record_type(), "DCB_PAIR");
    EXPECT_EQ(SkipReason::unknown_block("X").block(), "X");
    EXPECT_EQ(SkipReason::inconsistent_record("d").detail(), "d");
}

TEST(ReaderDiagnostics, WarningKindValuesAndLabels) {
    const char* labels[] = {"checksum", "clamped", "degraded", "mismatch", "overlap", "missing_metadata",
                            "text_encoding"};
    // The loop runs to the size of kAllWarningKinds and uses k for both arrays, so labels needs an
    // entry for each kind, in the same order.
    for (std::size_t k = 0; k < std::size(f::kAllWarningKinds); ++k) {
        EXPECT_EQ(static_cast<std::size_t>(f::kAllWarningKinds[k]), k);
        EXPECT_EQ(f::warning_kind_label(f::kAllWarningKinds[k]), labels[k]);
    }
}

TEST(ReaderDiagnostics, SkipReasonEquality) {
    EXPECT_NE(SkipReason::inconsistent_record("a"), SkipReason::inconsistent_record("b"));
    // Fixed texts compare by content, not by address.
    const std::string copy = "duplicate date";
    EXPECT_EQ(SkipReason::inconsistent_record("duplicate date"), SkipReason::inconsistent_record(copy));
    // The payload is the same and only the kind differs, so the kind must take part in the
    // comparison.
    EXPECT_NE(SkipReason::unsupported_unit("X"), SkipReason::unknown_block("X"));
    EXPECT_NE(SkipReason::malformed_field(FieldError::missing("a")),
              SkipReason::malformed_field(FieldError::missing("b")));

    // Equal reasons at different lines make different skips.
    const Skip at7{at_line(7), SkipReason::truncated()};
    const Skip at8{at_line(8), SkipReason::truncated()};
    EXPECT_EQ(at7.reason, at8.reason);
    EXPECT_NE(at7, at8);
}

TEST(ReaderDiagnostics, RecordRefWithSatellite) {
    const RecordRef bare = at_line(7);
    const RecordRef with = at_line(7).with_satellite("G07");
    EXPECT_NE(bare, with);
    EXPECT_EQ(with.line, 7u);
    EXPECT_EQ(with.satellite, "G07");

    const RecordRef replaced = at_line(7).with_satellite("G07").with_satellite("R01");
    // A second call replaces the satellite instead of adding to it, and the result equals a ref
    // that only ever had the second one.
    EXPECT_EQ(replaced.satellite, "R01");
    EXPECT_EQ(replaced, at_line(7).with_satellite("R01"));

    // An absent field equals only an absent one.
    EXPECT_NE(RecordRef{}, at_index(0));
    EXPECT_EQ(RecordRef{}, RecordRef{});
}

TEST(ReaderDiagnostics, LogOrderCountsAndCopies) {
    Diagnostics log;
    EXPECT_TRUE(log.is_empty());

    // A warning alone makes the log non-empty, yet it must not show up in the skip count.
    log.push_warning(Warning{at_index(3).with_satellite("E11"), WarningKind::Mismatch});
    EXPECT_FALSE(log.is_empty());
    EXPECT_EQ(log.skip_count(), 0u);
    EXPECT_EQ(log.warning_count(), 1u);

    log.push_skip(Skip{at_line(1), SkipReason::unknown_block("A")});
    log.push_skip(Skip{at_line(2), SkipReason::unsupported_unit("B")});
    EXPECT_EQ(log.skip_count(), 2u);
    EXPECT_EQ(log.skips[0].at.line, 1u);
    EXPECT_EQ(log.skips[1].at.line, 2u);

    Diagnostics copy = log;
    EXPECT_EQ(copy, log);
    // The copy owns its texts: changing it leaves the original alone.
    copy.skips[0] = Skip{at_line(1), SkipReason::unknown_block("Z")};
    EXPECT_NE(copy, log);
    EXPECT_EQ(log.skips[0].reason.block(), "A");

    // Holds the same warning and the same two skips as log with the skips reversed, so only their
    // order can make the logs unequal.
    Diagnostics swapped;
    swapped.push_warning(log.warnings[0]);
    swapped.push_skip(log.skips[1]);
    swapped.push_skip(log.skips[0]);
    EXPECT_NE(swapped, log);
}
