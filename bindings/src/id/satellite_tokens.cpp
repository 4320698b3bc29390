/*
 * Turns satellite tokens from Python into core satellite ids, raising ValueError when a token does
 * not parse or when two tokens mean the same satellite. satellites_of_keys reads the tokens in
 * order, through satellite_of_token unless the caller brings its own reader, then looks for
 * duplicates in a sorted copy. refuse_one_satellite_twice builds the duplicate message and can
 * also be called directly.
 */
#include "id/satellite_tokens.hpp"

#include <pybind11/pybind11.h>

#include <algorithm>
#include <cstddef>
#include <utility>

#include <fmt/format.h>

#include "kit/repr.hpp"

namespace veldrian::bind {

namespace py = pybind11;
using veldrian_core::id::GnssSatelliteId;

GnssSatelliteId satellite_of_token(std::string_view token) {
    auto parsed = GnssSatelliteId::parse(token);
    if (!parsed) {
        throw py::value_error(
            fmt::format("invalid satellite token {}: {}", debug_text(token), parsed.error().display()));
    }
    return *parsed;
}

std::vector<GnssSatelliteId> satellites_of_keys(std::span<const std::string> tokens, std::string_view field,
                                                TokenReader read) {
    std::vector<GnssSatelliteId> out;
    out.reserve(tokens.size());
    for (const std::string& token : tokens) out.push_back(read ? read(token) : satellite_of_token(token));
    // Sorted with their places, so the refusal names the two spellings as
    // the caller gave them, however long the table.
    std::vector<std::pair<GnssSatelliteId, std::size_t>> placed;
    placed.reserve(out.size());
    for (std::size_t i = 0; i < out.size(); ++i) placed.emplace_back(out[i], i);
    // Pairs compare by satellite and then by index, so equal satellites become neighbours with the
    // earlier entry first. For G7, R07, G07, index 0 lands just before index 2, and the message
    // quotes G7 and then G07.
    std::sort(placed.begin(), placed.end());
    const auto twice = std::adjacent_find(placed.begin(), placed.end(),
                                          [](const auto& a, const auto& b) { return a.first == b.first; });
    if (twice != placed.end()) {
        refuse_one_satellite_twice(field, tokens[twice->second], tokens[std::next(twice)->second], twice->first);
    }
    return out;
}

void refuse_one_satellite_twice(std::string_view field, std::string_view first, std::string_view second,
                                GnssSatelliteId satellite, std::string_view where) {
    throw py::value_error(fmt::format("{}: {} and {} name one satellite, {}{}", field, debug_text(first),
                                      debug_text(second), satellite.token(), where));
}

}  // namespace veldrian::bind
