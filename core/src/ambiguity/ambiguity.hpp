// The ambiguity identifier shared by RTK and PPP, and the narrow-lane
// parameters of a dual-frequency ionosphere-free ambiguity.
#pragma once

#include <compare>
#include <expected>
#include <string>
#include <string_view>

#include "combinations/iono_free.hpp"

namespace veldrian_core::ambiguity {

// An owned text key. Equality and order are those of its bytes (unsigned,
// a proper prefix first), so every map keyed by it iterates in byte order.
struct AmbiguityId {
    std::string text;

    AmbiguityId() = default;
    explicit AmbiguityId(std::string_view t) : text(t) {}

    // Replaces the content, reusing the buffer.
    void assign(std::string_view t) { text.assign(t.data(), t.size()); }
    void push_str(std::string_view t) { text.append(t.data(), t.size()); }
    std::string_view str() const { return text; }

    friend bool operator==(const AmbiguityId&, const AmbiguityId&) = default;
    friend std::strong_ordering operator<=>(const AmbiguityId& a, const AmbiguityId& b) {
        // std::string compares through char_traits<char>, i.e. memcmp: bytes
        // as unsigned values.
        const int c = a.text.compare(b.text);
        return c < 0 ? std::strong_ordering::less : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
    }
};

struct NarrowLaneParams {
    double wavelength_m = 0.0;  // c / (f1 + f2)
    double offset_m = 0.0;      // N_wl c f2 / (f1^2 - f2^2)
    double f1_hz = 0.0;
    double f2_hz = 0.0;
    friend bool operator==(const NarrowLaneParams&, const NarrowLaneParams&) = default;
};

// An ionosphere-free float ambiguity in metres is offset_m + wavelength_m N1.
std::expected<NarrowLaneParams, combinations::IonosphereFreeError> narrow_lane_params(double f1_hz, double f2_hz,
                                                                                      double wide_lane_cycles);

}  // namespace veldrian_core::ambiguity
