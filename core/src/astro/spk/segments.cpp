/*
 * Turns the raw words of one segment into a position and velocity at one epoch. evaluate_leg picks
 * an evaluator by data type; types 2 and 3 share one Chebyshev routine steered by a constant
 * table, while type 21 has its own. Both routines check the descriptor, read the counts at the
 * segment's end, prove that they fit its address range, pick the record for the epoch and evaluate
 * it. The order matters, because the bulk reads go through words::word, which checks nothing
 * itself. Addresses are one-based counts of 8-byte words, and no state is kept between calls.
 */
#include "astro/spk/segments.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "astro/spk/words.hpp"

namespace veldrian_core::astro::spk {

namespace {

using Bytes = std::span<const std::uint8_t>;

// The texts and shape of one Chebyshev segment type.
struct ChebyshevType {
    std::int32_t type;
    // With 3, the velocity is the derivative of the position series; with 6, the last three series
    // give it directly.
    std::uint64_t components;  // coefficient series per record
    // This text and those below become the context of an error, so a fault names the segment type
    // and the word or check that failed.
    const char* shorter;
    const char* init;
    const char* intlen;
    const char* rsize;
    const char* count;
    const char* zero_records;
    const char* rsize_mismatch;
    const char* word_overflow;
    const char* records_exceed;
    const char* record_address;
    const char* midpoint;
    const char* radius;
};

constexpr ChebyshevType kType2{2,
                               3,
                               "segment is shorter than the type-2 directory",
                               "type-2 INIT",
                               "type-2 INTLEN",
                               "type-2 RSIZE",
                               "type-2 N",
                               "type-2 segment has zero records",
                               "type-2 RSIZE does not match three position components",
                               "type-2 segment word count overflow",
                               "type-2 records exceed segment address range",
                               "type-2 record address",
                               "type-2 record midpoint",
                               "type-2 record radius"};

constexpr ChebyshevType kType3{3,
                               6,
                               "segment is shorter than the type-3 directory",
                               "type-3 INIT",
                               "type-3 INTLEN",
                               "type-3 RSIZE",
                               "type-3 N",
                               "type-3 segment has zero records",
                               "type-3 RSIZE does not match six state components",
                               "type-3 segment word count overflow",
                               "type-3 records exceed segment address range",
                               "type-3 record address",
                               "type-3 record midpoint",
                               "type-3 record radius"};

std::unexpected<SpkError> layout(const char* context) { return std::unexpected<SpkError>(SpkInvalidSegmentLayout{context}); }

// The address checks every type makes after its type check.
std::optional<SpkError> check_addresses(const SpkSegmentDescriptor& s) {
    // Both addresses must be at least 1, because the evaluators cast them to unsigned and
    // words::word subtracts 1. Equal addresses pass here; each type sets its own minimum length.
    if (s.start_address < 1) return SpkInvalidField{"segment start address", s.start_address};
    if (s.end_address < 1) return SpkInvalidField{"segment end address", s.end_address};
    if (s.end_address < s.start_address) return SpkInvalidSegmentLayout{"segment end address precedes start address"};
    return std::nullopt;
}

// Clenshaw sums of three Chebyshev series of n coefficients each, the
// series starting at first, first + n and first + 2n: their values and
// derivatives with respect to the scaled time. The three recurrences run
// side by side, each in its own order of operations, so that their latencies
// overlap.
struct SeriesValues {
    double value[3];
    double derivative[3];
};

SeriesValues chebyshev3(Bytes bytes, bool big, std::uint64_t first, std::uint64_t n, double s) {
    SeriesValues out{};
    double c0[3];
    for (int i = 0; i < 3; ++i) c0[i] = words::word(bytes, big, first + static_cast<std::uint64_t>(i) * n);
    // A lone coefficient is a constant, so the derivative stays zero. n must be at least 1, or n -
    // 1 below would wrap; the RSIZE check in evaluate_chebyshev ensures it.
    if (n == 1) {
        for (int i = 0; i < 3; ++i) out.value[i] = c0[i];
        return out;
    }
    const double two_s = 2.0 * s;
    double b1[3] = {}, b2[3] = {}, d1[3] = {}, d2[3] = {};  // b(k+1), b(k+2), d(k+1), d(k+2)
    // Runs from the highest coefficient down to the second. With coefficients 1, 2, 3 and s = 0.5,
    // b goes 3, 5 and d goes 0, 6; the closing step then gives the value 0.5 * 5 - 3 + 1 = 0.5 and
    // the derivative 5 + 0.5 * 6 - 0 = 8.
    for (std::uint64_t k = n - 1; k >= 1; --k) {
        for (int i = 0; i < 3; ++i) {
            const double c = words::word(bytes, big, first + static_cast<std::uint64_t>(i) * n + k);
            const double bk = two_s * b1[i] - b2[i] + c;
            // Needs b1 while it still holds b(k+1), so both new terms are computed before the
            // shift below.
            const double dk = b1[i] + b1[i] + two_s * d1[i] - d2[i];
            b2[i] = b1[i];
            b1[i] = bk;
            d2[i] = d1[i];
            d1[i] = dk;
        }
    }
    for (int i = 0; i < 3; ++i) {
        // The closing step weights b1 by s, not 2s, because the first Chebyshev polynomial is s
        // itself.
        out.value[i] = s * b1[i] - b2[i] + c0[i];
        out.derivative[i] = b1[i] + s * d1[i] - d2[i];
    }
    return out;
}

std::expected<State6, SpkError> evaluate_chebyshev(Bytes bytes, bool big, const SpkSegmentDescriptor& seg, double et,
                                                   const ChebyshevType& t) {
    // Cannot fail when reached through evaluate_leg; it covers direct calls to the type 2 and type
    // 3 evaluators.
    if (seg.data_type != t.type) return std::unexpected(SpkUnsupportedSegmentType{t.type, seg.data_type});
    if (auto fault = check_addresses(seg)) return std::unexpected(std::move(*fault));
    // The directory takes four words. The sum is made in 64 bits because a start address near the
    // 32-bit limit would overflow.
    if (std::int64_t{seg.end_address} < std::int64_t{seg.start_address} + 3) return layout(t.shorter);
    const auto start = static_cast<std::uint64_t>(seg.start_address);
    const auto end = static_cast<std::uint64_t>(seg.end_address);

    // The directory: when its last word is inside the file all four are,
    // and they are read without the per-word checks.
    double directory[4];
    if (words::words_present(bytes, end)) {
        for (std::uint64_t i = 0; i < 4; ++i) directory[i] = words::word(bytes, big, end - 3 + i);
    } else {
        // Reading word by word lets the error carry the name of the first directory word that
        // cannot be read.
        const char* contexts[4] = {t.init, t.intlen, t.rsize, t.count};
        for (std::uint64_t i = 0; i < 4; ++i) {
            auto w = read_daf_f64(bytes, big, end - 3 + i, contexts[i]);
            if (!w) return std::unexpected(std::move(w.error()));
            directory[i] = *w;
        }
    }
    const double* init = &directory[0];
    const double* intlen = &directory[1];
    const double* rsize_word = &directory[2];
    const double* n_word = &directory[3];

    if (!std::isfinite(*init)) return std::unexpected(SpkInvalidDoubleField{t.init, *init});
    // INTLEN divides the elapsed time below, so zero and negative lengths are refused along with
    // non-finite ones.
    if (!std::isfinite(*intlen) || !(*intlen > 0.0)) return std::unexpected(SpkInvalidDoubleField{t.intlen, *intlen});
    const std::optional<std::uint64_t> rsize = words::whole_count(*rsize_word);
    if (!rsize) return std::unexpected(SpkInvalidDoubleField{t.rsize, *rsize_word});
    const std::optional<std::uint64_t> count = words::whole_count(*n_word);
    if (!count) return std::unexpected(SpkInvalidDoubleField{t.count, *n_word});

    if (*count == 0) return layout(t.zero_records);
    // A record is a midpoint, a radius and equally long series: for type 2, RSIZE 41 gives (41 -
    // 2) / 3 = 13 coefficients each. The lower bound is tested first so that RSIZE - 2 cannot
    // wrap.
    if (*rsize < 2 + t.components || (*rsize - 2) % t.components != 0) return layout(t.rsize_mismatch);
    std::uint64_t record_words = 0;
    // Leaving room for 4 more keeps the sum in the next check, records plus directory, from
    // wrapping.
    if (__builtin_mul_overflow(*count, *rsize, &record_words) || record_words > UINT64_MAX - 4) {
        return layout(t.word_overflow);
    }
    // Only too short a range is refused; spare words between the records and the directory are
    // accepted.
    if (end - start + 1 < record_words + 4) return layout(t.records_exceed);

    if (et < seg.start_et || et > seg.stop_et) return std::unexpected(SpkOutOfCoverage{et, seg.start_et, seg.stop_et});
    const double q_real = std::trunc((et - *init) / *intlen);
    // A NaN epoch passes both coverage comparisons above and is caught here. An epoch less than
    // one interval before INIT truncates to -0.0, which is not below zero, so it uses the first
    // record.
    if (q_real < 0.0 || !std::isfinite(q_real)) {
        return std::unexpected(SpkOutOfCoverage{et, *init, *intlen * static_cast<double>(*count) + *init});
    }
    // With INIT 0, INTLEN 100 and 5 records, epoch 250 gives record 2, and epoch 500 gives 5,
    // which is clamped to the last record, 4. Comparing as doubles first keeps an oversized value
    // out of the integer cast.
    const std::uint64_t q =
        q_real >= static_cast<double>(*count) ? *count - 1 : std::min(static_cast<std::uint64_t>(q_real), *count - 1);
    std::uint64_t offset = 0;
    if (__builtin_mul_overflow(q, *rsize, &offset)) return layout("record offset overflow");
    std::uint64_t record = 0;
    // Records lie back to back from the start address: start 1001, RSIZE 41 and q = 2 give address
    // 1083.
    if (__builtin_add_overflow(start, offset, &record)) return layout(t.record_address);

    auto scale = read_chebyshev_record_scale(bytes, big, record, t.midpoint, t.radius);
    if (!scale) return std::unexpected(std::move(scale.error()));
    const auto [mid, radius] = *scale;
    // Scaled time: -1 and 1 are the ends of the span mid - radius to mid + radius.
    const double s = (et - mid) / radius;

    const std::uint64_t n = (*rsize - 2) / t.components;
    if (!words::words_present(bytes, record + *rsize - 1)) {
        // Coefficients are read series by series, each from its last; the
        // first read to fail is the last coefficient of the first series
        // that runs past the end of the file.
        const std::uint64_t available = bytes.size() / 8;
        // Needs no bound of its own: the last series ends on the record's last word, already known
        // to be missing. For a type-2 record at 1083 with n = 13 the series end at 1097, 1110 and
        // 1123.
        for (std::uint64_t c = 0;; ++c) {
            const std::uint64_t last = record + 1 + (c + 1) * n;
            if (last > available) return std::unexpected(SpkTruncated{"Chebyshev coefficient", last * 8, bytes.size()});
        }
    }
    State6 out{};
    const SeriesValues position = chebyshev3(bytes, big, record + 2, n, s);
    for (int c = 0; c < 3; ++c) {
        out[c] = position.value[c];
        // The derivative is per unit of scaled time; since s = (et - mid) / radius, dividing by
        // radius makes it per second.
        if (t.components == 3) out[3 + c] = position.derivative[c] / radius;
    }
    if (t.components == 6) {
        const SeriesValues velocity = chebyshev3(bytes, big, record + 2 + 3 * n, n, s);
        for (int c = 0; c < 3; ++c) out[3 + c] = velocity.value[c];
    }
    return out;
}

// Bounds MAXDIM and sizes the fixed arrays of the type-21 evaluator, so raising it enlarges them
// together.
constexpr std::uint64_t kMaxDim = 25;

}  // namespace

std::expected<std::pair<double, double>, SpkError> read_chebyshev_record_scale(Bytes bytes, bool big_endian,
                                                                               std::uint64_t address,
                                                                               const char* midpoint_context,
                                                                               const char* radius_context) {
    // The radius word ends at byte (address + 1)·8, which must fit in 64 bits.
    if (address == 0 || address >= words::kMaxAddress) return layout("DAF address byte offset overflow");
    // The two words are tested separately so that the error names the one cut off. For address 10
    // the midpoint needs 80 bytes and the radius 88.
    if (bytes.size() < address * 8) return std::unexpected(SpkTruncated{midpoint_context, address * 8, bytes.size()});
    if (bytes.size() < address * 8 + 8) {
        return std::unexpected(SpkTruncated{radius_context, address * 8 + 8, bytes.size()});
    }
    const double mid = words::word(bytes, big_endian, address);
    const double radius = words::word(bytes, big_endian, address + 1);
    if (!std::isfinite(radius) || !(radius > 0.0)) return std::unexpected(SpkInvalidDoubleField{radius_context, radius});
    return std::pair{mid, radius};
}

std::expected<State6, SpkError> evaluate_type2_state(Bytes bytes, bool big_endian, const SpkSegmentDescriptor& segment,
                                                     double et) {
    return evaluate_chebyshev(bytes, big_endian, segment, et, kType2);
}

std::expected<State6, SpkError> evaluate_type3_state(Bytes bytes, bool big_endian, const SpkSegmentDescriptor& segment,
                                                     double et) {
    return evaluate_chebyshev(bytes, big_endian, segment, et, kType3);
}

std::expected<State6, SpkError> evaluate_type21_state(Bytes bytes, bool big, const SpkSegmentDescriptor& seg,
                                                      double et) {
    if (seg.data_type != 21) return std::unexpected(SpkUnsupportedSegmentType{21, seg.data_type});
    if (auto fault = check_addresses(seg)) return std::unexpected(std::move(*fault));
    // The last two words are MAXDIM and the record count, so a one-word segment is refused and end
    // - 1 stays at or above start.
    if (seg.start_address >= seg.end_address) return layout("segment is shorter than the type-21 trailer");
    const auto start = static_cast<std::uint64_t>(seg.start_address);
    const auto end = static_cast<std::uint64_t>(seg.end_address);

    auto maxdim_word = read_daf_f64(bytes, big, end - 1, "type-21 MAXDIM");
    if (!maxdim_word) return std::unexpected(std::move(maxdim_word.error()));
    auto n_word = read_daf_f64(bytes, big, end, "type-21 record count");
    if (!n_word) return std::unexpected(std::move(n_word.error()));
    const std::optional<std::uint64_t> maxdim = words::whole_count(*maxdim_word);
    if (!maxdim) return std::unexpected(SpkInvalidDoubleField{"type-21 MAXDIM", *maxdim_word});
    const std::optional<std::uint64_t> count = words::whole_count(*n_word);
    if (!count) return std::unexpected(SpkInvalidDoubleField{"type-21 record count", *n_word});
    // Must come before the record length is formed: it keeps that sum small and the record within
    // the local array.
    if (*maxdim < 1 || *maxdim > kMaxDim) return layout("type-21 difference table dimension is out of range");
    if (*count == 0) return layout("type-21 segment has zero records");

    // One reference epoch, MAXDIM step sizes, six reference values, 3 * MAXDIM differences and
    // four order words. MAXDIM 15 gives 71.
    const std::uint64_t record_len = 4 * *maxdim + 11;
    // The records are followed by one epoch each, then one directory word per full hundred epochs.
    // For 250 records of 71 words that is 17750 + 250 + 2 words, plus the two trailer words. The
    // directory is only stepped over.
    const std::uint64_t directory = *count / 100;
    std::uint64_t needed = 0;
    if (__builtin_mul_overflow(*count, record_len, &needed) || __builtin_add_overflow(needed, *count, &needed) ||
        __builtin_add_overflow(needed, directory, &needed) || needed > UINT64_MAX - 2) {
        return layout("type-21 segment word count overflow");
    }
    if (end - start + 1 < needed + 2) return layout("type-21 records exceed segment address range");

    // A NaN epoch would pass both comparisons of the coverage test, so it is refused first.
    if (!std::isfinite(et)) return std::unexpected(SpkInvalidDoubleField{"type-21 ET", et});
    if (et < seg.start_et || et > seg.stop_et) return std::unexpected(SpkOutOfCoverage{et, seg.start_et, seg.stop_et});

    // The epochs lie below the record count just read, so every one of them
    // is inside the file.
    const std::uint64_t first_epoch = end - 1 - directory - *count;
    // Takes the first record whose epoch is not before et, or the last if there is none. With
    // epochs 100, 200, 300, et = 200 picks record 1, and 201 or 350 picks record 2.
    std::uint64_t q = *count - 1;
    for (std::uint64_t k = 0; k < *count; ++k) {
        if (!(words::word(bytes, big, first_epoch + k) < et)) {
            q = k;
            break;
        }
    }
    std::uint64_t offset = 0;
    if (__builtin_mul_overflow(q, record_len, &offset)) return layout("type-21 record offset overflow");
    std::uint64_t record = 0;
    if (__builtin_add_overflow(start, offset, &record)) return layout("type-21 record address");
    if (!words::words_present(bytes, record + record_len - 1)) {
        // The first word not in the file: the record's own start if that is already past the end,
        // else the word after the last whole one.
        const std::uint64_t missing = std::max(record, bytes.size() / 8 + 1);
        return std::unexpected(SpkTruncated{"type-21 difference line", missing * 8, bytes.size()});
    }

    // w[1 .. L]: the record, one-based as its layout is described.
    double w[4 * kMaxDim + 12];
    for (std::uint64_t i = 1; i <= record_len; ++i) w[i] = words::word(bytes, big, record + i - 1);
    const std::uint64_t md = *maxdim;
    const double kqmax1_word = w[4 * md + 8];
    const std::optional<std::uint64_t> kqmax1 = words::whole_count(kqmax1_word);
    if (!kqmax1) return std::unexpected(SpkInvalidDoubleField{"type-21 KQMAX1", kqmax1_word});
    // This range keeps the step sizes read below within the record and the indices into a, b and c
    // within their arrays.
    if (*kqmax1 == 0 || *kqmax1 > md + 1) return layout("type-21 KQMAX1 is out of range");
    static constexpr const char* kKqFields[3] = {"type-21 KQ(1)", "type-21 KQ(2)", "type-21 KQ(3)"};
    std::uint64_t kq[3];
    for (int i = 0; i < 3; ++i) {
        const std::optional<std::uint64_t> order = words::whole_count(w[4 * md + 9 + i]);
        if (!order) return std::unexpected(SpkInvalidDoubleField{kKqFields[i], w[4 * md + 9 + i]});
        kq[i] = *order;
    }
    for (std::uint64_t order : kq) {
        // An order below KQMAX1 is at most MAXDIM, so a sum never runs into the next component's
        // differences.
        if (order >= *kqmax1) return layout("type-21 KQ order exceeds KQMAX1");
    }

    const double t0 = w[1];
    const double* h = &w[1];  // h[j] = h(j), j from 1
    auto ref = [&](int i, int v) { return w[md + 2 + 2 * i + v]; };  // v 0 position, 1 velocity
    auto diff = [&](std::uint64_t j, int i) { return w[md + 7 + static_cast<std::uint64_t>(i) * md + j]; };

    const double delta = et - t0;
    const auto kqm = static_cast<std::int64_t>(*kqmax1);
    double a[kMaxDim + 2] = {};
    double b[kMaxDim + 2] = {};
    double c[kMaxDim + 2] = {};
    double tp = delta;
    for (std::int64_t j = 1; j <= kqm - 2; ++j) {
        // Only the first KQMAX1 - 2 step sizes are used as divisors, so only those must be
        // non-zero.
        if (h[j] == 0.0) return std::unexpected(SpkInvalidDoubleField{"type-21 stepsize vector", 0.0});
        a[j + 1] = tp / h[j];
        b[j] = delta / h[j];
        tp = delta + h[j];
    }
    for (std::int64_t j = 1; j <= kqm; ++j) c[j] = 1.0 / static_cast<double>(j);
    std::int64_t k = kqm - 1;
    std::int64_t k1 = k - 1;
    std::int64_t m = 0;
    // Lowers k to 1, turning the reciprocals in c into the position weights. j must run upward,
    // because c[j + k1] is the entry the previous step rewrote. With KQMAX1 = 3 and a[2] = b[1] =
    // 0.5, c[3] becomes 0.5 * 0.5 - 0.5 / 3 = 0.0833.
    while (k >= 2) {
        ++m;
        for (std::int64_t j = 1; j <= m; ++j) c[j + k] = a[j + 1] * c[j + k1] - b[j] * c[j + k];
        k = k1;
        k1 = k1 - 1;
    }
    State6 out{};
    for (int i = 0; i < 3; ++i) {
        double sum = 0.0;
        for (auto j = static_cast<std::int64_t>(kq[i]); j >= 1; --j) sum = sum + diff(j, i) * c[j + k];
        // With KQMAX1 = 2 and order 1 the sum is half the single difference, so this is motion
        // under constant acceleration.
        out[i] = ref(i, 0) + delta * (ref(i, 1) + delta * sum);
    }
    // One more pass gives the velocity weights. It overwrites entries the position sums read, so
    // it must follow them.
    for (std::int64_t j = 1; j <= m; ++j) c[j + k] = a[j + 1] * c[j + k1] - b[j] * c[j + k];
    k = k - 1;
    for (int i = 0; i < 3; ++i) {
        double sum = 0.0;
        for (auto j = static_cast<std::int64_t>(kq[i]); j >= 1; --j) sum = sum + diff(j, i) * c[j + k];
        out[3 + i] = ref(i, 1) + delta * sum;
    }
    return out;
}

std::expected<Leg, SpkError> evaluate_leg(const Spk& spk, const SpkSegmentDescriptor& segment, double et) {
    // Other data types are refused here, before any bytes are read.
    std::expected<State6, SpkError> state = [&]() -> std::expected<State6, SpkError> {
        switch (segment.data_type) {
            case 2: return evaluate_type2_state(spk.bytes(), spk.big_endian(), segment, et);
            case 3: return evaluate_type3_state(spk.bytes(), spk.big_endian(), segment, et);
            case 21: return evaluate_type21_state(spk.bytes(), spk.big_endian(), segment, et);
            default: return std::unexpected(SpkUnsupportedStateSegmentType{segment.data_type});
        }
    }();
    if (!state) return std::unexpected(std::move(state.error()));
    // The frame and centre come from the descriptor, not the record, and tell the caller what the
    // state is relative to.
    return Leg{*state, segment.frame, segment.center};
}

}  // namespace veldrian_core::astro::spk
