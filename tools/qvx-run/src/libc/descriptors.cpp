/*
 * Serves the guest's descriptors from a table of open files: opening maps a guest path to a host
 * file, bytes in memory or a folder, and stores it under a small number that later calls look up.
 * Reads, writes and seeks share the position kept in that entry, while calls given an explicit
 * offset leave it alone. Failures come back as Darwin error numbers rather than exceptions, and
 * set_errno is the separate step that puts one where the guest can read it. Guest addresses are
 * 32-bit and ranges may wrap past the top of memory, so transfers are split or copied before they
 * reach the host.
 */
#include "libc/descriptors.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <system_error>

#include "host/machine.h"
#include "libc/guest_heap.h"
#include "libc/guest_range.h"
#include "support/utf8.h"

namespace qvx {

namespace fs = std::filesystem;

namespace {

// 64 bits of xorshift seeded from the clock: the game asks a random device
// for seeds, never for secrets.
SharedBytes random_device_bytes() {
    const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    // Xorshift never leaves zero, so a zero state would fill the buffer with zeros. Setting the
    // lowest bit prevents that, and a clock before the epoch falls back to 1.
    uint64_t x = since.count() < 0 ? 1 : uint64_t(since.count()) | 1;
    // Each open gets its own buffer of fixed length, so reads beyond kRandomDeviceSize find the
    // end of the file.
    auto bytes = std::make_shared<std::vector<uint8_t>>(kRandomDeviceSize);
    for (uint8_t& b : *bytes) {
        x ^= x << 13;
        x ^= x >> 7;
        b = uint8_t(x);
        x ^= x << 17;
    }
    return bytes;
}

// Any platform error without its own case is reported to the guest as a general I/O error.
uint32_t errno_of(platform::FileOpenError error) {
    switch (error) {
        case platform::FileOpenError::NotFound:
            return darwin::kENOENT;
        case platform::FileOpenError::PermissionDenied:
            return darwin::kEACCES;
        case platform::FileOpenError::AlreadyExists:
            return darwin::kEEXIST;
        default:
            return darwin::kEIO;
    }
}

// Picks the backing for a path without touching the descriptor table; the caller fills in position
// and flags. An access mode of 0 means read only, so folders and the random devices, which demand
// mode 0, never become writable.
OrErrno<OpenFile> open_target(GuestFs& gfs, std::string_view path, uint32_t flags) {
    const uint32_t mode = flags & darwin::kO_ACCMODE;
    GuestPathTarget target = map_guest_path(gfs, path);
    OpenFile file;
    switch (target.kind) {
        case GuestPathTarget::Host: {
            std::error_code ec;
            // The overload taking an error code does not throw. If the check itself fails, the
            // path counts as no directory and the open below reports the reason.
            if (fs::is_directory(target.host_path, ec)) {
                if (mode != 0) return Errno{darwin::kEISDIR};
                file.kind = OpenFile::Folder{};
                return file;
            }
            platform::FileOpenMode open_mode;
            open_mode.read = mode != darwin::kO_WRONLY;
            open_mode.write = mode != 0;
            open_mode.create = (flags & darwin::kO_CREAT) != 0;
            open_mode.exclusive = (flags & darwin::kO_EXCL) != 0;
            open_mode.truncate = (flags & darwin::kO_TRUNC) != 0;
            platform::FileOpenError error = platform::FileOpenError::None;
            platform::FileHandle handle = platform::open_file_handle(target.host_path, open_mode, error);
            if (!handle.is_open()) return Errno{errno_of(error)};
            file.kind = OpenFile::HostFile{std::move(handle)};
            return file;
        }
        case GuestPathTarget::VirtualFolder:
            if (mode != 0) return Errno{darwin::kEISDIR};
            file.kind = OpenFile::Folder{};
            return file;
        case GuestPathTarget::Outside:
            // The exact texts only: the game names its random devices one way.
            if (mode == 0 && (path == "/dev/random" || path == "/dev/urandom")) {
                file.kind = OpenFile::Bytes{random_device_bytes()};
                return file;
            }
            return Errno{darwin::kENOENT};
        case GuestPathTarget::Bundle: {
            // Refused before the lookup, so asking to write, create or truncate inside the bundle
            // gives EACCES even for a name that does not exist there.
            if (flags & (darwin::kO_ACCMODE | darwin::kO_CREAT | darwin::kO_TRUNC)) return Errno{darwin::kEACCES};
            if (!gfs.bundle) return Errno{darwin::kENOENT};
            if (bundle_file_info(*gfs.bundle, target.bundle_path).found) {
                SharedBytes bytes = cached_bundle_file(gfs, target.bundle_path);
                // The bundle lists the file but its contents could not be obtained, which is an
                // I/O error and not a missing file.
                if (!bytes) return Errno{darwin::kEIO};
                file.kind = OpenFile::Bytes{std::move(bytes)};
                return file;
            }
            if (bundle_is_folder(*gfs.bundle, target.bundle_path)) {
                file.kind = OpenFile::Folder{};
                return file;
            }
            return Errno{darwin::kENOENT};
        }
    }
    return Errno{darwin::kENOENT};
}

// Numbers 0 to 2 are never handed out here. The walk relies on the table being sorted by key: with
// 3, 4 and 6 open it stops at 6, since fd is then 5, and returns 5.
uint32_t lowest_free_descriptor(const GuestFs& gfs) {
    uint32_t fd = 3;
    for (auto it = gfs.fds.lower_bound(3); it != gfs.fds.end() && it->first == fd; ++it) ++fd;
    return fd;
}

// A guest range as host spans: up to the top of guest memory, then on from 0.
struct GuestPieces {
    std::span<uint8_t> first, second;
};

GuestPieces guest_pieces(uint8_t* mem, uint32_t addr, uint32_t count) {
    // Needs 64 bits, since for address 0 the distance to the top is 2^32 itself. A count of 0x20
    // at 0xFFFFFFF0 gives 16 bytes there and 16 more from address 0; without a wrap the second
    // span is empty.
    const uint64_t to_top = (uint64_t{1} << 32) - addr;
    const size_t first = size_t(std::min<uint64_t>(count, to_top));
    return {std::span(mem + addr, first), std::span(mem, count - first)};
}

}  // namespace

// A number is taken only after the target has opened, so a failed open leaves the table and
// opened_count as they were.
OrErrno<uint32_t> open_guest_file(GuestFs& gfs, std::string_view path, uint32_t flags) {
    OrErrno<OpenFile> file = open_target(gfs, path, flags);
    if (!file) return Errno{file.error()};
    file->position = 0;
    file->append = (flags & darwin::kO_APPEND) != 0;
    file->writable = (flags & darwin::kO_ACCMODE) != 0;
    file->eof = false;
    file->error = false;
    const uint32_t fd = lowest_free_descriptor(gfs);
    gfs.fds.emplace(fd, std::move(*file));
    ++gfs.opened_count;
    return fd;
}

// The pointer refers to the entry inside the table, which keeps ownership, so it must not be used
// after that entry is erased. Null means the number is not open.
OpenFile* fd_entry(GuestFs& gfs, uint32_t fd) {
    auto it = gfs.fds.find(fd);
    return it == gfs.fds.end() ? nullptr : &it->second;
}

namespace {

// Reads into one host span from start: the count read.
OrErrno<uint32_t> read_span(OpenFile& file, uint64_t start, std::span<uint8_t> out) {
    if (auto* host = std::get_if<OpenFile::HostFile>(&file.kind)) {
        auto n = platform::read_file_at(host->file, start, out.data(), out.size());
        if (!n) return Errno{darwin::kEIO};
        return uint32_t(*n);
    }
    if (auto* bytes = std::get_if<OpenFile::Bytes>(&file.kind)) {
        const uint64_t size = bytes->bytes->size();
        // Clamping the start keeps the subtraction below from wrapping when the position lies past
        // the end. With 100 bytes, a start of 90 and room for 32, 10 are copied; a start of 150
        // copies none.
        const uint64_t from = std::min(start, size);
        const size_t n = size_t(std::min<uint64_t>(out.size(), size - from));
        std::memcpy(out.data(), bytes->bytes->data() + from, n);
        return uint32_t(n);
    }
    return uint32_t{0};  // a standard stream: standard input is always empty
}

// Reads into the spans in turn, at the offset or the position, and moves the
// position on without an offset.
OrErrno<uint32_t> read_spans(GuestFs& gfs, uint32_t fd, std::initializer_list<std::span<uint8_t>> spans,
                             std::optional<uint64_t> offset) {
    OpenFile* file = fd_entry(gfs, fd);
    if (file == nullptr) return Errno{darwin::kEBADF};
    if (std::holds_alternative<OpenFile::Folder>(file->kind)) return Errno{darwin::kEISDIR};
    // An offset replaces the position for this call only.
    const uint64_t start = offset.value_or(file->position);
    uint32_t done = 0;
    for (std::span<uint8_t> span : spans) {
        if (span.empty()) continue;
        const OrErrno<uint32_t> n = read_span(*file, start + done, span);
        if (!n) return Errno{n.error()};
        done += *n;
        // A short read ends the transfer. Going on to the next span would leave a gap in guest
        // memory that the returned count does not show.
        if (*n < span.size()) break;
    }
    // Reached only when no span failed, so an error leaves the position where it was.
    if (!offset) file->position += done;
    return done;
}

}  // namespace

OrErrno<uint32_t> read_fd(GuestFs& gfs, uint32_t fd, uint8_t* mem, uint32_t dest, uint32_t count,
                          std::optional<uint64_t> offset) {
    const GuestPieces pieces = guest_pieces(mem, dest, count);
    return read_spans(gfs, fd, {pieces.first, pieces.second}, offset);
}

OrErrno<uint32_t> read_fd_bytes(GuestFs& gfs, uint32_t fd, std::span<uint8_t> out, std::optional<uint64_t> offset) {
    return read_spans(gfs, fd, {out}, offset);
}

OrErrno<uint32_t> write_fd(GuestFs& gfs, uint32_t fd, std::span<const uint8_t> bytes,
                           std::optional<uint64_t> offset) {
    OpenFile* file = fd_entry(gfs, fd);
    if (file == nullptr || !file->writable) return Errno{darwin::kEBADF};
    if (auto* host = std::get_if<OpenFile::HostFile>(&file->kind)) {
        uint64_t start = file->position;
        if (offset) {
            start = *offset;
        } else if (file->append) {
            // Append looks up the end of the file for every write, so earlier seeks have no effect
            // on where the data lands. The position then follows to the new end. An explicit
            // offset takes precedence over append.
            auto size = platform::file_handle_size(host->file);
            if (!size) return Errno{darwin::kEIO};
            start = *size;
        }
        if (!platform::write_file_at(host->file, start, bytes.data(), bytes.size())) return Errno{darwin::kEIO};
        if (!offset) file->position = start + bytes.size();
    } else if (std::holds_alternative<OpenFile::StdStream>(file->kind)) {
        // The report promises the last lines the game wrote, so the oldest
        // entries make room.
        if (gfs.game_output.size() >= kMaxGameOutput) gfs.game_output.pop_front();
        // Each call becomes one entry, whether or not it holds a whole line, and position and
        // offset play no part.
        gfs.game_output.push_back(utf8_with_replacements(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
    } else {
        return Errno{darwin::kEBADF};  // bundle bytes and folders are never writable
    }
    return uint32_t(bytes.size());
}

OrErrno<uint32_t> write_fd_from_guest(GuestFs& gfs, uint32_t fd, const uint8_t* mem, uint32_t addr, uint32_t count,
                                      std::optional<uint64_t> offset) {
    // The sum is taken in 64 bits so that it cannot wrap. Equality is allowed, as such a range
    // ends exactly on the last guest byte. A wrapping range is joined into one copy so that it
    // still goes out as a single write.
    if (uint64_t{addr} + count <= uint64_t{1} << 32) return write_fd(gfs, fd, std::span(mem + addr, count), offset);
    const std::vector<uint8_t> copy = guest_range_bytes(mem, addr, count);  // it wraps at 2^32
    return write_fd(gfs, fd, copy, offset);
}

// Folders and standard streams report 0, so for them a seek from the end counts from 0.
OrErrno<uint64_t> fd_file_size(GuestFs& gfs, uint32_t fd) {
    OpenFile* file = fd_entry(gfs, fd);
    if (file == nullptr) return Errno{darwin::kEBADF};
    if (auto* bytes = std::get_if<OpenFile::Bytes>(&file->kind)) return uint64_t(bytes->bytes->size());
    if (auto* host = std::get_if<OpenFile::HostFile>(&file->kind)) {
        auto size = platform::file_handle_size(host->file);
        if (!size) return Errno{darwin::kEIO};
        return *size;
    }
    return uint64_t{0};
}

OrErrno<uint64_t> seek_fd(GuestFs& gfs, uint32_t fd, int64_t offset, uint32_t whence) {
    // The size is asked for whatever the whence, because success also proves that the descriptor
    // exists, which the dereference below depends on.
    OrErrno<uint64_t> size = fd_file_size(gfs, fd);
    if (!size) return Errno{size.error()};
    OpenFile& file = *fd_entry(gfs, fd);
    uint64_t result;
    switch (whence) {
        case 0:
            result = uint64_t(offset);
            break;
        case 1:
            // Unsigned addition wraps as two's complement, so negative offsets work: position 100
            // with -30 gives 70. With -130 the top bit is set and the check below refuses it. A
            // result past the end of the file is accepted.
            result = file.position + uint64_t(offset);
            break;
        case 2:
            result = *size + uint64_t(offset);
            break;
        default:
            return Errno{darwin::kEINVAL};
    }
    if (int64_t(result) < 0) return Errno{darwin::kEINVAL};
    file.position = result;
    file.eof = false;
    return result;
}

uint32_t errno_word(Machine& machine) {
    // The word is allocated on first use and its address kept, so the guest sees the same address
    // on later calls.
    if (machine.fs.errno_addr == 0) machine.fs.errno_addr = heap_alloc(machine, 4);
    return machine.fs.errno_addr;
}

void set_errno(Machine& machine, uint32_t value) {
    machine.fs.errno_value = value;
    write_guest_word(machine.mem, errno_word(machine), value);
}

namespace {

// Copies by bytes because some fields are not aligned for their type, such as the 64-bit size at
// offset 60.
template <class T>
void put(uint8_t* record, size_t at, T value) {
    std::memcpy(record + at, &value, sizeof value);
}

}  // namespace

void write_guest_stat(uint8_t* mem, uint32_t addr, bool is_folder, uint64_t size, uint64_t modified,
                      uint64_t file_number) {
    // Starts zeroed, so whatever is not set below, including the word after each of the four
    // times, reads as 0.
    uint8_t record[kGuestStatSize] = {};
    put<int32_t>(record, 0, 1);                                     // st_dev
    put<uint16_t>(record, 4, is_folder ? 0x41ED : 0x81A4);          // st_mode
    put<uint16_t>(record, 6, 1);                                    // st_nlink
    put<uint64_t>(record, 8, file_number);                          // st_ino
    put<uint32_t>(record, 16, 501);                                 // st_uid
    put<uint32_t>(record, 20, 501);                                 // st_gid
    for (size_t at : {28, 36, 44, 52}) put<uint32_t>(record, at, uint32_t(modified));  // the four times
    put<uint64_t>(record, 60, size);                                // st_size
    // Rounds up to whole 512-byte blocks: 1000 bytes give 2, and an empty file gives 0.
    put<uint64_t>(record, 68, size / 512 + (size % 512 != 0));      // st_blocks
    put<uint32_t>(record, 76, 4096);                                // st_blksize
    write_guest_range(mem, addr, record, sizeof record);
}

// Returns the guest address of a new heap record that ties a stream to its descriptor. Only bytes
// 12 to 15 are written here, and the descriptor is held in 16 bits.
uint32_t make_guest_file_record(Machine& machine, uint32_t fd) {
    const uint32_t record = heap_alloc(machine, kGuestFileRecordSize);
    const int16_t flags = 12, file = int16_t(fd);
    write_guest_range(machine.mem, record + 12, &flags, 2);
    write_guest_range(machine.mem, record + 14, &file, 2);
    return record;
}

}  // namespace qvx
