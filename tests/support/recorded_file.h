// A file of a recorded calculation, read back and changed, in either layout of
// a recording (its contents file, or a folder per calculation).
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <zlib.h>

#include "record/recorded_files.h"

namespace nx::test {

// The bytes of the file of the calculation's part (GIVEN_FOLDER or
// ANSWER_FOLDER); false when the recording holds none of that name.
inline bool recorded_file(const std::string& recording, int32_t calculation, const std::string& part,
                          const std::string& name, std::string* bytes = nullptr) {
    for (recording::RecordedFile& file : recording::recorded_files(recording, calculation, part)) {
        if (file.name != name) continue;
        if (bytes != nullptr) *bytes = std::move(file.bytes);
        return true;
    }
    return false;
}

// Replaces the file of the calculation's part by these bytes: in a contents
// file as a stream of its own at its end and an index line after the file's
// last, which stands for it; in a folder by writing it there.
inline void replace_recorded_file(const std::string& recording, int32_t calculation, const std::string& part,
                                  const std::string& name, const std::string& bytes) {
    namespace fs = std::filesystem;
    if (!recording::keeps_contents_file(recording)) {
        char folder[recording::CALCULATION_NAME_SIZE];
        recording::calculation_folder_name(calculation, folder);
        std::ofstream(fs::path(recording) / folder / part / name, std::ios::binary) << bytes;
        return;
    }
    uLongf packed_size = compressBound(static_cast<uLong>(bytes.size()));
    std::string packed(packed_size, '\0');
    compress2(reinterpret_cast<Bytef*>(&packed[0]), &packed_size, reinterpret_cast<const Bytef*>(bytes.data()),
              static_cast<uLong>(bytes.size()), 1);
    fs::path contents = fs::path(recording) / recording::CONTENTS_FILE;
    uintmax_t stream = fs::file_size(contents);
    std::ofstream(contents, std::ios::binary | std::ios::app).write(packed.data(), std::streamsize(packed_size));
    std::ofstream(fs::path(recording) / recording::INDEX_FILE, std::ios::binary | std::ios::app)
        << calculation << '\t' << part << '\t' << stream << "\t0\t" << bytes.size() << '\t' << name << '\n';
}

}  // namespace nx::test
