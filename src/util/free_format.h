// Free-format keyword lines for the engine: text items as they stand, numbers
// right-aligned in fields of leading blanks. Portable code.
#pragma once

#include "util/text.h"

namespace nx {

// Significant digits and field widths of the two precisions.
constexpr int32_t DOUBLE_DIGITS = 15;
constexpr int32_t DOUBLE_FIELD = 23;
constexpr int32_t SINGLE_DIGITS = 7;
constexpr int32_t SINGLE_FIELD = 15;

// A number as the engine reads it back: fixed notation when its magnitude
// allows (exponents -4 to digits - 1), exponent notation otherwise, trailing
// zeros of the fraction dropped; right-aligned in its field. Returns the
// characters written into out (at most capacity; the field is widened for a
// number that needs more); 0, and nothing written, for a value that is not a
// finite number.
int32_t format_double(double value, char* out, int32_t capacity);
int32_t format_single(float value, char* out, int32_t capacity);

// One line of at most 256 characters, composed item by item. The line starts
// with one blank. An item that does not fit marks the line as overflowed and
// is not written.
class FreeFormatLine {
public:
    FreeFormatLine() { clear(); }

    void clear();
    FreeFormatLine& text(TextView item);
    FreeFormatLine& number(double value);
    FreeFormatLine& number(float value);

    // False once an item did not fit.
    bool fits() const { return fits_; }
    // The line so far, blank-padded to 256 characters.
    const Record& record() const { return record_; }
    // Characters written so far.
    int32_t length() const { return length_; }
    // Drops trailing blanks of what was written (before a text is joined to it).
    void trim();

private:
    void append(const char* chars, int32_t count);

    Record record_;
    int32_t length_ = 0;
    bool fits_ = true;
};

}  // namespace nx
