// Background upscaling: the upscaler's state, the queue of listed images and
// the body of the threads.
#include "textures/background/background_upscale.h"

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "ipa/read_file.h"
#include "platform.h"
#include "support/stop.h"
#include "support/utf8.h"
#include "textures/upscaler.h"

namespace qvx {

namespace fs = std::filesystem;

namespace {

struct UpscalerState {
    fs::path upscaler;
    fs::path textures;
    std::set<uint64_t> queued;
};

// An empty `state` means background upscaling is off. The mutex guards the optional and the queued
// keys inside it, so hold it before touching either.
struct SharedUpscaler {
    std::mutex mutex;
    std::optional<UpscalerState> state;
};

// The static is built on the first call, and C++ makes that construction thread-safe, so callers
// need no set-up order.
SharedUpscaler& shared_upscaler() {
    static SharedUpscaler shared;
    return shared;
}

struct KindModel {
    std::optional<std::string> model;
    const char* suffix;
};

// Fonts share the photo model and differ from it by the suffix handed on to upscaled_name.
KindModel model_for(TextureKind kind) {
    switch (kind) {
        case TextureKind::ui: return {"realesrgan-x4plus-anime", ""};
        case TextureKind::photo: return {"realesrgan-x4plus", ""};
        case TextureKind::font: return {"realesrgan-x4plus", ".font"};
        case TextureKind::sharp: return {std::nullopt, ""};
    }
    return {std::nullopt, ""};
}

Status write_bytes(const fs::path& path, std::span<const uint8_t> bytes) {
    std::FILE* file = platform::open_file(path, "wb");
    if (!file) return make_error(std::error_code(errno, std::generic_category()).message());
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Buffered bytes may reach the disk as late as fclose, so a full disk can show up here after a
    // successful fwrite. Closing before the test releases the file after a short write too.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) return make_error(std::error_code(errno, std::generic_category()).message());
    return ok_status();
}

}  // namespace

// Each early return leaves the state untouched, so without a marker file, with the "off" line in
// it or without an upscaler the queue stays off. A later successful call starts with an empty set
// of keys.
void init_upscaler(const fs::path& build_folder) {
    const fs::path textures = build_folder / "textures";
    auto marker = read_whole_file(textures / "upscaled-all.txt", kMaxListFileBytes);
    if (!marker) return;
    const std::string_view text(reinterpret_cast<const char*>(marker->data()), marker->size());
    if (text.find("real-esrgan: off") != std::string_view::npos) return;
    std::optional<fs::path> upscaler = find_realesrgan(std::nullopt);
    if (!upscaler) return;
    SharedUpscaler& shared = shared_upscaler();
    std::lock_guard lock(shared.mutex);
    shared.state = UpscalerState{*upscaler, textures, {}};
}

void queue_runtime_upscale(uint64_t key, TextureKind kind, uint32_t width, uint32_t height,
                           std::span<const uint8_t> rgba) {
    SharedUpscaler& shared = shared_upscaler();
    std::lock_guard lock(shared.mutex);
    if (!shared.state) return;
    const KindModel chosen = model_for(kind);
    // The key goes in before the work is done, so a request that fails later is not tried again in
    // this run.
    if (!shared.state->queued.insert(key).second) return;
    UpscaleRequest request;
    request.textures = shared.state->textures;
    request.upscaler = shared.state->upscaler;
    // Key 0x1f at 64x32 gives "000000000000001f_64x32.png".
    request.file_name = fmt::format("{:016x}_{}x{}.png", key, width, height);
    // Encoding on the calling thread means `rgba` has to stay valid just for this call.
    request.png = write_png(width, height, rgba);
    request.model = chosen.model;
    request.suffix = chosen.suffix;
    try {
        // The thread owns the moved request and needs no lock. Nothing joins it, so work still
        // running when the process ends is cut off.
        std::thread(upscale_worker, std::move(request)).detach();
    } catch (const std::system_error& error) {
        stop_program(fmt::format("cannot start a background upscaling thread: {}", error.what()));
    }
}

std::string run_upscale_request(const UpscaleRequest& request) {
    const fs::path work = request.textures / kUpscaleWorkFolder;
    const fs::path load = request.textures / "load";
    std::error_code ignored;
    fs::create_directories(work, ignored);
    fs::create_directories(load, ignored);
    const fs::path source = work / path_from_bytes(request.file_name);
    const fs::path destination = load / path_from_bytes(upscaled_name(request.file_name, request.model, request.suffix));
    Status done = write_bytes(source, request.png);
    if (done.ok()) {
        done = request.model ? run_realesrgan(request.upscaler, *request.model, source, destination)
                             : copy_through(source, destination, work);
    }
    // The source goes whether or not the step above succeeded, so failed requests leave no PNG
    // behind in the work folder.
    fs::remove(source, ignored);
    if (!done.ok()) return fmt::format("textures: {}: {}", request.file_name, done.error());
    return fmt::format("textures: upscaled {} for the next start", request.file_name);
}

void upscale_worker(UpscaleRequest request) {
    // The line feed is added first so that a single fwrite puts out the whole line, which keeps
    // lines of several threads apart.
    const std::string line = run_upscale_request(request) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

bool background_upscaling_on() {
    SharedUpscaler& shared = shared_upscaler();
    std::lock_guard lock(shared.mutex);
    return shared.state.has_value();
}

std::set<uint64_t> queued_upscale_keys() {
    SharedUpscaler& shared = shared_upscaler();
    std::lock_guard lock(shared.mutex);
    return shared.state ? shared.state->queued : std::set<uint64_t>{};
}

}  // namespace qvx
