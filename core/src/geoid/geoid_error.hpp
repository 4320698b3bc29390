// The refusal of a geoid grid: raised by its construction and by every grid
// loader, shown once as a line of text and once in the debug form that the
// Python layer puts into its messages.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

namespace veldrian_core::geoid {

struct GeoidError {
    struct InvalidDimensions {
        // The product of two 64-bit counts: kept in 128 bits so that
        // dimensions whose product overflows are reported exactly.
        unsigned __int128 expected = 0;
        std::size_t found = 0;
        friend bool operator==(const InvalidDimensions&, const InvalidDimensions&) = default;
    };
    struct InvalidSpacing {
        std::string_view field;  // "lat_min", "lon_min", "dlat" or "dlon"
        friend bool operator==(const InvalidSpacing&, const InvalidSpacing&) = default;
    };
    struct NonFiniteValue {
        std::size_t index = 0;
        friend bool operator==(const NonFiniteValue&, const NonFiniteValue&) = default;
    };
    struct Parse {
        std::string reason;
        friend bool operator==(const Parse&, const Parse&) = default;
    };

    std::variant<InvalidDimensions, InvalidSpacing, NonFiniteValue, Parse> value;

    static GeoidError invalid_dimensions(unsigned __int128 expected, std::size_t found) {
        return {InvalidDimensions{expected, found}};
    }
    static GeoidError invalid_spacing(std::string_view field) { return {InvalidSpacing{field}}; }
    static GeoidError non_finite_value(std::size_t index) { return {NonFiniteValue{index}}; }
    static GeoidError parse(std::string reason) { return {Parse{std::move(reason)}}; }

    // "geoid grid expected 4 samples but found 3" and the like.
    std::string display() const;
    // InvalidDimensions { expected: 4, found: 3 }, Parse { reason: "..." }.
    std::string debug() const;

    friend bool operator==(const GeoidError&, const GeoidError&) = default;
};

}  // namespace veldrian_core::geoid
