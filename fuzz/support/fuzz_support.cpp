// What every fuzz target shares. Native only: the harness, not the library,
// reaches the file system directly here.
#include "support/fuzz_support.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdlib.h>  // mkdtemp

#include "platform/platform.h"
#include "support/faulty_files.h"
#include "util/file_units.h"

namespace fs = std::filesystem;

namespace nx::fuzz {

namespace {

// Files beside the folder, named like the library's work files, that must
// survive every input unchanged.
const char* const BESIDE_THE_FOLDER[] = {"KEEP.TNT", "KEEP.TNB", "KEEP.TN1", "KEEP.PNS",   "KEEP.PLC",
                                         "KEEP.PLT", "KEEP.RST", "KEEP.LOG", "SUICIDE.now"};
// sizeof counts the closing null too: the array has 31 bytes, each file gets 30, and
// check_after_input compares file sizes with sizeof minus 1.
const char BESIDE_CONTENT[] = "left here by the fuzz harness\n";

// Set once by the Sandbox constructor, with its closing slash, so that a sibling such as
// ".../workshop/A" does not match as a prefix.
std::string folder_in_force;

// After the prefix there must be a name with no further slash: ".../work/A.LOG" passes, while
// ".../work/" and ".../work/../KEEP.LOG" do not.
bool inside_folder(const char* path) {
    if (path == nullptr || std::strncmp(path, folder_in_force.c_str(), folder_in_force.size()) != 0) return false;
    const char* name = path + folder_in_force.size();
    return *name != '\0' && std::strchr(name, '/') == nullptr;
}

void refuse_outside(const char* operation, const char* path) {
    if (!inside_folder(path))
        fail("%s of a path outside the fuzz folder %s: \"%s\"", operation, folder_in_force.c_str(),
             path != nullptr ? path : "(null)");
}

// Every path the library names, checked before the call is made; a listed
// folder must be the fuzz folder itself.
void refuse_paths_outside(const test::FileCallSeen& call) {
    switch (call.call) {
        case test::FileCall::open: refuse_outside("open", call.path); break;
        case test::FileCall::rename:
            refuse_outside("rename", call.path);
            refuse_outside("rename", call.to);
            break;
        case test::FileCall::remove: refuse_outside("remove", call.path); break;
        case test::FileCall::kind: refuse_outside("look-up", call.path); break;
        case test::FileCall::list:
            // The folder may be named with or without its closing slash, hence the two
            // comparisons.
            if (std::string(call.path) + "/" != folder_in_force && call.path != folder_in_force)
                fail("listing of a folder other than the fuzz folder %s: \"%s\"", folder_in_force.c_str(), call.path);
            break;
        default: break;
    }
}

// The table in force from the sandbox's making to the end of the process.
test::FaultyFiles* files = nullptr;

// A file that cannot be opened reads as an empty string, so a caller cannot tell it from an empty
// file.
std::string read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A copy apart from the sandbox's root_: the handler is registered inside the constructor, so at
// exit it runs after the static Sandbox is destroyed. This string, built before main, still exists
// then.
std::string root_to_remove;
void remove_root() {
    std::error_code ignored;
    // Empty when fail is called before the sandbox is complete. The error_code overload keeps a
    // failed removal from throwing during exit or before the abort.
    if (!root_to_remove.empty()) fs::remove_all(root_to_remove, ignored);
}

}  // namespace

void fail(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    std::fputs("FUZZ FAULT: ", stderr);
    std::vfprintf(stderr, format, arguments);
    std::fputc('\n', stderr);
    va_end(arguments);
    remove_root();  // libFuzzer ends without the exit handlers; the input alone repeats the fault
    std::abort();
}

Sandbox& Sandbox::get() {
    static Sandbox sandbox;
    return sandbox;
}

Sandbox::Sandbox() {
    // Files are made and deleted for every input: a memory file system where there is one.
    std::error_code ignored;
    const char* chosen = std::getenv("NXLINK_FUZZ_DIR");
    fs::path base = chosen != nullptr                       ? fs::path(chosen)
                    : fs::is_directory("/dev/shm", ignored) ? fs::path("/dev/shm")
                                                            : fs::temp_directory_path();
    // mkdtemp overwrites the six X's in place, so the string must be writable and holds the real
    // folder name afterwards.
    std::string pattern = (base / "nxlink-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) fail("cannot make a folder from %s", pattern.c_str());
    root_ = pattern;
    folder_ = root_ + "/work/";
    fs::create_directory(folder_);
    for (const char* name : BESIDE_THE_FOLDER) std::ofstream(root_ + "/" + name, std::ios::binary) << BESIDE_CONTENT;
    // Set before the check is installed, since refuse_paths_outside compares against it.
    folder_in_force = folder_;
    files = new test::FaultyFiles();
    files->before_each(refuse_paths_outside);
    root_to_remove = root_;
    std::atexit(remove_root);
}

void Sandbox::write(const std::string& name, const std::string& bytes) const {
    std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    // A failed open leaves the stream failed and the write does nothing, so this test reports it
    // too.
    if (!out) fail("cannot write %s", file(name).c_str());
}

std::string Sandbox::read(const std::string& name) const { return read_whole(file(name)); }

std::vector<std::string> Sandbox::names() const {
    std::vector<std::string> found;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_)) found.push_back(entry.path().filename());
    // Directory iteration has no specified order; sorting makes the lists of two runs comparable.
    std::sort(found.begin(), found.end());
    return found;
}

