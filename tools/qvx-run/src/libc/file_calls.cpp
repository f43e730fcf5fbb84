// The POSIX file functions of the guest over its descriptors and its file
// system; every guest range they take goes through the range accessor. The
// stdio names of the same list are stdio_call's.
#include "libc/file_calls.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <unordered_map>

#include "host/guest_call.h"
#include "host/machine.h"
#include "libc/descriptors.h"
#include "libc/guest_range.h"

namespace qvx {
namespace {

namespace fs = std::filesystem;

// r0 to r3 and the word at the stack pointer.
using Args = std::array<uint32_t, 5>;
using Fn = void (*)(Machine&, Cpu&, const Args&);

// The -1 that failing calls return, as the guest sees it in a 32-bit register.
constexpr uint32_t kFailed = 0xFFFFFFFFu;

// Joins a guest's 64-bit argument from its two words. The high word is widened before the shift,
// since shifting a 32-bit value by 32 is undefined: low 0x10 with high 1 gives 0x100000010.
uint64_t wide(uint32_t low, uint32_t high) { return uint64_t{high} << 32 | low; }

// Being void, it lets a handler leave with "return fail(...)". f_getcwd sets errno itself instead,
// because its failure result is 0 rather than -1.
void fail(Machine& m, Cpu& c, uint32_t error) {
    set_errno(m, error);
    c.r[0] = kFailed;
}

// r0 = the count, or -1 with errno.
void answer_count(Machine& m, Cpu& c, const OrErrno<uint32_t>& n) {
    if (n) {
        c.r[0] = *n;
    } else {
        fail(m, c, n.error());
    }
}

void f_open(Machine& m, Cpu& c, const Args& a) {
    const std::string path = guest_cstr(m, a[0]);
    const OrErrno<uint32_t> fd = open_guest_file(m.fs, path, a[1]);
    if (!fd) {
        // The path goes into the missing-file list as the guest wrote it, so the end report can
        // show what the game asked for. f_stat does the same; f_access does not.
        note_missing_file(m.fs, path, fd.error());
        return fail(m, c, fd.error());
    }
    c.r[0] = *fd;
}

void f_close(Machine& m, Cpu& c, const Args& a) {
    // erase returns 0 when the descriptor was not in the table, which is the EBADF case. The test
    // on 2 comes first, so close(1) never reaches the erase and still answers 0.
    if (a[0] > 2 && m.fs.fds.erase(a[0]) == 0) return fail(m, c, darwin::kEBADF);
    c.r[0] = 0;  // the standard streams stay open
}

void f_read(Machine& m, Cpu& c, const Args& a) { answer_count(m, c, read_fd(m.fs, a[0], m.mem, a[1], a[2])); }
void f_write(Machine& m, Cpu& c, const Args& a) {
    answer_count(m, c, write_fd_from_guest(m.fs, a[0], m.mem, a[1], a[2]));
}
// The offset's low word is in r3 and its high word on the stack. Handing it on, instead of seeking
// first, is what keeps the descriptor's position unchanged.
void f_pread(Machine& m, Cpu& c, const Args& a) {
    answer_count(m, c, read_fd(m.fs, a[0], m.mem, a[1], a[2], wide(a[3], a[4])));
}
void f_pwrite(Machine& m, Cpu& c, const Args& a) {
    answer_count(m, c, write_fd_from_guest(m.fs, a[0], m.mem, a[1], a[2], wide(a[3], a[4])));
}

void f_lseek(Machine& m, Cpu& c, const Args& a) {
    // The cast brings back the sign: r1 = 0xFFFFFFFC with r2 = 0xFFFFFFFF is a move of -4. The
    // whence value follows in r3.
    const OrErrno<uint64_t> at = seek_fd(m.fs, a[0], int64_t(wide(a[1], a[2])), a[3]);
    if (!at) {
        fail(m, c, at.error());
        // The result is 64 bits wide in r0:r1, so both words must be all ones. With a 0 left in r1
        // the guest would read 4294967295, a valid position, instead of -1.
        c.r[1] = kFailed;
        return;
    }
    c.r[0] = uint32_t(*at);
    c.r[1] = uint32_t(*at >> 32);
}

void f_stat(Machine& m, Cpu& c, const Args& a) {
    const std::string path = guest_cstr(m, a[0]);
    const OrErrno<GuestStat> st = stat_guest_path(m.fs, path);
    if (!st) {
        note_missing_file(m.fs, path, st.error());
        return fail(m, c, st.error());
    }
    write_guest_stat(m.mem, a[1], st->is_folder, st->size, st->modified, guest_inode(path));
    c.r[0] = 0;
}

void f_fstat(Machine& m, Cpu& c, const Args& a) {
    const OrErrno<uint64_t> size = fd_file_size(m.fs, a[0]);
    if (!size) return fail(m, c, size.error());
    // fd_entry is dereferenced without a null test, so this must stay behind the successful
    // fd_file_size call on the same descriptor.
    const bool folder = std::holds_alternative<OpenFile::Folder>(fd_entry(m.fs, a[0])->kind);
    // The time is 0 and the file number comes from the descriptor, 259 for descriptor 3, not from
    // a path as in f_stat.
    write_guest_stat(m.mem, a[1], folder, *size, 0, uint64_t{a[0]} + 256);
    c.r[0] = 0;
}

// Tests that the path exists and, of the mode bits, looks only at the write bit: the bundle is
// read-only to the guest, so asking to write there is EACCES.
void f_access(Machine& m, Cpu& c, const Args& a) {
    const std::string path = guest_cstr(m, a[0]);
    const OrErrno<GuestStat> st = stat_guest_path(m.fs, path);
    if (!st) return fail(m, c, st.error());
    constexpr uint32_t kW_OK = 2;
    if ((a[1] & kW_OK) && map_guest_path(m.fs, path).kind == GuestPathTarget::Bundle)
        return fail(m, c, darwin::kEACCES);
    c.r[0] = 0;
}

// unlink removes a file (a link itself, never what it names), rmdir an empty
// folder other than the home; every host failure is ENOENT.
void remove_entry(Machine& m, Cpu& c, const Args& a, bool folder) {
    const GuestPathTarget target = map_guest_path(m.fs, guest_cstr(m, a[0]));
    if (target.kind == GuestPathTarget::Bundle || target.kind == GuestPathTarget::VirtualFolder)
        return fail(m, c, darwin::kEACCES);
    if (target.kind != GuestPathTarget::Host) return fail(m, c, darwin::kENOENT);
    std::error_code ec;
    // symlink_status describes a link itself, so a link to a folder is not a directory here:
    // unlink takes it away and rmdir refuses it.
    const fs::file_status st = fs::symlink_status(target.host_path, ec);
    // The order matters: fs::remove is the last step to run, after the type has matched and the
    // home has been ruled out. It does not empty folders, so rmdir on one with entries sets ec and
    // fails.
    const bool removed = !ec && fs::exists(st) && fs::is_directory(st) == folder &&
                         target.host_path != m.fs.home && fs::remove(target.host_path, ec) && !ec;
    if (!removed) return fail(m, c, darwin::kENOENT);
    c.r[0] = 0;
}
void f_unlink(Machine& m, Cpu& c, const Args& a) { remove_entry(m, c, a, false); }
void f_rmdir(Machine& m, Cpu& c, const Args& a) { remove_entry(m, c, a, true); }

void f_mkdir(Machine& m, Cpu& c, const Args& a) {
    const GuestPathTarget target = map_guest_path(m.fs, guest_cstr(m, a[0]));
    if (target.kind == GuestPathTarget::Bundle || target.kind == GuestPathTarget::VirtualFolder)
        return fail(m, c, darwin::kEEXIST);
    if (target.kind != GuestPathTarget::Host) return fail(m, c, darwin::kEACCES);
    std::error_code ec;
    // Looking at the link itself makes a dangling link count as an existing entry, so the answer
    // is EEXIST.
    if (fs::exists(fs::symlink_status(target.host_path, ec))) return fail(m, c, darwin::kEEXIST);
    // One folder: a missing parent is a failure, as mkdir has it.
    const bool made = fs::create_directory(target.host_path, ec);
    if (ec) return fail(m, c, ec == std::errc::file_exists ? darwin::kEEXIST : darwin::kENOENT);
    // create_directory returns false without an error when the folder is already there, for
    // example if it appeared after the check above.
    if (!made) return fail(m, c, darwin::kEEXIST);
    c.r[0] = 0;
}

void f_rename(Machine& m, Cpu& c, const Args& a) {
    const GuestPathTarget from = map_guest_path(m.fs, guest_cstr(m, a[0]));
    const GuestPathTarget to = map_guest_path(m.fs, guest_cstr(m, a[1]));
    // Both ends must lie in the host-backed home, so nothing can be moved into or out of the
    // bundle.
    if (from.kind != GuestPathTarget::Host || to.kind != GuestPathTarget::Host) return fail(m, c, darwin::kEACCES);
    std::error_code ec;
    fs::rename(from.host_path, to.host_path, ec);
    if (ec) return fail(m, c, darwin::kENOENT);
    c.r[0] = 0;
}

void f_ftruncate(Machine& m, Cpu& c, const Args& a) {
    OpenFile* file = fd_entry(m.fs, a[0]);
    if (file == nullptr) return fail(m, c, darwin::kEBADF);
    // Only a descriptor backed by a host file can change its length, taken from r1:r2; one of
    // another kind is EINVAL.
    auto* host = std::get_if<OpenFile::HostFile>(&file->kind);
    if (host == nullptr) return fail(m, c, darwin::kEINVAL);
    if (!platform::resize_file_handle(host->file, wide(a[1], a[2]))) return fail(m, c, darwin::kEIO);
    c.r[0] = 0;
}

void f_fcntl(Machine& m, Cpu& c, const Args& a) {
    constexpr uint32_t kF_GETLK = 7;
    // Only the lock query writes anything back. The other commands change nothing and answer 0.
    if (a[1] == kF_GETLK) {
        // l_type of the guest's struct flock: F_UNLCK, so no lock is ever held.
        const int16_t unlocked = 2;
        write_guest_range(m.mem, a[2] + 20, &unlocked, sizeof unlocked);
    }
    c.r[0] = 0;
}

void f_getcwd(Machine& m, Cpu& c, const Args& a) {
    const uint32_t buffer = a[0], size = a[1];
    // The size must cover the closing zero too: for a home path of n characters, n fails and n + 1
    // is enough. A null buffer is refused; none is allocated for the guest.
    if (buffer == 0 || size < GUEST_HOME.size() + 1) {
        set_errno(m, darwin::kEINVAL);
        c.r[0] = 0;
        return;
    }
    write_guest_range(m.mem, buffer, GUEST_HOME.data(), GUEST_HOME.size());
    // The length of GUEST_HOME leaves out a terminator, so the zero is written as a byte of its
    // own.
    fill_guest_range(m.mem, buffer + uint32_t(GUEST_HOME.size()), 0, 1);
    c.r[0] = buffer;
}

void f_error(Machine& m, Cpu& c, const Args&) { c.r[0] = errno_word(m); }
// Reports success for calls that have no effect here, and leaves errno as it was.
void answer_0(Machine&, Cpu& c, const Args&) { c.r[0] = 0; }
void not_supported(Machine& m, Cpu& c, const Args&) { fail(m, c, darwin::kENOTSUP); }

struct Row {
    std::string_view name;
    Fn fn;
};

// The POSIX names: the head of FS_FUNCTION_NAMES, in its order (checked below).
constexpr Row kRows[] = {
    {"open", f_open},         {"close", f_close},   {"read", f_read},       {"write", f_write},
    {"pread", f_pread},       {"pwrite", f_pwrite}, {"lseek", f_lseek},     {"stat", f_stat},
    {"lstat", f_stat},        {"fstat", f_fstat},   {"access", f_access},   {"unlink", f_unlink},
    {"mkdir", f_mkdir},       {"rmdir", f_rmdir},   {"rename", f_rename},   {"fsync", answer_0},
    {"ftruncate", f_ftruncate}, {"fcntl", f_fcntl}, {"flock", answer_0},    {"fchmod", answer_0},
    {"utimes", answer_0},     {"fsctl", not_supported}, {"statfs", not_supported}, {"getcwd", f_getcwd},
    {"__error", f_error},
};

// Runs at compile time, so a row that is swapped, misspelt or out of place stops the build instead
// of leaving a listed name to the wrong handler.
constexpr bool rows_follow_the_name_list() {
    for (size_t i = 0; i < std::size(kRows); ++i)
        if (kRows[i].name != FS_FUNCTION_NAMES[i]) return false;
    return true;
}
static_assert(std::size(kRows) == 25 && rows_follow_the_name_list(),
              "one row per POSIX name, at the head of FS_FUNCTION_NAMES in its order");

// Built once, on the first call. The keys are views of the string literals in kRows, which live as
// long as the program.
const std::unordered_map<std::string_view, Fn>& posix_functions() {
    static const std::unordered_map<std::string_view, Fn> by_name = [] {
        std::unordered_map<std::string_view, Fn> map;
        for (const Row& row : kRows) map.emplace(row.name, row.fn);
        return map;
    }();
    return by_name;
}

}  // namespace

bool fs_call(Machine& machine, Cpu& cpu, std::string_view name) {
    // An unlisted name returns false with the registers untouched, so the caller can try
    // elsewhere.
    if (std::find(FS_FUNCTION_NAMES.begin(), FS_FUNCTION_NAMES.end(), name) == FS_FUNCTION_NAMES.end()) return false;
    const auto& functions = posix_functions();
    const auto it = functions.find(name);
    if (it == functions.end()) return stdio_call(machine, cpu, name);
    // The arguments are copied before the handler runs, so writing a result to r0 or r1 cannot
    // disturb an argument still to be read. The stack word is read for every handler, even one
    // that takes fewer arguments.
    const Args args = {cpu.r[0], cpu.r[1], cpu.r[2], cpu.r[3], read_guest_word(machine.mem, cpu.r[13])};
    it->second(machine, cpu, args);
    return true;
}

}  // namespace qvx
