// Text helpers of the stand-ins. Portable code.
#include "standin_text.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace standin {

namespace {
bool is_quote(char c) { return c == '\'' || c == '"'; }
bool is_separator(char c) { return c == ' ' || c == '\t'; }
bool is_directory_separator(char c) {
#if defined(_WIN32)
    return c == '\\' || c == '/';
#else
    return c == '/';
#endif
}
}  // namespace

std::vector<Token> tokenize(const std::string& line) {
    std::vector<Token> tokens;
    const std::string text = trim_right(line.substr(0, LINE_LENGTH));
    const size_t last = text.size();
    // The walk of the coupling's tokenizer, emitting each token the moment it
    // would hand it out; the position after the text counts as a blank.
    long start = -1, end = -1;
    size_t count = 0;
    bool in_quote = false, in_token = false;
    for (size_t i = 0; i <= last; ++i) {
        char c = i < last ? text[i] : ' ';
        if (is_quote(c)) {
            if (!in_quote) {
                in_quote = true;
                if (!in_token) {
                    start = static_cast<long>(i);
                    ++count;
                    in_token = true;
                }
            } else {
                in_quote = false;
                end = static_cast<long>(i);
                in_token = false;
            }
        } else if (!is_separator(c) && !in_quote && !in_token) {
            start = static_cast<long>(i);
            ++count;
            in_token = true;
        }
        if (is_separator(c) && !in_quote) {
            end = static_cast<long>(i) - 1;
            in_token = false;
        }
        if (!in_token && start >= 0 && end >= start && tokens.size() < count) {
            Token token{text.substr(start, end - start + 1), static_cast<size_t>(start), static_cast<size_t>(end + 1)};
            if (is_quote(token.text[0])) {
                // The text after the opening quote up to the next quote.
                std::string rest = text.substr(start);
                size_t close = rest.find_first_of("'\"", 1);
                token.text = close == std::string::npos ? rest.substr(1) : rest.substr(1, close - 1);
            }
            tokens.push_back(token);
        }
    }
    // A quote that never closes runs the last token to the end of the line.
    if (in_token && tokens.size() < count) {
        Token token{text.substr(start), static_cast<size_t>(start), last};
        if (is_quote(token.text[0])) token.text = token.text.substr(1);
        tokens.push_back(token);
    }
    return tokens;
}

std::string first_token(const std::string& text) {
    std::vector<Token> tokens = tokenize(text);
    return tokens.empty() ? std::string() : tokens[0].text;
}

std::string strip_quotes(const std::string& text) {
    std::string result = text.substr(0, text.find_last_not_of(' ') + 1);  // blanks only, as the coupling trims
    if (!result.empty() && is_quote(result[0])) result.erase(0, 1);
    size_t quote = result.find_first_of("'\"");
    if (quote != std::string::npos) result.erase(quote);
    return result;
}

std::string trim_right(const std::string& text) {
    size_t n = text.size();
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t' || text[n - 1] == '\r' || text[n - 1] == '\n')) --n;
    return text.substr(0, n);
}

std::string trim(const std::string& text) {
    std::string right = trim_right(text);
    size_t first = 0;
    while (first < right.size() && (right[first] == ' ' || right[first] == '\t')) ++first;
    return right.substr(first);
}

std::string upper(const std::string& text) {
    std::string result = text;
    for (char& c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return result;
}

std::string as_name(const std::string& text) {
    std::string name = text.substr(0, NAME_LENGTH);
    size_t n = name.size();
    while (n > 0 && name[n - 1] == ' ') --n;
    return name.substr(0, n);
}

bool same_name(const std::string& a, const std::string& b) { return upper(as_name(a)) == upper(as_name(b)); }

bool begins_with_ignoring_case(const std::string& text, const std::string& keyword) {
    return text.size() >= keyword.size() && upper(text.substr(0, keyword.size())) == upper(keyword);
}

RealText read_real(const std::string& text, double& value) {
    std::string t = trim(text);
    if (t.empty()) return RealText::bad;
    char* stop = nullptr;
    double v = std::strtod(t.c_str(), &stop);
    if (stop == t.c_str() || *stop != '\0') return RealText::bad;
    if (!std::isfinite(v)) return RealText::not_finite;
    value = v;
    return RealText::finite;
}

bool parse_number(const std::string& text, double& value) { return read_real(text, value) == RealText::finite; }

bool parse_integer(const std::string& text, long& value) {
    std::string t = trim(text);
    if (t.empty()) return false;
    char* stop = nullptr;
    errno = 0;
    long v = std::strtol(t.c_str(), &stop, 10);
    if (stop == t.c_str() || *stop != '\0' || errno == ERANGE) return false;
    value = v;
    return true;
}

std::string format_real(double value) {
    if (!std::isfinite(value)) value = 0.0;
    if (std::fabs(value) < 1e-30) value = 0.0;  // no "-0" and no denormals in the files
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.7g", value);
    return buffer;
}

bool read_lines(const std::string& path, std::vector<std::string>& lines) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    lines.clear();
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return true;
}

std::string directory_of(const std::string& path) {
    std::string trimmed = trim_right(path);
    // Searched from the end down to the second character, as the coupling does.
    for (size_t i = trimmed.size(); i >= 2; --i)
        if (is_directory_separator(trimmed[i - 1])) return trimmed.substr(0, i);
    return std::string();
}

std::string replace_last_three(const std::string& path, const std::string& ending) {
    std::string trimmed = trim_right(path);
    size_t stem = trimmed.size() >= 3 ? trimmed.size() - 3 : 0;
    return trimmed.substr(0, stem) + ending;
}

bool name_stays_in_directory(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string::npos;
}

}  // namespace standin
