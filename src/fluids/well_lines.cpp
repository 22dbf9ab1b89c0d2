// The keyword lines of one source well. Portable code.
#include "fluids/well_lines.h"

#include "cycle/branch_keywords.h"
#include "cycle/model_operations.h"
#include "model/scanner.h"

namespace nx {

namespace {

bool holds_blank(TextView text) {
    for (int32_t i = 0; i < text.length(); ++i)
        if (text[i] == ' ' || text[i] == '\t') return true;
    return false;
}

bool holds(TextView text, char c) {
    for (int32_t i = 0; i < text.length(); ++i)
        if (text[i] == c) return true;
    return false;
}

}  // namespace

void start_well_line(FreeFormatLine& line, TextView well_name) {
    TextView name = well_name.trimmed();
    line.text("source").text(" name=");
    if (!holds_blank(name)) {
        line.text(name);
        return;
    }
    // Unquoted, the engine would read the name's first word as the well.
    TextView quote = holds(name, '\'') ? TextView("\"") : TextView("'");
    line.text(quote).text(name).text(quote);
}

FreeFormatLine& WellLines::about_well() {
    line_.clear();
    start_well_line(line_, well_list().at(well_).name);
    return line_;
}

FreeFormatLine& WellLines::for_branch() {
    line_.clear();
    return line_;
}

bool WellLines::queue_for_model() {
    if (!line_.fits()) return false;
    queue_model_line(line_.record());
    return true;
}

// The keyword tables resolve minus the well's index to the branch that serves it.
bool WellLines::queue_for_branch() {
    if (!line_.fits()) return false;
    queue_branch_line(-well_, line_.record());
    return true;
}

}  // namespace nx
