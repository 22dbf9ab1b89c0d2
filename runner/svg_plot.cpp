// results.svg: the chosen quantities over the steps, a group of panels per kind
// of tap, drawn as plain SVG that any browser opens.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <sstream>

#include "outputs.h"
#include "schedule.h"

namespace nxcouple {

std::string markup_text(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

namespace {

constexpr double WIDTH = 960, PANEL_HEIGHT = 250, TOP = 50, LEFT = 90, RIGHT = 170, PANEL_GAP = 50;
constexpr double PLOT_WIDTH = WIDTH - LEFT - RIGHT, PLOT_HEIGHT = PANEL_HEIGHT - 40;
constexpr const char* COLOURS[] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd",
                                   "#8c564b", "#e377c2", "#7f7f7f", "#bcbd22", "#17becf"};

std::string escaped(const std::string& text) { return markup_text(text); }

std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", v);
    return text;
}

// The unit of a quantity, from its column name's ending, and whether SI
// prefixes read well on it (kPa, MW; not "Mkg/s").
struct QuantityUnit {
    const char* ending;  // of the column name
    const char* unit;
    bool prefixed;
};
constexpr QuantityUnit UNITS[] = {
    {"_Pa", "Pa", true},
    {"_W", "W", true},
    {"_K", "K", false},
    {"_sm3_per_s", "sm3/s", false},
    {"_m3_per_s", "m3/s", false},
    {"_kg_per_s", "kg/s", false},
    {"_kg_per_m3", "kg/m3", false},
    {"_by_mass", "fraction", false},
    {"_by_volume", "fraction", false},
};

bool ends_with(const std::string& text, const std::string& ending) {
    return text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

// One scale for every label of an axis, chosen by its largest tick, and the
// axis's label with the scaled unit: "pressure, MPa" with ticks "8.5";
// "gas rate, 1000 sm3/s" where a prefix would read oddly.
struct AxisScale {
    double divisor;
    std::string label;
};

// The words of a quantity without its unit ("gas rate"), and its unit, if any.
std::string quantity_words(const std::string& column_name, const QuantityUnit** unit) {
    *unit = nullptr;
    std::string words = column_name;
    for (const QuantityUnit& candidate : UNITS)
        if (ends_with(column_name, candidate.ending)) {
            *unit = &candidate;
            // A fraction keeps its ending: "co2 by mass".
            if (std::string(candidate.unit) != "fraction")
                words = column_name.substr(0, column_name.size() - std::string(candidate.ending).size());
            break;
        }
    for (char& c : words)
        if (c == '_') c = ' ';
    return words;
}

AxisScale axis_scale(const std::string& column_name, const std::vector<double>& ticks) {
    double largest = 0.0;
    for (double t : ticks) largest = std::max(largest, std::fabs(t));
    const QuantityUnit* unit = nullptr;
    std::string words = quantity_words(column_name, &unit);
    constexpr struct {
        double divisor;
        const char* prefix;
        const char* factor;
    } SCALES[] = {{1e9, "G", "10^9 "}, {1e6, "M", "10^6 "}, {1e3, "k", "1000 "}};
    for (const auto& scale : SCALES) {
        if (largest < scale.divisor * 10.0 && (unit == nullptr || !unit->prefixed || largest < scale.divisor)) continue;
        if (unit == nullptr) return {scale.divisor, words + ", " + scale.factor};
        return {scale.divisor, words + ", " + (unit->prefixed ? scale.prefix : scale.factor) + unit->unit};
    }
    return {1.0, unit == nullptr ? words : words + ", " + unit->unit};
}

// The time axis in seconds, hours or days, whichever gives readable ticks.
AxisScale time_scale(double largest) {
    if (largest >= 5 * 86400.0) return {86400.0, "time, d"};
    if (largest >= 20000.0) return {3600.0, "time, h"};
    return {1.0, "time, s"};
}

std::string tick_label(double v, double step) {
    // A tick reached by adding steps may miss zero by a rounding error.
    if (std::fabs(v) < step * 1e-6) return "0";
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", v);
    return text;
}

// About five round ticks covering low..high, at least least_step apart, and the step between them.
std::vector<double> ticks(double low, double high, double& step, double least_step = 0.0) {
    double span = high - low;
    double raw = span / 5.0;
    double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    step = magnitude;
    for (double factor : {1.0, 2.0, 5.0, 10.0})
        if (raw <= factor * magnitude) {
            step = factor * magnitude;
            break;
        }
    step = std::max(step, least_step);
    std::vector<double> found;
    for (double t = std::ceil(low / step) * step; t <= high + step * 1e-9; t += step) found.push_back(t);
    return found;
}

struct Series {
    std::string label;
    std::vector<std::pair<double, double>> points;  // y NaN where the step has no value: a gap
    size_t colour = 0;                              // into COLOURS: a branch's two ends share one
    bool dashed = false;                            // a branch's outlet
};

// The mark of a step whose calculation was not done: a cross.
void write_not_done_mark(std::ostream& svg, double x, double y) {
    svg << "<path class=\"notdone\" d=\"M" << number(x - 5) << "," << number(y - 5) << " l10,10 m0,-10 l-10,10\"/>\n";
}

// The panel's quantity and what it plots.
struct Panel {
    std::string heading;  // of the group of panels this one starts, or ""
    std::string title;
    std::string quantity;  // the column name, which gives the unit
    std::vector<Series> series;
};

constexpr double LEGEND_TOP = 14, LEGEND_LINE = 18, HEADING_HEIGHT = 34;

// The height a panel takes, its legend's included, before the next one.
double panel_height(const Panel& panel, bool not_done) {
    double legend = LEGEND_TOP + LEGEND_LINE * static_cast<double>(panel.series.size() + (not_done ? 1 : 0));
    return (panel.heading.empty() ? 0.0 : HEADING_HEIGHT) + std::max(PANEL_HEIGHT, legend + 10) + PANEL_GAP;
}

// Where a panel's values go: the ranges its axes span and its place in the picture.
struct PanelFrame {
    double top = 0.0;
    double x_low = std::numeric_limits<double>::infinity(), x_high = -std::numeric_limits<double>::infinity();
    double y_low = std::numeric_limits<double>::infinity(), y_high = -std::numeric_limits<double>::infinity();
    bool has_values = false;
    double px(double x) const { return LEFT + (x - x_low) / (x_high - x_low) * PLOT_WIDTH; }
    double py(double y) const { return top + PLOT_HEIGHT - (y - y_low) / (y_high - y_low) * PLOT_HEIGHT; }
};

// The x axis spans every step, with values or not; false when there is none.
bool frame_of(const Panel& panel, const std::vector<double>& keys, PanelFrame& frame) {
    for (double x : keys) frame.x_low = std::min(frame.x_low, x), frame.x_high = std::max(frame.x_high, x);
    for (const Series& s : panel.series)
        for (const auto& [x, y] : s.points)
            if (!std::isnan(y)) frame.y_low = std::min(frame.y_low, y), frame.y_high = std::max(frame.y_high, y);
    if (frame.x_low > frame.x_high) return false;
    if (frame.x_high == frame.x_low) frame.x_low -= 0.5, frame.x_high += 0.5;
    frame.has_values = frame.y_low <= frame.y_high;
    if (!frame.has_values) frame.y_low = 0.0, frame.y_high = 1.0;
    if (frame.y_high == frame.y_low) {
        double pad = frame.y_low == 0.0 ? 1.0 : std::fabs(frame.y_low) * 0.05;
        frame.y_low -= pad, frame.y_high += pad;
    }
    double y_pad = (frame.y_high - frame.y_low) * 0.05;
    frame.y_low -= y_pad, frame.y_high += y_pad;
    return true;
}

void write_y_axis(std::ostream& svg, const PanelFrame& frame, const std::string& quantity) {
    double top = frame.top;
    if (!frame.has_values) {
        svg << "<text x=\"" << number(LEFT + PLOT_WIDTH / 2) << "\" y=\"" << number(top + PLOT_HEIGHT / 2)
            << "\" class=\"empty\">no values</text>\n";
        return;
    }
    double y_step = 1.0;
    std::vector<double> y_ticks = ticks(frame.y_low, frame.y_high, y_step);
    AxisScale y_scale = axis_scale(quantity, y_ticks);
    double middle = top + PLOT_HEIGHT / 2;
    svg << "<text x=\"20\" y=\"" << number(middle) << "\" transform=\"rotate(-90 20 " << number(middle)
        << ")\" class=\"yaxis\">" << escaped(y_scale.label) << "</text>\n";
    for (double t : y_ticks) {
        svg << "<line x1=\"" << number(LEFT) << "\" x2=\"" << number(LEFT + PLOT_WIDTH) << "\" y1=\""
            << number(frame.py(t)) << "\" y2=\"" << number(frame.py(t)) << "\" class=\"grid\"/>\n";
        svg << "<text x=\"" << number(LEFT - 6) << "\" y=\"" << number(frame.py(t) + 4) << "\" class=\"ylabel\">"
            << tick_label(t / y_scale.divisor, y_step / y_scale.divisor) << "</text>\n";
    }
}

// Step numbers are whole; times are ticked in the unit shown.
void write_x_axis(std::ostream& svg, const PanelFrame& frame, const std::string& key_name) {
    bool by_step = key_name == STEP_COLUMN;
    AxisScale x_scale =
        by_step ? AxisScale{1.0, "step"} : time_scale(std::max(std::fabs(frame.x_low), std::fabs(frame.x_high)));
    double x_step = 1.0;
    std::vector<double> x_ticks =
        ticks(frame.x_low / x_scale.divisor, frame.x_high / x_scale.divisor, x_step, by_step ? 1.0 : 0.0);
    for (double t : x_ticks)
        svg << "<text x=\"" << number(frame.px(t * x_scale.divisor)) << "\" y=\""
            << number(frame.top + PLOT_HEIGHT + 16) << "\" class=\"xlabel\">" << tick_label(t, x_step) << "</text>\n";
    svg << "<text x=\"" << number(LEFT + PLOT_WIDTH) << "\" y=\"" << number(frame.top + PLOT_HEIGHT + 32)
        << "\" class=\"axis\">" << escaped(x_scale.label) << "</text>\n";
}

// One line per run of steps with values (a step without one leaves a gap), a
// dot at each value, and the series' entry in the legend.
void write_series(std::ostream& svg, const PanelFrame& frame, const Series& s, double legend_y) {
    const char* colour = COLOURS[s.colour % (sizeof COLOURS / sizeof COLOURS[0])];
    const char* dash = s.dashed ? " stroke-dasharray=\"6,3\"" : "";
    bool open = false;
    for (const auto& [x, y] : s.points) {
        if (std::isnan(y)) {
            if (open) svg << "\"/>\n";
            open = false;
            continue;
        }
        if (!open) svg << "<polyline class=\"line\" stroke=\"" << colour << "\"" << dash << " points=\"";
        open = true;
        svg << number(frame.px(x)) << "," << number(frame.py(y)) << " ";
    }
    if (open) svg << "\"/>\n";
    for (const auto& [x, y] : s.points)
        if (!std::isnan(y))
            svg << "<circle cx=\"" << number(frame.px(x)) << "\" cy=\"" << number(frame.py(y)) << "\" r=\"2.5\" fill=\""
                << colour << "\"/>\n";
    svg << "<line x1=\"" << number(LEFT + PLOT_WIDTH + 14) << "\" x2=\"" << number(LEFT + PLOT_WIDTH + 34) << "\" y1=\""
        << number(legend_y - 4) << "\" y2=\"" << number(legend_y - 4) << "\" stroke=\"" << colour << "\"" << dash
        << " stroke-width=\"2\"/>\n";
    svg << "<text x=\"" << number(LEFT + PLOT_WIDTH + 40) << "\" y=\"" << number(legend_y) << "\" class=\"legend\">"
        << escaped(s.label) << "</text>\n";
}

void write_panel(std::ostream& svg, double top, const Panel& panel, const std::string& key_name,
                 const std::vector<double>& keys, const std::vector<double>& not_done) {
    svg << "<text x=\"" << number(LEFT) << "\" y=\"" << number(top - 10) << "\" class=\"title\">"
        << escaped(panel.title) << "</text>\n";
    svg << "<rect x=\"" << number(LEFT) << "\" y=\"" << number(top) << "\" width=\"" << number(PLOT_WIDTH)
        << "\" height=\"" << number(PLOT_HEIGHT) << "\" class=\"frame\"/>\n";
    PanelFrame frame;
    frame.top = top;
    if (!frame_of(panel, keys, frame)) return;
    write_y_axis(svg, frame, panel.quantity);
    write_x_axis(svg, frame, key_name);

    // A step not done: a dashed line across the panel and a cross on the axis.
    for (double x : not_done) {
        svg << "<line class=\"notdone-line\" x1=\"" << number(frame.px(x)) << "\" x2=\"" << number(frame.px(x))
            << "\" y1=\"" << number(top) << "\" y2=\"" << number(top + PLOT_HEIGHT) << "\"/>\n";
        write_not_done_mark(svg, frame.px(x), top + PLOT_HEIGHT);
    }
    double legend_y = top + LEGEND_TOP;
    for (const Series& s : panel.series) {
        write_series(svg, frame, s, legend_y);
        legend_y += LEGEND_LINE;
    }
    if (!not_done.empty()) {
        write_not_done_mark(svg, LEFT + PLOT_WIDTH + 24, legend_y - 4);
        svg << "<text x=\"" << number(LEFT + PLOT_WIDTH + 40) << "\" y=\"" << number(legend_y)
            << "\" class=\"legend\">not done: no values</text>\n";
    }
}

// A kind of tap whose quantities get a group of panels of their own, so that
// no axis holds unlike taps.
struct TapKind {
    const char* heading;
    const char* taps;  // in a panel's title: "pressure of the wells"
    const char* noun;  // left out of a quantity's words that begin with it: "power of the compressors"
    int32_t types[2];  // the tap types of the kind
    bool power;        // plots the compressor power, not the result columns
};
constexpr TapKind KINDS[] = {{"Wells", "the wells", "well", {WELL, WELL}, false},
                             {"Branches", "the branches", "branch", {BRANCH_INLET, BRANCH_OUTLET}, false},
                             {"Nodes", "the nodes", "node", {NODE, NODE}, false},
                             {"Compressors", "the compressors", "compressor", {BRANCH_INLET, BRANCH_INLET}, true}};

std::string panel_title(const std::string& quantity, const std::string& noun, const std::string& taps) {
    const QuantityUnit* unit = nullptr;
    std::string words = quantity_words(quantity, &unit);
    if (!noun.empty() && words.compare(0, noun.size() + 1, noun + " ") == 0) words.erase(0, noun.size() + 1);
    return words + " of " + taps;
}

// One tap's values over the steps; `any` and `non_zero` say what they hold.
Series tap_series(const RunRecord& run, size_t tap, int value, bool& any, bool& non_zero) {
    Series s{run.taps[tap].name, {}};
    any = non_zero = false;
    for (const StepRecord& step : run.steps) {
        double v = step.taps[tap][value];
        s.points.push_back({step.key, v});
        any = any || !std::isnan(v);
        non_zero = non_zero || (!std::isnan(v) && v != 0.0);
    }
    return s;
}

// The lines of a kind's taps that have a value of the quantity; a branch's two
// ends share a colour, its outlet dashed, and stand together in the legend.
std::vector<Series> kind_series(const RunRecord& run, const TapKind& kind, int value) {
    bool both_ends = kind.types[0] != kind.types[1];
    std::vector<Series> series;
    std::vector<std::string> names;  // a colour each
    for (size_t t = 0; t < run.taps.size(); ++t) {
        const Tap& tap = run.taps[t];
        if (tap.type != kind.types[0] && tap.type != kind.types[1]) continue;
        bool any = false, non_zero = false;
        Series s = tap_series(run, t, value, any, non_zero);
        // Only the branches that have a compressor.
        if (!any || (kind.power && !non_zero)) continue;
        if (both_ends) s.label += std::string(" ") + tap_type_name(tap.type);
        s.dashed = both_ends && tap.type == BRANCH_OUTLET;
        s.colour = static_cast<size_t>(std::find(names.begin(), names.end(), tap.name) - names.begin());
        if (s.colour == names.size()) names.push_back(tap.name);
        series.push_back(std::move(s));
    }
    std::stable_sort(series.begin(), series.end(),
                     [](const Series& a, const Series& b) { return a.colour < b.colour; });
    return series;
}

// A run's panels: a group per kind of tap, each with a panel per quantity its
// taps have values of. A quantity no tap has a value of keeps one panel, in the
// group of the first kind it belongs to, which says so and still marks the
// steps not done.
std::vector<Panel> panels_by_kind(const RunRecord& run, const std::vector<std::string>& quantities) {
    constexpr size_t KIND_COUNT = sizeof KINDS / sizeof KINDS[0];
    std::vector<Panel> groups[KIND_COUNT];
    for (const std::string& quantity : quantities) {
        int value = plotted_value(quantity);
        size_t first_kind = KIND_COUNT;
        bool drawn = false;
        for (size_t k = 0; k < KIND_COUNT; ++k) {
            const TapKind& kind = KINDS[k];
            if (kind.power != (value == POWER_VALUE)) continue;
            first_kind = std::min(first_kind, k);
            Panel panel{"", panel_title(quantity, kind.noun, kind.taps), quantity, kind_series(run, kind, value)};
            if (panel.series.empty()) continue;
            groups[k].push_back(std::move(panel));
            drawn = true;
        }
        if (!drawn && first_kind < KIND_COUNT)
            groups[first_kind].push_back(
                {"", panel_title(quantity, KINDS[first_kind].noun, KINDS[first_kind].taps), quantity, {}});
    }
    std::vector<Panel> panels;
    for (size_t k = 0; k < KIND_COUNT; ++k) {
        if (!groups[k].empty()) groups[k].front().heading = KINDS[k].heading;
        for (Panel& panel : groups[k]) panels.push_back(std::move(panel));
    }
    return panels;
}

// Panels whose lines are all one subject's (a tap across cases, say): a panel
// per quantity, titled after the subject.
std::vector<Panel> panels_of(const RunRecord& run, const std::vector<std::string>& quantities,
                             const std::string& subject) {
    std::vector<Panel> panels;
    for (const std::string& quantity : quantities) {
        Panel panel{"", panel_title(quantity, "", subject), quantity, {}};
        for (size_t t = 0; t < run.taps.size(); ++t) {
            bool any = false, non_zero = false;
            Series s = tap_series(run, t, plotted_value(quantity), any, non_zero);
            s.colour = t;
            if (any) panel.series.push_back(std::move(s));
        }
        panels.push_back(std::move(panel));
    }
    return panels;
}

}  // namespace

int plotted_value(const std::string& column_name) {
    if (column_name == COMPRESSOR_POWER_COLUMN) return POWER_VALUE;
    for (int v = 0; v < RESULT_VALUE_COUNT; ++v)
        if (column_name == RESULT_COLUMNS[v]) return v;
    return -1;
}

std::vector<std::string> default_plot() {
    return {RESULT_COLUMNS[RESULT_PRESSURE], RESULT_COLUMNS[RESULT_GAS_RATE], RESULT_COLUMNS[RESULT_OIL_RATE],
            RESULT_COLUMNS[RESULT_WATER_RATE], COMPRESSOR_POWER_COLUMN};
}

void write_plot(const std::string& path, const RunRecord& run, const std::vector<std::string>& quantities,
                const std::string& subject) {
    std::vector<Panel> panels = subject.empty() ? panels_by_kind(run, quantities) : panels_of(run, quantities, subject);
    std::vector<double> keys;
    for (const StepRecord& step : run.steps) keys.push_back(step.key);
    std::vector<double> not_done = run.steps_not_done();
    double height = TOP;
    for (const Panel& panel : panels) height += panel_height(panel, !not_done.empty());
    std::ostringstream svg;
    svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << number(WIDTH) << "\" height=\"" << number(height)
        << "\" viewBox=\"0 0 " << number(WIDTH) << " " << number(height) << "\">\n"
        << "<style>text{font-family:sans-serif;font-size:12px}.title{font-size:14px;font-weight:bold}"
           ".heading{font-size:16px;font-weight:bold;fill:#222}"
           ".frame{fill:none;stroke:#444}.grid{stroke:#ddd}.ylabel{text-anchor:end}.xlabel{text-anchor:middle}"
           ".axis{text-anchor:end;fill:#444}.yaxis{text-anchor:middle;fill:#444}.empty{text-anchor:middle;fill:#888}"
           ".line{fill:none;stroke-width:1.5}.notdone{fill:none;stroke:#d00;stroke-width:2}"
           ".notdone-line{stroke:#d00;stroke-dasharray:4,3}</style>\n"
        << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
        << "<text x=\"" << number(LEFT) << "\" y=\"24\" class=\"title\">" << escaped("nxcouple: " + run.model)
        << "</text>\n";
    double y = TOP;
    for (const Panel& panel : panels) {
        double below_heading = y;
        if (!panel.heading.empty()) {
            svg << "<text x=\"20\" y=\"" << number(y + 22) << "\" class=\"heading\">" << escaped(panel.heading)
                << "</text>\n";
            below_heading += HEADING_HEIGHT;
        }
        write_panel(svg, below_heading + 30, panel, run.key_name, keys, not_done);
        y += panel_height(panel, !not_done.empty());
    }
    svg << "</svg>\n";
    write_output_file(path, svg.str());
}

}  // namespace nxcouple
