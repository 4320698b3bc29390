// SBAS GEO records.
#include "rinex_nav/decoders.hpp"

namespace veldrian_core::rinex_nav {

Decoded<SbasRecord> parse_sbas_block(Lines lines, GnssSystem system, std::uint8_t prn, std::string_view token,
                                     std::uint8_t /*major*/, std::uint8_t /*minor*/, std::uint8_t layout) {
    using std::unexpected;
    if (lines.size() < kSbasLayoutLines) return unexpected(NavParseError::truncated(token));
    Departures departures;
    // Surplus lines cannot fail the block: this call returns nothing, and record_fields below is
    // given the layout's own line count.
    check_extra_lines(lines, kSbasLayoutLines, token, departures);
    auto epoch = parse_record_epoch(lines[0], layout, token, "epoch", true);
    if (!epoch) return unexpected(epoch.error());
    const FieldList f = record_fields(lines, kSbasLayoutLines, layout);
    // Reads a field the record may lack. A parsed value is returned at once; otherwise the raw
    // text goes to stated_field with the departures, so such a field comes back empty instead of
    // failing the block as required_field can.
    const auto stated = [&](std::size_t index, const char* name) -> std::optional<double> {
        if (f[index]) return f[index];
        return stated_field(raw_record_field(lines, layout, index), name, token, departures);
    };
    SbasRecord r;
    r.satellite = GnssSatelliteId{system, prn};
    r.epoch = *epoch;
    struct Required {
        std::size_t index;
        const char* name;
        double* out;
    };
    const Required clock[] = {{0, "af0", &r.af0}, {1, "af1", &r.af1}};
    for (const Required& q : clock) {
        auto v = required_field(f, q.index, q.name, token);
        if (!v) return unexpected(v.error());
        *q.out = *v;
    }
    r.transmission_time_sow =
        stated(2, "transmission time");
    // The indices follow the record's layout: three values on the epoch line, then four to a line.
    // So x, vx, ax and health are 3 to 6, the y line starts at 7 and the z line at 11.
    const Required required[] = {
        {3, "x", &r.position_m[0]},         {7, "y", &r.position_m[1]},         {11, "z", &r.position_m[2]},
        {4, "vx", &r.velocity_m_s[0]},      {8, "vy", &r.velocity_m_s[1]},      {12, "vz", &r.velocity_m_s[2]},
        {5, "ax", &r.acceleration_m_s2[0]}, {9, "ay", &r.acceleration_m_s2[1]}, {13, "az", &r.acceleration_m_s2[2]},
        {6, "health", &r.sv_health},
    };
    for (const Required& q : required) {
        auto v = required_field(f, q.index, q.name, token);
        if (!v) return unexpected(v.error());
        *q.out = *v;
    }
    r.accuracy_code = stated(10, "accuracy code");
    r.iodn = stated(14, "iodn");
    // The file gives kilometres and the record holds metres: 42164.0 becomes 42164000.0.
    for (auto* v : {&r.position_m, &r.velocity_m_s, &r.acceleration_m_s2}) {
        for (double& x : *v) x *= 1000.0;
    }
    return std::pair{std::move(r), std::move(departures)};
}

}  // namespace veldrian_core::rinex_nav
