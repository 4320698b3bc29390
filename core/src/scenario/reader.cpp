/*
 * Fills a `Scenario` from a `RecordSource`, and turns plain values into tags, systems and refusal
 * texts. The `direct_*` functions pull members from the source as they come and report failure as
 * false; the `tree_*` functions walk a `PlainValue` already held in memory and return the refusal
 * as text. The two meet at tagged values, whose members depend on a `kind` that may come late: the
 * source gathers these into `TaggedParts`, and a `*_body` function then reads the rest. Both sides
 * share the key tables, where a name's position is the index that field callbacks, tag branches
 * and enum casts rely on.
 */
#include "scenario/reader.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "error/text_forms.hpp"
#include "format/utf8.hpp"

namespace veldrian_core::scenario {

namespace {

using Form = RecordSource::Form;
using Kind = PlainValue::Kind;
using Result = std::expected<void, std::string>;

// The error converts to a `std::expected` of whatever value type the caller returns, so the same
// helper serves `Result`, tag indices and `TaggedParts`.
std::unexpected<std::string> refuse(std::string message) { return std::unexpected(std::move(message)); }

// A null where a number belongs reads "invalid type: null, expected f64".
std::string invalid_type(const PlainValue& v, std::string_view expected) {
    return "invalid type: " + describe(v) + ", expected " + std::string(expected);
}

// `a`, `a` or `b`, one of `a`, `b`, `c`.
std::string name_list(std::span<const std::string_view> names) {
    std::string out;
    if (names.size() >= 3) out = "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Exactly two names are joined by "or"; three or more already carry the "one of" prefix,
        // so commas are enough.
        if (i > 0) out += names.size() == 2 ? " or " : ", ";
        out += '`';
        out += names[i];
        out += '`';
    }
    return out;
}

// For a troposphere tag `x` this gives: unknown variant `x`, expected `off` or
// `saastamoinen_niell`.
std::string unknown_variant(std::string_view name, std::span<const std::string_view> names) {
    return "unknown variant `" + std::string(name) + "`, expected " + name_list(names);
}

// Just 1 takes the singular; 0 gives "0 elements", which the refusal for an `off` sequence relies
// on.
std::string elements_text(std::size_t n) {
    return n == 1 ? std::string("1 element") : std::to_string(n) + " elements";
}

// ------------------------------------------------------------------ key tables

// A record: the text refusals name it by, its keys in declared order and
// which of them may be absent.
struct Table {
    std::string_view name;  // "struct ScenarioSignal", "struct variant ScenarioReceiver::StaticGeodetic"
    // A view, not a copy: the key array has to outlive the table, as the constants below do. The
    // order is both the index passed to field callbacks and the element order of the sequence
    // form.
    std::span<const std::string_view> fields;
    // Index of the one field that may be absent. The default matches no index, so such a table has
    // every field required. Only `tree_record` looks at it; `direct_record` treats each field as
    // required.
    std::size_t optional_field = std::numeric_limits<std::size_t>::max();

    // An unknown key yields `fields.size()`, one past the last index, which both record readers
    // take to mean "skip this member".
    std::size_t find(std::string_view key) const {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (fields[i] == key) return i;
        }
        return fields.size();
    }
};

// The `switch` in `read_scenario` goes by these positions. Moving a key without moving its case
// would read a value into the wrong member, and would change the order expected of the sequence
// form.
constexpr std::string_view kScenarioKeys[] = {"schema_version", "seed",    "epochs",      "receiver",
                                              "constellation",  "signals", "error_budget"};
constexpr std::string_view kEpochKeys[] = {"start_j2000_s", "count", "cadence_s"};
constexpr std::string_view kSignalKeys[] = {"system",           "code_observable", "phase_observable",
                                            "doppler_observable", "carrier_hz",    "carrier_phase_bias_cycles"};
constexpr std::string_view kBudgetKeys[] = {"receiver_clock", "satellite_clock", "ionosphere",        "troposphere",
                                            "thermal_noise",  "multipath",       "elevation_mask_deg"};
constexpr std::string_view kClockKeys[] = {"enabled", "bias_s", "drift_s_s", "power_law_coefficients"};
constexpr std::string_view kNoiseKeys[] = {"enabled", "pseudorange_sigma_m", "carrier_phase_sigma_m",
                                           "doppler_sigma_hz"};
constexpr std::string_view kMultipathKeys[] = {"enabled", "amplitude_m", "reflector_height_m", "phase_rad"};
constexpr std::string_view kPositionKeys[] = {"lat_rad", "lon_rad", "height_m"};
constexpr std::string_view kWaypointKeys[] = {"offset_s", "position", "velocity_ecef_m_s"};
constexpr std::string_view kProductKeys[] = {"kind", "product_id", "content_digest"};
// Positions 1 to 9 must line up with the pointer array in `tree_orbit`. With ten keys this is the
// longest table; the `seen` arrays of the record readers have room for 16.
constexpr std::string_view kOrbitKeys[] = {"satellite_id",    "semi_major_axis_m", "eccentricity",
                                           "inclination_rad", "raan_rad",          "arg_perigee_rad",
                                           "mean_anomaly_rad", "epoch_j2000_s",    "clock_bias_s",
                                           "clock_drift_s_s"};
