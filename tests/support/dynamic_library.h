// Loading a built library by its file name, for the export tests.
#pragma once

#include <string>

namespace nx::test {

class DynamicLibrary {
public:
    explicit DynamicLibrary(const std::string& path);
    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    bool loaded() const { return handle_ != nullptr; }
    void* symbol(const std::string& name) const;

private:
    void* handle_ = nullptr;
};

// The file name of the built coupling library in the bin folder.
std::string coupling_library_path();

}  // namespace nx::test
