// Text helpers of the stand-ins: the keyword-file tokenizer, names, numbers and
// file names. Portable code, self-contained (the stand-ins are outside programs).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace standin {

// Names hold 16 significant characters and compare ignoring case.
constexpr size_t NAME_LENGTH = 16;
// Only the first 256 characters of a keyword-file line are looked at.
constexpr size_t LINE_LENGTH = 256;

struct Token {
    std::string text;  // a token that begins with a quote comes without its quotes
    size_t start;      // 0-based position of its first character in the line
    size_t end;        // one past its last character in the line
};

// Splits a line as the coupling's tokenizer does: blanks and tabs separate,
// single and double quotes group text interchangeably, a quote inside a token
// keeps the quoted text (quotes included) in that token, text right after a
// closing quote starts a new token. A quote that never closes ends the list.
std::vector<Token> tokenize(const std::string& line);
// The first token of a text, "" when there is none.
std::string first_token(const std::string& text);
// Drops a leading quote and cuts the text at the next quote of either kind.
std::string strip_quotes(const std::string& text);

std::string trim(const std::string& text);
std::string trim_right(const std::string& text);
std::string upper(const std::string& text);
// The name rule: cut to 16 characters, trailing blanks dropped.
std::string as_name(const std::string& text);
bool same_name(const std::string& a, const std::string& b);
bool begins_with_ignoring_case(const std::string& text, const std::string& keyword);

// The whole text (blanks around it allowed) as a real: a finite one, one that
// reads as infinity or NaN, or no number at all. The engine's one number reader.
enum class RealText { finite, not_finite, bad };
RealText read_real(const std::string& text, double& value);
// The whole text (blanks around it allowed) as a finite real or an integer.
bool parse_number(const std::string& text, double& value);
bool parse_integer(const std::string& text, long& value);
// A real in at most 14 characters ("%.7g"), for token-based files.
std::string format_real(double value);

// Reads a text file into lines without their line ends; false when it cannot be opened.
bool read_lines(const std::string& path, std::vector<std::string>& lines);

// The path up to and including its last directory separator ("" when none).
std::string directory_of(const std::string& path);
// The path without its last three characters, followed by ending ("X.TNT" -> "X.PNS").
std::string replace_last_three(const std::string& path, const std::string& ending);
// True when a branch name can name a file inside the model directory.
bool name_stays_in_directory(const std::string& name);

}  // namespace standin
