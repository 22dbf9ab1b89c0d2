// The files of a recorded calculation read back, from a recording of either
// format version: the contents file and its index (version 2) or the folder of
// each calculation (version 1). For the replay engine and the tests, outside
// the library: it takes memory as it goes. A recording is outside input: a
// name that is no plain file name, or a file that is not all there, is left
// out. The format is described in docs/recording.md.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <system_error>
#include <vector>
#include <zlib.h>

#include "recording_format.h"

namespace nx::recording {

struct RecordedFile {
    std::string name;
    std::string bytes;
};

namespace detail {

// A file name that stays in the folder it is put in: no separator of any
// platform, no "." or "..", no control byte.
inline bool plain_file_name(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (unsigned char c : name)
        if (c == '/' || c == '\\' || c == ':' || c < 0x20) return false;
    return true;
}

inline bool whole_number(const std::string& text, int64_t& value) {
    if (text.empty() || text.size() > 18) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

// A name as the index writes it, its bytes escaped; false for an escape that does not read.
inline bool unescaped(const std::string& text, std::string& name) {
    name.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            name += text[i];
            continue;
        }
        if (i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\')) {
            name += text[++i];
            continue;
        }
        if (i + 5 >= text.size() || text[i + 1] != 'u') return false;
        int32_t byte = unescaped_byte(text.data() + i + 2);
        if (byte < 0) return false;
        name += static_cast<char>(byte);
        i += 5;
    }
    return true;
}

struct Entry {
    int64_t stream = 0, offset = 0, size = 0;
};

// What the stream starting at that place in the contents file inflates to, at
// least the first `wanted` bytes of it when it holds them (a stream cut short
// gives what was flushed of it).
inline std::string inflated(std::ifstream& contents, int64_t stream, int64_t wanted) {
    std::string out;
    contents.clear();
    contents.seekg(stream);
    if (!contents) return out;
    z_stream inflater{};
    if (inflateInit(&inflater) != Z_OK) return out;
    std::vector<unsigned char> in(size_t(64) * 1024), piece(size_t(256) * 1024);
    int result = Z_OK;
    while (result != Z_STREAM_END && static_cast<int64_t>(out.size()) < wanted) {
        if (inflater.avail_in == 0) {
            contents.read(reinterpret_cast<char*>(in.data()), static_cast<std::streamsize>(in.size()));
            std::streamsize got = contents.gcount();
            if (got <= 0) break;
            inflater.next_in = in.data();
            inflater.avail_in = static_cast<uInt>(got);
        }
        inflater.next_out = piece.data();
        inflater.avail_out = static_cast<uInt>(piece.size());
        result = inflate(&inflater, Z_NO_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) break;
        out.append(reinterpret_cast<const char*>(piece.data()), piece.size() - inflater.avail_out);
        if (result == Z_BUF_ERROR && inflater.avail_in != 0) break;
    }
    inflateEnd(&inflater);
    return out;
}

// Version 2: the index read once for each part of each calculation, the last
// line for a name standing; read again only when another recording is asked
// for or the index has changed, so that replaying a long recording reads its
// index once rather than once a calculation. For one thread at a time.
using PartEntries = std::map<std::string, Entry>;
inline const PartEntries& indexed_part(const std::filesystem::path& recording, const std::string& key) {
    static std::filesystem::path read_for;
    static std::uintmax_t read_size = 0;
    static std::filesystem::file_time_type read_time;
    static std::map<std::string, PartEntries> parts;
    static const PartEntries none;
    std::error_code failed;
    std::uintmax_t size = std::filesystem::file_size(recording / INDEX_FILE, failed);
    if (failed) size = 0;
    std::filesystem::file_time_type time = std::filesystem::last_write_time(recording / INDEX_FILE, failed);
    if (read_for != recording || read_size != size || read_time != time) {
        parts.clear();
        read_for = recording;
        read_size = size;
        read_time = time;
        std::ifstream index(recording / INDEX_FILE, std::ios::binary);
        for (std::string line; std::getline(index, line);) {
            if (index.eof()) break;  // a last line without its line end
            size_t part_end = line.find('\t', line.find('\t') + 1);
            if (line.find('\t') == std::string::npos || part_end == std::string::npos) continue;
            std::vector<std::string> fields;
            size_t at = part_end + 1;
            for (int field = 0; field < 3; ++field) {
                size_t tab = line.find('\t', at);
                if (tab == std::string::npos) break;
                fields.push_back(line.substr(at, tab - at));
                at = tab + 1;
            }
            Entry entry;
            std::string name;
            if (fields.size() != 3 || !whole_number(fields[0], entry.stream) ||
                !whole_number(fields[1], entry.offset) || !whole_number(fields[2], entry.size) ||
                !unescaped(line.substr(at), name) || !plain_file_name(name))
                continue;
            parts[line.substr(0, part_end)][name] = entry;
        }
    }
    auto found = parts.find(key);
    return found != parts.end() ? found->second : none;
}

inline std::vector<RecordedFile> stored_part(const std::filesystem::path& recording, int32_t calculation,
                                             const std::string& part) {
    const PartEntries& entries = indexed_part(recording, std::to_string(calculation) + "\t" + part);
    // Each stream inflated once, as far as its files reach.
    std::map<int64_t, int64_t> reach;
    for (const auto& [name, entry] : entries)
        reach[entry.stream] = std::max(reach[entry.stream], entry.offset + entry.size);
    std::ifstream contents(recording / CONTENTS_FILE, std::ios::binary);
    std::map<int64_t, std::string> streams;
    for (const auto& [stream, wanted] : reach) streams[stream] = inflated(contents, stream, wanted);
    std::vector<RecordedFile> files;
    for (const auto& [name, entry] : entries) {
        const std::string& bytes = streams[entry.stream];
        if (entry.offset + entry.size > static_cast<int64_t>(bytes.size())) continue;  // not all there
        files.push_back({name, bytes.substr(static_cast<size_t>(entry.offset), static_cast<size_t>(entry.size))});
    }
    return files;
}

// Version 1: the plain files of the calculation's part folder, never a link.
inline std::vector<RecordedFile> folder_part(const std::filesystem::path& recording, int32_t calculation,
                                             const std::string& part) {
    std::vector<RecordedFile> files;
    char folder[CALCULATION_NAME_SIZE];
    if (!calculation_folder_name(calculation, folder)) return files;
    std::error_code failed;
    for (const std::filesystem::directory_entry& entry :
         std::filesystem::directory_iterator(recording / folder / part, failed)) {
        if (entry.is_symlink(failed) || !entry.is_regular_file(failed)) continue;
        std::ifstream file(entry.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        files.push_back({entry.path().filename().string(), bytes});
    }
    std::sort(files.begin(), files.end(), [](const RecordedFile& a, const RecordedFile& b) { return a.name < b.name; });
    return files;
}

}  // namespace detail

// True when the recording keeps its calculations' files in the contents file
// (version 2), false when in a folder each (version 1).
inline bool keeps_contents_file(const std::filesystem::path& recording) {
    std::error_code failed;
    return std::filesystem::exists(recording / INDEX_FILE, failed);
}

// The files of the calculation's part (GIVEN_FOLDER or ANSWER_FOLDER), by name.
inline std::vector<RecordedFile> recorded_files(const std::filesystem::path& recording, int32_t calculation,
                                                const std::string& part) {
    return keeps_contents_file(recording) ? detail::stored_part(recording, calculation, part)
                                          : detail::folder_part(recording, calculation, part);
}

}  // namespace nx::recording
