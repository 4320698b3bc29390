/*
 * Reads the EGM96 fifteen-minute grid from bytes or a file and adds geoid undulations to
 * orthometric heights to get ellipsoidal ones. The path loader opens, checks and reads the file,
 * then hands what it read to the byte loader, so both end in the same parse. A null tier means the
 * compiled one-degree grid, a non-null one the grid it points to, and the conversions take that
 * choice from their caller. Failures to load come back as a TerrainDatumError, whose variant
 * display turns into text.
 */
#include "terrain_store/datum.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "geoid/embedded.hpp"
#include "geoid/loaders.hpp"
#include "interrupt/interrupt.hpp"

namespace veldrian_core::terrain_store {

namespace {

// Pi / 180, used where a position in degrees must reach the compiled grid's radian entry point.
constexpr double kRadPerDeg = 0.017453292519943295;

std::string os_text(int code) { return std::error_code(code, std::system_category()).message(); }

// ENOENT alone becomes MissingEgm96Dac with the advice on getting the file; another code, such as
// EACCES, becomes Io with the system's text for it.
std::unexpected<TerrainDatumError> io_failure(const std::filesystem::path& path, int code) {
    if (code == ENOENT) {
        return std::unexpected(TerrainDatumError{
            datum_error::MissingEgm96Dac{error::path_display(path), std::string(kMissingEgm96DacRemediation)}});
    }
    return std::unexpected(TerrainDatumError{datum_error::Io{error::path_display(path), os_text(code)}});
}

// Closes the descriptor on each return path of the loader; a failed open leaves a negative value,
// which the destructor skips.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

const geoid::GeoidGrid& tier_grid(TerrainGeoidTier tier) { return tier ? tier->grid() : geoid::egm96_grid(); }

}  // namespace

std::string_view TerrainDatumError::variant_name() const {
    // In the order of the variant's alternatives, since index() picks the name: a new or moved
    // alternative needs the same change here.
    constexpr std::string_view names[] = {"Terrain", "Geoid", "Io", "MissingEgm96Dac"};
    return names[value.index()];
}

std::string TerrainDatumError::display() const {
    struct Visitor {
        std::string operator()(const datum_error::Terrain& e) const {
            return "terrain lookup failed: " + e.error.display();
        }
        std::string operator()(const datum_error::Geoid& e) const { return "geoid grid failed: " + e.error.display(); }
        std::string operator()(const datum_error::Io& e) const { return e.path + " could not be read: " + e.message; }
        std::string operator()(const datum_error::MissingEgm96Dac& e) const {
            return e.path + " is missing; " + e.remediation;
        }
    };
    return std::visit(Visitor{}, value);
}

std::expected<Egm96FifteenMinuteGeoid, TerrainDatumError> Egm96FifteenMinuteGeoid::from_ww15mgh_dac_bytes(
    std::span<const std::uint8_t> bytes) {
    auto grid = geoid::from_egm96_dac(bytes);
    if (!grid) return std::unexpected(TerrainDatumError{datum_error::Geoid{std::move(grid.error())}});
    return Egm96FifteenMinuteGeoid(std::move(*grid));
}

std::expected<Egm96FifteenMinuteGeoid, TerrainDatumError> Egm96FifteenMinuteGeoid::from_ww15mgh_dac_path(
    const std::filesystem::path& path) {
    Fd file{interrupt::restarting([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); })};
    if (file.fd < 0) return io_failure(path, errno);
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) return io_failure(path, errno);
    // Reading a directory fails with EISDIR; say so without trying.
    if (S_ISDIR(info.st_mode)) return io_failure(path, EISDIR);
    // A regular file of the wrong length is refused before it is read, so a
    // large wrong file costs nothing.
    if (S_ISREG(info.st_mode)) {
        if (auto ok = geoid::check_egm96_dac_length(static_cast<std::size_t>(info.st_size)); !ok) {
            return std::unexpected(TerrainDatumError{datum_error::Geoid{std::move(ok.error())}});
        }
    }
    // Read at most one byte past the expected length: a stream longer than
    // that is refused with the length it had by then.
    std::vector<std::uint8_t> bytes(geoid::kEgm96DacBytes + 1);
    std::size_t filled = 0;
    // One read may deliver fewer bytes than asked for, so the loop goes on until the buffer is
    // full or a read returns 0, the end of the data.
    while (filled < bytes.size()) {
        const ssize_t got = interrupt::restarting(
            [&] { return ::read(file.fd, bytes.data() + filled, bytes.size() - filled); });
        if (got < 0) return io_failure(path, errno);
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    // Cut to what arrived, so that the parse sees the true length and not a short stream padded
    // with zeros.
    bytes.resize(filled);
    return from_ww15mgh_dac_bytes(bytes);
}

double tier_undulation_deg(TerrainGeoidTier tier, double latitude_deg, double longitude_deg) {
    if (tier) return tier->grid().undulation_deg(latitude_deg, longitude_deg);
    return geoid::egm96_grid().undulation_rad(latitude_deg * kRadPerDeg, longitude_deg * kRadPerDeg);
}

std::expected<EllipsoidalHeightM, TerrainDatumError> OrthometricHeightM::to_ellipsoidal_height_deg(
    TerrainGeoidTier tier, double latitude_deg, double longitude_deg) const {
    // h = H + N: a height of 100 m where the undulation is -20 m gives 80 m.
    return EllipsoidalHeightM{value_m + tier_undulation_deg(tier, latitude_deg, longitude_deg)};
}

std::expected<EllipsoidalHeightM, TerrainDatumError> OrthometricHeightM::to_ellipsoidal_height_rad(
    TerrainGeoidTier tier, double latitude_rad, double longitude_rad) const {
    // Radians go to either grid as they are; only the degree version has a conversion to make.
    return EllipsoidalHeightM{value_m + tier_grid(tier).undulation_rad(latitude_rad, longitude_rad)};
}

}  // namespace veldrian_core::terrain_store
