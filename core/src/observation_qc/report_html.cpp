/*
 * Builds the page by appending to one string from top to bottom: style, header facts, one table
 * row per system, then the lint findings. Values arrive already formatted from header_facts and
 * system_rows, so number forms are decided there and not here. Report data reaches the page
 * through cell or push_detail, which escape it; the fixed markup and the style sheet are appended
 * raw.
 */
#include "observation_qc/report_html.hpp"

#include "observation_qc/report_text.hpp"

namespace veldrian_core::observation_qc {

namespace {

// The first two columns are left-aligned by position and other text columns by the text class, so
// moving a column means checking both.
constexpr std::string_view kStyle =
    "body{font-family:system-ui,-apple-system,Segoe UI,sans-serif;margin:24px;color:#1f2933;background:#f7f9fb}"
    "h1{font-size:22px;margin:0 0 18px}h2{font-size:16px;margin:22px 0 10px}"
    "table{border-collapse:collapse;width:100%;background:#fff}"
    "th,td{border:1px solid #d8dee6;padding:6px 8px;text-align:right}th{background:#e9eef4;font-weight:600}"
    "td:first-child,td:nth-child(2),th:first-child,th:nth-child(2),.text{text-align:left}"
    "dl{display:grid;grid-template-columns:max-content 1fr;gap:6px 14px;background:#fff;border:1px solid #d8dee6;"
    "padding:12px}dt{font-weight:600;color:#52616f}dd{margin:0}.section{max-width:1180px}";

// Looked up by HeaderFact::index, so the order must match the numbering used by header_facts;
// index 3, for example, gives Receiver.
constexpr const char* kFactLabels[] = {"Marker name", "Marker number", "Marker type", "Receiver",
                                       "Antenna",     "Position XYZ m", "Antenna HEN m", "Time first",
                                       "Time last",   "Interval s",    "Duration s"};

// The 13 headings must stay in step with the cell calls in render_html and with the colspan of its
// empty row.
constexpr const char* kHeadings[] = {"Sys",     "Name",    "Sats",  "Epochs", "Obs",  "Expect", "Comp",
                                     "SNR mean/min by band", "MP1 RMS", "MP2 RMS", "Slips", "Gaps", "Gap s"};

void cell(std::string& page, std::string_view value, bool text) {
    page += text ? "<td class=\"text\">" : "<td>";
    page += escape_html(value);
    page += "</td>";
}

}  // namespace

// Works in a single pass over the input, so the ampersand of an entity just written is not escaped
// again: a<b&c becomes a&lt;b&amp;c. Bytes of multi-byte characters pass through unchanged.
std::string escape_html(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '"': out += "&quot;"; break;
            case '&': out += "&amp;"; break;
            case '\'': out += "&#39;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
    return out;
}

void push_detail(std::string& page, std::string_view label, const std::optional<std::string>& value) {
    // Label and value are dropped together, which keeps the two-column grid of the list paired.
    if (!value || value->empty()) return;
    page += "<dt>";
    page += escape_html(label);
    page += "</dt><dd>";
    page += escape_html(*value);
    page += "</dd>";
}

std::string render_html(const ObservationQcReport& report) {
    std::string page;
    page.reserve(4096);
    page += "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>RINEX Observation QC</title>";
    page += "<style>";
    page += kStyle;
    page += "</style></head><body><main class=\"section\">";
    page += "<h1>RINEX Observation QC +qc Summary</h1>";
    page += "<h2>Header</h2><dl>";
    // Facts without a value leave no line, so the list can be shorter than the label table.
    for (const HeaderFact& f : header_facts(report)) push_detail(page, kFactLabels[f.index], f.value);
    page += "</dl>";

    page += "<h2>Per-Constellation</h2><table><thead><tr>";
    for (const char* h : kHeadings) {
        page += "<th>";
        page += escape_html(h);
        page += "</th>";
    }
    page += "</tr></thead><tbody>";
    const auto rows = system_rows(report);
    // A table without rows says None, so that an empty result is not mistaken for a table that
    // failed to fill.
    if (rows.empty()) page += "<tr><td class=\"text\" colspan=\"13\">None</td></tr>";
    for (const SystemRenderRow& r : rows) {
        page += "<tr>";
        cell(page, std::string(1, r.letter), true);
        cell(page, r.name, true);
        cell(page, std::to_string(r.sats), false);
        cell(page, std::to_string(r.epochs), false);
        cell(page, std::to_string(r.obs), false);
        cell(page, std::to_string(r.expect), false);
        cell(page, r.comp, false);
        cell(page, r.snr, true);
        cell(page, r.mp1, false);
        cell(page, r.mp2, false);
        cell(page, r.slips, false);
        cell(page, std::to_string(r.gaps), false);
        cell(page, r.gap_s, false);
        page += "</tr>";
    }
    page += "</tbody></table>";

    page += "<h2>Findings</h2><table><thead><tr><th>Code</th><th>Severity</th><th>Spec ref</th></tr></thead><tbody>";
    if (report.lint_findings.empty()) page += "<tr><td class=\"text\" colspan=\"3\">None</td></tr>";
    for (const ObservationQcFinding& f : report.lint_findings) {
        page += "<tr>";
        cell(page, f.code, true);
        cell(page, severity_word(f.severity), true);
        cell(page, f.spec_ref, true);
        page += "</tr>";
    }
    page += "</tbody></table></main></body></html>";
    return page;
}

}  // namespace veldrian_core::observation_qc