constexpr std::string_view kSatelliteKeys[] = {"system", "prn"};
constexpr std::string_view kPositionOnly[] = {"position"};
constexpr std::string_view kWaypointsOnly[] = {"waypoints"};
constexpr std::string_view kExternalKeys[] = {"source", "satellites"};
constexpr std::string_view kSatellitesOnly[] = {"satellites"};
constexpr std::string_view kKlobucharKeys[] = {"alpha", "beta"};
constexpr std::string_view kSourceOnly[] = {"source"};
constexpr std::string_view kSaastamoinenKeys[] = {"pressure_hpa", "temperature_k", "relative_humidity"};

// The name goes word for word into refusals, both for a value of the wrong type and for a sequence
// that is too short.
constexpr Table kScenario{"struct Scenario", kScenarioKeys};
constexpr Table kEpochs{"struct ScenarioEpochRange", kEpochKeys};
constexpr Table kSignal{"struct ScenarioSignal", kSignalKeys};
constexpr Table kBudget{"struct ScenarioErrorBudget", kBudgetKeys};
constexpr Table kClock{"struct ScenarioClockModel", kClockKeys};
constexpr Table kNoise{"struct ScenarioThermalNoise", kNoiseKeys};
constexpr Table kMultipath{"struct ScenarioSpecularMultipath", kMultipathKeys};
constexpr Table kPosition{"struct ScenarioGeodeticPosition", kPositionKeys};
// Index 2 is `velocity_ecef_m_s`, so a waypoint map may leave the velocity out.
constexpr Table kWaypoint{"struct ScenarioReceiverWaypoint", kWaypointKeys, 2};
constexpr Table kProduct{"struct ScenarioExternalProduct", kProductKeys};
constexpr Table kOrbit{"struct SyntheticKeplerOrbit", kOrbitKeys};
constexpr Table kSatellite{"struct GnssSatelliteId", kSatelliteKeys};
constexpr Table kStaticBody{"struct variant ScenarioReceiver::StaticGeodetic", kPositionOnly};
constexpr Table kWaypointsBody{"struct variant ScenarioReceiver::KinematicWaypoints", kWaypointsOnly};
constexpr Table kExternalBody{"struct variant ScenarioConstellation::ExternalProducts", kExternalKeys};
constexpr Table kKeplerBody{"struct variant ScenarioConstellation::SyntheticKeplerian", kSatellitesOnly};
constexpr Table kKlobucharBody{"struct variant ScenarioIonosphereModel::Klobuchar", kKlobucharKeys};
constexpr Table kIonexBody{"struct variant ScenarioIonosphereModel::SuppliedIonex", kSourceOnly};
constexpr Table kSaastamoinenBody{"struct variant ScenarioTroposphereModel::SaastamoinenNiell", kSaastamoinenKeys};

// A tag's position becomes `TaggedParts::tag`, and the `*_body` functions branch on that number.
// Here 0 is `static_geodetic`; reordering a tag list means changing its body function too.
constexpr std::string_view kReceiverTags[] = {"static_geodetic", "kinematic_waypoints"};
constexpr std::string_view kConstellationTags[] = {"external_products", "synthetic_keplerian"};
constexpr std::string_view kIonosphereTags[] = {"off", "klobuchar", "supplied_ionex"};
constexpr std::string_view kTroposphereTags[] = {"off", "saastamoinen_niell"};
// The position found here is cast straight to `GnssSystem`, so the order has to follow the values
// of that enum.
constexpr std::string_view kSystemNames[] = {"Gps", "Glonass", "Galileo", "BeiDou", "Qzss", "Navic", "Sbas"};

std::span<const std::string_view> tags_of(TaggedKind kind) {
    switch (kind) {
        case TaggedKind::Receiver: return kReceiverTags;
        case TaggedKind::Constellation: return kConstellationTags;
        case TaggedKind::Ionosphere: return kIonosphereTags;
        case TaggedKind::Troposphere: return kTroposphereTags;
    }
    // Reached only if `kind` holds none of the four named values.
    return kReceiverTags;
}

std::string missing_field(std::string_view key) { return "missing field `" + std::string(key) + "`"; }
std::string duplicate_field(std::string_view key) { return "duplicate field `" + std::string(key) + "`"; }

// ------------------------------------------------------------------ records from plain values

