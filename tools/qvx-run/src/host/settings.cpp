/*
 * Keeps the start-up settings and the set of traced addresses in two process-wide cells, each
 * replaced whole by its publish function and read through small getters. Nothing here locks, so
 * both publish calls must be finished before a reader runs. The getters that return references
 * point straight into the cells.
 */
#include "host/settings.h"

namespace qvx {
namespace {

// Written by main before any other thread starts and before any reader runs.
StartupSettings g_settings;
std::unordered_set<uint32_t> g_trace_set;

}  // namespace

void publish_startup_settings(const StartupSettings& settings) { g_settings = settings; }
void publish_trace_set(std::unordered_set<uint32_t> addresses) { g_trace_set = std::move(addresses); }

uint32_t player_number() { return g_settings.player_number; }
bool windowed_mode() { return g_settings.windowed_mode; }
std::optional<int32_t> render_scale_option() { return g_settings.render_scale; }
std::optional<uint32_t> controller_index() { return g_settings.controller_index; }
const std::optional<std::filesystem::path>& coverage_file() { return g_settings.coverage_file; }
uint64_t coverage_from_frame() { return g_settings.coverage_from_frame; }
const std::optional<DumpRequest>& dump_request() { return g_settings.dump_request; }
uint32_t fps_setting() { return g_settings.fps_setting; }
const std::unordered_set<uint32_t>& trace_set() { return g_trace_set; }

}  // namespace qvx
