// Makes the kernel refuse chosen system calls, as an older kernel or a file
// system without them would, so that the platform layer's fallbacks run in the
// tests. Linux only.
#pragma once

#include <functional>
#include <initializer_list>

namespace nx::test {

enum class KernelCall { close_range, getdents64, renameat2 };

// Runs body on a thread of its own on which every listed call fails with
// ENOSYS; processes started there inherit the refusal, the rest of the test
// process keeps every call. False, without running body, where the refusal
// cannot be set up.
bool run_refusing(std::initializer_list<KernelCall> calls, const std::function<void()>& body);

}  // namespace nx::test