// An object by key, or a sequence of the values in declared order; each
// field value goes to `field(index, value)` as it is met.
template <class F>
Result tree_record(const PlainValue& v, const Table& t, F&& field) {
    // Doubles as the "no such field" index, matching what `Table::find` returns for an unknown
    // key.
    const std::size_t n = t.fields.size();
    if (v.kind == Kind::Map) {
        // Indexed by field position, so a table passed in here can have at most 16 keys.
        std::array<bool, 16> seen{};
        for (std::size_t m = 0; m < v.keys.size(); ++m) {
            std::size_t i = n;
            if (const PlainValue* key = v.odd_key(m)) {
                // Bytes name a field by its UTF-8; integers 0 to 255 by
                // position (past the last field: skipped).
                if (key->kind == Kind::Bytes) {
                    // The key's bytes are looked up through the text in `keys[m]`, the same way as
                    // an ordinary key.
                    i = t.find(v.keys[m]);
                } else if (key->kind == Kind::Unsigned) {
                    // With the three position fields, key 1 selects `lon_rad`, while key 7 leaves
                    // `i` at `n` and the entry is passed over.
                    if (key->unsigned_value < n) i = static_cast<std::size_t>(key->unsigned_value);
                } else {
                    return refuse(invalid_type(*key, "field identifier"));
                }
            } else {
                i = t.find(v.keys[m]);
            }
            // Unknown keys leave no mark in `seen`, so repeating one is not a duplicate.
            if (i == n) continue;
            // Duplicates are judged by position, not spelling: the integer key 1 and the text
            // `lon_rad` in one position map collide.
            if (seen[i]) return refuse(duplicate_field(t.fields[i]));
            seen[i] = true;
            // Fields are read in the map's own order, so the first bad value met is the one
            // refused, ahead of a missing field, which is looked for only after the loop.
            if (auto ok = field(i, &v.items[m]); !ok) return ok;
        }
        for (std::size_t i = 0; i < n; ++i) {
            if (seen[i]) continue;
            if (i != t.optional_field) return refuse(missing_field(t.fields[i]));
            // A null pointer tells the callback that the optional field was absent. A callback for
            // a table with an `optional_field` has to check for it; the others can dereference
            // straight away.
            if (auto ok = field(i, nullptr); !ok) return ok;
        }
        return {};
    }
    if (v.kind == Kind::Seq) {
        for (std::size_t i = 0; i < n; ++i) {
            // The sequence form has no optional fields: a waypoint of two elements is refused with
            // "invalid length 2, expected struct ScenarioReceiverWaypoint with 3 elements".
            if (i >= v.items.size()) {
                return refuse("invalid length " + std::to_string(v.items.size()) + ", expected " + std::string(t.name) +
                              " with " + elements_text(n));
            }
            if (auto ok = field(i, &v.items[i]); !ok) return ok;
        }
        // Surplus elements are checked after the fields are read, so a bad value among the first
        // `n` is reported before the wrong length.
        if (v.items.size() > n) {
            return refuse("invalid length " + std::to_string(v.items.size()) + ", expected " + elements_text(n) +
                          " in sequence");
        }
        return {};
    }
    return refuse(invalid_type(v, t.name));
}

// Integers are accepted and converted; above 2^53 in magnitude the result may be rounded. Booleans
// and numeric strings fall to the refusal.
Result tree_f64(const PlainValue& v, double& out) {
    switch (v.kind) {
        case Kind::Unsigned: out = static_cast<double>(v.unsigned_value); return {};
        case Kind::Negative: out = static_cast<double>(v.negative_value); return {};
        case Kind::Double: out = v.double_value; return {};
        default: return refuse(invalid_type(v, "f64"));
    }
}

Result tree_text(const PlainValue& v, std::string& out) {
    if (v.kind == Kind::Bytes) {
        // Bytes pass as text only when they are valid UTF-8. Other bytes are refused as a bad
        // value, not as a bad type.
        if (format::utf8_error(v.text)) return refuse("invalid value: byte array, expected a string");
    } else if (v.kind != Kind::String) {
        return refuse(invalid_type(v, "a string"));
    }
    out = v.text;
    return {};
}

template <std::size_t N>
Result tree_numbers(const PlainValue& v, std::array<double, N>& out) {
    const std::string expected = "an array of length " + std::to_string(N);
    if (v.kind != Kind::Seq) return refuse(invalid_type(v, expected));
    for (std::size_t i = 0; i < N; ++i) {
        // The loop stops at the first missing index, so `i` equals the actual length: two items
        // for `N` = 3 give "invalid length 2, expected an array of length 3".
        if (i >= v.items.size()) return refuse("invalid length " + std::to_string(i) + ", expected " + expected);
        if (auto ok = tree_f64(v.items[i], out[i]); !ok) return ok;
    }
    if (v.items.size() > N) {
        return refuse("invalid length " + std::to_string(v.items.size()) + ", expected " + elements_text(N) +
                      " in sequence");
    }
    return {};
}

