// The IONEX epoch detail and diagnostic epochs in the forms a product read
// from text never produces: refusals attached to exceptions, and instants
// held as nanoseconds.
#include <gtest/gtest.h>
#include <pybind11/embed.h>

#include <cstdint>
#include <string>

#include "error_conversion.hpp"
#include "exceptions.hpp"
#include "ionex/ionex.hpp"
#include "ionex/epochs.hpp"

namespace py = pybind11;
namespace bind = veldrian::bind;
namespace epochs = veldrian::bind::ionex_epochs;
using veldrian_core::astro::time::TimeScale;
using veldrian_core::astro::time::model::Instant;
using veldrian_core::astro::time::model::JulianDateSplit;
using veldrian_core::astro::time::model::Nanos;
using veldrian_core::ionex::IonexEpochError;

namespace {

// Epoch errors and diagnostic epochs are built here straight from core values, converted to Python
// objects and read back through their attributes. The fixture imports the extension first, since
// py::cast can convert a C++ class only once it is registered. Error details are read from the
// pending exception's instance without raising it. The last test stays in C++ and needs no
// fixture: it compares two conversion functions over the same seconds.
class IonexEpochsEmbed : public ::testing::Test {
protected:
    void SetUp() override { module_ = py::module_::import("_veldrian"); }
    py::module_ module_;
};

py::object detail_of(const IonexEpochError& error) {
    bind::PendingError pending(&bind::ionex_parse_error_type, "parse error: x");
    // The pending error is moved in and handed back with the detail attached, so just the returned
    // object may be used from here on.
    bind::PendingError attached = epochs::attach_ionex_epoch_detail(std::move(pending), error);
    return attached.instance().attr("detail");
}

TEST_F(IonexEpochsEmbed, EpochRefusalDetail) {
    // This is roughly 12,675 years before J2000, and the value does not fit in 32 bits, so the
    // attribute has to carry the full 64.
    py::object year = detail_of(IonexEpochError::year_out_of_field(-400000000000));
    EXPECT_TRUE(py::isinstance(year, module_.attr("IonexEpochErrorDetail")));
    EXPECT_EQ(year.attr("kind").cast<std::string>(), "year_out_of_field");
    // A field that does not apply to the kind reads as None instead of being absent, so Python
    // code can read it without testing the kind first.
    EXPECT_TRUE(year.attr("scale").is_none());
    EXPECT_EQ(year.attr("utc_j2000_s").cast<std::int64_t>(), -400000000000);

    py::object gpst = detail_of(IonexEpochError::with_scale(IonexEpochError::Kind::NotWholeSecond, TimeScale::Gpst));
    EXPECT_EQ(gpst.attr("kind").cast<std::string>(), "not_whole_second");
    EXPECT_TRUE(gpst.attr("scale").equal(module_.attr("TimeScale").attr("GPST")));
    EXPECT_TRUE(gpst.attr("utc_j2000_s").is_none());
}

TEST_F(IonexEpochsEmbed, DiagnosticEpochInNanoseconds) {
    py::object half = py::cast(epochs::DiagnosticEpoch{Instant{Nanos{1'500'000'000}, TimeScale::Tai}});
    // 1,500,000,000 ns is 1.5 s, which has no whole-second value, so the integer attribute is None
    // while the float one still answers.
    EXPECT_TRUE(half.attr("j2000_seconds").is_none());
    EXPECT_EQ(half.attr("j2000_seconds_f64").cast<double>(), 1.5);
    EXPECT_TRUE(half.attr("jd").is_none() && half.attr("jd_whole").is_none() && half.attr("fraction").is_none());
    EXPECT_EQ(py::repr(half).cast<std::string>(), "IonexDiagnosticEpoch(scale='TAI', nanos=1500000000)");
    py::object two = py::cast(epochs::DiagnosticEpoch{Instant{Nanos{2'000'000'000}, TimeScale::Tai}});
    EXPECT_EQ(two.attr("j2000_seconds").cast<std::int64_t>(), 2);
    EXPECT_EQ(two.attr("nanos").cast<std::int64_t>(), 2'000'000'000);
    // One moment in two forms never compares equal.
    py::object split = py::cast(epochs::DiagnosticEpoch{Instant{JulianDateSplit{2451545.0, 2.0 / 86400.0}, TimeScale::Tai}});
    // Julian date 2451545.0 is J2000 and 2/86400 of a day is two seconds, so both objects name the
    // same TAI moment. Equality and inequality are separate Python operators, hence both checks.
    EXPECT_FALSE(two.equal(split));
    EXPECT_TRUE(two.not_equal(split));
    py::object noon = py::cast(epochs::DiagnosticEpoch{Instant{JulianDateSplit{2451545.0, 0.5}, TimeScale::Utc}});
    // Half a day after J2000 is 0.5 * 86400 = 43200 s.
    EXPECT_EQ(noon.attr("j2000_seconds").cast<std::int64_t>(), 43200);
    EXPECT_TRUE(noon.attr("nanos").is_none());
    EXPECT_EQ(py::str(noon).cast<std::string>(), "IonexDiagnosticEpoch(scale='UTC', jd_whole=2451545, fraction=0.5)");
}

TEST(IonexEpochsConversion, BindingConversionEqualsCore) {
    // The inputs cover the second before J2000, where division must round down and not toward
    // zero, the last second of the first 86400, a midnight (757339200 / 86400 = 8765.5 days after
    // noon), and a moment about 285,000 years back.
    for (std::int64_t s : {std::int64_t{-1}, std::int64_t{0}, std::int64_t{86399}, std::int64_t{757339200},
                           std::int64_t{-9'000'000'000'000}}) {
        EXPECT_EQ(epochs::ionex_epoch_from_j2000_seconds(s), veldrian_core::ionex::ionex_epoch_from_j2000_seconds(s))
            << s;
    }
}

}  // namespace
