// Emission-epoch media batches: the entry checks, the row statuses over a
// real product, delays from the troposphere and an IONEX grid, and the
// mapping of model refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "fixtures.hpp"
#include "ionex/grid.hpp"
#include "ionex/slant.hpp"
#include "observables/emission.hpp"
#include "sp3/interp/precise_source.hpp"
#include "sp3/sp3.hpp"

namespace {

namespace obs = veldrian_core::observables;
namespace ce = veldrian_core::error;
using veldrian_core::id::GnssSatelliteId;
using veldrian_core::ionex::grid::Ionex;
using veldrian_core::sp3::Sp3;
using veldrian_core::validate::FieldErrorKind;
using Status = obs::EmissionMediaStatus;

// The token must parse: the result is dereferenced without a check, so this helper suits the fixed
// tokens written in the tests and not input that may fail.
GnssSatelliteId sat(const char* token) { return *GnssSatelliteId::parse(token); }

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened raises nothing
// here: the stream copies no characters, the result is an empty string, and the failure surfaces
// later in the parser.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

const Sp3& day_product() {
    // A function-local static is parsed on first use and then shared by the tests, so the returned
    // reference stays valid until the program ends.
    static const Sp3 product = *Sp3::parse(read_file(veldrian_test::sp3_fixtures() / "igs15904.sp3"));
    return product;
}

// Maps of 2010-12-04; the product above is 2010-07-01, 156 days earlier.
const Ionex& december_grid() {
    // Tests hand out the address of this grid inside media options, so it needs static lifetime.
    // It is const: the test that needs another day derives a shifted copy and leaves this one
    // alone for the others.
    static const Ionex grid = *Ionex::parse_str(read_file(veldrian_test::fixtures_dir() / "ionex" / "igrg3380.10i"));
    return grid;
}

// 2010-07-01 12:00 GPS time.
constexpr double kNoon = 331257600.0;
// Earth-fixed metres, near 49 degrees north and 13 degrees east. The elevations expected below,
// such as G15 high and G04 under the horizon, hold for this place at kNoon.
const obs::Vec3 kReceiver = {4075580.4, 931853.9, 4801568.2};

// Builds the complete expected error, so a comparison with it checks both the field name and the
// kind of refusal.
obs::ObservablesError input_error(const char* field, FieldErrorKind kind) {
    return obs::ObservablesError{obs::observables_error::InvalidInput{field, kind}};
}

// Repeats the row geometry outside the batch: satellite position at t, minus the receiver, turned
// into local angles. The position is the one at t itself, with no light-time step. State, frame
// and angles are dereferenced unchecked, so the satellite must have a state at t.
double elevation_of(const obs::ObservableEphemerisSource& source, const char* token, double t) {
    const auto state = source.observable_state_at_j2000_s(sat(token), t);
    const auto frame = obs::topocentric_receiver(kReceiver);
    const obs::Vec3 d = {state->position_ecef_m[0] - kReceiver[0], state->position_ecef_m[1] - kReceiver[1],
                         state->position_ecef_m[2] - kReceiver[2]};
    return obs::topocentric_with_receiver(*frame, d, std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]))->elevation_rad;
}

// A false flag or a null grid leaves that model absent, which differs from a model giving zero:
// absent models also skip their input checks. The grid is passed by pointer, so callers keep it
// alive while the options are in use. The carrier and elevation cutoff keep their defaults.
obs::EmissionMediaOptions with_media(bool troposphere, const Ionex* grid) {
    obs::EmissionMediaOptions o;
    if (troposphere) o.media.troposphere = obs::TroposphereMedia{{}, *veldrian_core::tropo::Met::make(1013.25, 288.15, 0.5)};
    if (grid != nullptr) o.media.ionosphere = obs::IonosphereMedia{obs::IonosphereMedia::Ionex{grid}};
    return o;
}

