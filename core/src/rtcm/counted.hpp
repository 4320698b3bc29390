// The reading of the records a message header counts. A lenient read of a
// body whose records end early keeps the declared count, the complete
// records and the cut record's bits, so that the writer (`network::check_count`
// and `network::write_tail`) can put exactly those back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <vector>

#include "rtcm/codec.hpp"

namespace veldrian_core::rtcm {

// Reads `declared` records with `read_one(FieldReader&)`. A record is taken
// only when all of its fields were read. When one is cut short, LENIENT
// records `RecordsShort` and keeps the bits from the cut record's first bit
// to the end as `trailing` (unjudged); STRICT fails with the truncation of
// the field that did not fit. When every record was read, the rest of the
// body is judged by `DecodeContext::finish`.
template <typename Record, typename ReadOne>
std::expected<std::vector<Record>, DecodeError> read_counted_records(bits::BitReader& reader,
                                                                     DecodeContext& context,
                                                                     std::uint16_t message_number,
                                                                     std::size_t declared, TrailingBits& trailing,
                                                                     ReadOne&& read_one) {
    std::vector<Record> records;
    records.reserve(declared);
    for (std::size_t i = 0; i < declared; ++i) {
        bits::BitReader working = reader;
        FieldReader f(working);
        Record record = read_one(f);
        if (f.failed()) {
            if (context.policy == RtcmPolicy::Strict) return std::unexpected(f.failure());
            auto departed = context.depart(RtcmDeparture{departure::RecordsShort{message_number, declared, i}});
            if (!departed) return std::unexpected(std::move(departed.error()));
            const std::vector<std::uint8_t> rest = reader.rest();
            trailing.assign(rest.begin(), rest.end());
            return records;
        }
        records.push_back(std::move(record));
        reader = working;
    }
    auto rest = context.finish(reader, message_number);
    if (!rest) return std::unexpected(std::move(rest.error()));
    trailing = std::move(*rest);
    return records;
}

}  // namespace veldrian_core::rtcm
