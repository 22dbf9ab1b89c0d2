// The thirteen exported functions, expanded from the one description of them
// in exports.def. No exception crosses them. Portable code.
#include "api/exports.def"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <type_traits>

#include "cycle/calculation_cycle.h"
#include "cycle/model_operations.h"
#include "engine/engine_run.h"
#include "fluids/boundary_conditions.h"
#include "fluids/results.h"
#include "interface/compressor_power.h"
#include "interface/coupling.h"
#include "interface/startup.h"
#include "interface/tap_ids.h"
#include "interface/worker.h"
#include "nxlink.h"
#include "record/recorder.h"
#include "util/host_status.h"
#include "util/messages.h"

namespace {

using nx::record::Call;
using nx::record::Export;
using nx::record::recorded;

// ---- The arguments of each export, from its description ----

// The library dereferences every number it uses; a text without an address
// is an empty one.
constexpr bool needs_address(bool is_text, bool used) { return !is_text && used; }
#define NXLINK_IS_TEXT_integer false
#define NXLINK_IS_TEXT_real false
#define NXLINK_IS_TEXT_number false
#define NXLINK_IS_TEXT_numbers false
#define NXLINK_IS_TEXT_text true

// One call's arguments as the host passed them, a field per C parameter.
template <Export>
struct Arguments;

#define NXLINK_FIELD(POSITION, NAME, KIND, DIRECTION, UNIT) NXLINK_CONST_##DIRECTION NXLINK_FIELD_##KIND(NAME);
#define NXLINK_FIELD_integer(NAME) int32_t* NAME
#define NXLINK_FIELD_real(NAME) float* NAME
#define NXLINK_FIELD_number(NAME) double* NAME
#define NXLINK_FIELD_numbers(NAME) double* NAME
#define NXLINK_FIELD_text(NAME) \
    char* NAME;                 \
    int32_t NAME##_len
#define NXLINK_DEFINE_ARGUMENTS(NAME)                     \
    template <>                                           \
    struct Arguments<Export::NAME> {                      \
        static constexpr const char* export_name = #NAME; \
        NXLINK_ARGUMENTS_##NAME(NXLINK_FIELD)             \
    };
NXLINK_EXPORTS(NXLINK_DEFINE_ARGUMENTS)

// The call's arguments described to the recorder, in order.
void describe_text(Call& c, const char* name, const char* chars, int32_t length, bool written) {
    if (written)
        c.text_in_out(name, chars, length);
    else
        c.text(name, chars, length);
}
#define NXLINK_DESCRIBE(POSITION, NAME, KIND, DIRECTION, UNIT) NXLINK_DESCRIBE_##KIND(NAME, DIRECTION);
#define NXLINK_DESCRIBE_integer(NAME, DIRECTION) c.integer(#NAME, a.NAME)
#define NXLINK_DESCRIBE_real(NAME, DIRECTION) c.real(#NAME, a.NAME)
#define NXLINK_DESCRIBE_number(NAME, DIRECTION) c.number(#NAME, a.NAME)
#define NXLINK_DESCRIBE_numbers(NAME, DIRECTION) c.numbers(#NAME, a.NAME, NXLINK_COMPONENTS)
#define NXLINK_DESCRIBE_text(NAME, DIRECTION) describe_text(c, #NAME, a.NAME, a.NAME##_len, NXLINK_WRITES_##DIRECTION)
#define NXLINK_DEFINE_DESCRIBE(NAME)                           \
    void describe(Call& c, const Arguments<Export::NAME>& a) { \
        (void)c;                                               \
        (void)a;                                               \
        NXLINK_ARGUMENTS_##NAME(NXLINK_DESCRIBE)               \
    }
NXLINK_EXPORTS(NXLINK_DEFINE_DESCRIBE)

// The first number or status the export needs and the host gave no address
// for (null when there is none), and the status it writes (null when none).
struct GivenAddress {
    const char* argument;
    bool needed;
    const void* address;
};
const char* first_missing(const GivenAddress* given) {
    for (; given->argument != nullptr; ++given)
        if (given->needed && given->address == nullptr) return given->argument;
    return nullptr;
}
#define NXLINK_GIVEN_ADDRESS(POSITION, NAME, KIND, DIRECTION, UNIT) \
    {#NAME, needs_address(NXLINK_IS_TEXT_##KIND, NXLINK_USES_##DIRECTION), a.NAME},
#define NXLINK_STATUS(POSITION, NAME, KIND, DIRECTION, UNIT) \
    take_status(#NAME, NXLINK_WRITES_##DIRECTION, a.NAME, status);
template <typename Address>
void take_status(const char*, bool, Address, int32_t*&) {}
void take_status(const char* name, bool written, int32_t* address, int32_t*& status) {
    if (written && std::strcmp(name, "status") == 0) status = address;
}
#define NXLINK_DEFINE_CHECKS(NAME)                                                                             \
    const char* missing_address(const Arguments<Export::NAME>& a) {                                            \
        (void)a;                                                                                               \
        const GivenAddress given[] = {NXLINK_ARGUMENTS_##NAME(NXLINK_GIVEN_ADDRESS){nullptr, false, nullptr}}; \
        return first_missing(given);                                                                           \
    }                                                                                                          \
    int32_t* written_status(const Arguments<Export::NAME>& a) {                                                \
        int32_t* status = nullptr;                                                                             \
        (void)a;                                                                                               \
        NXLINK_ARGUMENTS_##NAME(NXLINK_STATUS) return status;                                                  \
    }
NXLINK_EXPORTS(NXLINK_DEFINE_CHECKS)

// The library's argument structs of NXSET and NXGET are the exports' own:
// the same fields, of the same types, in the same places.
#define NXLINK_SAME_FIELD(POSITION, NAME, KIND, DIRECTION, UNIT)                     \
    static_assert(offsetof(Library, NAME) == offsetof(Host, NAME) &&                 \
                      std::is_same_v<decltype(Library::NAME), decltype(Host::NAME)>, \
                  "the argument structs of the library and the exports differ at " #NAME);
#define NXLINK_FIELD_VALUE(POSITION, NAME, KIND, DIRECTION, UNIT) a.NAME,
namespace boundary_fields {
using Library = nx::BoundaryArguments;
using Host = Arguments<Export::NXSET>;
static_assert(sizeof(Library) == sizeof(Host), "NXSET's arguments differ in number");
NXLINK_ARGUMENTS_NXSET(NXLINK_SAME_FIELD)
}  // namespace boundary_fields
namespace result_fields {
using Library = nx::ResultArguments;
using Host = Arguments<Export::NXGET>;
static_assert(sizeof(Library) == sizeof(Host), "NXGET's arguments differ in number");
NXLINK_ARGUMENTS_NXGET(NXLINK_SAME_FIELD)
}  // namespace result_fields

// exports.list, from which the build makes the linker's export files, names
// the same functions in the same order, each with the bytes of its
// arguments in a 32-bit __stdcall call (an address or a length 4, a text 8).
struct ListedExport {
    const char* name;
    int32_t bytes;
};
constexpr ListedExport LISTED[] = {
#define NXLINK_EXPORT(NAME, BYTES) {#NAME, BYTES},
#include "nxlink_exports.inc"
#undef NXLINK_EXPORT
};
#define NXLINK_BYTES(POSITION, NAME, KIND, DIRECTION, UNIT) NXLINK_BYTES_##KIND,
#define NXLINK_BYTES_integer 4
#define NXLINK_BYTES_real 4
#define NXLINK_BYTES_number 4
#define NXLINK_BYTES_numbers 4
#define NXLINK_BYTES_text 8
#define NXLINK_DESCRIBED_EXPORT(NAME) {#NAME, total({0, NXLINK_ARGUMENTS_##NAME(NXLINK_BYTES)})},
constexpr int32_t total(std::initializer_list<int32_t> bytes) {
    int32_t sum = 0;
    for (int32_t b : bytes) sum += b;
    return sum;
}
constexpr ListedExport DESCRIBED[] = {NXLINK_EXPORTS(NXLINK_DESCRIBED_EXPORT)};

constexpr bool same_name(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) ++a, ++b;
    return *a == *b;
}
constexpr bool list_agrees() {
    if (std::size(LISTED) != std::size(DESCRIBED)) return false;
    for (size_t i = 0; i < std::size(LISTED); ++i)
        if (!same_name(LISTED[i].name, DESCRIBED[i].name) || LISTED[i].bytes != DESCRIBED[i].bytes) return false;
    return true;
}
static_assert(list_agrees(), "exports.list and exports.def name other functions or argument bytes");

// ---- What each export does ----

// Runs one export's work; anything thrown ends it quietly.
template <typename Work>
void guarded(Work work) noexcept {
    try {
        work();
    } catch (...) {
    }
}

// While a calculation runs the exports that touch the tables refuse with
// status 2 and change nothing.
bool refused_while_busy(int32_t* status) {
    if (!nx::calculation_pending()) return false;
    *status = nx::STATUS_BUSY;
    return true;
}

// After a calculation that was not done NXGET hands back what was read before:
// said once per calculation, however many taps the host asks for.
void tell_values_are_previous() {
    static std::atomic<uint32_t> told_for{UINT32_MAX};
    if (nx::last_cycle_status() == nx::STATUS_DONE) return;
    const uint32_t calculation = nx::calculation_number();
    if (told_for.exchange(calculation) == calculation) return;
    nx::tell_values_held();
}

void work(const Arguments<Export::NXFIRSTINI>&) { nx::NXFIRSTINI(); }

void work(const Arguments<Export::NXSETPROPS>& a) {
    nx::CalculationSlotHold hold(nx::RunningCalculation::waited_for, "NXSETPROPS");
    nx::NXSETPROPS(nx::TextView(a.name, a.name_len), *a.value);
}

void work(const Arguments<Export::NXSETENGINEPATH>& a) {
    nx::CalculationSlotHold hold(nx::RunningCalculation::waited_for, "NXSETENGINEPATH");
    nx::NXSETENGINEPATH(nx::TextView(a.path, a.path_len));
}

void work(const Arguments<Export::NXSETNETMODEL>& a) {
    nx::CalculationSlotHold hold(nx::RunningCalculation::waited_for, "NXSETNETMODEL");
    nx::NXSETNETMODEL(nx::TextView(a.path, a.path_len));
}

void work(const Arguments<Export::NXINI>& a) {
    nx::initialise_coupling(a.directory, a.directory_len, nx::TextView(a.file, a.file_len), *a.status);
}

void work(const Arguments<Export::NXCALC>& a) {
    // Without the worker nobody would ever answer the request.
    if (!nx::initialised()) {
        nx::SHOW_MESSAGE(nx::MessageId::NOT_STARTED);
        *a.status = nx::STATUS_NOT_DONE;
        return;
    }
    nx::post_coupled_calculation(*a.status);
}

void work(const Arguments<Export::NXEND>&) {
    // A calculation under way is cancelled first: its cycle puts the model
    // back before the backups go.
    nx::CalculationSlotHold hold(nx::RunningCalculation::cancelled, "NXEND");
    nx::ENGINE_RUN_STOP();
    nx::delete_model_backups();
    nx::reset_coupling();
}

void work(const Arguments<Export::NXNETID>& a) { *a.network_id = nx::NETWORK_ID; }

void work(const Arguments<Export::NXTAPID>& a) {
    nx::NXTAPID(nx::TextView(a.name, a.name_len), *a.tap_type, *a.tap_id, *a.status);
}

void work(const Arguments<Export::NXTAPNAME>& a) { nx::NXTAPNAME(a.name, a.name_len, *a.tap_id); }

void work(const Arguments<Export::NXSET>& a) {
    if (refused_while_busy(a.status)) return;
    nx::set_boundary_conditions({NXLINK_ARGUMENTS_NXSET(NXLINK_FIELD_VALUE)});
}

void work(const Arguments<Export::NXGET>& a) {
    if (refused_while_busy(a.status)) return;
    tell_values_are_previous();
    nx::get_tap_state({NXLINK_ARGUMENTS_NXGET(NXLINK_FIELD_VALUE)});
}

void work(const Arguments<Export::NXCOMP>& a) {
    if (refused_while_busy(a.status)) return;
    nx::NXCOMP(nx::TextView(a.branch_name, a.branch_name_len), *a.power, *a.status);
}

// A C host may pass a null address where the export reads or writes a number:
// the call is refused with a message and status 1, when there is a status to
// write, and does nothing else.
template <Export E>
bool refused_for_missing_address(const Arguments<E>& a) {
    const char* missing = missing_address(a);
    if (missing == nullptr) return false;
    nx::SHOW_MESSAGE(nx::MessageId::ADDRESS_MISSING, {a.export_name, missing});
    if (int32_t* status = written_status(a)) *status = nx::STATUS_NOT_DONE;
    return true;
}

// One export call: recorded when a recording is made, refused when an address
// is missing, otherwise done.
template <Export E>
void call(const Arguments<E>& a) {
    recorded(
        E,
        [&] {
            guarded([&] {
                if (refused_for_missing_address(a)) return;
                work(a);
            });
        },
        [&](Call& c) { describe(c, a); });
}

#define NXLINK_ARGUMENT_VALUE(POSITION, NAME, KIND, DIRECTION, UNIT) , NXLINK_ARGUMENT_VALUE_##KIND(NAME)
#define NXLINK_ARGUMENT_VALUE_integer(NAME) NAME
#define NXLINK_ARGUMENT_VALUE_real(NAME) NAME
#define NXLINK_ARGUMENT_VALUE_number(NAME) NAME
#define NXLINK_ARGUMENT_VALUE_numbers(NAME) NAME
#define NXLINK_ARGUMENT_VALUE_text(NAME) NAME, NAME##_len

}  // namespace

// Each export takes its parameters as nxlink.h declares them (the compiler
// holds the two against each other) and passes them on as its Arguments.
#define NXLINK_DEFINE_EXPORT(NAME)                                                                                 \
    extern "C" void NXLINK_CALL NAME(NXLINK_WITHOUT_FIRST_COMMA(NXLINK_ARGUMENTS_##NAME(NXLINK_C_PARAMETER))) {    \
        call(Arguments<Export::NAME>{NXLINK_WITHOUT_FIRST_COMMA(NXLINK_ARGUMENTS_##NAME(NXLINK_ARGUMENT_VALUE))}); \
    }
NXLINK_EXPORTS(NXLINK_DEFINE_EXPORT)
