// The values that hold one CCSDS Tracking Data Message: what was written,
// not an interpretation of it. Keywords and values stay text, comments keep
// the place where they stood, every record keeps its epoch text and the
// exact decimal token of its number. The derived views of a metadata block
// are always recomputed from its raw fields (keywords.hpp), never set alone.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "format/diagnostics.hpp"

namespace veldrian_core::astro::tdm {

// One COMMENT line; `before_record` indexes the field or record of its
// section that follows it (the section's count when it ends the section).
struct TdmComment {
    std::string text;
    std::uint64_t before_record = 0;
    friend bool operator==(const TdmComment&, const TdmComment&) = default;
};

struct TdmField {
    std::string key;
    std::string value;
    friend bool operator==(const TdmField&, const TdmField&) = default;
};

struct TdmParticipant {
    std::uint8_t index = 0;
    std::string name;
    friend bool operator==(const TdmParticipant&, const TdmParticipant&) = default;
};

struct TdmPath {
    std::string key;
    std::vector<std::uint8_t> participants;
    std::optional<std::uint8_t> index;
    friend bool operator==(const TdmPath& a, const TdmPath& b) {
        return a.key == b.key && a.index == b.index && a.participants == b.participants;
    }
};

// The seventeen fixed units, then Other with a label of its own.
enum class TdmUnitKind : std::uint8_t {
    Km, S, Ru, KmPerS, Hz, HzPerS, Deg, DBW, DBHz, M2, M, SPerS, Percent, K, HPa, Tecu, NotApplicable, Other,
};

struct TdmUnit {
    TdmUnitKind kind = TdmUnitKind::Km;
    std::string other;  // the label of an Other unit; empty otherwise

    // The canonical unit of a label equal to one of the seventeen, byte for
    // byte; any other text is an Other unit keeping it.
    static TdmUnit from_label(std::string_view label);
    std::string_view label() const;
    friend bool operator==(const TdmUnit&, const TdmUnit&) = default;
};

enum class TdmObservableKind : std::uint8_t {
    Range, DopplerInstantaneous, DopplerIntegrated, ReceiveFreq, TransmitFreq, TransmitFreqRate, Angle1, Angle2,
    Other,
};

struct TdmObservable {
    TdmObservableKind kind = TdmObservableKind::Range;
    // The n of a frequency keyword suffix; only the three frequency kinds.
    std::optional<std::uint8_t> participant;
    // The data keyword an Other observable stands for.
    std::string other;
    friend bool operator==(const TdmObservable&, const TdmObservable&) = default;
};

// "range", "doppler_instantaneous", ... "other".
std::string_view observable_kind_name(TdmObservableKind kind);

struct TdmScalar {
    std::string text;
    double value = 0.0;
    // Floating-point equality of the numbers (NaN equals nothing) and exact
    // equality of the tokens.
    friend bool operator==(const TdmScalar& a, const TdmScalar& b) { return a.value == b.value && a.text == b.text; }
};

struct TdmDataRecord {
    TdmObservable observable;
    std::string keyword;
    std::string epoch;
    TdmScalar value;
    TdmUnit unit;
    friend bool operator==(const TdmDataRecord& a, const TdmDataRecord& b) {
        return a.observable == b.observable && a.keyword == b.keyword && a.epoch == b.epoch && a.value == b.value &&
               a.unit == b.unit;
    }
};

// A list with value semantics whose copies share their elements until one
// of them is changed: handing out the records of a large message costs a
// reference count, not a deep copy.
template <class T>
class CowList {
public:
    CowList() = default;
    CowList(std::vector<T> items) : items_(std::make_shared<std::vector<T>>(std::move(items))) {}

    const std::vector<T>& get() const { return items_ ? *items_ : empty(); }
    // The list for changing; a shared one is copied first.
    std::vector<T>& mut() {
        if (!items_) {
            items_ = std::make_shared<std::vector<T>>();
        } else if (items_.use_count() != 1) {
            items_ = std::make_shared<std::vector<T>>(*items_);
        }
        return *items_;
    }
    std::size_t size() const { return get().size(); }
    bool empty_list() const { return get().empty(); }
    const T& operator[](std::size_t i) const { return get()[i]; }
    auto begin() const { return get().begin(); }
    auto end() const { return get().end(); }

    friend bool operator==(const CowList& a, const CowList& b) {
        return a.items_ == b.items_ ? !(a.items_ && has_nan(*a.items_)) : a.get() == b.get();
    }

private:
    static const std::vector<T>& empty() {
        static const std::vector<T> none;
        return none;
    }
    // Two views of one list still compare element by element when NaN makes
    // an element unequal to itself.
    static bool has_nan(const std::vector<T>& items) {
        if constexpr (requires(const T& t) { t.value.value; }) {
            for (const T& t : items) {
                if (t.value.value != t.value.value) return true;
            }
        }
        return false;
    }
    std::shared_ptr<std::vector<T>> items_;
};

struct TdmDataSection {
    std::vector<TdmComment> comments;
    CowList<TdmDataRecord> records;
    friend bool operator==(const TdmDataSection&, const TdmDataSection&) = default;
};

struct TdmMetadata {
    std::vector<TdmComment> comments;
    std::vector<TdmField> fields;
    std::vector<TdmParticipant> participants;
    std::optional<std::string> mode;
    std::vector<TdmPath> paths;
    std::optional<std::string> timetag_ref;
    std::optional<std::string> time_system;
    TdmUnit range_units;
    friend bool operator==(const TdmMetadata&, const TdmMetadata&) = default;

    // The value of the last field whose keyword equals `key` byte for byte;
    // an empty value counts as absent.
    std::optional<std::string> get_last(std::string_view key) const;
};

struct TdmSegment {
    TdmMetadata metadata;
    TdmDataSection data;
    friend bool operator==(const TdmSegment&, const TdmSegment&) = default;
};

struct Tdm {
    std::string version;
    std::vector<TdmComment> comments;
    std::optional<std::string> creation_date;
    std::optional<std::string> originator;
    std::optional<std::string> message_id;
    std::vector<TdmField> header_fields;
    std::vector<TdmSegment> segments;
    // What the text intake read past.
    format::Diagnostics diagnostics;
    friend bool operator==(const Tdm&, const Tdm&) = default;
};

}  // namespace veldrian_core::astro::tdm
