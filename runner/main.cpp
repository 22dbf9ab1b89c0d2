// nxcouple's entry point.
#include <cstring>
#include <iostream>

#include "ensemble.h"
#include "replay.h"
#include "runner.h"
#include "system.h"

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "replay") == 0)
        return nxcouple::replay(argc - 1, argv + 1, std::cout, std::cerr);
    if (argc > 1 && std::strcmp(argv[1], "ensemble") == 0)
        return nxcouple::ensemble(argc - 1, argv + 1, std::cout, std::cerr);
    return nxcouple::run(argc, argv, std::cout, std::cerr, nxcouple::system::standard_error_is_terminal());
}