template <class T, class F>
Result tree_list(const PlainValue& v, std::vector<T>& out, F&& element) {
    if (v.kind != Kind::Seq) return refuse(invalid_type(v, "a sequence"));
    // Old contents are dropped first, so the result holds this sequence alone; an empty sequence
    // gives an empty vector.
    out.clear();
    out.reserve(v.items.size());
    for (const auto& item : v.items) {
        // Each element is read in place. On a refusal the half-read element stays at the end of
        // `out`, so the caller has to discard the list, as `variant_body` does with its whole
        // body.
        if (auto ok = element(item, out.emplace_back()); !ok) return ok;
    }
    return {};
}

// A unit variant by name: the name as a string, or a map of one member
// whose key is the name and whose value is null or empty.
Result tree_unit_variant(const PlainValue& v, std::span<const std::string_view> names, std::size_t& out) {
    const std::string* name = nullptr;
    // Stays null for the string form, so the payload check below applies to the map form alone.
    const PlainValue* payload = nullptr;
    if (v.kind == Kind::String) {
        name = &v.text;
    } else if (v.kind == Kind::Map) {
        // Exactly one member is required, since its key is the variant's name; an empty map is
        // refused too.
        if (v.keys.size() != 1) return refuse("invalid value: map, expected map with a single key");
        name = &v.keys[0];
        payload = &v.items[0];
    } else {
        return refuse(invalid_type(v, "string or map"));
    }
    std::size_t i = 0;
    const PlainValue* key = v.kind == Kind::Map ? v.odd_key(0) : nullptr;
    if (key != nullptr && key->kind == Kind::Unsigned) {
        // A variant by its index (Python mappings only).
        if (key->unsigned_value >= names.size()) {
            return refuse("invalid value: " + describe(*key) + ", expected variant index 0 <= i < " +
                          std::to_string(names.size()));
        }
        i = static_cast<std::size_t>(key->unsigned_value);
    } else if (key != nullptr && key->kind != Kind::Bytes) {
        // Bytes are let through to the name comparison below, and unsigned integers were handled
        // above; other non-text keys cannot name a variant.
        return refuse(invalid_type(*key, "variant identifier"));
    } else {
        while (i < names.size() && names[i] != *name) ++i;
        if (i == names.size()) return refuse(unknown_variant(*name, names));
    }
    // The name is settled first, so an unknown variant is reported ahead of a bad payload. An
    // empty map counts as no payload, but an empty sequence does not.
    if (payload && payload->kind != Kind::Null && payload->kind != Kind::Unit &&
        !(payload->kind == Kind::Map && payload->keys.empty())) {
        return refuse(invalid_type(*payload, "unit"));
    }
    // Written only once name and payload have both passed, so a refusal leaves the caller's index
    // as it was.
    out = i;
    return {};
}

Result tree_position(const PlainValue& v, ScenarioGeodeticPosition& p) {
    return tree_record(v, kPosition, [&](std::size_t i, const PlainValue* f) -> Result {
        return tree_f64(*f, i == 0 ? p.lat_rad : i == 1 ? p.lon_rad : p.height_m);
    });
}

Result tree_waypoint(const PlainValue& v, ScenarioReceiverWaypoint& w) {
    return tree_record(v, kWaypoint, [&](std::size_t i, const PlainValue* f) -> Result {
        if (i == 0) return tree_f64(*f, w.offset_s);
        if (i == 1) return tree_position(*f, w.position);
        // An absent key, a null and a unit value all mean "no velocity". The pointer test must
        // come first, because `tree_record` passes null for an absent key.
        if (f == nullptr || f->kind == Kind::Null || f->kind == Kind::Unit) {
            w.velocity_ecef_m_s.reset();
            return {};
        }
        // The optional is engaged before the numbers are read, so a refusal here can leave it
        // holding a partly filled array.
        return tree_numbers(*f, w.velocity_ecef_m_s.emplace());
    });
}

Result tree_product(const PlainValue& v, ScenarioExternalProduct& p) {
    return tree_record(v, kProduct, [&](std::size_t i, const PlainValue* f) -> Result {
        if (i == 0) {
            std::size_t kind = 0;
            if (auto ok = tree_unit_variant(*f, kProductKindTags, kind); !ok) return ok;
            // The index within `kProductKindTags` becomes the enum value, so that list and
            // `ScenarioExternalProductKind` must keep the same order.
            p.kind = static_cast<ScenarioExternalProductKind>(kind);
            return {};
        }
        return tree_text(*f, i == 1 ? p.product_id : p.content_digest);
    });
}

