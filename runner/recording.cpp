// Reading a recording: a strict reader of the JSON the library writes, and the
// checks of every line against the recorded form.
#include "recording.h"

#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>

#include "nxlink.h"

namespace nxcouple {

namespace {

// ---- JSON: the subset the recorder writes ----

struct Json {
    // The type tells which of the fields below holds the value; the others stay empty. A number is
    // kept as its characters, so that the reader of a field can convert it straight to the width
    // it needs and lose no digits on the way.
    enum class Type { null, boolean, number, string, array, object };
    Type type = Type::null;
    bool boolean = false;
    std::string text;  // a number's characters, or a string's bytes
    std::vector<Json> items;
    // Kept in the order of the line, with each name once, since the reader refuses a repeated one.
    std::vector<std::pair<std::string, Json>> members;

    // Gives nullptr for a missing name, and also for a value that is no object, as its members are
    // empty. The pointer holds only while this object is alive and unchanged.
    const Json* member(const std::string& name) const {
        for (const auto& m : members)
            if (m.first == name) return &m.second;
        return nullptr;
    }
};

// The line is not the JSON accepted here. read_recording_text catches it together with LineError
// and puts the path and line number before it.
class Malformed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Objects, arrays, strings whose only escapes are \", \\ and \u00XX (one
// byte), numbers, true, false and null; nothing after the value.
class JsonReader {
public:
    // Keeps a reference and no copy, so the text must outlive the reader.
    explicit JsonReader(const std::string& text) : text_(text) {}

    Json whole() {
        Json value = read_value(0);
        skip_blanks();
        // A second value or stray characters after the first would otherwise be dropped without
        // notice.
        if (at_ < text_.size()) fail("text after the end of the value");
        return value;
    }

private:
    // Bounds the recursion of read_value, so that a long run of brackets cannot exhaust the stack.
    // The outermost value has depth 0, and the deepest the recorded form needs is 4: line, args,
    // argument, list, number.
    static constexpr int DEPTH_LIMIT = 8;

    // Positions are counted from 1 in messages, from 0 in at_.
    [[noreturn]] void fail(const std::string& why) const {
        throw Malformed(why + " at character " + std::to_string(at_ + 1));
    }
    void skip_blanks() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\r')) ++at_;
    }
    // Looks at the next character that is not blank without taking it. It fails at the end of the
    // text, so callers may use text_[at_] straight afterwards.
    char peek() {
        skip_blanks();
        if (at_ >= text_.size()) fail("the line ends inside a value");
        return text_[at_];
    }
    void expect(char c) {
        if (peek() != c) fail(std::string("'") + c + "' expected");
        ++at_;
    }
    void word(const char* w) {
        size_t n = std::strlen(w);
        // Near the end of the text the comparison sees fewer characters and fails, so nothing is
        // read past it. Letters following the word are left for the caller, which finds no comma
        // or bracket there.
        if (text_.compare(at_, n, w) != 0) fail("unknown word");
        at_ += n;
    }

    Json read_value(int depth) {
        if (depth > DEPTH_LIMIT) fail("values nested too deep");
        Json value;
        char c = peek();
        if (c == '{') {
            value.type = Json::Type::object;
            ++at_;
            // The empty object is handled first because the loop insists on a name. That also
            // refuses a comma before the closing brace: after {"a":1, a quote must come next.
            if (peek() == '}') {
                ++at_;
                return value;
            }
            for (;;) {
                if (peek() != '"') fail("a member name expected");
                std::string name = read_string();
                // member() would find the first of two equal names and hide the second, so a
                // repeat is an error.
                if (value.member(name) != nullptr) fail("member \"" + name + "\" twice");
                expect(':');
                value.members.emplace_back(name, read_value(depth + 1));
                if (peek() == ',') {
                    ++at_;
                    continue;
                }
                expect('}');
                return value;
            }
        }
        if (c == '[') {
            value.type = Json::Type::array;
            ++at_;
            // As with objects, an empty list ends here; in [1,] the reader meets the bracket where
            // a value must stand and fails.
            if (peek() == ']') {
                ++at_;
                return value;
            }
            for (;;) {
                value.items.push_back(read_value(depth + 1));
                if (peek() == ',') {
                    ++at_;
                    continue;
                }
                expect(']');
                return value;
            }
        }
        if (c == '"') {
            value.type = Json::Type::string;
            value.text = read_string();
            return value;
        }
        // The first letter decides which word must follow, and word() then checks it in full.
        if (c == 't' || c == 'f') {
            value.type = Json::Type::boolean;
            value.boolean = c == 't';
            word(c == 't' ? "true" : "false");
            return value;
        }
        if (c == 'n') {
            word("null");
            return value;
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            value.type = Json::Type::number;
            size_t start = at_;
            while (at_ < text_.size() && std::strchr("+-.0123456789eE", text_[at_]) != nullptr) ++at_;
            // The characters are gathered, not judged: 1-2 passes here and is refused by
            // read_integer or read_real, which demand that the conversion reach the end of the
            // text.
            value.text = text_.substr(start, at_ - start);
            return value;
        }
        fail("a value expected");
    }

