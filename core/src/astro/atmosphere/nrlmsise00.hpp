// NRLMSISE-00 neutral atmosphere: temperature and density from the ground to
// 1000 km. Every evaluation validates its input first and then runs the
// published model on a private working record, so evaluations are
// independent and may run on any thread.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace veldrian_core::astro::atmosphere {

struct NrlmsiseInput {
    std::int32_t year = 0;  // carried, unused by the model
    std::int32_t doy = 1;
    double sec = 0.0;
    double alt = 0.0;
    double g_lat = 0.0;
    double g_long = 0.0;
    double lst = 0.0;
    double f107a = 150.0;
    double f107 = 150.0;
    double ap = 4.0;
    std::optional<std::array<double, 7>> ap_array;
};

struct NrlmsiseFlags {
    std::array<std::int32_t, 24> switches{};
    std::array<double, 24> sw{};
    std::array<double, 24> swc{};

    // Derives `sw` and `swc` from `switches` the published way.
    void select() noexcept;
    // Every effect on, metric output, daily Ap.
    static NrlmsiseFlags all_on() noexcept;
};

struct NrlmsiseOutput {
    std::array<double, 2> t{};  // exospheric, at altitude (K)
    std::array<double, 9> d{};  // He O N2 O2 Ar mass H N anomalous-O
};

struct AtmosphereError {
    enum class Kind : std::uint8_t { ApHistoryRequired = 0, NonFinite = 1, OutOfDomain = 2 };
    Kind kind = Kind::ApHistoryRequired;
    const char* field = "";  // NonFinite, OutOfDomain: the input field name

    std::string display() const;
    friend bool operator==(const AtmosphereError& a, const AtmosphereError& b) {
        return a.kind == b.kind && std::string_view(a.field) == std::string_view(b.field);
    }
};

std::expected<void, AtmosphereError> validate(const NrlmsiseInput& input, std::int32_t switch9) noexcept;

// Validates, evaluates, and returns the total mass density including
// anomalous oxygen (the published drag variant).
std::expected<NrlmsiseOutput, AtmosphereError> gtd7d(const NrlmsiseInput& input, const NrlmsiseFlags& flags) noexcept;

// The entry point of every caller: the local solar time is `lst` when given,
// otherwise derived from the UT seconds and the longitude; all switches on.
std::expected<NrlmsiseOutput, AtmosphereError> nrlmsise00_with_lst(const NrlmsiseInput& input,
                                                                   std::optional<double> lst) noexcept;

// The published cubic-spline second derivatives for 3 to 5 nodes; an end
// slope above 9.9e29 selects the natural end condition.
void spline(const double* x, const double* y, int n, double yp1, double ypn, double* y2) noexcept;

}  // namespace veldrian_core::astro::atmosphere
