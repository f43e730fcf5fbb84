/*
 * Writes the magic, then one record for the image range and one for the used heap. After the first
 * short write nothing more is written, and the failure is reported once at the end.
 */
#include "host/memory_dump.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>

#include <fmt/format.h>

#include "platform.h"

#include "libc/guest_heap.h"
#include "rc_cpu.h"

namespace qvx {
namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

Result<uint64_t> write_memory_dump(const std::filesystem::path& path, const uint8_t* mem, uint32_t heap_bump) {
    auto failure = [&](int code) {
        return make_error(fmt::format("{}: {}", path.string(), std::generic_category().message(code ? code : EIO)));
    };
    // Cleared so that a failure which sets no errno is reported as EIO and not as an older error.
    errno = 0;
    std::unique_ptr<std::FILE, FileCloser> file(platform::open_file(path, "wb"));
    if (!file) return failure(errno);

    struct Region {
        uint32_t addr;
        uint32_t length;
    };
    // A bump pointer at or below HEAP_BASE would wrap the subtraction, so it gives length 0; that
    // record's header is still written.
    const Region regions[] = {{0, RC_FLAG_LIMIT}, {HEAP_BASE, heap_bump > HEAP_BASE ? heap_bump - HEAP_BASE : 0}};
    uint64_t size = sizeof MEMORY_DUMP_MAGIC;
    bool ok = std::fwrite(MEMORY_DUMP_MAGIC, 1, sizeof MEMORY_DUMP_MAGIC, file.get()) == sizeof MEMORY_DUMP_MAGIC;
    for (const Region& region : regions) {
        uint8_t header[8];
        std::memcpy(header, &region.addr, 4);
        std::memcpy(header + 4, &region.length, 4);
        ok = ok && std::fwrite(header, 1, 8, file.get()) == 8;
        ok = ok && std::fwrite(mem + region.addr, 1, region.length, file.get()) == region.length;
        size += 8 + uint64_t{region.length};
    }
    if (!ok) return failure(errno);
    // Closing flushes the last buffered bytes, so it can fail too. The release keeps the deleter
    // from closing the file again.
    if (std::fclose(file.release()) != 0) return failure(errno);
    return size;
}

}  // namespace qvx
