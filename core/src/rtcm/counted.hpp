// Pieces the station-information, network and transformation messages
// share: the wrong-number refusal of their readers, the end of a fixed body,
// and the reading of the records a message header counts. A lenient read of a
// body whose records end early keeps the declared count, the complete
// records and the cut record's bits, so that the writer (`network::check_count`
// and `network::write_tail`) can put exactly those back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "rtcm/codec.hpp"

namespace veldrian_core::rtcm {

// "message {number} is not {what}", the parse error of a reader given
// another message's body.
inline DecodeError not_this_message(std::uint16_t number, std::string_view what) {
    return DecodeError{error::Error::parse(fmt::format("message {} is not {}", number, what))};
}

// A body whose fields are written (or refused in `written`): the kept
// trailing bits through `write_trailing`, then the bytes and departures.
inline std::expected<EncodedBody, error::Error> finish_body(bits::FieldWriter& writer,
                                                            std::expected<void, error::Error> written,
                                                            const TrailingBits& trailing_bits, RtcmPolicy policy) {
    if (!written) return std::unexpected(std::move(written.error()));
    auto departures = write_trailing(writer, trailing_bits, policy == RtcmPolicy::Lenient);
    if (!departures) return std::unexpected(std::move(departures.error()));
    return EncodedBody{writer.take_bytes(), std::move(*departures)};
}

// Reads up to `declared` records with `read_one(FieldReader&)`, each on a
// copy of the reader taken only when all of the record's fields were read.
// A record cut short ends the read: STRICT fails with the truncation of the
// field that did not fit; LENIENT notes `short_departure(whole records)` and
// returns the whole records, the reader at the cut record's first bit.
template <typename Record, typename ShortDeparture, typename ReadOne>
std::expected<std::vector<Record>, DecodeError> read_whole_records(bits::BitReader& reader, DecodeContext& context,
                                                                   std::size_t declared,
                                                                   ShortDeparture&& short_departure,
                                                                   ReadOne&& read_one) {
    std::vector<Record> records;
    records.reserve(declared);
    for (std::size_t i = 0; i < declared; ++i) {
        bits::BitReader working = reader;
        FieldReader f(working);
        Record record = read_one(f);
        if (f.failed()) {
            if (context.policy == RtcmPolicy::Strict) return std::unexpected(f.failure());
            auto departed = context.depart(short_departure(i));
            if (!departed) return std::unexpected(std::move(departed.error()));
            return records;
        }
        records.push_back(std::move(record));
        reader = working;
    }
    return records;
}

// Reads `declared` records with `read_whole_records`. When one is cut short
// (LENIENT), `RecordsShort` is noted and the bits from the cut record's first
// bit to the end are kept as `trailing` (unjudged). When every record was
// read, the rest of the body is judged by `DecodeContext::finish`.
template <typename Record, typename ReadOne>
std::expected<std::vector<Record>, DecodeError> read_counted_records(bits::BitReader& reader,
                                                                     DecodeContext& context,
                                                                     std::uint16_t message_number,
                                                                     std::size_t declared, TrailingBits& trailing,
                                                                     ReadOne&& read_one) {
    auto records = read_whole_records<Record>(
        reader, context, declared,
        [&](std::size_t read) { return RtcmDeparture{departure::RecordsShort{message_number, declared, read}}; },
        std::forward<ReadOne>(read_one));
    if (!records) return records;
    if (records->size() < declared) {
        const std::vector<std::uint8_t> rest = reader.rest();
        trailing.assign(rest.begin(), rest.end());
        return records;
    }
    auto rest = context.finish(reader, message_number);
    if (!rest) return std::unexpected(std::move(rest.error()));
    trailing = std::move(*rest);
    return records;
}

}  // namespace veldrian_core::rtcm
