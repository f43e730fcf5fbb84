/*
 * Opens a shared library and looks up its exports by name, throwing at the first failure, so a
 * returned LoadedGame has every pointer set.
 */
#include "game_library.h"

#include <dlfcn.h>

#include <stdexcept>

namespace rc_test {
namespace {

// T is deduced from the field passed as out, so the declaration in LoadedGame alone decides the
// signature; dlsym checks none.
template <typename T>
void bind(void *handle, const std::string &path, const char *name, T &out)
{
    void *sym = dlsym(handle, name);
    if (!sym)
        throw std::runtime_error(path + ": missing export " + name);
    out = reinterpret_cast<T>(sym);
}

}  // namespace

LoadedGame load_game(const std::string &path)
{
    LoadedGame game;
    // Local binding keeps two test libraries, which define the same names,
    // apart within one process.
    game.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    // dlerror() describes the latest failure, so make no other dl call before it.
    if (!game.handle)
        throw std::runtime_error(path + ": " + dlerror());
    bind(game.handle, path, "rc_cpu_size", game.cpu_size);
    bind(game.handle, path, "rc_dll_init", game.dll_init);
    bind(game.handle, path, "rc_cov_ptr", game.cov_ptr);
    bind(game.handle, path, "rc_lookup", game.lookup);
    bind(game.handle, path, "rc_trap", game.trap);
    return game;
}

const LoadedGame &game_library()
{
    // Initialised on the first call, once even across threads; if loading throws, the next call
    // tries again.
    static const LoadedGame game = load_game(RC_TEST_GAME_LIB);
    return game;
}

}  // namespace rc_test
