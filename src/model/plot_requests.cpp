// The plot requests and the values given for them. Portable code.
#include "model/plot_requests.h"

#include "model/scanner.h"

namespace nx {

namespace {

PlotCase PLOT_CASE_TABLE[PLOT_CASE_COUNT] = {};

}  // namespace

const PlotCase& plot_case(int32_t number) { return PLOT_CASE_TABLE[number - 1]; }

void number_plot_cases() {
    for (PlotCase& entry : PLOT_CASE_TABLE) entry.branch = 0;
    for (int32_t k = 1; k <= branch_list().count; ++k) {
        PLOT_CASE_TABLE[k - 1].branch = k;
        PLOT_CASE_TABLE[k - 1].kind = PLOT_KIND_COMPRESSOR_POWER;
    }
}

void store_plot_value(int32_t kind, int32_t branch, float value) {
    for (PlotCase& entry : PLOT_CASE_TABLE)
        if (entry.kind == kind && entry.branch == branch) entry.value = value;
}

void set_plot_case(int32_t number, const PlotCase& entry) {
    if (number >= 1 && number <= PLOT_CASE_COUNT) PLOT_CASE_TABLE[number - 1] = entry;
}

void reset_plot_cases() {
    for (PlotCase& entry : PLOT_CASE_TABLE) entry = PlotCase{};
}

}  // namespace nx