// Each case spoils one input that is read and leaves the rest acceptable, so the named field can
// come from one check alone. These refusals reject the whole batch; they are not row statuses.
TEST(EmissionBatch, EntryChecksInOrder) {
    const veldrian_core::sp3::interp::Sp3Source source(day_product());
    const std::vector<GnssSatelliteId> two = {sat("G01"), sat("G02")};
    const std::vector<double> three = {kNoon, kNoon, kNoon};
    const std::vector<double> two_epochs = {kNoon, kNoon};
    auto options = with_media(false, &december_grid());
    // Two satellites against three epochs: the lengths must agree, and the mismatch is reported on
    // the epochs.
    auto r = obs::emission_media_batch_at_j2000_s(source, two, three, kReceiver, options);
    EXPECT_EQ(r.error(), input_error("emission_epochs_j2000_s", FieldErrorKind::OutOfRange));

    options.carrier_hz = 0.0;
    r = obs::emission_media_batch_at_j2000_s(source, two, two_epochs, kReceiver, options);
    EXPECT_EQ(r.error(), input_error("options.carrier_hz", FieldErrorKind::NotPositive));
    EXPECT_EQ(r.error().display(), "invalid observable input options.carrier_hz: not positive");
    // NaN has to be reported as non-finite, not as non-positive, although it also fails a
    // greater-than-zero comparison.
    options.carrier_hz = NAN;
    r = obs::emission_media_batch_at_j2000_s(source, two, two_epochs, kReceiver, options);
    EXPECT_EQ(r.error(), input_error("options.carrier_hz", FieldErrorKind::NonFinite));
    // Without an ionosphere model the carrier is not read.
    options = with_media(true, nullptr);
    // This zero carrier stays in the options for the remaining cases, so they too show that it is
    // ignored without an ionosphere.
    options.carrier_hz = 0.0;
    EXPECT_TRUE(obs::emission_media_batch_at_j2000_s(source, two, two_epochs, kReceiver, options));

    // 1.6 rad is just above a right angle (about 1.5708), the highest elevation possible.
    options.min_elevation_rad = 1.6;
    r = obs::emission_media_batch_at_j2000_s(source, two, two_epochs, kReceiver, options);
    EXPECT_EQ(r.error(), input_error("options.min_elevation_rad", FieldErrorKind::OutOfRange));
    options.min_elevation_rad = NAN;
    r = obs::emission_media_batch_at_j2000_s(source, two, two_epochs, kReceiver, options);
    EXPECT_EQ(r.error(), input_error("options.min_elevation_rad", FieldErrorKind::NonFinite));
    // The cutoff goes back to a valid value first; otherwise the NaN left by the previous case
    // would also be a reason to refuse.
    options.min_elevation_rad = 0.0;
    // One infinite component is enough, and the error names the whole vector.
    r = obs::emission_media_batch_at_j2000_s(source, two, two_epochs, {kReceiver[0], INFINITY, 0.0}, options);
    EXPECT_EQ(r.error(), input_error("receiver_ecef_m", FieldErrorKind::NonFinite));
}

TEST(EmissionBatch, RowsOverARealProduct) {
    const veldrian_core::sp3::interp::Sp3Source source(day_product());
    // At noon G15 is high, G04 below the horizon; E01 is not in the product
    // and the last epoch is past its end.
    const std::vector<GnssSatelliteId> sats = {sat("G15"), sat("E01"), sat("G04"), sat("G15")};
    // Satellites and epochs pair up by index. The last offset of 1e7 s is about 116 days, so G15
    // appears twice: once with a state and once without.
    const std::vector<double> epochs = {kNoon, kNoon, kNoon, kNoon + 1e7};
    obs::EmissionMediaOptions options;
    // About 10 degrees.
    options.min_elevation_rad = 0.1745;
    auto batch = obs::emission_media_batch_at_j2000_s(source, sats, epochs, kReceiver, options);
    ASSERT_TRUE(batch);
    ASSERT_EQ(batch->size(), 4u);
    // An absent satellite and an epoch outside the product give the same Gap status, and neither
    // disturbs the other rows.
    EXPECT_EQ(batch->statuses(), (std::vector<Status>{Status::Valid, Status::Gap, Status::BelowElevationCutoff, Status::Gap}));
    // No models: zero delays in the valid row, none elsewhere.
    EXPECT_EQ(batch->troposphere_m()[0], 0.0);
    EXPECT_EQ(batch->ionosphere_m()[0], 0.0);
    // The batch must return exactly what the source gives at the emission epoch, hence the direct
    // query and exact equality: no light-time or rotation correction is added to the position.
    const auto g15 = *source.observable_state_at_j2000_s(sat("G15"), kNoon);
    EXPECT_EQ(batch->positions_ecef_m()[0], g15.position_ecef_m);
    EXPECT_EQ(batch->clocks_s()[0], g15.clock_s);
    EXPECT_FALSE(batch->positions_ecef_m()[1]);
    // The results column holds an error when there is one. A gap carries one, recognised by
    // is_gap.
    ASSERT_TRUE(batch->results()[1]);
    EXPECT_TRUE(obs::is_gap(*batch->results()[1]));
    // The cutoff needs the elevation, so the state has already been read and is kept. The delays
    // are left empty, and being below the cutoff is not an error.
    EXPECT_TRUE(batch->positions_ecef_m()[2]);
    EXPECT_FALSE(batch->troposphere_m()[2]);
    EXPECT_FALSE(batch->results()[2]);

    // A row exactly at the cutoff is processed; a cutoff of zero passes
    // every satellite above the horizon.
    options.min_elevation_rad = elevation_of(source, "G15", kNoon);
    batch = obs::emission_media_batch_at_j2000_s(source, sats, epochs, kReceiver, options);
    EXPECT_EQ(batch->statuses()[0], Status::Valid);
    options.min_elevation_rad = 0.0;
    batch = obs::emission_media_batch_at_j2000_s(source, sats, epochs, kReceiver, options);
    EXPECT_EQ(batch->statuses()[0], Status::Valid);
    // G04 has a negative elevation, so it stays out even at a cutoff of zero.
    EXPECT_EQ(batch->statuses()[2], Status::BelowElevationCutoff);
}

