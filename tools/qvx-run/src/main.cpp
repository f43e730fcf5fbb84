#include <string>
#include <vector>

#include "host/startup.h"
#include "support/main_guard.h"

int main(int argc, char** argv) {
    return qvx::run_guarded("running the game",
                            [&] { return qvx::run_program(std::vector<std::string>(argv, argv + argc)); });
}