void Sandbox::empty() const {
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_)) fs::remove_all(entry.path());
}

void Sandbox::check_after_input() const {
    check_units_free();
    // Each planted name starts as false and turns true when met. A name not in the map was
    // created, and one still false at the end was deleted.
    std::map<std::string, bool> expected;
    for (const char* name : BESIDE_THE_FOLDER) expected[name] = false;
    for (const fs::directory_entry& entry : fs::directory_iterator(root_)) {
        std::string name = entry.path().filename();
        if (name == "work") continue;
        auto found = expected.find(name);
        if (found == expected.end()) fail("created beside the fuzz folder: %s", name.c_str());
        // Their content is only opened through the table, whose check refuses it.
        if (entry.file_size() != sizeof BESIDE_CONTENT - 1) fail("changed beside the fuzz folder: %s", name.c_str());
        found->second = true;
    }
    for (const auto& [name, seen] : expected)
        if (!seen) fail("deleted beside the fuzz folder: %s", name.c_str());
}

void set_read_limit(int32_t bytes) {
    // Called for its side effect: files is null until the sandbox has been made.
    Sandbox::get();
    files->limit_reads(bytes);
}

// All units are held at once before any is closed. Closing each straight away could hand out the
// same free unit again and hide one still in use. With 49 units and two kept, the 48th open fails
// and the message says 47 of 49 free.
void check_units_free() {
    constexpr int32_t UNIT_COUNT = LAST_UNIT - FIRST_UNIT + 1;
    int32_t units[UNIT_COUNT];
    for (int32_t i = 0; i < UNIT_COUNT; ++i) {
        int32_t status = 0;
        units[i] = 0;
        FILE_UNITS_open(units[i], status);
        if (status != 0) fail("a file unit was not given back (%d of %d free)", int(i), int(UNIT_COUNT));
    }
    for (int32_t unit : units) FILE_UNITS_close(unit);
}

std::vector<std::string> split_input(const uint8_t* data, size_t size, char separator, size_t max_parts) {
    // Starting with one part means empty input gives one empty string, never an empty list.
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < size; ++i) {
        char c = char(data[i]);
        // Once max_parts is reached, separators become ordinary characters: "a,b,c" split at a
        // comma with max_parts 2 gives "a" and "b,c". Adjacent separators give empty parts.
        if (c == separator && parts.size() < max_parts)
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

}  // namespace nx::fuzz
