// Satellite tokens as every binding judges them. A token names the satellite
// it reads as ("G7", "G07" and " G07 " name one satellite; R07, E07, J07 and
// C07 are others), a token that reads as none is refused naming it, and a
// table that takes each satellite once refuses two entries naming one
// satellite, whatever their spellings, rather than keep one of them.
//
//   GnssSatelliteId sat = satellite_of_token(token);            // a query
//   auto ids = satellites_of_keys(tokens, "series");            // a table's keys
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "id/id.hpp"

namespace veldrian::bind {

// The satellite `token` names; ValueError "invalid satellite token {token}:
// invalid GNSS satellite token", the token quoted and escaped.
veldrian_core::id::GnssSatelliteId satellite_of_token(std::string_view token);

// The satellites `tokens` name, in order: each read by `read` (a module
// whose refusals have their own wording passes its reader), and ValueError
// "{field}: {first} and {second} name one satellite, {G07}" (both spellings
// quoted, in the order given) when two of them name one.
using TokenReader = veldrian_core::id::GnssSatelliteId (*)(const std::string&);
std::vector<veldrian_core::id::GnssSatelliteId> satellites_of_keys(std::span<const std::string> tokens,
                                                                   std::string_view field, TokenReader read = nullptr);

// ValueError "{field}: {first} and {second} name one satellite, {G07}{where}",
// the two spellings quoted; `where` says more of the key they share
// (", epoch 3").
[[noreturn]] void refuse_one_satellite_twice(std::string_view field, std::string_view first, std::string_view second,
                                             veldrian_core::id::GnssSatelliteId satellite, std::string_view where = {});

}  // namespace veldrian::bind
