// A seccomp filter on one thread turns chosen system calls into ENOSYS. Linux only.
#include "support/refused_calls.h"

#if defined(__linux__)

#include <cerrno>
#include <cstddef>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace nx::test {

namespace {

#if defined(__x86_64__)
// Refuses system calls by giving a thread of its own a BPF filter, then running the body there.
// The program checks the architecture first, then compares the call number with each listed one.
// The thread is joined before the result is read, so the flag needs no lock.
constexpr unsigned THIS_ARCHITECTURE = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned THIS_ARCHITECTURE = AUDIT_ARCH_AARCH64;
#else
constexpr unsigned THIS_ARCHITECTURE = 0;
#endif

// The call's number, or -1 where this build does not know it.
long number_of(KernelCall call) {
    switch (call) {
#ifdef SYS_close_range
        case KernelCall::close_range: return SYS_close_range;
#endif
#ifdef SYS_getdents64
        case KernelCall::getdents64: return SYS_getdents64;
#endif
#ifdef SYS_renameat2
        case KernelCall::renameat2: return SYS_renameat2;
#endif
        default: return -1;
    }
}

// Applies to the calling thread only (no TSYNC) and to what it starts.
bool refuse_on_this_thread(std::initializer_list<KernelCall> calls) {
    if (THIS_ARCHITECTURE == 0) return false;
    // Call numbers differ between architectures, so a foreign one is allowed through before any
    // number is compared; a match jumps over that one return.
    std::vector<sock_filter> program = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, THIS_ARCHITECTURE, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    };
    for (KernelCall call : calls) {
        long number = number_of(call);
        // One unknown number gives up the whole set, so the body never runs with a listed call
        // still working.
        if (number < 0) return false;
        // A match falls through to the ENOSYS return, a mismatch skips it. Two calls make 4 + 2 *
        // 2 + 1 = 9 instructions.
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(number), 0, 1));
        program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS));
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    // Without this the kernel refuses a filter from an unprivileged thread.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
    return syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) == 0;
}

}  // namespace

bool run_refusing(std::initializer_list<KernelCall> calls, const std::function<void()>& body) {
    bool refused = false;
    std::thread([&] {
        refused = refuse_on_this_thread(calls);
        if (refused) body();
    }).join();
    return refused;
}

}  // namespace nx::test

#else

namespace nx::test {
bool run_refusing(std::initializer_list<KernelCall>, const std::function<void()>&) { return false; }
}  // namespace nx::test

#endif
