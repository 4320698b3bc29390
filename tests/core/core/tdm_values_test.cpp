// TDM epoch keys and the copy-on-write record list: exact instants without
// rounding, and copies that never share a change.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "astro/tdm/model.hpp"
#include "astro/tdm/values.hpp"

namespace tdm = veldrian_core::astro::tdm;

namespace {

tdm::EpochKey key(const char* tag, const char* system = "UTC") {
    auto k = tdm::parse_epoch_key(tag, std::string(system));
    EXPECT_TRUE(k.has_value()) << tag;
    // A failed parse is recorded above and then yields a default key, so the remaining comparisons
    // still run without reading an empty result.
    return k.value_or(tdm::EpochKey{});
}

}  // namespace

TEST(TdmEpochKey, CountsDaysFromTheUnixEpoch) {
    EXPECT_EQ(tdm::days_from_civil(1970, 1, 1), 0);
    // 30 years of 365 days plus 7 leap days, 1972 to 1996, make 10957.
    EXPECT_EQ(tdm::days_from_civil(2000, 1, 1), 10957);
    EXPECT_EQ(tdm::days_from_civil(0, 3, 1), -719468);
    EXPECT_EQ(key("0000-001T00:00:00").day, tdm::days_from_civil(0, 1, 1));
    // Day 60 of a leap year is 31 + 29, that is 29 February.
    EXPECT_EQ(key("2020-060T00:00:00").day, key("2020-02-29T00:00:00").day);
}

TEST(TdmEpochKey, OrdersInstantsExactly) {
    EXPECT_EQ(key("2020-01-01T00:00:00.5"), key("2020-001T00:00:00.50000000000000000000000000000000000000"));
    EXPECT_LT(key("2020-01-01T00:00:00.00000000000000000000000000000000000001"), key("2020-01-01T00:00:00.00000000000000000000000000000000000002"));
    // As a double this fraction would round up to 60 and tie with the leap second. The key has to
    // keep the digits themselves.
    EXPECT_LT(key("2016-12-31T23:59:59.99999999999999999999999999999999999999"), key("2016-12-31T23:59:60"));
    EXPECT_LT(key("2016-12-31T23:59:60.9"), key("2017-01-01T00:00:00"));
    EXPECT_EQ(tdm::parse_epoch_key("2020-01-01T00:00:00Z", std::nullopt), key("2020-01-01T00:00:00"));
}

TEST(TdmCowList, CopiesNeverShareAChange) {
    tdm::TdmDataSection a;
    a.records.mut().push_back(tdm::TdmDataRecord{{}, "RANGE", "2020-001T00:00:00", {"1.5", 1.5}, {}});
    tdm::TdmDataSection b = a;
    EXPECT_EQ(a, b);
    // The write through mut() must detach b from the storage it shares with a.
    b.records.mut()[0].epoch = "2021-001T00:00:00";
    EXPECT_EQ(a.records[0].epoch, "2020-001T00:00:00");
    EXPECT_NE(a, b);
    tdm::TdmDataSection nan = a;
    nan.records.mut()[0].value.value = std::numeric_limits<double>::quiet_NaN();
    // A copy that still shares its records must compare unequal when they hold NaN, so equality
    // cannot be short-cut by comparing storage.
    const tdm::TdmDataSection view = nan;
    EXPECT_NE(view, nan);
}
