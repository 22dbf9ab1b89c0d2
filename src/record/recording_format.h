// The recording format, alone: the names of a recording's files and folders,
// its version, and how texts are escaped in its calls file; with the names a
// replay and its engine pass each other. Shared by the library's recorder, the
// replay in nxcouple and the replay engine. Portable code: header only, no
// system header. The format is described in docs/recording.md.
#pragma once

#include <cstdint>

namespace nx::recording {

// The first line of the calls file names the format and its version; a replay
// reads this version and the first, and refuses any other.
constexpr char FORMAT_NAME[] = "nxlink-recording";
constexpr int32_t FORMAT_VERSION = 2;
constexpr int32_t FIRST_FORMAT_VERSION = 1;

// In the recording's folder: the calls file and the model folder as the first
// NXINI found it. The files of each calculation, what the engine was given and
// what it answered with, are its parts: in version 1 one folder per
// calculation with a folder per part, in version 2 the contents file and its
// index (below).
constexpr char CALLS_FILE[] = "calls.jsonl";
constexpr char MODEL_FOLDER[] = "model";
constexpr char GIVEN_FOLDER[] = "given";
constexpr char ANSWER_FOLDER[] = "answer";

// ---- The files of the calculations (version 2) ----
//
// The contents file is a run of zlib streams, one per part of a calculation
// that holds a file not stored before, each file flushed whole into it before
// its index line is written. The index has one line per file of a part:
//
//   calculation TAB part TAB stream TAB offset TAB size TAB name LF
//
// stream: where the zlib stream holding the file's bytes starts in the
// contents file; offset: where the bytes start in what that stream inflates
// to; size: how many they are; name: the file's name, its bytes escaped as in
// the calls file. A file unchanged since it was last stored points at that
// copy. A later line for the same calculation, part and name stands for it;
// a last line without its line end is left out.
constexpr char CONTENTS_FILE[] = "contents.z";
constexpr char INDEX_FILE[] = "contents.tsv";

// Calculation folders are "calc-" and the number in six digits.
constexpr int32_t CALCULATION_LIMIT = 999999;
constexpr int32_t CALCULATION_NAME_SIZE = 12;  // "calc-000001" and its terminator
// The folder name of a calculation from 1 to CALCULATION_LIMIT; false for any other.
inline bool calculation_folder_name(int32_t calculation, char (&name)[CALCULATION_NAME_SIZE]) {
    if (calculation < 1 || calculation > CALCULATION_LIMIT) return false;
    const char prefix[] = "calc-";
    for (int32_t i = 0; i < 5; ++i) name[i] = prefix[i];
    for (int32_t i = 10, rest = calculation; i >= 5; --i, rest /= 10) name[i] = char('0' + rest % 10);
    name[11] = '\0';
    return true;
}

// Texts longer than this are recorded cut to it, and marked so.
constexpr int32_t TEXT_LIMIT = 4096;

// ---- Texts in the calls file ----
//
// A text is a JSON string of bytes: '"' and '\' escaped with a backslash,
// every byte outside printable ASCII written \u00XX standing for that byte
// (not for a Unicode character). No other escape is written or read.

constexpr int32_t ESCAPE_CAPACITY = 6;  // the longest escape, "\u00XX"

// The byte as it is written in a text: into out, returning how many
// characters that takes (1, 2 or 6).
inline int32_t escaped(unsigned char byte, char (&out)[ESCAPE_CAPACITY]) {
    const char digits[] = "0123456789ABCDEF";
    if (byte == '"' || byte == '\\') {
        out[0] = '\\';
        out[1] = char(byte);
        return 2;
    }
    if (byte < 0x20 || byte > 0x7e) {
        const char start[] = "\\u00";
        for (int32_t i = 0; i < 4; ++i) out[i] = start[i];
        out[4] = digits[byte >> 4];
        out[5] = digits[byte & 0xF];
        return 6;
    }
    out[0] = char(byte);
    return 1;
}

// The value of one hexadecimal digit, either case; -1 for any other character.
inline int32_t hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The byte that the four hexadecimal digits after "\u" stand for; -1 when
// they are not four digits or stand for more than one byte.
inline int32_t unescaped_byte(const char* four_digits) {
    int32_t value = 0;
    for (int32_t i = 0; i < 4; ++i) {
        int32_t digit = hex_digit(four_digits[i]);
        if (digit < 0) return -1;
        value = value * 16 + digit;
    }
    return value <= 0xFF ? value : -1;
}

// ---- Between a replay and its engine ----
//
// The replay tells the replay engine, through its environment, the recording,
// its work folder, and the recorded and the replayed model folders, each in
// its long and short form. In the work folder the replay writes the number of
// the calculation under way before each calculating call, and the engine one
// line per file it was given that differs from the recorded one:
// calculation TAB file TAB line TAB recorded TAB replayed.
constexpr char REPLAY_RECORDING_VARIABLE[] = "NXREPLAY_RECORDING";
constexpr char REPLAY_WORK_VARIABLE[] = "NXREPLAY_WORK";
constexpr char REPLAY_RECORDED_FOLDER_VARIABLE[] = "NXREPLAY_RECORDED_FOLDER";
constexpr char REPLAY_RECORDED_SHORT_VARIABLE[] = "NXREPLAY_RECORDED_FOLDER_SHORT";
constexpr char REPLAY_FOLDER_VARIABLE[] = "NXREPLAY_FOLDER";
constexpr char REPLAY_SHORT_VARIABLE[] = "NXREPLAY_FOLDER_SHORT";
constexpr char REPLAY_CALCULATION_FILE[] = "calculation";
constexpr char REPLAY_DIVERGENCE_FILE[] = "divergences.txt";

}  // namespace nx::recording
