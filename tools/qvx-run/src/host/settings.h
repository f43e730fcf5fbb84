// Settings that main hands to other parts of qvx-run through process-wide
// cells: filled once, while the command line is read (the trace set after the
// game library is loaded), before any of their readers run; never changed
// afterwards.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <unordered_set>

namespace qvx {

// --dump=FRAME:FILE
struct DumpRequest {
    uint64_t frame = 0;
    std::filesystem::path file;
};

struct StartupSettings {
    uint32_t player_number = 1;                   // 1 or more
    bool windowed_mode = false;
    std::optional<int32_t> render_scale;          // 1 to 8, only from a valid --scale=
    std::optional<uint32_t> controller_index;     // none: no controller
    std::optional<std::filesystem::path> coverage_file;
    uint64_t coverage_from_frame = ~uint64_t{0};  // never
    std::optional<DumpRequest> dump_request;
    uint32_t fps_setting = 60;                    // 20, 40 or 60
};

void publish_startup_settings(const StartupSettings& settings);
void publish_trace_set(std::unordered_set<uint32_t> addresses);

// The cells; before publication they hold the defaults above.
uint32_t player_number();
bool windowed_mode();
std::optional<int32_t> render_scale_option();  // the renderer's RenderScale is render_scale()
std::optional<uint32_t> controller_index();
const std::optional<std::filesystem::path>& coverage_file();
uint64_t coverage_from_frame();
const std::optional<DumpRequest>& dump_request();
uint32_t fps_setting();
const std::unordered_set<uint32_t>& trace_set();

}  // namespace qvx
