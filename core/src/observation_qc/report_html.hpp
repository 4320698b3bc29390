// The self-contained one-line HTML page of an observation QC report: the
// same facts and number forms as the text summary, every piece of report
// data escaped.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "observation_qc/model.hpp"

namespace veldrian_core::observation_qc {

std::string render_html(const ObservationQcReport& report);

// The five HTML-significant characters as entities; everything else as is.
std::string escape_html(std::string_view text);

// "<dt>label</dt><dd>value</dd>", both escaped, when the value is present
// and not empty.
void push_detail(std::string& page, std::string_view label, const std::optional<std::string>& value);

}  // namespace veldrian_core::observation_qc
