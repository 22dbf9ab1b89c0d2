// The plot requests and the values given for them. Portable code.
#include "model/plot_requests.h"

#include "model/scanner.h"

namespace nx {

namespace {

PlotCase PLOT_CASE_TABLE[PLOT_CASE_COUNT] = {};

// The cases of each branch, so that a value the solution gives finds its cases
// without a pass over the table: per branch the first case, per case the next
// of its branch; 0 ends. Worked out again on the first store after a change.
int16_t FIRST_CASE[LIST_CAPACITY + 1];
int16_t NEXT_CASE[PLOT_CASE_COUNT + 1];
bool cases_indexed = false;

void index_cases() {
    for (int16_t& first : FIRST_CASE) first = 0;
    for (int32_t number = PLOT_CASE_COUNT; number >= 1; --number) {
        const int32_t branch = PLOT_CASE_TABLE[number - 1].branch;
        if (branch < 1 || branch > LIST_CAPACITY) continue;
        NEXT_CASE[number] = FIRST_CASE[branch];
        FIRST_CASE[branch] = int16_t(number);
    }
    cases_indexed = true;
}

}  // namespace

const PlotCase& plot_case(int32_t number) { return PLOT_CASE_TABLE[number - 1]; }

void number_plot_cases() {
    for (PlotCase& entry : PLOT_CASE_TABLE) entry.branch = 0;
    for (int32_t k = 1; k <= branch_list().count; ++k) {
        PLOT_CASE_TABLE[k - 1].branch = k;
        PLOT_CASE_TABLE[k - 1].kind = PLOT_KIND_COMPRESSOR_POWER;
    }
    cases_indexed = false;
}

void store_plot_value(int32_t kind, int32_t branch, float value) {
    if (branch < 1 || branch > LIST_CAPACITY) {
        for (PlotCase& entry : PLOT_CASE_TABLE)
            if (entry.kind == kind && entry.branch == branch) entry.value = value;
        return;
    }
    if (!cases_indexed) index_cases();
    for (int32_t number = FIRST_CASE[branch]; number != 0; number = NEXT_CASE[number]) {
        PlotCase& entry = PLOT_CASE_TABLE[number - 1];
        if (entry.kind == kind) entry.value = value;
    }
}

void set_plot_case(int32_t number, const PlotCase& entry) {
    if (number >= 1 && number <= PLOT_CASE_COUNT) PLOT_CASE_TABLE[number - 1] = entry;
    cases_indexed = false;
}

void reset_plot_cases() {
    for (PlotCase& entry : PLOT_CASE_TABLE) entry = PlotCase{};
    cases_indexed = false;
}

}  // namespace nx