    // Works on bytes and takes blanks inside the text as they stand, so it reads text_ directly
    // instead of through peek(), which would skip them.
    std::string read_string() {
        expect('"');
        std::string bytes;
        for (;;) {
            if (at_ >= text_.size()) fail("a text not closed");
            char c = text_[at_++];
            if (c == '"') return bytes;
            // The cast matters where char is signed: a byte from 0x80 up would be negative and be
            // mistaken for a control character.
            if (static_cast<unsigned char>(c) < 0x20) fail("a control character inside a text");
            if (c != '\\') {
                bytes += c;
                continue;
            }
            if (at_ >= text_.size()) fail("a text not closed");
            char e = text_[at_++];
            if (e == '"' || e == '\\') {
                bytes += e;
                continue;
            }
            // Four characters must remain before the digits are looked at, or the loop below would
            // read past the text.
            if (e != 'u' || at_ + 4 > text_.size()) fail("an escape the recording does not write");
            for (int i = 0; i < 4; ++i)
                if (nx::recording::hex_digit(text_[at_ + i]) < 0) fail("a \\u escape without four hexadecimal digits");
            int32_t value = nx::recording::unescaped_byte(text_.data() + at_);
            if (value < 0) fail("a \\u escape beyond one byte");
            at_ += 4;
            // One escape gives one byte, not a UTF-8 sequence, so a text's size can be compared
            // with the length the host passed.
            bytes += static_cast<char>(value);
        }
    }

