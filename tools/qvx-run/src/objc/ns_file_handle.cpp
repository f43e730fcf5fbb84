// NSFileHandle: a guest descriptor of the one descriptor table, opened
// without create, truncate or append, so a missing file is never made and a
// bundle file is only read. Reads stop at the file's size; an open handle
// answers empty data rather than nil.
#include <algorithm>
#include <array>

#include "host/machine.h"
#include "libc/descriptors.h"
#include "libc/guest_fs.h"
#include "libc/guest_heap.h"
#include "objc/foundation_methods.h"
#include "objc/foundation_rows.h"
#include "objc/host_objects.h"
#include "uikit/shared_instances.h"

namespace qvx {
namespace {

// The descriptor of an open handle; none for a closed handle or any other object.
std::optional<uint32_t> open_descriptor(const Machine& machine, ObjcId obj) {
    // A closed handle keeps its object with fd set to -1. The methods that use the descriptor come
    // through here, so that one mark makes them treat the handle as closed.
    const HostFileHandle* handle = obj ? host_object_as<HostFileHandle>(machine, obj) : nullptr;
    if (handle == nullptr || handle->fd == -1) return std::nullopt;
    return static_cast<uint32_t>(handle->fd);
}

// Three class methods share this function, and the access mode is read from the selector's own
// name.
uint32_t open_handle(Machine& machine, Cpu& cpu, const MsgArgs& args) {
    const std::string path = foundation_text_arg(machine, cpu, args, 0);
    const std::string selector = selector_name(machine, args.selector);
    // A selector with neither word, here fileHandleForUpdatingAtPath:, falls through to read and
    // write. Flag 0 is read-only.
    const uint32_t flags = selector.find("Reading") != std::string::npos   ? 0
                           : selector.find("Writing") != std::string::npos ? darwin::kO_WRONLY
                                                                           : darwin::kO_RDWR;
    const OrErrno<uint32_t> fd = open_guest_file(machine.fs, path, flags);
    if (!fd) {
        // The miss is noted with the error the open gave, so a refused open can be told from a
        // missing file.
        note_foundation_miss(machine.fs, path, fd.error());
        return 0;
    }
    return new_host_object(machine, "NSFileHandle", HostFileHandle{static_cast<int32_t>(*fd)});
}

// Serves three selectors: two take everything from the position to the end of the file, and
// readDataOfLength: takes at most its argument.
uint32_t read_data(Machine& machine, Cpu& cpu, const MsgArgs& args) {
    const std::optional<uint32_t> fd = open_descriptor(machine, args.receiver);
    if (!fd) return 0;
    // Stays 0 when the size is unknown or the position is at or past the end. With size 100 and
    // position 40 it becomes 60; with position 120 an unchecked unsigned subtraction would give a
    // huge count.
    uint64_t remaining = 0;
    if (const OrErrno<uint64_t> size = fd_file_size(machine.fs, *fd); size) {
        const OpenFile* file = fd_entry(machine.fs, *fd);
        if (file && file->position < *size) remaining = *size - file->position;
    }
    // Only readDataOfLength: has an argument to read. Asking for 500 bytes with 60 left gives 60,
    // so a caller that passes a very large length does not cause a buffer of that size.
    uint64_t wanted = remaining;
    if (selector_name(machine, args.selector) == "readDataOfLength:")
        wanted = std::min<uint64_t>(foundation_arg(machine, cpu, args, 0), remaining);
    // The buffer is the guest's from the start: the read lands in it directly.
    HostData data = fresh_guest_data(machine, std::nullopt, static_cast<uint32_t>(std::min<uint64_t>(
                                                                wanted, HEAP_MAX_REQUEST - 1)));
    // The buffer is sized for the wish, and the length is then cut to what arrived. A failed read
    // gives length 0, hence empty data and not nil.
    const OrErrno<uint32_t> got = read_fd(machine.fs, *fd, machine.mem, data.bytes, data.length);
    data.length = got ? *got : 0;
    return new_host_object(machine, "NSData", data);
}

// The count or error of the write is dropped, as the method has no result; on a closed handle
// nothing is written.
uint32_t write_data(Machine& machine, Cpu& cpu, const MsgArgs& args) {
    if (const std::optional<uint32_t> fd = open_descriptor(machine, args.receiver))
        (void)write_fd(machine.fs, *fd, foundation_bytes_arg(machine, cpu, args, 0));
    return 0;
}

uint32_t offset_in_file(Machine& machine, Cpu& cpu, const MsgArgs& args) {
    const std::optional<uint32_t> fd = open_descriptor(machine, args.receiver);
    const OpenFile* file = fd ? fd_entry(machine.fs, *fd) : nullptr;
    // The offset is 64 bits wide and does not fit the uint32_t a method returns, so answer_u64 is
    // given the cpu to deliver it. No open file answers 0.
    return answer_u64(cpu, file ? file->position : 0);
}

uint32_t seek_to_offset(Machine& machine, Cpu& cpu, const MsgArgs& args) {
    const std::optional<uint32_t> fd = open_descriptor(machine, args.receiver);
    // The argument is unsigned in the game's eyes. Read as signed, 0xFFFFFFFFFFFFFFFF becomes -1
    // and is ignored below, leaving the position where it was.
    const int64_t offset = static_cast<int64_t>(foundation_arg_u64(machine, cpu, args, 0));
    if (fd && offset >= 0) (void)seek_fd(machine.fs, *fd, offset, 0);
    return 0;
}

uint32_t seek_to_end(Machine& machine, Cpu& cpu, const MsgArgs& args) {
    const std::optional<uint32_t> fd = open_descriptor(machine, args.receiver);
    if (!fd) return answer_u64(cpu, 0);
    // Whence 2 counts from the end and 0, used in seek_to_offset, from the start. The new
    // position, which is the answer, equals the file's size.
    const OrErrno<uint64_t> position = seek_fd(machine.fs, *fd, 0, 2);
    return answer_u64(cpu, position ? *position : 0);
}

// The standard streams stay in the table whoever closes them.
uint32_t close_file(Machine& machine, Cpu&, const MsgArgs& args) {
    const std::optional<uint32_t> fd = open_descriptor(machine, args.receiver);
    if (!fd) return 0;
    if (*fd > 2) machine.fs.fds.erase(*fd);
    // Without this mark the object would keep a number that a later open could be given, and a
    // second closeFile would then close somebody else's file.
    store_host_object(machine, args.receiver, HostFileHandle{-1});
    return 0;
}

// open_handle and read_data branch on the selector's text, so a new row for either must have a
// name that their tests sort correctly.
constexpr std::array kRows = {
    MethodRow{"NSFileHandle", false, "readDataOfLength:", read_data},
    MethodRow{"NSFileHandle", false, "readDataToEndOfFile", read_data},
    MethodRow{"NSFileHandle", false, "availableData", read_data},
    MethodRow{"NSFileHandle", false, "writeData:", write_data},
    MethodRow{"NSFileHandle", false, "offsetInFile", offset_in_file},
    MethodRow{"NSFileHandle", false, "seekToFileOffset:", seek_to_offset},
    MethodRow{"NSFileHandle", false, "seekToEndOfFile", seek_to_end},
    MethodRow{"NSFileHandle", false, "synchronizeFile", foundation_do_nothing},
    MethodRow{"NSFileHandle", false, "truncateFileAtOffset:", foundation_do_nothing},
    MethodRow{"NSFileHandle", false, "closeFile", close_file},
    MethodRow{"NSFileHandle", true, "fileHandleForReadingAtPath:", open_handle},
    MethodRow{"NSFileHandle", true, "fileHandleForWritingAtPath:", open_handle},
    MethodRow{"NSFileHandle", true, "fileHandleForUpdatingAtPath:", open_handle},
};

}  // namespace

std::span<const MethodRow> ns_file_handle_rows() { return kRows; }

}  // namespace qvx
