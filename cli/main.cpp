#include "cli/CommandLine.h"

#include <iostream>

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    return trelvane::cli::run(arguments, std::cout, std::cerr);
}
