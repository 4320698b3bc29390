/*
 * Condenses the per-cell agreement records of a merge report into figures per epoch and for the
 * whole product, and gives the text labels of its reason codes. RMS figures go through Pool, which
 * weights by member count, and maxima through raise_max. The report is only read, and an RMS or
 * maximum with no data behind it is absent rather than zero.
 */
#include "sp3/combine/merge_report.hpp"

#include <cmath>

namespace veldrian_core::sp3::combine {

namespace {

// Largest of a present value and a candidate; the first value starts it.
void raise_max(std::optional<double>& current, const std::optional<double>& value) {
    if (!value) return;
    if (!current || *value > *current) current = *value;
}

struct Pool {
    double sum = 0.0;
    double members = 0.0;
    // The squared RMS is weighted by member count, so a cell with more sources weighs more; one
    // with fewer than two members has nothing to compare and is skipped. Two members at 1 m and
    // six at 3 m give sqrt((2 + 54) / 8), about 2.65 m.
    void add(std::size_t n, const std::optional<double>& rms) {
        if (n < 2 || !rms) return;
        const double fn = static_cast<double>(n);
        sum += (*rms * *rms) * fn;
        members += fn;
    }
    std::optional<double> rms() const {
        if (members == 0.0) return std::nullopt;
        return std::sqrt(sum / members);
    }
};

}  // namespace

std::string_view clock_omission_label(ClockOmissionReason reason) {
    switch (reason) {
        case ClockOmissionReason::DatumNotObservable: return "datum_not_observable";
        case ClockOmissionReason::PreferredSourceWithoutClock: return "preferred_source_without_clock";
        case ClockOmissionReason::NoConsensus: return "no_consensus";
    }
    return "";
}

std::string_view dropped_epoch_label(DroppedEpochReason reason) {
    return reason == DroppedEpochReason::OffTargetGrid ? "off_target_grid" : "not_on_tick_axis";
}

std::vector<EpochAgreement> per_epoch_agreement(const MergeReport& report) {
    std::vector<EpochAgreement> out;
    std::size_t i = 0;
    const auto& records = report.agreement;
    // Only neighbouring records with equal epochs are grouped, so this relies on the records being
    // in output order. An epoch that came back later would form a second group.
    while (i < records.size()) {
        EpochAgreement group;
        group.epoch = records[i].epoch;
        Pool position;
        Pool clock;
        for (; i < records.size() && records[i].epoch == group.epoch; ++i) {
            const AgreementMetric& r = records[i];
            if (r.position_members >= 2) {
                ++group.satellites;
                raise_max(group.position_max_m, r.position_max_m);
            }
            if (r.clock_members >= 2) raise_max(group.clock_max_s, r.clock_max_s);
            position.add(r.position_members, r.position_rms_m);
            clock.add(r.clock_members, r.clock_rms_s);
        }
        group.position_rms_m = position.rms();
        group.clock_rms_s = clock.rms();
        out.push_back(std::move(group));
    }
    return out;
}

std::optional<double> position_agreement_rms_m(const MergeReport& report) {
    Pool pool;
    for (const auto& r : report.agreement) pool.add(r.position_members, r.position_rms_m);
    return pool.rms();
}

std::optional<double> clock_agreement_rms_s(const MergeReport& report) {
    Pool pool;
    for (const auto& r : report.agreement) pool.add(r.clock_members, r.clock_rms_s);
    return pool.rms();
}

std::optional<double> position_agreement_max_m(const MergeReport& report) {
    std::optional<double> out;
    for (const auto& r : report.agreement) raise_max(out, r.position_max_m);
    return out;
}

std::optional<double> clock_agreement_max_s(const MergeReport& report) {
    std::optional<double> out;
    for (const auto& r : report.agreement) raise_max(out, r.clock_max_s);
    return out;
}

std::optional<double> single_source_fraction(const MergeReport& report) {
    // Without this test an empty report would divide zero by zero. Three flags over twelve records
    // give 0.25.
    if (report.agreement.empty()) return std::nullopt;
    return static_cast<double>(report.single_source.size()) / static_cast<double>(report.agreement.size());
}

}  // namespace veldrian_core::sp3::combine
