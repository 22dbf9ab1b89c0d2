// Fuzzes the model text file's rewrite and restore. The input is a model file,
// then after the byte 0x1E the queued lines, one a line. Beyond the sanitizers: the rewritten file holds the model's
// lines without their trailing blanks and then the queued lines; the restored
// file equals the original byte for byte; and the folder holds nothing more
// once the backups are deleted.
#include <string>
#include <vector>

#include "config/model_files.h"
#include "cycle/model_operations.h"
#include "support/fuzz_support.h"

namespace nx::fuzz {
namespace {

std::vector<std::string> queued_lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Each line of the text without its trailing blanks, a CR just before its LF
// (or the end of the file) taken as part of the line end.
std::string trimmed_lines(const std::string& text) {
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        line.erase(line.find_last_not_of(' ') + 1);
        out += line + "\n";
        start = end + 1;
    }
    return out;
}

// The model file after each rewrite: the queue is written out whenever it
// fills, and once more at the end.
std::string expected_rewrite(std::string model, const std::vector<std::string>& lines) {
    std::string appended;
    int32_t count = 0;
    auto rewrite = [&] {
        if (count > 0) model = trimmed_lines(model) + appended;
        appended.clear();
        count = 0;
    };
    for (const std::string& line : lines) {
        ++count;
        std::string record = line.substr(0, RECORD_LENGTH);
        appended += record + std::string(RECORD_LENGTH - record.size(), ' ') + "\n";
        if (count == TNT_BUFFER_CAPACITY) rewrite();
    }
    rewrite();
    return model;
}

}  // namespace
}  // namespace nx::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace nx;
    using namespace nx::fuzz;
    const Sandbox& sandbox = Sandbox::get();
    sandbox.empty();
    reset_model_operations();
    std::vector<std::string> parts = split_input(data, size, '\x1e', 2);
    const std::string& original = parts[0];
    const std::vector<std::string> lines = queued_lines(parts.size() > 1 ? parts[1] : std::string());
    // Two full queues and a few lines more show all the queue does; more only cost time.
    if (lines.size() > 2 * TNT_BUFFER_CAPACITY + 8) return -1;
    sandbox.write("FIELD.TNT", original);
    // Reads in pieces, now and then, so that lines and CR LF pairs straddle them.
    set_read_limit(size % 3 == 0 ? 0 : int32_t(1 + size * 7 % 509));

    const std::string path = sandbox.file("FIELD.TNT");
    config::set_model_path(1, view_of(path));
    setup_model_file(1);
    backup_model_file(1);
    for (const std::string& line : lines) queue_model_line(view_of(line));
    rewrite_model_files();
    FUZZ_CHECK(sandbox.read("FIELD.TNT") == expected_rewrite(original, lines), "the rewritten model differs");

    reinstate_model_file(1);
    FUZZ_CHECK(sandbox.read("FIELD.TNT") == original, "the restored model differs from the original");
    delete_model_backups();
    set_read_limit(0);
    const std::vector<std::string> left = sandbox.names();
    FUZZ_CHECK(left.size() == 1 && left[0] == "FIELD.TNT", "%zu files left in the folder", left.size());
    sandbox.check_after_input();
    return 0;
}
