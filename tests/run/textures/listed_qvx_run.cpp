// qvx-run with a texture list of the test's own: the rows of the file named
// by QVX_TEST_TEXTURE_LIST take the compiled-in list's place, so that images
// a fixture game uploads are enlarged and upscaled in the background as
// listed images of the game are. Everything else is qvx-run itself.
#include <cstdlib>
#include <string>
#include <vector>

#include "host/startup.h"
#include "ipa/read_file.h"
#include "platform.h"
#include "support/main_guard.h"
#include "support/stop.h"
#include "textures/textures.h"

int main(int argc, char** argv) {
    return qvx::run_guarded("running the game", [&] {
        if (const char* list = std::getenv("QVX_TEST_TEXTURE_LIST")) {
            auto rows = qvx::read_whole_file(list);
            if (!rows) qvx::stop_program(rows.error());
            qvx::set_builtin_texture_list_for_tests(std::string(rows->begin(), rows->end()));
        }
        return qvx::run_program(qvx::platform::program_arguments(argc, argv));
    });
}
