/*
 * Converts three families of coordinate transformation messages between bodies and structs of raw
 * integers: Helmert parameters (1021, 1022), residual grids (1023, 1024) and projections (1025 to
 * 1027). Each reader settles the message number first, since it selects the optional fields, bit
 * widths or parameter set that follow. Each encoder repeats the same order and widths, carries the
 * first error through a chain of `if (ok)` writes and leaves the end of the body to `finish_body`.
 * A change to a field therefore has to be made on both sides.
 */
#include "rtcm/transformation.hpp"

#include <fmt/format.h>

#include "rtcm/antenna.hpp"
#include "rtcm/counted.hpp"
#include "rtcm/encode_error.hpp"

namespace veldrian_core::rtcm::transformation {
namespace {

using Ok = std::expected<void, error::Error>;

// Five bits limit the count in front of a name to 31.
constexpr unsigned kNameCountBits = 5;
// Signed 35-bit values run from -17179869184 to 17179869183, beyond 32 bits, so these reads are
// not narrowed as their neighbours are.
constexpr unsigned kRotationPointBits = 35;
// Signed nine-bit residuals run from -256 to 255.
constexpr unsigned kResidualBits = 9;
constexpr std::string_view kHelmertFamily = "Helmert transformation message 1021/1022";
constexpr std::string_view kGridFamily = "residual grid message 1023/1024";

// Wraps a refusal in both error layers. Returning `std::unexpected` rather than a full result lets
// an encoder return it directly whatever its value type.
std::unexpected<error::Error> refuse(RtcmEncodeError::Variant refusal) {
    return std::unexpected(error::Error::from(RtcmEncodeError{std::move(refusal)}));
}

// The widths 1023 and 1024 differ in.
struct GridWidths {
    unsigned origin_1;
    unsigned origin_2;
    // Selects the signedness of the second origin on both the read and the write side; the first
    // origin is signed in both messages.
    bool origin_2_unsigned;
    unsigned mean_offset;
};

// Doubles as the message number check: an empty result means the number is neither 1023 nor 1024,
// and both callers turn that into their error.
std::optional<GridWidths> grid_widths(std::uint16_t message_number) {
    if (message_number == 1023) return GridWidths{21, 22, false, 8};
    if (message_number == 1024) return GridWidths{25, 26, true, 10};
    return std::nullopt;
}

// Reads the fields of one parameter set in body order.
NaturalOrigin read_set(FieldReader& f, std::in_place_type_t<NaturalOrigin>) {
    // The tag argument picks the overload, since functions cannot be overloaded on return type
    // alone. No failure is checked in these readers; `Projection::read` does it once after the
    // set. This set takes 34 + 35 + 30 + 36 + 35 = 170 bits.
    NaturalOrigin p;
    p.latitude = f.i(34);
    p.longitude = f.i(35);
    p.add_scale = static_cast<std::uint32_t>(f.u(30));
    // The easting is unsigned and the northing signed, in all three parameter sets; swapping `u`
    // and `i` would change large eastings and negative northings.
    p.false_easting = f.u(36);
    p.false_northing = f.i(35);
    return p;
}

// Two standard parallels take the place of the scale field here, which makes 208 bits.
LambertConicConformal read_set(FieldReader& f, std::in_place_type_t<LambertConicConformal>) {
    LambertConicConformal p;
    p.latitude = f.i(34);
    p.longitude = f.i(35);
    p.standard_parallel_1 = f.i(34);
    p.standard_parallel_2 = f.i(34);
    p.false_easting = f.u(36);
    p.false_northing = f.i(35);
    return p;
}

// The one set that opens with a flag, so its latitude starts one bit later than in the others; 232
// bits in all.
ObliqueMercator read_set(FieldReader& f, std::in_place_type_t<ObliqueMercator>) {
    ObliqueMercator p;
    p.rectification = f.flag();
    p.latitude = f.i(34);
    p.longitude = f.i(35);
    // Unsigned, unlike the angles around it, and at 35 bits too wide for a 32-bit member.
    p.azimuth = f.u(35);
    // A signed 26-bit value lies within -33554432 to 33554431, so the narrowing loses nothing.
    p.rectified_to_skew = static_cast<std::int32_t>(f.i(26));
    p.add_scale = static_cast<std::uint32_t>(f.u(30));
    p.easting = f.u(36);
    p.northing = f.i(35);
    return p;
}

// The `write_set` overloads mirror `read_set` field by field. Once a write is refused, `ok` stays
// an error and the remaining writes are skipped, so the caller sees the first refusal with its
// field label.
Ok write_set(bits::FieldWriter& w, const NaturalOrigin& p) {
    Ok ok = w.i("LaNO", p.latitude, 34);
    if (ok) ok = w.i("LoNO", p.longitude, 35);
    if (ok) ok = w.u("add SNO", p.add_scale, 30);
    if (ok) ok = w.u("FE", p.false_easting, 36);
    if (ok) ok = w.i("FN", p.false_northing, 35);
    return ok;
}

Ok write_set(bits::FieldWriter& w, const LambertConicConformal& p) {
    Ok ok = w.i("LaFO", p.latitude, 34);
    if (ok) ok = w.i("LoFO", p.longitude, 35);
    if (ok) ok = w.i("LaSP1", p.standard_parallel_1, 34);
    if (ok) ok = w.i("LaSP2", p.standard_parallel_2, 34);
    if (ok) ok = w.u("EFO", p.false_easting, 36);
    if (ok) ok = w.i("NFO", p.false_northing, 35);
    return ok;
}

Ok write_set(bits::FieldWriter& w, const ObliqueMercator& p) {
    // Written without a check because it comes first: no earlier write in this set can have
    // failed, and the visitor runs only while the header is good.
    w.flag(p.rectification);
    Ok ok = w.i("LaPC", p.latitude, 34);
    if (ok) ok = w.i("LoPC", p.longitude, 35);
    if (ok) ok = w.u("AzIL", p.azimuth, 35);
    if (ok) ok = w.i("Diff ARSG", p.rectified_to_skew, 26);
    if (ok) ok = w.u("add SIL", p.add_scale, 30);
    if (ok) ok = w.u("EPC", p.easting, 36);
    if (ok) ok = w.i("NPC", p.northing, 35);
    return ok;
}

}  // namespace

// Names share the string format of the antenna messages; what is fixed here is the width of the
// count, which must be the same in `write_name`.
std::expected<std::string, DecodeError> read_name(bits::BitReader& reader) {
    return antenna::read_string(reader, kNameCountBits);
}

std::expected<void, error::Error> write_name(bits::FieldWriter& writer, std::string_view field,
                                             std::string_view text) {
    return antenna::write_string(writer, field, text, kNameCountBits);
}

// ---- 1021, 1022 ----

std::expected<HelmertTransformation, DecodeError> HelmertTransformation::read(bits::BitReader& reader) {
    FieldReader f(reader);
    HelmertTransformation h;
    h.message_number = static_cast<std::uint16_t>(f.u(12));
    // Tested before the number is compared, so a body too short for 12 bits is reported as
    // truncated and not as another message.
    if (f.failed()) return std::unexpected(f.failure());
    if (h.message_number != 1021 && h.message_number != 1022) {
        return std::unexpected(not_this_message(h.message_number, "a Helmert transformation message 1021/1022"));
    }
    // `read_name` and `f` advance the same reader, so `f` resumes where the names end. The names
    // vary in length, so the fields after them have no fixed bit offset. Name errors come back in
    // the result and not through `f`, hence the separate checks.
    auto source = read_name(reader);
    if (!source) return std::unexpected(std::move(source.error()));
    h.source_name = std::move(*source);
    auto target = read_name(reader);
    if (!target) return std::unexpected(std::move(target.error()));
    h.target_name = std::move(*target);
    h.system_id = static_cast<std::uint8_t>(f.u(8));
    h.utilized_messages = static_cast<std::uint16_t>(f.u(10));
    h.plate_number = static_cast<std::uint8_t>(f.u(5));
    h.computation_indicator = static_cast<std::uint8_t>(f.u(4));
    h.height_indicator = static_cast<std::uint8_t>(f.u(2));
    h.validity_latitude = static_cast<std::int32_t>(f.i(19));
    h.validity_longitude = static_cast<std::int32_t>(f.i(20));
    h.validity_extension_latitude = static_cast<std::uint16_t>(f.u(14));
    h.validity_extension_longitude = static_cast<std::uint16_t>(f.u(14));
    h.dx = static_cast<std::int32_t>(f.i(23));
    h.dy = static_cast<std::int32_t>(f.i(23));
    h.dz = static_cast<std::int32_t>(f.i(23));
    // The rotations use all 32 bits, so every bit pattern fits the member exactly.
    h.r1 = static_cast<std::int32_t>(f.i(32));
    h.r2 = static_cast<std::int32_t>(f.i(32));
    h.r3 = static_cast<std::int32_t>(f.i(32));
    h.ds = static_cast<std::int32_t>(f.i(25));
    // The rotation point sits between the scale and the ellipsoid fields and adds 3 * 35 = 105
    // bits. Reading it at any other place would shift every later field.
    if (h.message_number == 1022) {
        RotationPoint p;
        p.x = f.i(kRotationPointBits);
        p.y = f.i(kRotationPointBits);
        p.z = f.i(kRotationPointBits);
        h.rotation_point = p;
    }
    h.add_as = static_cast<std::uint32_t>(f.u(24));
    h.add_bs = static_cast<std::uint32_t>(f.u(25));
    h.add_at = static_cast<std::uint32_t>(f.u(24));
    h.add_bt = static_cast<std::uint32_t>(f.u(25));
    h.horizontal_quality = static_cast<std::uint8_t>(f.u(3));
    h.vertical_quality = static_cast<std::uint8_t>(f.u(3));
    // Covers every read made through `f` since the number. Apart from the characters of the names,
    // 1021 takes 412 bits and 1022 takes 517.
    if (f.failed()) return std::unexpected(f.failure());
    return h;
}

std::expected<EncodedBody, error::Error> HelmertTransformation::encode_with_policy(RtcmPolicy policy) const {
    const RtcmRecordKind kind{record_kind::Transformation{kHelmertFamily}};
    if (message_number != 1021 && message_number != 1022) return refuse(encode_error::MessageNumber{message_number, kind});
    const bool carried = message_number == 1022;
    // Refuses a 1022 without a rotation point and a 1021 with one. The write below tests only the
    // optional, so this check is what ties it to the number.
    if (rotation_point.has_value() != carried) {
        return refuse(encode_error::FieldPresence{message_number, kind, "rotation point", carried});
    }
    bits::FieldWriter w(message_number);
    Ok ok = w.u("message number", message_number, 12);
    if (ok) ok = write_name(w, "source name", source_name);
    if (ok) ok = write_name(w, "target name", target_name);
    if (ok) ok = w.u("system identification number", system_id, 8);
    if (ok) ok = w.u("utilized transformation message indicator", utilized_messages, 10);
    if (ok) ok = w.u("plate number", plate_number, 5);
    if (ok) ok = w.u("computation indicator", computation_indicator, 4);
    if (ok) ok = w.u("height indicator", height_indicator, 2);
    if (ok) ok = w.i("validity latitude", validity_latitude, 19);
    if (ok) ok = w.i("validity longitude", validity_longitude, 20);
    if (ok) ok = w.u("validity extension latitude", validity_extension_latitude, 14);
    if (ok) ok = w.u("validity extension longitude", validity_extension_longitude, 14);
    if (ok) ok = w.i("dX", dx, 23);
    if (ok) ok = w.i("dY", dy, 23);
    if (ok) ok = w.i("dZ", dz, 23);
    if (ok) ok = w.i("R1", r1, 32);
    if (ok) ok = w.i("R2", r2, 32);
    if (ok) ok = w.i("R3", r3, 32);
    if (ok) ok = w.i("dS", ds, 25);
    // `ok` is tested first so that a refusal among the earlier fields is not overwritten by the
    // result of writing X.
    if (ok && rotation_point) {
        ok = w.i("XP", rotation_point->x, kRotationPointBits);
        if (ok) ok = w.i("YP", rotation_point->y, kRotationPointBits);
        if (ok) ok = w.i("ZP", rotation_point->z, kRotationPointBits);
    }
    if (ok) ok = w.u("add aS", add_as, 24);
    if (ok) ok = w.u("add bS", add_bs, 25);
    if (ok) ok = w.u("add aT", add_at, 24);
    if (ok) ok = w.u("add bT", add_bt, 25);
    if (ok) ok = w.u("horizontal quality indicator", horizontal_quality, 3);
    if (ok) ok = w.u("vertical quality indicator", vertical_quality, 3);
    // Takes the outcome of the chain together with the trailing bits, so a refused field needs no
    // return of its own above.
    return finish_body(w, std::move(ok), trailing_bits, policy);
}

// ---- 1023, 1024 ----

std::expected<GridResiduals, error::Error> grid_residuals(std::span<const GridResidual> points) {
    // The count must match exactly because the copy below has no bound of its own: more points
    // would run past the array, fewer would leave default residuals that look like real ones.
    if (points.size() != kGridPoints) {
        return std::unexpected(error::Error::invalid_input("residuals must contain exactly 16 records"));
    }
    GridResiduals out;
    std::copy(points.begin(), points.end(), out.begin());
    return out;
}

std::expected<ResidualGrid, DecodeError> ResidualGrid::read(bits::BitReader& reader) {
    FieldReader f(reader);
    ResidualGrid g;
    g.message_number = static_cast<std::uint16_t>(f.u(12));
    if (f.failed()) return std::unexpected(f.failure());
    // From here on the two messages are read by one path, with the differing widths taken from
    // this table.
    const auto widths = grid_widths(g.message_number);
    if (!widths) return std::unexpected(not_this_message(g.message_number, "a residual grid message 1023/1024"));
    g.system_id = static_cast<std::uint8_t>(f.u(8));
    g.horizontal_shift = f.flag();
    g.vertical_shift = f.flag();
    g.origin_1 = static_cast<std::int32_t>(f.i(widths->origin_1));
    // The 1024 origin is unsigned: the 26-bit pattern for 33554432 would come out as -33554432 if
    // read as signed. The inner cast gives both branches one signed type, and the largest value,
    // 67108863, still fits 32 bits.
    g.origin_2 = static_cast<std::int32_t>(widths->origin_2_unsigned ? static_cast<std::int64_t>(f.u(widths->origin_2))
                                                                     : f.i(widths->origin_2));
    g.extension_1 = static_cast<std::uint16_t>(f.u(12));
    g.extension_2 = static_cast<std::uint16_t>(f.u(12));
    // Eight bits give -128 to 127 in 1023, ten give -512 to 511 in 1024; both fit the 16-bit
    // member.
    g.mean_offset_1 = static_cast<std::int16_t>(f.i(widths->mean_offset));
    g.mean_offset_2 = static_cast<std::int16_t>(f.i(widths->mean_offset));
    g.mean_height_offset = static_cast<std::int16_t>(f.i(15));
    // The body carries no point count; the size of the array fixes it. Sixteen points of 3 * 9
    // bits make 432, out of 578 bits for 1023 and 590 for 1024.
    for (GridResidual& r : g.residuals) {
        r.residual_1 = static_cast<std::int16_t>(f.i(kResidualBits));
        r.residual_2 = static_cast<std::int16_t>(f.i(kResidualBits));
        r.height_residual = static_cast<std::int16_t>(f.i(kResidualBits));
    }
    g.horizontal_interpolation = static_cast<std::uint8_t>(f.u(2));
    g.vertical_interpolation = static_cast<std::uint8_t>(f.u(2));
    g.horizontal_quality = static_cast<std::uint8_t>(f.u(3));
    g.vertical_quality = static_cast<std::uint8_t>(f.u(3));
    g.mjd = static_cast<std::uint16_t>(f.u(16));
    if (f.failed()) return std::unexpected(f.failure());
    return g;
}

std::expected<EncodedBody, error::Error> ResidualGrid::encode_with_policy(RtcmPolicy policy) const {
    // Looked up before the writer exists, so an unknown number is refused without any output.
    const auto widths = grid_widths(message_number);
    if (!widths) {
        return refuse(encode_error::MessageNumber{message_number, {record_kind::Transformation{kGridFamily}}});
    }
    bits::FieldWriter w(message_number);
    Ok ok = w.u("message number", message_number, 12);
    if (ok) ok = w.u("system identification number", system_id, 8);
    // The flags have no status to chain on, so they share a block with the next checked field and
    // are skipped after an earlier refusal.
    if (ok) {
        w.flag(horizontal_shift);
        w.flag(vertical_shift);
        ok = w.i("grid origin 1", origin_1, widths->origin_1);
    }
    if (ok && widths->origin_2_unsigned) {
        // Held signed, carried unsigned: a negative origin has no encoding.
        if (origin_2 < 0) {
            // Refused by hand because the cast in the other branch would turn -1 into
            // 18446744073709551615 and the error would show that value instead of the one held.
            ok = std::unexpected(w.refuse("grid origin 2", origin_2, widths->origin_2, RtcmFieldEncoding::Unsigned));
        } else {
            ok = w.u("grid origin 2", static_cast<std::uint64_t>(origin_2), widths->origin_2);
        }
    } else if (ok) {
        ok = w.i("grid origin 2", origin_2, widths->origin_2);
    }
    if (ok) ok = w.u("grid extension 1", extension_1, 12);
    if (ok) ok = w.u("grid extension 2", extension_2, 12);
    if (ok) ok = w.i("mean offset 1", mean_offset_1, widths->mean_offset);
    if (ok) ok = w.i("mean offset 2", mean_offset_2, widths->mean_offset);
    if (ok) ok = w.i("mean height offset", mean_height_offset, 15);
    // Stops at the first refused residual, and the index in the field name tells which of the
    // points, counted from 0, it was.
    for (std::size_t i = 0; ok && i < kGridPoints; ++i) {
        const GridResidual& r = residuals[i];
        // `make_format_args` refers to `i` instead of copying it, so the name has to be used
        // within this call and not stored.
        ok = w.i(bits::DeferredName("grid point {} residual 1", fmt::make_format_args(i)), r.residual_1,
                 kResidualBits);
        if (ok) {
            ok = w.i(bits::DeferredName("grid point {} residual 2", fmt::make_format_args(i)), r.residual_2,
                     kResidualBits);
        }
        if (ok) {
            ok = w.i(bits::DeferredName("grid point {} height residual", fmt::make_format_args(i)),
                     r.height_residual, kResidualBits);
        }
    }
    if (ok) ok = w.u("horizontal interpolation indicator", horizontal_interpolation, 2);
    if (ok) ok = w.u("vertical interpolation indicator", vertical_interpolation, 2);
    if (ok) ok = w.u("horizontal grid quality indicator", horizontal_quality, 3);
    if (ok) ok = w.u("vertical grid quality indicator", vertical_quality, 3);
    if (ok) ok = w.u("MJD", mjd, 16);
    return finish_body(w, std::move(ok), trailing_bits, policy);
}

// ---- 1025-1027 ----

std::string_view Projection::parameters_kind() const noexcept {
    // Indexed by the position of the held alternative, so the order must follow the order of types
    // in the variant; a new alternative needs a name here.
    constexpr std::array<std::string_view, 3> kinds = {"natural_origin", "lambert_conic_conformal",
                                                       "oblique_mercator"};
    return kinds[parameters.index()];
}

std::expected<Projection, DecodeError> Projection::read(bits::BitReader& reader) {
    FieldReader f(reader);
    const auto number = static_cast<std::uint16_t>(f.u(12));
    if (f.failed()) return std::unexpected(f.failure());
    // With the range checked here, the final `else` below can only mean 1027.
    if (number < 1025 || number > 1027) {
        return std::unexpected(not_this_message(number, "a projection message 1025-1027"));
    }
    Projection p;
    p.system_id = static_cast<std::uint8_t>(f.u(8));
    // Kept as transmitted and not compared with the number, which alone chooses the parameter set.
    p.projection_type = static_cast<std::uint8_t>(f.u(6));
    // The number itself is not stored in `p`; the type of the set assigned here is what
    // distinguishes the three messages afterwards.
    if (number == 1025) {
        p.parameters = read_set(f, std::in_place_type<NaturalOrigin>);
    } else if (number == 1026) {
        p.parameters = read_set(f, std::in_place_type<LambertConicConformal>);
    } else {
        p.parameters = read_set(f, std::in_place_type<ObliqueMercator>);
    }
    if (f.failed()) return std::unexpected(f.failure());
    return p;
}

std::expected<EncodedBody, error::Error> Projection::encode_with_policy(RtcmPolicy policy) const {
    // Obtained from a call, not from a field a caller could set, so there is no number check as in
    // the other encoders.
    const std::uint16_t number = message_number();
    bits::FieldWriter w(number);
    Ok ok = w.u("message number", number, 12);
    if (ok) ok = w.u("system identification number", system_id, 8);
    if (ok) ok = w.u("projection type", projection_type, 6);
    // The held type picks the matching `write_set` at compile time; an alternative without an
    // overload would not build.
    if (ok) ok = std::visit([&w](const auto& set) { return write_set(w, set); }, parameters);
    return finish_body(w, std::move(ok), trailing_bits, policy);
}

}  // namespace veldrian_core::rtcm::transformation
