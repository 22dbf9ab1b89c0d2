// What the runner shows while it runs: on a terminal one line drawn over
// itself; elsewhere (a batch job's log, a pipe) a plain line per step, at most
// one every few seconds, so that a job's log shows where a run is; nothing
// with --quiet.
#pragma once

#include <cstddef>
#include <ostream>

namespace nxcouple {

enum class ProgressKind { terminal, lines, quiet };

class Progress {
public:
    // The shortest time between two plain lines; a step not done and the
    // first and last steps have theirs whatever the time.
    static constexpr double LINE_INTERVAL_SECONDS = 2.0;

    Progress(std::ostream& error, ProgressKind kind, size_t steps) : error_(error), kind_(kind), steps_(steps) {}

    void starting();
    // elapsed: the seconds since the first step began.
    void step_begins(size_t step, double elapsed);
    void step_ends(size_t step, bool done, double step_seconds, double elapsed);
    void finished(double elapsed);

private:
    std::ostream& error_;
    ProgressKind kind_;
    size_t steps_;
    double last_line_ = 0.0;
    bool any_line_ = false;
};

// "0:06", "12:34", "1:02:03".
std::string clock_text(double seconds);

}  // namespace nxcouple
