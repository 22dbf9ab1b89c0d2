// The stand-in engine's log file. Portable code.
#include "engine_log.h"

namespace oxr {

void EngineLog::open(const std::string& path) {
    if (out_.is_open()) out_.close();
    out_.clear();
    out_.open(path, std::ios::out | std::ios::trunc);
    for (const std::string& text : early_) line(text);
    early_.clear();
}

void EngineLog::line(const std::string& text) {
    if (!out_.is_open()) {
        early_.push_back(text);
        return;
    }
    out_ << text << '\n';
    out_.flush();
}

}  // namespace oxr