Result tree_satellite(const PlainValue& v, GnssSatelliteId& s) {
    return tree_record(v, kSatellite, [&](std::size_t i, const PlainValue* f) -> Result {
        if (i == 0) {
            std::size_t system = 0;
            if (auto ok = tree_unit_variant(*f, kSystemNames, system); !ok) return ok;
            s.system = static_cast<GnssSystem>(system);
            return {};
        }
        switch (f->kind) {
            case Kind::Unsigned:
                // The check comes before the narrowing cast, which would otherwise wrap: 255 is
                // stored, while 256 gives "invalid value: integer `256`, expected u8" where a bare
                // cast would have stored 0.
                if (f->unsigned_value > 255) return refuse("invalid value: " + describe(*f) + ", expected u8");
                s.prn = static_cast<std::uint8_t>(f->unsigned_value);
                return {};
            // A negative integer has the right type but an impossible value, hence "invalid
            // value"; doubles, strings and the rest get "invalid type".
            case Kind::Negative: return refuse("invalid value: " + describe(*f) + ", expected u8");
            default: return refuse(invalid_type(*f, "u8"));
        }
    });
}

Result tree_orbit(const PlainValue& v, SyntheticKeplerOrbit& o) {
    // One target per entry of `kOrbitKeys`, in the same order. Slot 0 is null because
    // `satellite_id` is a record of its own and is dealt with before the array is used. A new
    // numeric key needs a slot at the matching position.
    double* const numbers[] = {nullptr,           &o.semi_major_axis_m, &o.eccentricity, &o.inclination_rad,
                               &o.raan_rad,       &o.arg_perigee_rad,   &o.mean_anomaly_rad, &o.epoch_j2000_s,
                               &o.clock_bias_s,   &o.clock_drift_s_s};
    return tree_record(v, kOrbit, [&](std::size_t i, const PlainValue* f) -> Result {
        if (i == 0) return tree_satellite(*f, o.satellite_id);
        return tree_f64(*f, *numbers[i]);
    });
}

// The second pass: the selected variant's members from the collection,
// `field(body, index, value)` reading each into a fresh `Body`.
template <class Body, class Out, class F>
Result variant_body(const PlainValue& rest, const Table& table, Out& out, F&& field) {
    Body body;
    // The pointer is dereferenced without a test, which holds as long as the variant's table
    // declares no `optional_field`.
    auto ok = tree_record(rest, table, [&](std::size_t i, const PlainValue* f) { return field(body, i, *f); });
    // The variant is replaced only after the whole body has been read, so a refusal leaves `out`
    // with its earlier value.
    if (ok) out = std::move(body);
    return ok;
}

// Tag 0 is `static_geodetic`; any other index is read as `kinematic_waypoints`, so a third
// receiver kind would need its own branch here.
Result receiver_body(const TaggedParts& parts, ScenarioReceiver& out) {
    if (parts.tag == 0) {
        return variant_body<receiver::StaticGeodetic>(
            parts.rest, kStaticBody, out,
            [](auto& body, std::size_t, const PlainValue& f) { return tree_position(f, body.position); });
    }
    return variant_body<receiver::KinematicWaypoints>(
        parts.rest, kWaypointsBody, out,
        [](auto& body, std::size_t, const PlainValue& f) { return tree_list(f, body.waypoints, tree_waypoint); });
}

Result constellation_body(const TaggedParts& parts, ScenarioConstellation& out) {
    if (parts.tag == 0) {
        return variant_body<constellation::ExternalProducts>(
            parts.rest, kExternalBody, out, [](auto& body, std::size_t i, const PlainValue& f) -> Result {
                // Index 0 is `source` and index 1 is `satellites`, as in `kExternalKeys`.
                if (i == 0) return tree_product(f, body.source);
                return tree_list(f, body.satellites, tree_satellite);
            });
    }
    return variant_body<constellation::SyntheticKeplerian>(
        parts.rest, kKeplerBody, out,
        [](auto& body, std::size_t, const PlainValue& f) { return tree_list(f, body.satellites, tree_orbit); });
}

// `Off` has no fields: a mapping may carry any other keys (unread), but a
// sequence form must end at its tag, as a unit variant's would.
Result off_variant_rest(const PlainValue& rest) {
    // `["off"]` leaves an empty rest and passes; `["off", 1]` is refused with "invalid length 1,
    // expected 0 elements in sequence".
    if (rest.kind == Kind::Seq && !rest.items.empty()) {
        return refuse("invalid length " + std::to_string(rest.items.size()) + ", expected " + elements_text(0) +
                      " in sequence");
    }
    return {};
}

