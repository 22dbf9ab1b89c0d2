// Reading a model text file's sink statements.
#include "model_sinks.h"

#include <fstream>

namespace nxcouple {

namespace {

// Collects the names of a model's sinks, in file order and in their own spelling. Each line is cut
// to LINE_LENGTH and split into two tokens: the first, in any case, tells a sink or source
// statement, the second holds the name. Sources are tracked too, because a name counts only at its
// first declaration.
constexpr size_t LINE_LENGTH = 256;  // the library looks at no more of a line
constexpr size_t NAME_LENGTH = 16;

std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The line's first two tokens: separated by blanks and tabs, quotes grouping.
std::vector<std::string> first_tokens(const std::string& line) {
    std::vector<std::string> tokens;
    size_t at = 0;
    while (tokens.size() < 2 && at < line.size()) {
        at = line.find_first_not_of(" \t", at);
        if (at == std::string::npos) break;
        std::string token;
        while (at < line.size() && line[at] != ' ' && line[at] != '\t') {
            char c = line[at];
            if (c == '\'' || c == '"') {
                // A quote may open inside a token: ab'c d'e gives "abc de". One left unclosed runs
                // to the line's end.
                size_t close = line.find(c, at + 1);
                if (close == std::string::npos) close = line.size();
                token += line.substr(at + 1, close - at - 1);
                at = close + 1;
            } else {
                token += c;
                ++at;
            }
        }
        tokens.push_back(token);
    }
    return tokens;
}

std::string well_name(const std::string& token) {
    // The name starts after the token's first five characters, whatever they are: "abcd:North"
    // gives "North". A token of five or fewer gives "", which the caller skips.
    std::string name = token.size() > 5 ? token.substr(5, NAME_LENGTH) : "";
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
}

}  // namespace

std::vector<std::string> sinks_of_model(const std::string& text_file) {
    std::ifstream file(text_file, std::ios::binary);
    std::vector<std::string> sinks, declared;
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> tokens = first_tokens(line.substr(0, LINE_LENGTH));
        if (tokens.size() < 2) continue;
        std::string keyword = lower(tokens[0]);
        // Only the beginning is compared, so "SINKS" counts as well.
        bool sink = keyword.compare(0, 4, "sink") == 0;
        if (!sink && keyword.compare(0, 6, "source") != 0) continue;
        std::string name = well_name(tokens[1]);
        bool seen = false;
        // Names match without regard to case: after a source "P1", a sink "p1" is left out.
        for (const std::string& earlier : declared) seen = seen || lower(earlier) == lower(name);
        if (seen || name.empty()) continue;
        declared.push_back(name);
        if (sink) sinks.push_back(name);
    }
    return sinks;
}

}  // namespace nxcouple
