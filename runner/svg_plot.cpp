// results.svg: the chosen quantities over the steps, one panel each, drawn as
// plain SVG that any browser opens.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "outputs.h"
#include "schedule.h"

namespace nxcouple {

namespace {

constexpr double WIDTH = 960, PANEL_HEIGHT = 250, TOP = 50, LEFT = 90, RIGHT = 170, PANEL_GAP = 50;
constexpr double PLOT_WIDTH = WIDTH - LEFT - RIGHT, PLOT_HEIGHT = PANEL_HEIGHT - 40;
constexpr const char* COLOURS[] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd",
                                   "#8c564b", "#e377c2", "#7f7f7f", "#bcbd22", "#17becf"};

std::string escaped(const std::string& text) {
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

AxisScale axis_scale(const std::string& column_name, const std::vector<double>& ticks) {
    double largest = 0.0;
    for (double t : ticks) largest = std::max(largest, std::fabs(t));
    std::string words = column_name;
    const QuantityUnit* unit = nullptr;
    for (const QuantityUnit& candidate : UNITS)
        if (ends_with(column_name, candidate.ending)) {
            unit = &candidate;
            words = column_name.substr(0, column_name.size() - std::string(candidate.ending).size());
            break;
        }
    if (unit != nullptr && std::string(unit->unit) == "fraction") words = column_name;
    for (char& c : words)
        if (c == '_') c = ' ';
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
};

// The mark of a step whose calculation was not done: a cross.
void write_not_done_mark(std::ostream& svg, double x, double y) {
    svg << "<path class=\"notdone\" d=\"M" << number(x - 5) << "," << number(y - 5) << " l10,10 m0,-10 l-10,10\"/>\n";
}

// The panel's quantity and what it plots.
struct Panel {
    std::string title;
    std::string quantity;  // the column name, which gives the unit
    std::vector<Series> series;
};

void write_panel(std::ostream& svg, double top, const Panel& panel, const std::string& key_name,
                 const std::vector<double>& keys, const std::vector<double>& not_done) {
    const std::string& title = panel.title;
    const std::vector<Series>& series = panel.series;
    svg << "<text x=\"" << number(LEFT) << "\" y=\"" << number(top - 10) << "\" class=\"title\">" << escaped(title)
        << "</text>\n";
    svg << "<rect x=\"" << number(LEFT) << "\" y=\"" << number(top) << "\" width=\"" << number(PLOT_WIDTH)
        << "\" height=\"" << number(PLOT_HEIGHT) << "\" class=\"frame\"/>\n";
    // The x axis spans every step, with values or not.
    double x_low = INFINITY, x_high = -INFINITY, y_low = INFINITY, y_high = -INFINITY;
    for (double x : keys) x_low = std::min(x_low, x), x_high = std::max(x_high, x);
    for (const Series& s : series)
        for (const auto& [x, y] : s.points)
            if (!std::isnan(y)) y_low = std::min(y_low, y), y_high = std::max(y_high, y);
    if (x_low > x_high) return;
    if (x_high == x_low) x_low -= 0.5, x_high += 0.5;
    bool has_values = y_low <= y_high;
    if (!has_values) y_low = 0.0, y_high = 1.0;
    if (y_high == y_low) {
        double pad = y_low == 0.0 ? 1.0 : std::fabs(y_low) * 0.05;
        y_low -= pad, y_high += pad;
    }
    double y_pad = (y_high - y_low) * 0.05;
    y_low -= y_pad, y_high += y_pad;
    auto px = [&](double x) { return LEFT + (x - x_low) / (x_high - x_low) * PLOT_WIDTH; };
    auto py = [&](double y) { return top + PLOT_HEIGHT - (y - y_low) / (y_high - y_low) * PLOT_HEIGHT; };

    double y_step = 1.0, x_step = 1.0;
    if (has_values) {
        std::vector<double> y_ticks = ticks(y_low, y_high, y_step);
        AxisScale y_scale = axis_scale(panel.quantity, y_ticks);
        double middle = top + PLOT_HEIGHT / 2;
        svg << "<text x=\"20\" y=\"" << number(middle) << "\" transform=\"rotate(-90 20 " << number(middle)
            << ")\" class=\"yaxis\">" << escaped(y_scale.label) << "</text>\n";
        for (double t : y_ticks) {
            svg << "<line x1=\"" << number(LEFT) << "\" x2=\"" << number(LEFT + PLOT_WIDTH) << "\" y1=\""
                << number(py(t)) << "\" y2=\"" << number(py(t)) << "\" class=\"grid\"/>\n";
            svg << "<text x=\"" << number(LEFT - 6) << "\" y=\"" << number(py(t) + 4) << "\" class=\"ylabel\">"
                << tick_label(t / y_scale.divisor, y_step / y_scale.divisor) << "</text>\n";
        }
    } else {
        svg << "<text x=\"" << number(LEFT + PLOT_WIDTH / 2) << "\" y=\"" << number(top + PLOT_HEIGHT / 2)
            << "\" class=\"empty\">no values</text>\n";
    }
    // Step numbers are whole; times are ticked in the unit shown.
    bool by_step = key_name == STEP_COLUMN;
    AxisScale x_scale = by_step ? AxisScale{1.0, "step"} : time_scale(std::max(std::fabs(x_low), std::fabs(x_high)));
    std::vector<double> x_ticks = ticks(x_low / x_scale.divisor, x_high / x_scale.divisor, x_step, by_step ? 1.0 : 0.0);
    for (double t : x_ticks)
        svg << "<text x=\"" << number(px(t * x_scale.divisor)) << "\" y=\"" << number(top + PLOT_HEIGHT + 16)
            << "\" class=\"xlabel\">" << tick_label(t, x_step) << "</text>\n";
    svg << "<text x=\"" << number(LEFT + PLOT_WIDTH) << "\" y=\"" << number(top + PLOT_HEIGHT + 32)
        << "\" class=\"axis\">" << escaped(x_scale.label) << "</text>\n";

    // A step not done: a dashed line across the panel and a cross on the axis.
    for (double x : not_done) {
        svg << "<line class=\"notdone-line\" x1=\"" << number(px(x)) << "\" x2=\"" << number(px(x)) << "\" y1=\""
            << number(top) << "\" y2=\"" << number(top + PLOT_HEIGHT) << "\"/>\n";
        write_not_done_mark(svg, px(x), top + PLOT_HEIGHT);
    }

    double legend_y = top + 14;
    for (size_t i = 0; i < series.size(); ++i, legend_y += 18) {
        const Series& s = series[i];
        const char* colour = COLOURS[i % (sizeof COLOURS / sizeof COLOURS[0])];
        // One line per run of steps with values; a step without one leaves a gap.
        bool open = false;
        for (const auto& [x, y] : s.points) {
            if (std::isnan(y)) {
                if (open) svg << "\"/>\n";
                open = false;
                continue;
            }
            if (!open) svg << "<polyline class=\"line\" stroke=\"" << colour << "\" points=\"";
            open = true;
            svg << number(px(x)) << "," << number(py(y)) << " ";
        }
        if (open) svg << "\"/>\n";
        for (const auto& [x, y] : s.points)
            if (!std::isnan(y))
                svg << "<circle cx=\"" << number(px(x)) << "\" cy=\"" << number(py(y)) << "\" r=\"2.5\" fill=\""
                    << colour << "\"/>\n";
        svg << "<line x1=\"" << number(LEFT + PLOT_WIDTH + 14) << "\" x2=\"" << number(LEFT + PLOT_WIDTH + 34)
            << "\" y1=\"" << number(legend_y - 4) << "\" y2=\"" << number(legend_y - 4) << "\" stroke=\"" << colour
            << "\" stroke-width=\"2\"/>\n";
        svg << "<text x=\"" << number(LEFT + PLOT_WIDTH + 40) << "\" y=\"" << number(legend_y) << "\" class=\"legend\">"
            << escaped(s.label) << "</text>\n";
    }
    if (!not_done.empty()) {
        write_not_done_mark(svg, LEFT + PLOT_WIDTH + 24, legend_y - 4);
        svg << "<text x=\"" << number(LEFT + PLOT_WIDTH + 40) << "\" y=\"" << number(legend_y)
            << "\" class=\"legend\">not done: no values</text>\n";
    }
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

void write_plot(const std::string& path, const RunRecord& run, const std::vector<std::string>& quantities) {
    std::ostringstream svg;
    double height = TOP + static_cast<double>(quantities.size()) * (PANEL_HEIGHT + PANEL_GAP);
    svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << number(WIDTH) << "\" height=\"" << number(height)
        << "\" viewBox=\"0 0 " << number(WIDTH) << " " << number(height) << "\">\n"
        << "<style>text{font-family:sans-serif;font-size:12px}.title{font-size:14px;font-weight:bold}"
           ".frame{fill:none;stroke:#444}.grid{stroke:#ddd}.ylabel{text-anchor:end}.xlabel{text-anchor:middle}"
           ".axis{text-anchor:end;fill:#444}.yaxis{text-anchor:middle;fill:#444}.empty{text-anchor:middle;fill:#888}"
           ".line{fill:none;stroke-width:1.5}.notdone{fill:none;stroke:#d00;stroke-width:2}"
           ".notdone-line{stroke:#d00;stroke-dasharray:4,3}</style>\n"
        << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
        << "<text x=\"" << number(LEFT) << "\" y=\"24\" class=\"title\">" << escaped("nxcouple: " + run.model)
        << "</text>\n";
    std::vector<double> keys;
    for (const StepRecord& step : run.steps) keys.push_back(step.key);
    std::vector<double> not_done = run.steps_not_done();
    for (size_t p = 0; p < quantities.size(); ++p) {
        int value = plotted_value(quantities[p]);
        bool power = value == POWER_VALUE;
        Panel panel;
        panel.quantity = quantities[p];
        std::vector<Series>& series = panel.series;
        for (size_t t = 0; t < run.taps.size(); ++t) {
            const Tap& tap = run.taps[t];
            if (power ? tap.type != BRANCH_INLET : tap.type != WELL) continue;
            Series s{tap.name, {}};
            bool non_zero = false;
            bool any = false;
            for (const StepRecord& step : run.steps) {
                double v = step.taps[t][value];
                s.points.push_back({step.key, v});
                any = any || !std::isnan(v);
                non_zero = non_zero || (!std::isnan(v) && v != 0.0);
            }
            // Only the branches that have a compressor.
            if (power && !non_zero) continue;
            if (any) series.push_back(std::move(s));
        }
        panel.title = quantities[p] + (power ? " of the compressors" : " of the wells");
        write_panel(svg, TOP + 30 + static_cast<double>(p) * (PANEL_HEIGHT + PANEL_GAP), panel, run.key_name, keys,
                    not_done);
    }
    svg << "</svg>\n";
    write_output_file(path, svg.str());
}

}  // namespace nxcouple