TEST(EmissionBatch, TroposphereAndIonexDelays) {
    const veldrian_core::sp3::interp::Sp3Source source(day_product());
    const std::vector<GnssSatelliteId> sats = {sat("G15"), sat("G27")};
    const std::vector<double> epochs = {kNoon, kNoon + 600.0};

    // The grid of another day: the state is kept, the row carries the grid's
    // own coverage refusal.
    auto batch = obs::emission_media_batch_at_j2000_s(source, sats, epochs, kReceiver, with_media(true, &december_grid()));
    ASSERT_TRUE(batch);
    // The maps start months after these epochs, so the ionosphere fails in both rows while the
    // batch itself succeeds.
    EXPECT_EQ(batch->statuses(), (std::vector<Status>{Status::Error, Status::Error}));
    EXPECT_TRUE(batch->positions_ecef_m()[0]);
    // The core error stays nested in the Media alternative, so a caller can still see that
    // coverage was the cause. std::get throws if the row holds another alternative.
    const auto& media = std::get<obs::observables_error::Media>(batch->results()[0]->value);
    EXPECT_NE(media.error.get_if<ce::IonexOutOfCoverage>(), nullptr);

    // 2010-12-04 is day 338 of the year; 338 - 156 = 182, which is 2010-07-01. The shifted copy is
    // a local that must outlive the calls below, since the options point at it.
    const Ionex july = *december_grid().with_map_epochs_shifted_days(-156);
    batch = obs::emission_media_batch_at_j2000_s(source, sats, epochs, kReceiver, with_media(true, &july));
    ASSERT_TRUE(batch);
    ASSERT_EQ(batch->statuses(), (std::vector<Status>{Status::Valid, Status::Valid}));
    const double tropo = *batch->troposphere_m()[0];
    const double iono = *batch->ionosphere_m()[0];
    // Zenith delays of about 2.3 m, barely mapped at G15's elevation.
    EXPECT_GT(tropo, 2.2);
    EXPECT_LT(tropo, 2.6);
    // The path through the troposphere lengthens toward the horizon, so the lower satellite of the
    // second row has the larger delay.
    EXPECT_GT(*batch->troposphere_m()[1], tropo);
    EXPECT_GT(iono, 0.0);
    // A loose plausibility bound; the exact value is compared further down.
    EXPECT_LT(iono, 50.0);
    // The delays are those of the model operations at the row's geometry.
    const auto frame = obs::topocentric_receiver(kReceiver);
    const auto state = *source.observable_state_at_j2000_s(sat("G15"), kNoon);
    const obs::Vec3 d = {state.position_ecef_m[0] - kReceiver[0], state.position_ecef_m[1] - kReceiver[1],
                         state.position_ecef_m[2] - kReceiver[2]};
    const auto angles = *obs::topocentric_with_receiver(*frame, d, std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
    // Latitude, longitude and height come from the same frame that gives the angles, so the
    // reference call sees the receiver position the row is expected to use.
    const veldrian_core::frame::Wgs84Geodetic receiver{frame->lat_rad, frame->lon_rad, frame->height_m};
    // The carrier is written out here, whereas the batch ran with the default of its options. The
    // exact match of the ionosphere delay below therefore also depends on that default being
    // 1575.42 MHz, the GPS L1 carrier.
    const auto expected = obs::observable_media_corrections(receiver, with_media(true, &july).media, angles.elevation_rad,
                                                            angles.azimuth_rad, kNoon, 1575.42e6);
    ASSERT_TRUE(expected);
    // Exact equality is intended: a batch row and a single call must go through the same
    // arithmetic, not merely agree within a tolerance.
    EXPECT_EQ(expected->troposphere_m, tropo);
    EXPECT_EQ(expected->ionosphere_m, iono);
    EXPECT_EQ(expected->total_m, tropo + iono);
    // The cast comes before the multiplication, so the nanosecond count is formed in integers and
    // is exact. The time scale must be GPS time, the scale of kNoon.
    const veldrian_core::astro::time::model::Instant ns{
        veldrian_core::astro::time::model::Nanos{static_cast<__int128>(kNoon) * 1'000'000'000},
        veldrian_core::astro::time::TimeScale::Gpst};
    // A third route to the same number, calling the slant model directly, shows that the wrapper
    // changes neither the epoch nor the geometry on the way.
    EXPECT_EQ(*veldrian_core::ionex::ionex_slant_delay(july, receiver, ns, angles.elevation_rad, angles.azimuth_rad,
                                                       1575.42e6),
              iono);
}

// A source whose G30 fails with a refusal that is not a gap and whose G31
// has no finite position.
class RefusingSource final : public obs::ObservableEphemerisSource {
public:
    // Keeps a reference and not a copy, so the wrapped source must outlive this object.
    explicit RefusingSource(const obs::ObservableEphemerisSource& inner) : inner_(inner) {}
    obs::ObservableStateResult observable_state_at_j2000_s(GnssSatelliteId s, double t) const override {
        if (s == sat("G30")) {
            // The query itself fails, with an input refusal. The batch must not mistake it for a
            // gap, which stands for missing data.
            return std::unexpected(obs::ObservablesError{obs::observables_error::Ephemeris{ce::Error::invalid_input("x bad")}});
        }
        // The query succeeds but the position is unusable, while the clock is finite. This reaches
        // the check made after the state is read.
        if (s == sat("G31")) return obs::ObservableState{{NAN, 0.0, 0.0}, 1e-6};
        return inner_.observable_state_at_j2000_s(s, t);
    }
    bool clock_includes_relativity() const override { return false; }
    veldrian_core::sp3::interp::ClockRelativity clock_relativity_s(GnssSatelliteId, double) const override { return {}; }

private:
    const obs::ObservableEphemerisSource& inner_;
};

// The two bad rows sit between good ones, so a row that was dropped or shifted would show up in
// the last status.
TEST(EmissionBatch, FailedRowsStayInPlace) {
    const veldrian_core::sp3::interp::Sp3Source inner(day_product());
    const RefusingSource source(inner);
    const std::vector<GnssSatelliteId> sats = {sat("G15"), sat("G30"), sat("G31"), sat("G27")};
    const std::vector<double> epochs = {kNoon, kNoon, kNoon, kNoon + 900.0};
    const auto batch = obs::emission_media_batch_at_j2000_s(source, sats, epochs, kReceiver, with_media(true, nullptr));
    ASSERT_TRUE(batch);
    EXPECT_EQ(batch->statuses(), (std::vector<Status>{Status::Valid, Status::Error, Status::Error, Status::Valid}));
    EXPECT_FALSE(batch->positions_ecef_m()[1]);
    // The optional is filled even though it holds NaN: the state was read, and the row reports it
    // along with its error.
    EXPECT_TRUE(batch->positions_ecef_m()[2]);
    EXPECT_EQ(batch->clocks_s()[2], 1e-6);
    // The field name says that the satellite state is at fault, not the receiver.
    EXPECT_EQ(*batch->results()[2], input_error("observable state position_ecef_m", FieldErrorKind::NonFinite));
    // With no ionosphere model a valid row reports zero, not an empty value.
    EXPECT_EQ(batch->ionosphere_m()[3], 0.0);

    // A receiver without a local horizon: every read state is an error, gaps
    // stay gaps.
    const std::vector<GnssSatelliteId> with_gap = {sat("G15"), sat("E01")};
    const std::vector<double> two = {kNoon, kNoon};
    // The Earth's centre is finite, so it passes the entry checks and the batch is returned; the
    // failure appears when a row needs the local frame.
    const auto centre = obs::emission_media_batch_at_j2000_s(inner, with_gap, two, {0.0, 0.0, 0.0}, {});
    ASSERT_TRUE(centre);
    // E01 keeps its Gap status, so the missing state takes precedence over the unusable receiver.
    EXPECT_EQ(centre->statuses(), (std::vector<Status>{Status::Error, Status::Gap}));
    EXPECT_EQ(*centre->results()[0], input_error("receiver_ecef_m", FieldErrorKind::OutOfRange));
    EXPECT_TRUE(centre->positions_ecef_m()[0]);
}

struct MediaErrorCase {
    ce::Error error;
    obs::ObservablesError expected;
};

class MapMediaError : public ::testing::TestWithParam<MediaErrorCase> {};

// Compares whole errors, so the alternative, the field and the kind must all match.
TEST_P(MapMediaError, ByKindFieldAndEnding) { EXPECT_EQ(obs::map_media_error(GetParam().error), GetParam().expected); }

// The mapping reads the text of an invalid-input error: a leading field name and an ending that
// gives the kind. For instance "frequency_hz not finite" becomes media.carrier_hz with NonFinite,
// taking the caller's name for the field. A field with no counterpart, such as epoch.fraction,
// falls back to plain "media" but keeps its kind. Without a known ending, or for a parse error,
// the result is "media" and OutOfRange. Coverage refusals are not flattened and stay nested.
INSTANTIATE_TEST_SUITE_P(
    Table, MapMediaError,
    ::testing::Values(
        MediaErrorCase{ce::Error::invalid_input("pressure_hpa not positive"),
                       input_error("media.pressure_hpa", FieldErrorKind::NotPositive)},
        MediaErrorCase{ce::Error::invalid_input("frequency_hz not finite"),
                       input_error("media.carrier_hz", FieldErrorKind::NonFinite)},
        MediaErrorCase{ce::Error::invalid_input("receiver.lat_rad out of range"),
                       input_error("media.receiver.lat_rad", FieldErrorKind::OutOfRange)},
        MediaErrorCase{ce::Error::invalid_input("relative_humidity negative"),
                       input_error("media.relative_humidity", FieldErrorKind::Negative)},
        MediaErrorCase{ce::Error::invalid_input("epoch.fraction out of range"),
                       input_error("media", FieldErrorKind::OutOfRange)},
        MediaErrorCase{ce::Error::invalid_input("elevation_rad"), input_error("media", FieldErrorKind::OutOfRange)},
        MediaErrorCase{ce::Error{ce::Parse{"x"}}, input_error("media", FieldErrorKind::OutOfRange)},
        MediaErrorCase{ce::Error{ce::IonexOutOfCoverage{veldrian_core::ionex::IonexCoverageError::EpochAfterLastMap}},
                       obs::ObservablesError{obs::observables_error::Media{
                           ce::Error{ce::IonexOutOfCoverage{veldrian_core::ionex::IonexCoverageError::EpochAfterLastMap}}}}}));

TEST(MediaCorrections, EpochFormsOnlyForTheModelsPresent) {
    const veldrian_core::frame::Wgs84Geodetic receiver{0.8, 0.2, 100.0};
    // No model: nothing is checked.
    EXPECT_EQ(*obs::observable_media_corrections(receiver, {}, NAN, NAN, NAN, 0.0), obs::MediaCorrections{});
    const auto tropo = with_media(true, nullptr).media;
    EXPECT_EQ(obs::observable_media_corrections(receiver, tropo, NAN, 0.0, 0.0, 0.0).error(),
              input_error("elevation_rad", FieldErrorKind::NonFinite));
    // The epoch is checked for the troposphere too, not just for the ionosphere maps.
    EXPECT_EQ(obs::observable_media_corrections(receiver, tropo, 0.5, 0.0, NAN, 0.0).error(),
              input_error("t_rx_j2000_s", FieldErrorKind::NonFinite));
    // A zero carrier is accepted here because the troposphere model does not depend on frequency.
    EXPECT_TRUE(obs::observable_media_corrections(receiver, tropo, 0.5, 0.0, kNoon, 0.0));
    const auto iono = with_media(false, &december_grid()).media;
    // kNoon lies outside the December maps, yet the carrier is what gets reported: inputs are
    // checked before the grid is consulted.
    EXPECT_EQ(obs::observable_media_corrections(receiver, iono, 0.5, 0.0, kNoon, -1.0).error(),
              input_error("carrier_hz", FieldErrorKind::NotPositive));
    // An epoch beyond the 64-bit second count.
    EXPECT_EQ(obs::observable_media_corrections(receiver, iono, 0.5, 0.0, 1e19, 1575.42e6).error(),
              input_error("t_rx_j2000_s", FieldErrorKind::OutOfRange));
}

}  // namespace
