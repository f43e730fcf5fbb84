#include <string>
#include <vector>

#include "host/startup.h"

int main(int argc, char** argv) {
    return qvx::run_program(std::vector<std::string>(argv, argv + argc));
}
