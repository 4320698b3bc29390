// Which entry of the caller's wavelength or offset table serves an
// ambiguity id. The tables may be keyed by satellite token, carrier id,
// single-difference id or reference-qualified id ("{sd}|ref={ref sd}"); an
// ambiguity nothing resolves gets no entry, and the solver that needs it
// reports the gap.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "ambiguity/ambiguity.hpp"

namespace veldrian_core::rtk_filter::arc {

using ScaleTable = std::map<std::string, double>;
using DerivedScales = std::map<ambiguity::AmbiguityId, double>;

// The base receiver's carrier id inside a single-difference id, without the
// re-acquisition ("~ra{n}") and split-arc ("@...") decorations.
std::string carrier_ambiguity_id(std::string_view id);

// Adds at most one entry, under `id`, resolved from `source`; an entry
// already in `target` is never replaced.
void insert_derived_scale(DerivedScales& target, const ScaleTable& source, std::string_view id,
                          std::string_view fallback_key);

// With a reference: the entry "{key}|ref={reference}". Without: the common
// value of every "{key}|ref=..." entry, none when they are absent or differ.
std::optional<double> qualified_scale_value(const ScaleTable& source, std::string_view key,
                                            std::optional<std::string_view> reference);

}  // namespace veldrian_core::rtk_filter::arc
