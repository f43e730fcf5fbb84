// The guest's descriptors: one table (fds of GuestFs) for the POSIX
// functions, stdio and NSFileHandle. 0, 1 and 2 are the standard streams and
// stay; a new descriptor takes the lowest free number from 3. Output to 1 and
// 2 is not printed but kept, its latest kMaxGameOutput writes, for the end
// report. Also here: the guest's errno word, its struct stat, its FILE record
// and the strerror texts.
//
//   open_guest_file(fs, path, flags)              Darwin open flags -> descriptor
//   read_fd(fs, fd, mem, dest, count, offset)     into a guest byte range
//   read_fd_bytes(fs, fd, out, offset)            into host memory
//   write_fd(fs, fd, bytes, offset)               from host bytes
//   write_fd_from_guest(fs, fd, mem, addr, count, offset)
//   seek_fd(fs, fd, offset, whence)               SEEK_SET 0, SEEK_CUR 1, SEEK_END 2
//   fd_file_size(fs, fd), fd_entry(fs, fd)
//   set_errno(machine, e), errno_word(machine)    the word __error answers
//   write_guest_stat(mem, addr, ...)              the 108-byte Darwin struct stat
//   make_guest_file_record(machine, fd)           an 88-byte FILE for a descriptor
//
// Without an offset, reads and writes work at and advance the descriptor's
// position; with one, the position stays.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "libc/guest_fs.h"
#include "libc/or_errno.h"

namespace qvx {

struct Machine;

// Darwin's open flags, as the guest passes them.
namespace darwin {
inline constexpr uint32_t kO_ACCMODE = 0x3;  // 0 read only, 1 write only, 2 read and write
inline constexpr uint32_t kO_WRONLY = 0x1;
inline constexpr uint32_t kO_RDWR = 0x2;
inline constexpr uint32_t kO_APPEND = 0x8;
inline constexpr uint32_t kO_CREAT = 0x200;
inline constexpr uint32_t kO_TRUNC = 0x400;
inline constexpr uint32_t kO_EXCL = 0x800;
}  // namespace darwin

// The bytes of a random device: /dev/random and /dev/urandom, by their exact
// texts, read this much and then end.
inline constexpr size_t kRandomDeviceSize = 65536;

OrErrno<uint32_t> open_guest_file(GuestFs& fs, std::string_view path, uint32_t flags);

// The count read into the guest range of count bytes at dest (wrapping at
// 2^32 as guest addresses do).
OrErrno<uint32_t> read_fd(GuestFs& fs, uint32_t fd, uint8_t* mem, uint32_t dest, uint32_t count,
                          std::optional<uint64_t> offset = std::nullopt);

// read_fd into host memory.
OrErrno<uint32_t> read_fd_bytes(GuestFs& fs, uint32_t fd, std::span<uint8_t> out,
                                std::optional<uint64_t> offset = std::nullopt);

// The count written: all of the bytes, or an errno.
OrErrno<uint32_t> write_fd(GuestFs& fs, uint32_t fd, std::span<const uint8_t> bytes,
                           std::optional<uint64_t> offset = std::nullopt);
// write_fd of the guest range of count bytes at addr.
OrErrno<uint32_t> write_fd_from_guest(GuestFs& fs, uint32_t fd, const uint8_t* mem, uint32_t addr, uint32_t count,
                                      std::optional<uint64_t> offset = std::nullopt);

// The new position; positions past the end are allowed, negative ones not.
// A successful seek clears the stdio end-of-file flag.
OrErrno<uint64_t> seek_fd(GuestFs& fs, uint32_t fd, int64_t offset, uint32_t whence);

// 0 for folders and the standard streams.
OrErrno<uint64_t> fd_file_size(GuestFs& fs, uint32_t fd);

// The descriptor's record, to read or change its flags; null when not open.
OpenFile* fd_entry(GuestFs& fs, uint32_t fd);

// The guest's errno word: made in the guest heap on first need, 0 until the
// first failure, at one address for the whole run.
uint32_t errno_word(Machine& machine);
void set_errno(Machine& machine, uint32_t value);

inline constexpr uint32_t kGuestStatSize = 108;

// Darwin's struct stat (64-bit inodes): a folder of mode 755 or a regular
// file of mode 644, owned by 501:501, with all four times at modified.
void write_guest_stat(uint8_t* mem, uint32_t addr, bool is_folder, uint64_t size, uint64_t modified,
                      uint64_t file_number);

inline constexpr uint32_t kGuestFileRecordSize = 88;
inline constexpr uint32_t kFileRecordFdOffset = 14;  // _file

// A zero-filled FILE in the guest heap with _flags (i16 at 12) 12 and _file
// (i16 at 14) the descriptor: what fopen returns and what the standard stream
// symbols point at.
uint32_t make_guest_file_record(Machine& machine, uint32_t fd);

// strerror's texts by errno, Darwin's wording; "Unknown error" past the end.
inline constexpr std::array<std::string_view, 46> STRERROR_TEXTS = [] {
    std::array<std::string_view, 46> texts{};
    for (std::string_view& t : texts) t = "Unknown error";
    texts[0] = "Undefined error: 0";
    texts[2] = "No such file or directory";
    texts[5] = "Input/output error";
    texts[9] = "Bad file descriptor";
    texts[13] = "Permission denied";
    texts[17] = "File exists";
    texts[20] = "Not a directory";
    texts[21] = "Is a directory";
    texts[22] = "Invalid argument";
    texts[45] = "Operation not supported";
    return texts;
}();

inline std::string_view strerror_text(uint32_t error) {
    return error < STRERROR_TEXTS.size() ? STRERROR_TEXTS[error] : std::string_view("Unknown error");
}

}  // namespace qvx