    const std::string& text_;
    size_t at_ = 0;
};

// ---- Values of the recorded form ----

bool read_integer(const Json& value, int64_t& out) {
    if (value.type != Json::Type::number) return false;
    const char* end = value.text.data() + value.text.size();
    auto done = std::from_chars(value.text.data(), end, out);
    // The whole text has to be used up: 12.5 stops at the point and is refused, and so is a number
    // too large for 64 bits.
    return done.ec == std::errc() && done.ptr == end;
}

// A finite number as the shortest decimal, or a string of its hexadecimal bits.
template <typename Real, typename Bits>
bool read_real(const Json& value, Real& out) {
    if (value.type == Json::Type::string) {
        const std::string& t = value.text;
        // The text must have two digits for each byte: 10 characters with the 0x for a float, 18
        // for a double. Bits must therefore be as wide as Real, or the copy below would not fit.
        if (t.size() != 2 + 2 * sizeof(Bits) || t[0] != '0' || t[1] != 'x') return false;
        Bits bits = 0;
        auto done = std::from_chars(t.data() + 2, t.data() + t.size(), bits, 16);
        if (done.ec != std::errc() || done.ptr != t.data() + t.size()) return false;
        // Copies the bits unchanged, which also brings back values JSON numbers cannot express,
        // such as NaN and the infinities. 0x3f800000 read as a float is 1.
        std::memcpy(&out, &bits, sizeof out);
        return true;
    }
    if (value.type != Json::Type::number) return false;
    const char* end = value.text.data() + value.text.size();
    auto done = std::from_chars(value.text.data(), end, out);
    // Refuses leftover characters and values out of range: 1e50 is read as a double but not as a
    // float.
    return done.ec == std::errc() && done.ptr == end;
}

struct ArgumentForm {
    const char* name;
    ArgumentKind kind;
};

using K = ArgumentKind;

// Each export's arguments as the recording names them: a text the library
// writes is recorded going in and coming out.
constexpr ArgumentKind recorded_kind(ArgumentKind kind, bool written) {
    // Only a text changes its kind by direction; the other kinds have an "in" and an "out" part
    // whether or not the library writes them.
    return kind == ArgumentKind::text && written ? ArgumentKind::text_in_out : kind;
}
// Turns one entry of an export's argument list into its name and recorded kind. The direction is
// pasted into the name of a constant that tells whether the library writes the argument; position
// and unit are not used.
#define NXCOUPLE_FORM(POSITION, NAME, KIND, DIRECTION, UNIT) \
    {#NAME, recorded_kind(ArgumentKind::KIND, NXLINK_WRITES_##DIRECTION)},
#define NXCOUPLE_EXPORT_FORM(NAME) {Export::NAME, {NXLINK_ARGUMENTS_##NAME(NXCOUPLE_FORM)}},
const std::vector<ArgumentForm>& form_of(Export which) {
    // Built once, at the first call, from the same export list as the names below, so an export
    // added to that list gets its form without a change here.
    static const std::map<Export, std::vector<ArgumentForm>> forms = {NXLINK_EXPORTS(NXCOUPLE_EXPORT_FORM)};
    return forms.at(which);
}

#define NXCOUPLE_EXPORT_NAME(NAME) #NAME,
// Indexed by the Export value in export_name and turned back into one in export_named, so the
// enumeration must keep the order of NXLINK_EXPORTS.
const char* const EXPORT_NAMES[] = {NXLINK_EXPORTS(NXCOUPLE_EXPORT_NAME)};
constexpr int EXPORT_COUNT = static_cast<int>(std::size(EXPORT_NAMES));
constexpr int FRACTION_COUNT = NXLINK_COMPONENTS;

// The line is sound JSON but not a call or header of the recorded form.
class LineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A member that is present but null passes here; the caller's check of the type decides about it.
// The reference points into the object and lives no longer than it.
const Json& required(const Json& object, const char* name) {
    const Json* found = object.member(name);
    if (found == nullptr) throw LineError(std::string("\"") + name + "\" missing");
    return *found;
}

int64_t integer_member(const Json& object, const char* name) {
    int64_t value = 0;
    if (!read_integer(required(object, name), value))
        throw LineError(std::string("\"") + name + "\" is not a whole number");
    return value;
}

std::string string_member(const Json& object, const char* name) {
    const Json& value = required(object, name);
    if (value.type != Json::Type::string) throw LineError(std::string("\"") + name + "\" is not a text");
    return value.text;
}

// A text or null; "" for null.
std::string optional_string(const Json& object, const char* name) {
    const Json* value = object.member(name);
    // Missing and null mean the same, but a value of another type is still an error.
    if (value == nullptr || value->type == Json::Type::null) return "";
    if (value->type != Json::Type::string) throw LineError(std::string("\"") + name + "\" is not a text");
    return value->text;
}

int32_t whole_32(const Json& value, const std::string& where) {
    int64_t n = 0;
    // Read with 64 bits first, so that 2147483648 is refused instead of wrapping to a negative
    // number.
    if (!read_integer(value, n) || n < INT32_MIN || n > INT32_MAX)
        throw LineError(where + " is not a 32-bit whole number");
    return static_cast<int32_t>(n);
}

void read_numbers(const Json& value, std::vector<double>& out, const std::string& where) {
    // The count is checked before anything is indexed, so both lists of an argument end up with
    // exactly FRACTION_COUNT values.
    if (value.type != Json::Type::array || value.items.size() != FRACTION_COUNT)
        throw LineError(where + " is not a list of " + std::to_string(FRACTION_COUNT) + " numbers");
    out.resize(FRACTION_COUNT);
    for (int i = 0; i < FRACTION_COUNT; ++i)
        if (!read_real<double, uint64_t>(value.items[i], out[i]))
            throw LineError(where + " value " + std::to_string(i + 1) + " is not a number");
}

RecordedArgument read_argument(const Json& args, const ArgumentForm& form) {
    RecordedArgument a;
    a.name = form.name;
    a.kind = form.kind;
    const Json* value = args.member(form.name);
    std::string where = std::string("argument \"") + form.name + "\"";
    if (value == nullptr) throw LineError(where + " missing");
    // A null stands for the whole argument: it has no parts, and the values of the result stay at
    // their defaults. Users of the argument must look at null first.
    if (value->type == Json::Type::null) {
        a.null = true;
        return a;
    }
    if (value->type != Json::Type::object) throw LineError(where + " is not an object");
    // The lambda returns a reference into args; without the written return type it would copy the
    // value.
    auto part = [&](const char* name) -> const Json& {
        const Json* found = value->member(name);
        if (found == nullptr) throw LineError(where + " has no \"" + name + "\"");
        return *found;
    };
    switch (form.kind) {
        case K::integer:
            a.integer_in = whole_32(part("in"), where + " in");
            a.integer_out = whole_32(part("out"), where + " out");
            break;
        case K::real:
            // Converted straight to 32 bits, because going through a double could round twice and
            // miss the recorded float.
            if (!read_real<float, uint32_t>(part("in"), a.real_in) ||
                !read_real<float, uint32_t>(part("out"), a.real_out))
                throw LineError(where + " is not a 32-bit number");
            break;
        case K::number:
            if (!read_real<double, uint64_t>(part("in"), a.number_in) ||
                !read_real<double, uint64_t>(part("out"), a.number_out))
                throw LineError(where + " is not a number");
            break;
        case K::numbers:
            read_numbers(part("in"), a.numbers_in, where + " in");
            read_numbers(part("out"), a.numbers_out, where + " out");
            break;
        case K::text:
        case K::text_in_out: {
            a.length = whole_32(part("len"), where + " len");
            const Json* cut = value->member("cut");
            // The mark is optional: a text without it counts as whole.
            a.cut = cut != nullptr && cut->type == Json::Type::boolean && cut->boolean;
            auto text_part = [&](const char* name) {
                const Json& t = part(name);
                if (t.type != Json::Type::string) throw LineError(where + " " + name + " is not a text");
                // A text is as long as the host said, or cut to the recorder's limit.
                size_t expected = a.length > 0 ? static_cast<size_t>(a.length) : 0;
                // A cut text must have exactly TEXT_LIMIT bytes and a stated length beyond that; a
                // text not cut must match its length. A length of 0 or less counts as 0, so such a
                // text has to be empty and cannot be marked cut.
                if (a.cut && (t.text.size() != size_t(nx::recording::TEXT_LIMIT) || expected <= t.text.size()))
                    throw LineError(where + " " + name + " is marked cut but has " + std::to_string(t.text.size()) +
                                    " characters of its length " + std::to_string(a.length));
                if (!a.cut && t.text.size() != expected)
                    throw LineError(where + " " + name + " has " + std::to_string(t.text.size()) +
                                    " characters, not its length " + std::to_string(a.length));
                return t.text;
            };
            if (form.kind == K::text) {
                // A text the library does not write is recorded once, so it is the same before and
                // after the call.
                a.text_in = a.text_out = text_part("text");
            } else {
                a.text_in = text_part("in");
                a.text_out = text_part("out");
            }
            break;
        }
    }
    return a;
}

Export export_named(const std::string& name) {
    // The position in the name list is the export's value. The comparison is exact, upper and
    // lower case included.
    for (int i = 0; i < EXPORT_COUNT; ++i)
        if (name == EXPORT_NAMES[i]) return static_cast<Export>(i);
    throw LineError("unknown export \"" + name + "\"");
}

RecordedCall read_call(const Json& line, int32_t expected_number) {
    if (line.type != Json::Type::object) throw LineError("a call is not an object");
    RecordedCall call;
    int64_t number = integer_member(line, "call");
    // Calls must follow one another without a gap or repeat, which shows up lost or doubled lines.
    // Equality with a 32-bit number also means the cast below loses nothing.
    if (number != expected_number)
        throw LineError("call " + std::to_string(number) + " where call " + std::to_string(expected_number) +
                        " comes next");
    call.number = static_cast<int32_t>(number);
    call.which = export_named(string_member(line, "export"));
    call.thread = integer_member(line, "thread");
    call.microseconds = integer_member(line, "us");
    // NXINI counts as well, because it runs a first calculation of its own. These two exports must
    // carry a calculation number of 1 or more, and the others must carry none.
    bool calculates = call.which == Export::NXINI || call.which == Export::NXCALC;
    if (calculates) {
        call.calculation = whole_32(required(line, "calculation"), "\"calculation\"");
        if (call.calculation < 1) throw LineError("\"calculation\" is not a calculation number");
    } else if (line.member("calculation") != nullptr) {
        throw LineError("\"calculation\" on a call that is no calculation");
    }
    const Json& args = required(line, "args");
    if (args.type != Json::Type::object) throw LineError("\"args\" is not an object");
    const std::vector<ArgumentForm>& form = form_of(call.which);
    // Equal counts are enough to rule out unknown arguments: names cannot repeat, and
    // read_argument below fails for any expected one that is missing.
    if (args.members.size() != form.size())
        throw LineError(std::string(export_name(call.which)) + " takes " + std::to_string(form.size()) +
                        " arguments, not " + std::to_string(args.members.size()));
    // Stored in the order of the export's form, whatever the order in the line.
    for (const ArgumentForm& f : form) call.arguments.push_back(read_argument(args, f));
    if (call.which == Export::NXINI) {
        // The object itself is required, while each of its four texts may be missing or null and
        // is then empty.
        const Json& model = required(line, "model");
        if (model.type != Json::Type::object) throw LineError("\"model\" is not an object");
        call.model = {optional_string(model, "path"), optional_string(model, "text_file"),
                      optional_string(model, "directory"), optional_string(model, "directory_short")};
    }
    if (call.which == Export::NXSETENGINEPATH) {
        const Json& found = required(line, "engine_found");
        if (found.type != Json::Type::boolean) throw LineError("\"engine_found\" is not true or false");
        call.engine_found = found.boolean;
    }
    return call;
}

void read_header(const Json& line, Recording& recording) {
    // The format name is checked before the version, so that some other JSON file is told apart
    // from a recording of a version not read here.
    if (line.type != Json::Type::object || line.member("format") == nullptr ||
        line.member("format")->text != nx::recording::FORMAT_NAME)
        throw LineError("not a recording of the library's calls (no \"format\":\"" +
                        std::string(nx::recording::FORMAT_NAME) + "\" header)");
    int64_t version = integer_member(line, "version");
    // Both ends of the range are accepted.
    if (version < nx::recording::FIRST_FORMAT_VERSION || version > nx::recording::FORMAT_VERSION)
        throw LineError("a recording of format version " + std::to_string(version) + "; this replay reads versions " +
                        std::to_string(nx::recording::FIRST_FORMAT_VERSION) + " to " +
                        std::to_string(nx::recording::FORMAT_VERSION));
    recording.library_version = string_member(line, "library");
    recording.platform = string_member(line, "platform");
}

}  // namespace

const char* export_name(Export which) { return EXPORT_NAMES[static_cast<int>(which)]; }

const RecordedArgument& RecordedCall::argument(const std::string& name) const {
    // A name the export does not have is a mistake in the calling code, not in the recording,
    // hence out_of_range and not BadInput.
    for (const RecordedArgument& a : arguments)
        if (a.name == name) return a;
    throw std::out_of_range("no argument " + name);
}

Recording read_recording_text(const std::string& text, const std::string& path) {
    Recording recording;
    size_t at = 0;
    int line_number = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        ++line_number;
        // A line counts once its line break is there. A last line without one is dropped even if
        // it looks complete, and the calls before it are kept; a header cut this way leaves
        // nothing to replay.
        if (end == std::string::npos) {
            // Killed while writing its last line: what is whole is replayed.
            if (line_number == 1) throw BadInput(path + ":1: the header is cut short: the recording holds no call");
            recording.cut_short = true;
            recording.cut_line = line_number;
            break;
        }
        std::string line = text.substr(at, end - at);
        at = end + 1;
        try {
            Json value = JsonReader(line).whole();
            // The number expected next follows from the calls read so far. A blank line is an
            // error too, as the JSON reader finds no value in it.
            if (line_number == 1)
                read_header(value, recording);
            else
                recording.calls.push_back(read_call(value, recording.last_call() + 1));
        } catch (const std::exception& bad) {
            // Whatever was thrown for this line leaves as BadInput with the place in front, as in
            // path:12: reason.
            throw BadInput(path + ":" + std::to_string(line_number) + ": " + bad.what());
        }
    }
    // The loop did not run at all, which happens for an empty text.
    if (line_number == 0) throw BadInput(path + ":1: empty: not a recording");
    return recording;
}

Recording read_recording(const std::string& folder) {
    std::string path = folder + "/" + nx::recording::CALLS_FILE;
    // Binary, so that no platform changes line ends or bytes before the strict reader sees them.
    std::ifstream file(path, std::ios::binary);
    if (!file) throw BadInput(path + ": cannot be read (no recording in " + folder + ")");
    std::ostringstream text;
    text << file.rdbuf();
    // Tells a failed read from a short file, which would otherwise look like a recording cut
    // short.
    if (file.bad()) throw BadInput(path + ": cannot be read");
    Recording recording = read_recording_text(text.str(), path);
    // Set here because read_recording_text knows the path for its messages but not the folder.
    recording.folder = folder;
    return recording;
}

}  // namespace nxcouple
