// The hard-body radius: read from the HBR keyword or from a comment of the
// form "HBR = 12.5 [m]", and stated on writing as the comment "HBR = v",
// which the readers take back and remove, so radius and comments survive a
// round trip unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "astro/cdm/model.hpp"

namespace veldrian_core::astro::cdm {

struct HbrComment {
    // None when the comment names HBR but states no value.
    std::optional<double> radius_m;
    std::string text;
    // The comment list in search order (0 header, 1 relative metadata, 2-6
    // object1's metadata, OD, additional, state and covariance lists, 7-11
    // object2's) and the position within it.
    std::size_t list = 0;
    std::size_t position = 0;
    // The text is exactly the statement of its value.
    bool canonical = false;
};

// Which comment the writers add for the radius: none, or the statement
// text as the first header comment or the first relative-metadata comment.
struct HbrStatement {
    enum class Place : std::uint8_t { Nothing, Header, Relative };
    Place place = Place::Nothing;
    std::string text;
};

// Whether one comment states a radius: none when it is an ordinary comment,
// else the radius (itself none for "HBR =" with nothing after it).
std::optional<std::optional<double>> parse_hbr_comment(std::string_view comment);

// "HBR = " and the radius as the shortest positional decimal.
std::string hbr_statement_text(double radius_m);

// The first comment, in search order, that states a radius.
std::optional<HbrComment> first_hbr_comment(const Cdm& cdm);

// Sets `hard_body_radius_m` of a freshly assembled message from the HBR
// keyword (its value and text) and the first radius comment; a canonical
// comment that agrees is removed. A comment that disagrees with the keyword
// is a DuplicateField on HBR.
std::expected<void, CdmError> resolve_hard_body_radius(Cdm& cdm,
                                                       std::optional<std::pair<double, std::string>> keyword);

// The statement a writer adds so that the message reads back with its
// radius and comments unchanged. A radius comment in a message without a
// radius is refused (HardBodyRadiusComment): it would read back as one.
std::expected<HbrStatement, CdmError> hard_body_radius_statement(const Cdm& cdm);

}  // namespace veldrian_core::astro::cdm
