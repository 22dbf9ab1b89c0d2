// The stand-in engine's log file. Portable code.
#include "engine_log.h"

namespace oxr {

void EngineLog::open(const std::string& path) {
    if (out_.is_open()) out_.close();
    out_.clear();
    out_.open(path, std::ios::out | std::ios::trunc);
}

void EngineLog::line(const std::string& text) {
    if (!out_.is_open()) return;
    out_ << text << '\n';
    out_.flush();
}

}  // namespace oxr
