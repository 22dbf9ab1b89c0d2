// The stand-in engine's log file in the model directory: what it read, what it
// solved and why a solve failed. Portable code.
#pragma once

#include <fstream>
#include <string>
#include <vector>

namespace oxr {

class EngineLog {
public:
    // Starts the log at path, replacing an earlier one, with the lines written
    // before it was opened. A log that cannot be opened is not kept; the engine
    // runs all the same.
    void open(const std::string& path);
    bool is_open() const { return out_.is_open(); }
    void line(const std::string& text);

private:
    std::ofstream out_;
    std::vector<std::string> early_;
};

}  // namespace oxr
