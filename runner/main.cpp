// nxcouple's entry point.
#include <iostream>

#include "runner.h"
#include "system.h"

// Hands run the arguments, output streams and terminal state; returns its status.
int main(int argc, char** argv) {
    return nxcouple::run(argc, argv, std::cout, std::cerr, nxcouple::system::standard_error_is_terminal());
}
