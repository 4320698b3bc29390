// RINEX observation text to Compact RINEX in the all-reset form: every epoch
// line initialises and every value starts a first-order arc, so no value
// depends on an earlier epoch and decoding gives the text back.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "crinex/rinex_reader.hpp"
#include "error/error.hpp"

namespace veldrian_core::crinex {

std::expected<std::string, error::Error> encode_crinex(std::string_view text);

// Every line ends with "\n". Cannot fail.
std::string encode_stream(const ObsStream& stream);

// Appends one epoch line (version 1: "&" in place of column 1).
void encode_descriptor(std::string_view epoch_text, bool is_v3, std::string& output);

}  // namespace veldrian_core::crinex
