// A small reader of comma-separated values, one record a line: cells split at
// commas, a cell in double quotes may hold commas and doubled quotes. Enough
// for a schedule written by hand or saved from a spreadsheet; a quoted cell
// never spans lines.
#pragma once

#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace nxcouple {

struct CsvCell {
    std::string text;  // unquoted; an unquoted cell loses its surrounding blanks
    int column;        // 1-based position of the cell in its record
};

struct CsvRecord {
    int line = 0;  // 1-based line number in the file
    std::vector<CsvCell> cells;
};

// Why a line could not be split, and in which cell.
struct CsvFault {
    int line = 0;
    int column = 0;
    std::string what;
};

// Reads the stream record by record. Blank lines and lines whose first
// character is "#" are skipped; a byte-order mark at the start and a carriage
// return at a line's end are dropped.
class CsvReader {
public:
    explicit CsvReader(std::istream& input) : input_(input) {}

    // The next record; false at the end, or with fault set when a line is bad.
    bool next(CsvRecord& record, CsvFault& fault) {
        std::string line;
        while (std::getline(input_, line)) {
            ++line_number_;
            if (line_number_ == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.find_first_not_of(" \t") == std::string::npos || line[0] == '#') continue;
            record.line = line_number_;
            record.cells.clear();
            fault = {};
            if (!split(line, record.cells, fault.column, fault.what)) {
                fault.line = line_number_;
                return false;
            }
            return true;
        }
        return false;
    }

private:
    static std::string_view trim(std::string_view text) {
        size_t first = text.find_first_not_of(" \t");
        if (first == std::string_view::npos) return {};
        size_t last = text.find_last_not_of(" \t");
        return text.substr(first, last - first + 1);
    }

    static bool split(std::string_view line, std::vector<CsvCell>& cells, int& bad_column, std::string& what) {
        size_t at = 0;
        for (int column = 1;; ++column) {
            size_t start = at;
            while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
            CsvCell cell{std::string(), column};
            if (at < line.size() && line[at] == '"') {
                // Quoted: up to the closing quote, "" standing for one quote.
                ++at;
                for (;;) {
                    if (at >= line.size()) {
                        bad_column = column;
                        what = "a quote that is not closed on its line";
                        return false;
                    }
                    if (line[at] == '"') {
                        if (at + 1 < line.size() && line[at + 1] == '"') {
                            cell.text += '"';
                            at += 2;
                            continue;
                        }
                        ++at;
                        break;
                    }
                    cell.text += line[at++];
                }
                while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
                if (at < line.size() && line[at] != ',') {
                    bad_column = column;
                    what = "text after the closing quote";
                    return false;
                }
            } else {
                size_t end = line.find(',', start);
                if (end == std::string_view::npos) end = line.size();
                cell.text = std::string(trim(line.substr(start, end - start)));
                at = end;
            }
            cells.push_back(std::move(cell));
            if (at >= line.size()) return true;
            ++at;  // the comma
        }
    }

    std::istream& input_;
    int line_number_ = 0;
};

}  // namespace nxcouple
