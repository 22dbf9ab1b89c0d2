// Loading a built library: LoadLibrary on Windows, dlopen elsewhere.
#include "support/dynamic_library.h"

#include "support/test_support.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace nx::test {

#if defined(_WIN32)
// Holds a library handle from construction to destruction and looks up symbols in it by name. A
// failed load leaves the handle null, so loaded() has to be checked before symbol().
DynamicLibrary::DynamicLibrary(const std::string& path) : handle_(LoadLibraryA(path.c_str())) {}
DynamicLibrary::~DynamicLibrary() {
    if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
}
void* DynamicLibrary::symbol(const std::string& name) const {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name.c_str()));
}
std::string coupling_library_path() { return bin_dir() + "\\NXLINK.dll"; }
#else
// RTLD_NOW resolves undefined functions here, so a missing one fails the load instead of a later
// call. RTLD_LOCAL keeps the symbols from libraries loaded afterwards.
DynamicLibrary::DynamicLibrary(const std::string& path) : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {}
DynamicLibrary::~DynamicLibrary() {
    if (handle_) dlclose(handle_);
}
void* DynamicLibrary::symbol(const std::string& name) const { return dlsym(handle_, name.c_str()); }
std::string coupling_library_path() { return bin_dir() + "/libnxlink.so"; }
#endif

}  // namespace nx::test
