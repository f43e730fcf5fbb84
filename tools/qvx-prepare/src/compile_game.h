// Building the game library: the C sources recompile wrote into recomp and
// the runtime's source of the release folder, compiled by parallel workers
// (one compiler process each, one object per source) and linked in one go.
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/result.h"

namespace qvx {

// The most compilations run at once, whatever --jobs asks for.
inline constexpr unsigned kMaxJobs = 64;

// The value of --cc, used as it is, or the release folder's own compiler,
// which must exist: "PATH not found (is the release complete?)".
Result<std::filesystem::path> find_compiler(const std::vector<std::string>& args,
                                            const std::filesystem::path& release_folder);

// The entries of a folder whose extension is exactly "c" (".c" alone has
// none), in the listing's order; entries that cannot be read are skipped.
std::vector<std::filesystem::path> c_sources(const std::filesystem::path& folder, std::error_code& ec);

// The processors the system reports, at most 8; 4 when it does not say.
unsigned default_jobs();

// The --jobs value ("+" and digits only) or default_jobs, at least 1 and at
// most kMaxJobs.
unsigned job_count(const std::optional<std::string>& jobs_value);

// Object number i: "{:03}.o" in the object folder.
std::filesystem::path object_path(const std::filesystem::path& object_folder, size_t index);

// What the workers of one build share.
struct CompileShared {
    std::vector<std::filesystem::path> sources;  // read only
    std::atomic<size_t> next_index{0};           // list positions handed out
    std::atomic<size_t> done_count{0};           // sources compiled
    std::mutex progress_lock;                    // counts and reports one source at a time, in order
    std::mutex error_lock;
    std::optional<std::string> error;  // guarded by error_lock; the last failure
    std::filesystem::path compiler, runtime_folder, object_folder, build_folder;
};

// The compiler's arguments for source number i.
std::vector<std::string> compile_arguments(const CompileShared& shared, size_t index);
// The link's arguments: the flags, -o and the temporary file, the objects in order.
std::vector<std::string> link_arguments(const std::filesystem::path& temporary,
                                        const std::filesystem::path& object_folder, size_t count);

// One worker: takes the next source until none is left or a failure is in
// the error slot; compiles it; on failure stores "SOURCE: message" and
// stops; on success counts it and reports the progress line.
void compile_worker(CompileShared& shared);

// Runs `jobs` workers and returns when all have ended.
void spawn_workers(unsigned jobs, CompileShared& shared);

// The whole build in the build folder (canonical) with the compiler and job
// count from the arguments and the runtime of the release folder; on
// success rc_game.dll is there, the compiled sources of recomp and the
// object folder are gone.
Status compile_game_library(const std::vector<std::string>& args, const std::filesystem::path& release_folder,
                            const std::filesystem::path& build_folder);

}  // namespace qvx