Result ionosphere_body(const TaggedParts& parts, ScenarioIonosphereModel& out) {
    // Tags follow `kIonosphereTags`: 0 is `off`, 1 is `klobuchar`, and `supplied_ionex`, at 2,
    // takes the default branch.
    switch (parts.tag) {
        case 0:
            if (auto ok = off_variant_rest(parts.rest); !ok) return ok;
            out = ionosphere::Off{};
            return {};
        case 1:
            return variant_body<ionosphere::Klobuchar>(
                parts.rest, kKlobucharBody, out, [](auto& body, std::size_t i, const PlainValue& f) {
                    // The conditional picks one of two arrays by reference, so `alpha` and `beta`
                    // must have the same type and length for this to work.
                    return tree_numbers(f, i == 0 ? body.alpha : body.beta);
                });
        default:
            return variant_body<ionosphere::SuppliedIonex>(
                parts.rest, kIonexBody, out,
                [](auto& body, std::size_t, const PlainValue& f) { return tree_product(f, body.source); });
    }
}

Result troposphere_body(const TaggedParts& parts, ScenarioTroposphereModel& out) {
    // `off` has no table to read against, so it is handled before `variant_body` and needs just
    // the check on leftover elements.
    if (parts.tag == 0) {
        if (auto ok = off_variant_rest(parts.rest); !ok) return ok;
        out = troposphere::Off{};
        return {};
    }
    return variant_body<troposphere::SaastamoinenNiell>(
        parts.rest, kSaastamoinenBody, out, [](auto& body, std::size_t i, const PlainValue& f) {
            return tree_f64(f, i == 0 ? body.pressure_hpa : i == 1 ? body.temperature_k : body.relative_humidity);
        });
}

// ------------------------------------------------------------------ records read from the source

template <class F>
bool direct_record(RecordSource& src, const Table& t, F&& field) {
    // `open_record` sets this to the form it found, object or sequence. It is passed on to each
    // field callback, because a tagged member needs to know what kind of record encloses it.
    Form form = Form::Object;
    if (!src.open_record(t.name, form)) return false;
    const std::size_t n = t.fields.size();
    if (form == Form::Object) {
        std::array<bool, 16> seen{};
        // `m` counts members met, unknown ones included, and so differs from the field index `i`.
        for (std::size_t m = 0;; ++m) {
            std::string_view key;
            bool done = false;
            if (!src.next_key(m, key, done)) return false;
            if (done) break;
            const std::size_t i = t.find(key);
            // A repeated known key is refused before its value is read; a repeated unknown key is
            // skipped each time.
            if (i < n && seen[i]) return src.fail(duplicate_field(t.fields[i]));
            // Steps from the key to its value, and so has to come before both the skip and the
            // field read.
            if (!src.member_value()) return false;
            if (i == n) {
                // The value of an unknown key still has to be consumed, or the next `next_key`
                // would start in the wrong place.
                if (!src.skip_value()) return false;
                continue;
            }
            seen[i] = true;
            if (!field(i, form)) return false;
        }
        for (std::size_t i = 0; i < n; ++i) {
            // Goes in declared order, so when several fields are missing the first in the table is
            // named: without `seed` and `signals`, the refusal names `seed`.
            if (!seen[i]) return src.fail(missing_field(t.fields[i]));
        }
        return true;
    }
    for (std::size_t i = 0; i < n; ++i) {
        bool more = false;
        if (!src.next_element(i, more)) return false;
        // `i` is the number of elements already read, so it is the length to report.
        if (!more) {
            return src.fail("invalid length " + std::to_string(i) + ", expected " + std::string(t.name) + " with " +
                            elements_text(n));
        }
        if (!field(i, form)) return false;
    }
    // The loop stops after `n` elements without asking for another, so the end of the sequence is
    // left to `close_array`, whose result decides the record's.
    return src.close_array();
}

template <class T, class Body>
bool direct_tagged(RecordSource& src, TaggedKind kind, Form enclosing, T& out, Body&& body) {
    TaggedParts parts;
    // Takes in the whole tagged value before any member is interpreted, since the tag that selects
    // the members may come after them.
    if (!src.read_tagged(kind, parts)) return false;
    auto ok = body(parts, out);
    // By now the source has finished with the tagged value, so a refusal from the body goes
    // through `fail_after_tagged` with the form of the enclosing record, not through plain `fail`.
    if (!ok) return src.fail_after_tagged(std::move(ok.error()), enclosing);
    return true;
}

// Serves both the receiver and the satellite clock; the caller chooses which one is filled.
bool direct_clock(RecordSource& src, ScenarioClockModel& c) {
    return direct_record(src, kClock, [&](std::size_t i, Form) {
        switch (i) {
            case 0: return src.read_bool(c.enabled);
            case 1: return src.read_f64(c.bias_s);
            case 2: return src.read_f64(c.drift_s_s);
            default: return src.read_numbers(c.power_law_coefficients);
        }
    });
}

