/*
 * Runs the program on the platform's form of the command line, inside run_guarded.
 */
#include <string>
#include <vector>

#include "host/startup.h"
#include "platform.h"
#include "support/main_guard.h"

int main(int argc, char** argv) {
    return qvx::run_guarded("running the game",
                            [&] { return qvx::run_program(qvx::platform::program_arguments(argc, argv)); });
}
