// What the value of a navigation data message keyword must read as: an
// epoch, a number (with its bracketed unit, if any), or one of a few
// words. Every reader of the messages, in every notation, asks here, so a
// value that swallowed the next line or lost its digits is refused the same
// way wherever it stands. Keywords of free text, and names the table does
// not hold, take any value.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "astro/ndm/kvn.hpp"
#include "validate/field_error.hpp"

namespace veldrian_core::astro::ndm::keyword_types {

// The fault of `value` for `keyword`: Missing never (an empty value is the
// readers' own affair), FloatParse for a number that does not read, the
// epoch reader's fault for an epoch, or its layout fault where it reads but
// a field is short of a digit (a time cut inside its seconds), OutOfRange
// for a word outside the keyword's words (compared without regard to case).
// None when it reads.
std::optional<validate::FieldErrorKind> value_fault(std::string_view keyword, std::string_view value);

// The same for epochs and words only, for readers that read every number
// themselves where it is found.
std::optional<validate::FieldErrorKind> epoch_or_word_fault(std::string_view keyword, std::string_view value);

// Whether a keyword-value assignment is faulty: its value does not read as
// its keyword's type, or holds another keyword's assignment (the next line
// glued onto it). Any keyword's value is checked for the second.
bool kvn_value_faulty(std::string_view keyword, std::string_view value);

// kvn_value_faulty for a classified line that is an assignment; for a
// comment, whether its text holds a keyword's assignment run on from it
// (the next line glued onto the comment).
bool mistyped(const kvn::KvnLine& line);

}  // namespace veldrian_core::astro::ndm::keyword_types