bool direct_budget(RecordSource& src, ScenarioErrorBudget& b) {
    // `form` is that of the budget record itself. The tagged models below need it, while the
    // nested noise and multipath readers ignore the form they are given.
    return direct_record(src, kBudget, [&](std::size_t i, Form form) {
        switch (i) {
            case 0: return direct_clock(src, b.receiver_clock);
            case 1: return direct_clock(src, b.satellite_clock);
            case 2: return direct_tagged(src, TaggedKind::Ionosphere, form, b.ionosphere, ionosphere_body);
            case 3: return direct_tagged(src, TaggedKind::Troposphere, form, b.troposphere, troposphere_body);
            case 4:
                return direct_record(src, kNoise, [&](std::size_t j, Form) {
                    auto& t = b.thermal_noise;
                    if (j == 0) return src.read_bool(t.enabled);
                    // `j` is the position in `kNoiseKeys`. Index 0 was taken by `enabled`, so 1, 2
                    // and 3 pick the sigmas in table order.
                    return src.read_f64(j == 1 ? t.pseudorange_sigma_m
                                               : j == 2 ? t.carrier_phase_sigma_m : t.doppler_sigma_hz);
                });
            case 5:
                return direct_record(src, kMultipath, [&](std::size_t j, Form) {
                    auto& m = b.multipath;
                    if (j == 0) return src.read_bool(m.enabled);
                    return src.read_f64(j == 1 ? m.amplitude_m : j == 2 ? m.reflector_height_m : m.phase_rad);
                });
            default: return src.read_f64(b.elevation_mask_deg);
        }
    });
}

bool direct_signal(RecordSource& src, ScenarioSignal& s) {
    return direct_record(src, kSignal, [&](std::size_t i, Form) {
        switch (i) {
            case 0: return src.read_system(s.system);
            case 1: return src.read_text(s.code_observable);
            case 2: return src.read_text(s.phase_observable);
            case 3: return src.read_text(s.doppler_observable);
            case 4: return src.read_f64(s.carrier_hz);
            default: return src.read_f64(s.carrier_phase_bias_cycles);
        }
    });
}

bool direct_signals(RecordSource& src, std::vector<ScenarioSignal>& out) {
    if (!src.open_sequence()) return false;
    // Cleared only once the source has opened a sequence, so a value of another type leaves the
    // old signals in place.
    out.clear();
    for (std::size_t i = 0;; ++i) {
        bool more = false;
        if (!src.next_element(i, more)) return false;
        // The end of the list is a success at any length, zero included, unlike in
        // `direct_record`, where running out early is a refusal.
        if (!more) return true;
        if (!direct_signal(src, out.emplace_back())) return false;
    }
}

}  // namespace

// Gives the "what was found" half of a refusal. Numbers, booleans and strings show their value;
// bytes, sequences and maps are named by type alone.
std::string describe(const PlainValue& v) {
    switch (v.kind) {
        case Kind::Null: return "null";
        case Kind::Unit: return "unit value";
        case Kind::Bool: return v.boolean ? "boolean `true`" : "boolean `false`";
        case Kind::Unsigned: return "integer `" + std::to_string(v.unsigned_value) + "`";
        case Kind::Negative: return "integer `" + std::to_string(v.negative_value) + "`";
        case Kind::Double: {
            std::string out = "floating point `";
            // NaN and the infinities are written by hand because JSON numbers have no form for
            // them; finite values go to the JSON formatter.
            if (std::isnan(v.double_value)) {
                out += "NaN";
            } else if (std::isinf(v.double_value)) {
                out += v.double_value < 0 ? "-inf" : "inf";
            } else {
                format::json::append_round_trip_double(out, v.double_value);
            }
            out += '`';
            return out;
        }
        case Kind::String: return "string " + error::debug_str(v.text);
        case Kind::Bytes: return "byte array";
        case Kind::Seq: return "sequence";
        case Kind::Map: return "map";
    }
    return "";
}

// Names the type in the refusal for a tagged value that is neither a map nor a sequence.
std::string_view tagged_expected_text(TaggedKind kind) {
    switch (kind) {
        case TaggedKind::Receiver: return "internally tagged enum ScenarioReceiver";
        case TaggedKind::Constellation: return "internally tagged enum ScenarioConstellation";
        case TaggedKind::Ionosphere: return "internally tagged enum ScenarioIonosphereModel";
        case TaggedKind::Troposphere: return "internally tagged enum ScenarioTroposphereModel";
    }
    return "";
}

std::expected<std::size_t, std::string> tag_from(const PlainValue& tag, TaggedKind kind, PlainOrigin origin) {
    if (tag.kind != Kind::String) {
        // `origin` affects nothing but the wording for a tag that is not a string; an unknown
        // string is refused alike for both origins.
        if (origin == PlainOrigin::Python) return refuse("dict keys must have type str");
        return refuse(invalid_type(tag, "variant identifier"));
    }
    const auto tags = tags_of(kind);
    for (std::size_t i = 0; i < tags.size(); ++i) {
        // The index returned is what the `*_body` functions branch on: `klobuchar` gives 1 for the
        // ionosphere.
        if (tags[i] == tag.text) return i;
    }
    return refuse(unknown_variant(tag.text, tags));
}

