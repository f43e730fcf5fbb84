// NSFileManager: whole files and folders of the guest file system. The
// methods ignore their receiver (the shared manager); every path goes to the
// guest file system as the game gave it.
#include <array>

#include "host/machine.h"
#include "libc/guest_fs.h"
#include "objc/foundation_methods.h"
#include "objc/foundation_rows.h"
#include "objc/host_objects.h"

namespace qvx {
namespace {

std::string path_arg(Machine& machine, Cpu& cpu, const MsgArgs& args, uint32_t i) {
    return foundation_text_arg(machine, cpu, args, i);
}

uint32_t file_exists(Machine& machine, Cpu& cpu, const MsgArgs& args) {
    return stat_guest_path(machine.fs, path_arg(machine, cpu, args, 0)).ok() ? 1 : 0;
}

uint32_t file_exists_is_directory(Machine& machine, Cpu& cpu, const MsgArgs& args) {
    const OrErrno<GuestStat> st = stat_guest_path(machine.fs, path_arg(machine, cpu, args, 0));
    if (!st) return 0;
    if (const uint32_t flag = foundation_arg(machine, cpu, args, 1); flag != 0)
        machine.mem[flag] = st->is_folder ? 1 : 0;
    return 1;
}

uint32_t is_readable_file(Machine& machine, Cpu& cpu, const MsgArgs& args) {
    const OrErrno<GuestStat> st = stat_guest_path(machine.fs, path_arg(machine, cpu, args, 0));
    return st && !st->is_folder ? 1 : 0;
}

uint32_t contents_at_path(Machine& machine, Cpu& cpu, const MsgArgs& args) {
    const std::optional<std::vector<uint8_t>> bytes = read_guest_file(machine.fs, path_arg(machine, cpu, args, 0));
    return bytes ? make_data_object(machine, "NSData", *bytes) : 0;
}

// The write replaces the file through a temporary beside it; 1 only once
// the new file is in place.
uint32_t create_file(Machine& machine, Cpu& cpu, const MsgArgs& args) {
    const std::vector<uint8_t> bytes = foundation_bytes_arg(machine, cpu, args, 1);
    return write_guest_file(machine.fs, path_arg(machine, cpu, args, 0), bytes) ? 1 : 0;
}

uint32_t create_directory(Machine& machine, Cpu& cpu, const MsgArgs& args) {
    return make_guest_folder(machine.fs, path_arg(machine, cpu, args, 0)) ? 1 : 0;
}

uint32_t remove_item(Machine& machine, Cpu& cpu, const MsgArgs& args) {
    return remove_guest_item(machine.fs, path_arg(machine, cpu, args, 0)) ? 1 : 0;
}

// Single files only. A move whose source cannot be removed (a bundle file)
// takes its copy back and fails, as the device does, rather than leave two.
uint32_t copy_or_move(Machine& machine, Cpu& cpu, const MsgArgs& args) {
    const std::string source = path_arg(machine, cpu, args, 0);
    const std::string destination = path_arg(machine, cpu, args, 1);
    if (stat_guest_path(machine.fs, destination).ok()) return 0;
    const std::optional<std::vector<uint8_t>> bytes = read_guest_file(machine.fs, source);
    if (!bytes) return 0;
    if (!write_guest_file(machine.fs, destination, *bytes)) return 0;
    if (selector_name(machine, args.selector).starts_with("move") && !remove_guest_item(machine.fs, source)) {
        remove_guest_item(machine.fs, destination);
        return 0;
    }
    return 1;
}

uint32_t contents_of_directory(Machine& machine, Cpu& cpu, const MsgArgs& args) {
    const std::optional<std::vector<std::string>> names =
        list_guest_folder(machine.fs, path_arg(machine, cpu, args, 0));
    return names ? make_ns_array(machine, to_ns_strings(machine, *names)) : 0;
}

constexpr std::array kRows = {
    MethodRow{"NSFileManager", false, "fileExistsAtPath:", file_exists},
    MethodRow{"NSFileManager", false, "fileExistsAtPath:isDirectory:", file_exists_is_directory},
    MethodRow{"NSFileManager", false, "isReadableFileAtPath:", is_readable_file},
    MethodRow{"NSFileManager", false, "contentsAtPath:", contents_at_path},
    MethodRow{"NSFileManager", false, "createFileAtPath:contents:attributes:", create_file},
    MethodRow{"NSFileManager", false, "createDirectoryAtPath:withIntermediateDirectories:attributes:error:",
              create_directory},
    MethodRow{"NSFileManager", false, "removeItemAtPath:error:", remove_item},
    MethodRow{"NSFileManager", false, "copyItemAtPath:toPath:error:", copy_or_move},
    MethodRow{"NSFileManager", false, "moveItemAtPath:toPath:error:", copy_or_move},
    MethodRow{"NSFileManager", false, "contentsOfDirectoryAtPath:error:", contents_of_directory},
    MethodRow{"NSFileManager", false, "directoryContentsAtPath:", contents_of_directory},
};

}  // namespace

std::span<const MethodRow> ns_file_manager_rows() { return kRows; }

}  // namespace qvx
