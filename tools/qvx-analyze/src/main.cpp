/*
 * Turns the platform's argument strings into a writable, null-terminated argv and exits with the
 * code that analyze_main returns for it.
 */
#include <string>
#include <vector>

#include "commands/analyze_main.h"
#include "platform.h"

int main(int argc, char** argv) {
    std::vector<std::string> args = qvx::platform::program_arguments(argc, argv);
    std::vector<char*> pointers;
    for (std::string& arg : args) pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    return qvx::analyze_main(static_cast<int>(args.size()), pointers.data());
}
