// Helpers of the stand-in tests.
#include "standin_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/test_support.h"
#include "util/text.h"
#include "util/text_utils.h"

namespace nx::test {

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

EngineProcess::EngineProcess(const std::string& arguments) {
    process_ = platform::start_process(standin_engine().c_str(), arguments.c_str());
}

// A process still running is terminated and given up to 10 seconds to go. The handle is released
// last, because the polling still needs it.
EngineProcess::~EngineProcess() {
    if (process_ == 0) return;
    if (!ended()) {
        platform::terminate_process(process_);
        test::wait_until([this] { return platform::process_ended(process_); }, 10 * 1000);
    }
    platform::release_process(process_);
}

// The end is remembered once seen, so the platform is not asked again. A process that never
// started counts as ended.
bool EngineProcess::ended() {
    if (process_ == 0) return true;
    if (!ended_) ended_ = platform::process_ended(process_);
    return ended_;
}

bool EngineProcess::wait_for_end(int seconds) {
    return test::wait_until([this] { return ended(); }, seconds * 1000);
}

bool run_engine(const std::string& arguments) {
    EngineProcess engine(arguments);
    // started() has to be asked first: wait_for_end() returns true at once for a process that
    // never started.
    return engine.started() && engine.wait_for_end();
}

const std::string& SolutionRecord::t(int n) const {
    static const std::string none;
    // With four tokens, t(4) is tokens[3] and t(5) is the empty text. That text is static, so the
    // returned reference stays valid.
    return n >= 1 && static_cast<size_t>(n) <= tokens.size() ? tokens[static_cast<size_t>(n) - 1] : none;
}

std::vector<SolutionRecord> read_solution_records(const std::string& path) {
    std::vector<SolutionRecord> records;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        Record field(TextView(line.data(), static_cast<int32_t>(line.size())));
        FixedText<30> first;
        GET_TOKEN(field, 1, first);
        if (!first.view().starts_with("PNSA")) continue;
        SolutionRecord record;
        record.tokens.push_back(trimmed(first));
        FixedText<15> second;
        GET_TOKEN(field, 2, second);
        // Stored even when blank, so that later tokens keep their numbers; each record therefore
        // has at least two tokens.
        record.tokens.push_back(trimmed(second));
        for (int32_t n = 3;; ++n) {
            FixedText<16> token;
            GET_TOKEN(field, n, token);
            // The first blank token from the third on ends the record.
            if (token.is_blank()) break;
            record.tokens.push_back(trimmed(token));
        }
        records.push_back(record);
    }
    return records;
}

std::vector<SolutionRecord> records_of(const std::vector<SolutionRecord>& records, const std::string& kind,
                                       const std::string& t4) {
    std::vector<SolutionRecord> found;
    for (const SolutionRecord& r : records)
        if (r.t(2) == kind && (t4.empty() || r.t(4) == t4)) found.push_back(r);
    return found;
}

SolutionRecord record_for(const std::vector<SolutionRecord>& records, const std::string& kind, const std::string& name,
                          const std::string& t4) {
    std::vector<SolutionRecord> found;
    for (const SolutionRecord& r : records_of(records, kind, t4))
        if (r.t(3) == name) found.push_back(r);
    // An expectation that does not stop the test: with no match the caller gets a record whose
    // tokens all read as "", with several the first one.
    EXPECT_EQ(found.size(), 1u) << kind << " " << name << " " << t4;
    return found.empty() ? SolutionRecord() : found[0];
}

bool as_number(const std::string& token, double& value) {
    if (token.empty()) return false;
    char* stop = nullptr;
    value = std::strtod(token.c_str(), &stop);
    // The whole token has to be used up: "12x" is refused, although value has become 12 by then.
    return stop != token.c_str() && *stop == '\0';
}

double number(const std::string& token) {
    double value = 0.0;
    EXPECT_TRUE(as_number(token, value)) << "\"" << token << "\"";
    return value;
}

bool read_profile(const std::string& path, Profile& profile) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    auto token = [](const std::string& text, int32_t n) {
        Record field(TextView(text.data(), static_cast<int32_t>(text.size())));
        FixedText<20> t;
        GET_TOKEN(field, n, t);
        return trimmed(t);
    };
    // The column count is on the third line and the header scan starts at the fifth, so fewer
    // lines cannot be a profile.
    if (lines.size() < 5) return false;
    double columns;
    if (!as_number(token(lines[2], 1), columns) || !token(lines[2], 2).empty()) return false;
    profile.columns = static_cast<int>(columns);
    size_t at = 4;
    // Header lines up to the first whose first token does not begin with "*", that one included.
    while (at < lines.size()) {
        std::string second = token(lines[at], 2);
        if (second == "SI" || second == "ENG") profile.units = second;
        bool star = token(lines[at], 1).compare(0, 1, "*") == 0;
        // Steps past the line before testing it, so the first line without a star is skipped as
        // well.
        ++at;
        if (!star) break;
    }
    at += static_cast<size_t>(profile.columns);  // the column titles
    // Seven values go on a line, rounded up: 9 columns take (9 + 6) / 7 = 2 lines, 7 columns take
    // 1.
    size_t per_record = static_cast<size_t>((profile.columns + 6) / 7);
    while (at + per_record <= lines.size()) {
        std::vector<double> record;
        for (size_t k = 0; k < per_record; ++k) {
            const std::string& text = lines[at + k];
            // A blank line ends the data. Values gathered for an unfinished record are dropped,
            // and the result is true if a whole record came before.
            if (TextView(text.data(), static_cast<int32_t>(text.size())).is_blank()) return !profile.records.empty();
            // Full lines hold 7 values and the last one the rest: for 9 columns, 7 and then 9 - 7
            // = 2.
            int expected = k + 1 < per_record ? 7 : profile.columns - 7 * static_cast<int>(per_record - 1);
            for (int n = 1; n <= expected; ++n) {
                double v;
                if (!as_number(token(text, n), v)) return false;
                record.push_back(v);
            }
            if (!token(text, expected + 1).empty()) return false;
        }
        profile.records.push_back(record);
        at += per_record;
    }
    // Lines left over that do not fill a record make the file invalid.
    return at == lines.size() && !profile.records.empty();
}

void publish_command_file(const std::string& path, const std::vector<std::string>& lines) {
    // The last three characters are replaced, so the path needs a three-letter extension: "A.CMD"
    // is first written as "A.$$$". The inner block closes the stream before the rename, so the
    // file appears under its final name with all its lines.
    std::string temporary = path.substr(0, path.size() - 3) + "$$$";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        for (const std::string& line : lines) out << line << "\r\n";
    }
    std::error_code ignored;
    std::filesystem::rename(temporary, path, ignored);
}

}  // namespace nx::test