// Splits a value into its tag and the members that remain. The contents are moved out, so the
// caller must not use `value` afterwards, even when the split is refused.
std::expected<TaggedParts, std::string> split_tagged(PlainValue&& value, TaggedKind kind, PlainOrigin origin) {
    TaggedParts parts;
    if (value.kind == Kind::Map) {
        bool tagged = false;
        parts.rest.kind = Kind::Map;
        // `key_values` is either empty or runs parallel to `keys`. Carrying it over entry by entry
        // keeps `odd_key` in step with the shortened list.
        const bool odd_keys = !value.key_values.empty();
        for (std::size_t m = 0; m < value.keys.size(); ++m) {
            const PlainValue* key = value.odd_key(m);
            // The tag's key is the text `kind`, or bytes holding it.
            if ((key == nullptr || key->kind == Kind::Bytes) && value.keys[m] == "kind") {
                // A second `kind` is refused even if it repeats the same tag. It is caught here
                // because the key never reaches the `rest` that `tree_record` later checks.
                if (tagged) return refuse(duplicate_field("kind"));
                auto tag = tag_from(value.items[m], kind, origin);
                if (!tag) return std::unexpected(std::move(tag.error()));
                parts.tag = *tag;
                tagged = true;
                continue;
            }
            // The other members keep their order, so the later pass meets them, and refuses them,
            // in input order.
            parts.rest.keys.push_back(std::move(value.keys[m]));
            parts.rest.items.push_back(std::move(value.items[m]));
            if (odd_keys) parts.rest.key_values.push_back(std::move(value.key_values[m]));
        }
        if (!tagged) return refuse(missing_field("kind"));
        return parts;
    }
    if (value.kind == Kind::Seq) {
        // The first element of the sequence form is the tag, so an empty sequence is reported as a
        // missing `kind`, not as a wrong length.
        if (value.items.empty()) return refuse(missing_field("kind"));
        auto tag = tag_from(value.items.front(), kind, origin);
        if (!tag) return std::unexpected(std::move(tag.error()));
        parts.tag = *tag;
        parts.rest.kind = Kind::Seq;
        // Drops the tag and keeps the rest: `["static_geodetic", p]` becomes `[p]`. Lengths in
        // later refusals therefore do not count the tag.
        parts.rest.items.assign(std::make_move_iterator(value.items.begin() + 1),
                                std::make_move_iterator(value.items.end()));
        return parts;
    }
    return refuse(invalid_type(value, tagged_expected_text(kind)));
}

// Accepts the same forms as the `system` of a satellite in a tree: a name, or a map of one member
// with an empty payload.
std::expected<GnssSystem, std::string> system_from_plain(const PlainValue& value) {
    std::size_t system = 0;
    if (auto ok = tree_unit_variant(value, kSystemNames, system); !ok) return std::unexpected(std::move(ok.error()));
    return static_cast<GnssSystem>(system);
}

// Fields are written into `s` as they are met, so after a false return it may be partly filled and
// should not be used.
bool read_scenario(RecordSource& src, Scenario& s) {
    return direct_record(src, kScenario, [&](std::size_t i, Form form) {
        std::uint64_t value = 0;
        switch (i) {
            case 0:
                if (!src.read_unsigned(std::numeric_limits<std::uint32_t>::max(), "u32", value)) return false;
                // The limit given to `read_unsigned` is the largest 32-bit value, which is what
                // keeps this cast from losing bits.
                s.schema_version = static_cast<std::uint32_t>(value);
                return true;
            case 1: return src.read_unsigned(std::numeric_limits<std::uint64_t>::max(), "u64", s.seed);
            case 2:
                return direct_record(src, kEpochs, [&](std::size_t j, Form) {
                    if (j == 0) return src.read_f64(s.epochs.start_j2000_s);
                    // The count is read against the full 64-bit range; "usize" is just the type
                    // name handed over with it.
                    if (j == 1) return src.read_unsigned(std::numeric_limits<std::uint64_t>::max(), "usize",
                                                         s.epochs.count);
                    return src.read_f64(s.epochs.cadence_s);
                });
            // `form` is that of the scenario record, the one that directly encloses the receiver
            // and the constellation.
            case 3: return direct_tagged(src, TaggedKind::Receiver, form, s.receiver, receiver_body);
            case 4: return direct_tagged(src, TaggedKind::Constellation, form, s.constellation, constellation_body);
            case 5: return direct_signals(src, s.signals);
            default: return direct_budget(src, s.error_budget);
        }
    });
}

}  // namespace veldrian_core::scenario
