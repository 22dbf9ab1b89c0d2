// The runner's progress on its error stream.
#include "progress.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace nxcouple {

namespace {

// Blanks over the line the cursor is on (any terminal, no control sequences).
std::ostream& clear_line(std::ostream& error) { return error << "\r" << std::string(72, ' ') << "\r"; }

// The time left, judged from the steps done.
std::string time_left(size_t done, size_t steps, double elapsed) {
    if (done == 0) return "";
    return clock_text(elapsed / static_cast<double>(done) * static_cast<double>(steps - done));
}

std::string step_time(double seconds) {
    char text[32];
    if (seconds < 1.0)
        std::snprintf(text, sizeof text, "%.1f ms", seconds * 1000.0);
    else
        std::snprintf(text, sizeof text, "%.2f s", seconds);
    return text;
}

}  // namespace

std::string clock_text(double seconds) {
    long whole = std::lround(seconds);
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

void Progress::starting() {
    if (kind_ == ProgressKind::quiet) return;
    error_ << "starting: the library reads the model and runs a first calculation";
    error_ << (kind_ == ProgressKind::lines ? "\n" : "") << std::flush;
}

// "step 3 of 10  elapsed 0:06  left about 0:14" while step 3 runs, over itself.
void Progress::step_begins(size_t step, double elapsed) {
    if (kind_ != ProgressKind::terminal) return;
    if (step == 1) clear_line(error_);
    error_ << "\rstep " << step << " of " << steps_ << "  elapsed " << clock_text(elapsed);
    std::string left = time_left(step - 1, steps_, elapsed);
    if (!left.empty()) error_ << "  left about " << left;
    error_ << "   " << std::flush;
}

// "step 3 of 10: done in 5.6 ms; elapsed 0:06, left about 0:14" once a step has ended.
void Progress::step_ends(size_t step, bool done, double step_seconds, double elapsed) {
    if (kind_ != ProgressKind::lines) return;
    bool due = !any_line_ || !done || step == steps_ || elapsed - last_line_ >= LINE_INTERVAL_SECONDS;
    if (!due) return;
    any_line_ = true;
    last_line_ = elapsed;
    error_ << "step " << step << " of " << steps_ << ": " << (done ? "done" : "NOT DONE") << " in "
           << step_time(step_seconds) << "; elapsed " << clock_text(elapsed);
    if (step < steps_) error_ << ", left about " << time_left(step, steps_, elapsed);
    error_ << "\n" << std::flush;
}

void Progress::finished(double elapsed) {
    if (kind_ == ProgressKind::quiet) return;
    if (kind_ == ProgressKind::terminal) clear_line(error_);
    error_ << steps_ << (steps_ == 1 ? " step in " : " steps in ") << clock_text(elapsed) << "\n" << std::flush;
}

}  // namespace nxcouple
