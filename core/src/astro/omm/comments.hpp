// Which comments GP JSON and GP CSV carry. Both have room for one comment,
// the member or column COMMENT, which their readers take back as the header
// comment; any other comment would silently vanish on the way back, so the
// writers refuse it unless the caller asks for a copy without it.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "astro/omm/omm.hpp"

namespace veldrian_core::astro::omm {

// The first header comment when it is the only comment outside the header
// and the header holds no other; none without comments; otherwise the first
// comment that cannot be carried, refused as CommentNotCarried.
std::expected<std::optional<std::string>, OmmError> carried_comment(const Omm& omm);

// A copy holding only the comment the flat encodings carry; every block stays.
Omm uncarried_comments_cleared(const Omm& omm);

// As `uncarried_comments_cleared`, and a spacecraft block that held comments
// but no value is removed, since an empty block has no CSV form.
Omm without_comments(const Omm& omm);

}  // namespace veldrian_core::astro::omm
