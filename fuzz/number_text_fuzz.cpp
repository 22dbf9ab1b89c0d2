// Fuzzes the list-directed number reader with texts. Beyond the sanitizers:
// reals and integers are read as a plain reading of their form says (the C
// library's strtof giving the value), and a scan never leaves its text.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

#include "readers/number_text.h"
#include "support/fuzz_support.h"

namespace nx::fuzz {
namespace {

constexpr size_t LONGEST_NUMBER = 64;  // the reader takes no longer real

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string without_blanks(const std::string& text) {
    size_t start = text.find_first_not_of(' ');
    if (start == std::string::npos) return std::string();
    return text.substr(start, text.find_last_not_of(' ') - start + 1);
}

// The form of a real: sign, digits with an optional point (one digit at least),
// an exponent of E or D in either case with an optional sign and digits.
// Returns the text as strtof takes it, or "" when it is no real.
std::string as_c_real(const std::string& text) {
    size_t at = 0, digits = 0;
    std::string c_text;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        if (text[at] == '-') c_text += '-';
        ++at;
    }
    for (; at < text.size() && is_digit(text[at]); ++at, ++digits) c_text += text[at];
    if (at < text.size() && text[at] == '.') {
        c_text += text[at++];
        for (; at < text.size() && is_digit(text[at]); ++at, ++digits) c_text += text[at];
    }
    if (digits == 0) return std::string();
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E' || text[at] == 'd' || text[at] == 'D')) {
        c_text += 'e';
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) c_text += text[at++];
        size_t exponent_digits = 0;
        for (; at < text.size() && is_digit(text[at]); ++at, ++exponent_digits) c_text += text[at];
        if (exponent_digits == 0) return std::string();
    }
    return at == text.size() ? c_text : std::string();
}

NumberText expected_real(const std::string& text, float& value) {
    const std::string number = without_blanks(text);
    if (number.empty()) return NumberText::blank;
    const std::string c_text = as_c_real(number);
    if (c_text.empty() || number.size() > LONGEST_NUMBER) return NumberText::not_number;
    errno = 0;
    value = std::strtof(c_text.c_str(), nullptr);
    if (std::isinf(value)) return NumberText::not_number;  // beyond a single-precision real
    return NumberText::number;
}

NumberText expected_integer(const std::string& text, int32_t& value) {
    const std::string number = without_blanks(text);
    if (number.empty()) return NumberText::blank;
    size_t at = number[0] == '+' || number[0] == '-' ? 1 : 0;
    if (at == number.size()) return NumberText::not_number;
    int64_t magnitude = 0;
    for (; at < number.size(); ++at) {
        if (!is_digit(number[at])) return NumberText::not_number;
        magnitude = magnitude * 10 + (number[at] - '0');
        if (magnitude > int64_t(1) << 31) return NumberText::not_number;
    }
    const int64_t signed_value = number[0] == '-' ? -magnitude : magnitude;
    if (signed_value > INT32_MAX) return NumberText::not_number;
    value = int32_t(signed_value);
    return NumberText::number;
}

void check_real(const std::string& text) {
    float value = 0.0f, expected = 0.0f;
    const NumberText got = read_real(view_of(text), value);
    const NumberText wanted = expected_real(text, expected);
    FUZZ_CHECK(got == wanted, "\"%s\" read as kind %d, not %d", text.c_str(), int(got), int(wanted));
    if (got == NumberText::number)
        FUZZ_CHECK(same_bits(value, expected), "\"%s\" read as %.9g, not %.9g", text.c_str(), double(value),
                   double(expected));
}

void check_integer(const std::string& text) {
    int32_t value = 0, expected = 0;
    const NumberText got = read_integer(view_of(text), value);
    const NumberText wanted = expected_integer(text, expected);
    FUZZ_CHECK(got == wanted, "\"%s\" read as kind %d, not %d", text.c_str(), int(got), int(wanted));
    if (got == NumberText::number) FUZZ_CHECK(value == expected, "\"%s\" read as %d", text.c_str(), int(value));
}

// A scan from the start of the bytes, as the profile reader makes one, ends within them.
void check_scan(const uint8_t* data, size_t size) {
    const char* first = reinterpret_cast<const char*>(data);
    ScannedReal real{};
    NumberText result = NumberText::blank;
    const char* end = scan_real(first, first + size, real, result);
    FUZZ_CHECK(end >= first && end <= first + size, "the scan left its text");
    FUZZ_CHECK(result == NumberText::number || result == NumberText::not_number, "result %d", int(result));
    if (result == NumberText::number) {
        float value = real.to_float(), expected = 0.0f;
        const std::string scanned(first, size_t(end - first));
        FUZZ_CHECK(expected_real(scanned, expected) == NumberText::number, "\"%s\" scanned as a number",
                   scanned.c_str());
        FUZZ_CHECK(same_bits(value, expected), "\"%s\" scanned as %.9g", scanned.c_str(), double(value));
    }
}

}  // namespace
}  // namespace nx::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace nx::fuzz;
    // No real is longer than 64 characters.
    if (size > 2 * LONGEST_NUMBER) return -1;
    const std::string text(reinterpret_cast<const char*>(data), size);
    check_real(text);
    check_integer(text);
    check_scan(data, size);
    Sandbox::get().check_after_input();
    return 0;
}
