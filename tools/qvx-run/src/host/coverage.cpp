/*
 * Works on the game library's flag table, one byte per guest halfword, which translated code marks
 * as it runs. write_coverage passes the table through ran_functions and coverage_text into the
 * file, while frame_checkpoint can wipe the earlier marks first, so the file then covers only what
 * ran from that frame on. All of them share the one table held by game_library(), which must be
 * loaded before they touch it.
 */
#include "host/coverage.h"

#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "host/game_library.h"
#include "host/machine.h"
#include "host/memory_dump.h"
#include "host/settings.h"
#include "support/json_file.h"

namespace qvx {

std::vector<uint32_t> ran_functions(const uint8_t* flags) {
    std::vector<uint32_t> addresses;
    // Index i stands for address 2 * i, so a mark at index 0x800 gives 0x1000.
    for (uint32_t i = 0; i < RC_FLAG_BYTES; ++i)
        if (flags[i] & RC_FLAG_RAN) addresses.push_back(2 * i);
    return addresses;
}

std::string coverage_text(const std::vector<uint32_t>& addresses) {
    std::string text;
    for (size_t i = 0; i < addresses.size(); ++i) {
        if (i != 0) text += '\n';
        text += fmt::format("{:#x}", addresses[i]);
    }
    return text;
}

void restart_coverage(uint8_t* flags) {
    // Eight bytes at a time: the table is a multiple of 64 bytes.
    static_assert(RC_FLAG_BYTES % 64 == 0);
    // The multiplication copies the hook bit into each of the eight bytes. Hook bits must survive,
    // since nothing here sets them again.
    constexpr uint64_t kKeep = 0x0101010101010101ull * RC_FLAG_HOOK;
    for (uint32_t i = 0; i < RC_FLAG_BYTES; i += 8) {
        uint64_t block;
        std::memcpy(&block, flags + i, 8);
        block &= kKeep;
        std::memcpy(flags + i, &block, 8);
    }
}

void write_coverage() {
    const auto& file = coverage_file();
    if (!file) return;
    const std::vector<uint32_t> ran = ran_functions(game_library().flags);
    const Status written = write_text_file(file->parent_path(), file->filename().string(), coverage_text(ran));
    if (written)
        fmt::print("coverage: {} game functions ran, written to {}\n", ran.size(), file->string());
    else
        fmt::print("coverage: {}: {}\n", file->string(), written.error());
    std::fflush(stdout);
}

void frame_checkpoint(uint64_t frame) {
    // Equality makes the restart happen at that one frame; later frames keep adding marks.
    if (frame == coverage_from_frame()) restart_coverage(game_library().flags);
    const auto& dump = dump_request();
    if (dump && frame == dump->frame) {
        const Machine& machine = published_machine();
        const Result<uint64_t> size = write_memory_dump(dump->file, machine.mem, machine.heap.bump);
        if (size)
            fmt::print("dump: {} MB written to {}\n", *size / 1048576, dump->file.string());
        else
            fmt::print("dump: {}\n", size.error());
    }
}

}  // namespace qvx
