/*
 * Hands the platform's view of the arguments to run_main, inside run_guarded.
 */
#include "platform.h"
#include "prepare_main.h"
#include "support/main_guard.h"

int main(int argc, char** argv) {
    return qvx::run_guarded("setting up the game",
                            [&] { return qvx::run_main(qvx::platform::program_arguments(argc, argv)); });
}
