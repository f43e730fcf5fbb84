// stdio, the printf family, strerror and the sandbox-folder functions of the
// guest. A stream is only a FILE record carrying a descriptor: positions and
// the end-of-file and error flags live in the descriptor, and every transfer
// is a read_fd or write_fd. Writes to descriptors 1 and 2 are kept for the
// end report, one entry per call.
#include "libc/stdio_calls.h"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>

#include "host/guest_call.h"
#include "host/machine.h"
#include "libc/descriptors.h"
#include "libc/file_calls.h"
#include "libc/guest_heap.h"
#include "libc/guest_range.h"
#include "objc/formatter.h"
#include "objc/host_objects.h"

namespace qvx {

uint32_t stream_fd(const Machine& machine, uint32_t stream) {
    if (stream == 0 || stream >= HEAP_LIMIT) return 2;
    int16_t fd = 0;
    read_guest_range(machine.mem, stream + kFileRecordFdOffset, &fd, sizeof fd);
    return fd < 0 ? 2 : uint32_t(fd);
}

std::string format_guest_printf(const Machine& machine, const Cpu& cpu, uint32_t format, PrintfArguments arguments) {
    std::array<uint32_t, 16> regs;
    std::copy(std::begin(cpu.r), std::end(cpu.r), regs.begin());
    uint32_t first_index = arguments.first_index;
    if (arguments.va_list) {
        // Slot 4 + k is then the k-th word of the list; the caller's r13 is
        // untouched, as this works on a copy of the registers.
        regs[13] = *arguments.va_list;
        first_index = 4;
    }
    return format_ns_string(machine, regs, guest_cstr(machine, format), first_index);
}

namespace {

constexpr uint32_t kFailed = 0xFFFFFFFFu;
constexpr uint32_t kStrerrorBufferSize = 64;

using Fn = void (*)(Machine&, Cpu&);

std::span<const uint8_t> bytes_of(std::string_view text) {
    return std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// The flags open takes for an fopen mode, or none for a mode fopen refuses.
std::optional<uint32_t> open_flags_of_mode(std::string_view mode) {
    if (mode.empty()) return std::nullopt;
    uint32_t flags;
    switch (mode[0]) {
        case 'r':
            flags = 0;
            break;
        case 'w':
            flags = darwin::kO_WRONLY | darwin::kO_CREAT | darwin::kO_TRUNC;
            break;
        case 'a':
            flags = darwin::kO_WRONLY | darwin::kO_CREAT | darwin::kO_APPEND;
            break;
        default:
            return std::nullopt;
    }
    // "+" makes the stream readable and writable: r+ must read its file.
    if (mode.find('+') != std::string_view::npos) flags = (flags & ~darwin::kO_ACCMODE) | darwin::kO_RDWR;
    return flags;
}

void f_fopen(Machine& m, Cpu& c) {
    const std::string path = guest_cstr(m, c.r[0]);
    const std::optional<uint32_t> flags = open_flags_of_mode(guest_cstr(m, c.r[1]));
    if (!flags) {
        set_errno(m, darwin::kEINVAL);
        c.r[0] = 0;
        return;
    }
    const OrErrno<uint32_t> fd = open_guest_file(m.fs, path, *flags);
    if (!fd) {
        note_missing_file(m.fs, path, fd.error());
        set_errno(m, fd.error());
        c.r[0] = 0;
        return;
    }
    c.r[0] = make_guest_file_record(m, *fd);
}

void f_fclose(Machine& m, Cpu& c) {
    const uint32_t stream = c.r[0];
    c.r[0] = 0;
    if (stream == 0 || stream >= HEAP_LIMIT) return;
    int16_t fd = 0;
    read_guest_range(m.mem, stream + kFileRecordFdOffset, &fd, sizeof fd);
    if (fd > 2) m.fs.fds.erase(uint32_t(fd));
    // The standard streams' records stay: __stdoutp and its kin still point
    // at them, and a block given back would be handed to the game next.
    if (fd >= 0 && fd <= 2) return;
    heap_free(m.heap, m.mem, stream);
}

// size x count in 64 bits, as much as a 32-bit count can say.
uint32_t transfer_total(uint32_t size, uint32_t count) {
    return uint32_t(std::min<uint64_t>(uint64_t{size} * count, 0xFFFFFFFFu));
}

void f_fread(Machine& m, Cpu& c) {
    const uint32_t size = c.r[1];
    const uint32_t total = transfer_total(size, c.r[2]);
    const uint32_t fd = stream_fd(m, c.r[3]);
    const OrErrno<uint32_t> n = read_fd(m.fs, fd, m.mem, c.r[0], total);
    OpenFile* file = fd_entry(m.fs, fd);
    if (!n) {
        if (file != nullptr) file->error = true;
        set_errno(m, n.error());
        c.r[0] = 0;
        return;
    }
    if (*n < total && file != nullptr) file->eof = true;
    c.r[0] = size == 0 ? 0 : *n / size;
}

void f_fwrite(Machine& m, Cpu& c) {
    const uint32_t size = c.r[1];
    const uint32_t total = transfer_total(size, c.r[2]);
    const uint32_t fd = stream_fd(m, c.r[3]);
    const OrErrno<uint32_t> n = write_fd_from_guest(m.fs, fd, m.mem, c.r[0], total);
    if (!n) {
        if (OpenFile* file = fd_entry(m.fs, fd)) file->error = true;
        set_errno(m, n.error());
        c.r[0] = 0;
        return;
    }
    c.r[0] = size == 0 ? 0 : *n / size;
}

void f_fseek(Machine& m, Cpu& c) {
    const OrErrno<uint64_t> at = seek_fd(m.fs, stream_fd(m, c.r[0]), int64_t(int32_t(c.r[1])), c.r[2]);
    if (!at) {
        set_errno(m, at.error());
        c.r[0] = kFailed;
        return;
    }
    c.r[0] = 0;
}

void f_ftell(Machine& m, Cpu& c) {
    const OpenFile* file = fd_entry(m.fs, stream_fd(m, c.r[0]));
    c.r[0] = file == nullptr ? kFailed : uint32_t(file->position);
}

void f_rewind(Machine& m, Cpu& c) {
    (void)seek_fd(m.fs, stream_fd(m, c.r[0]), 0, 0);
    c.r[0] = 0;
}

void f_feof(Machine& m, Cpu& c) {
    const OpenFile* file = fd_entry(m.fs, stream_fd(m, c.r[0]));
    c.r[0] = file != nullptr && file->eof;
}

void f_ferror(Machine& m, Cpu& c) {
    const OpenFile* file = fd_entry(m.fs, stream_fd(m, c.r[0]));
    c.r[0] = file != nullptr && file->error;
}

void f_clearerr(Machine& m, Cpu& c) {
    if (OpenFile* file = fd_entry(m.fs, stream_fd(m, c.r[0]))) file->eof = file->error = false;
    c.r[0] = 0;
}

void f_fileno(Machine& m, Cpu& c) { c.r[0] = stream_fd(m, c.r[0]); }

// One byte from the stream, or none at its end or on a failure (which then
// set the end-of-file flag of an open descriptor).
std::optional<uint8_t> read_stream_byte(Machine& m, uint32_t fd) {
    uint8_t byte = 0;
    const OrErrno<uint32_t> n = read_fd_bytes(m.fs, fd, std::span(&byte, 1));
    if (n && *n == 1) return byte;
    if (OpenFile* file = fd_entry(m.fs, fd)) file->eof = true;
    return std::nullopt;
}

void f_fgets(Machine& m, Cpu& c) {
    const uint32_t buffer = c.r[0], n = c.r[1];
    const uint32_t fd = stream_fd(m, c.r[2]);
    std::string kept;
    while (uint64_t{kept.size()} + 1 < n) {
        const std::optional<uint8_t> byte = read_stream_byte(m, fd);
        if (!byte) break;
        kept.push_back(char(*byte));
        if (*byte == '\n') break;
    }
    if (kept.empty()) {
        c.r[0] = 0;
        return;
    }
    kept.push_back('\0');
    write_guest_range(m.mem, buffer, kept.data(), kept.size());
    c.r[0] = buffer;
}

void f_fgetc(Machine& m, Cpu& c) {
    const std::optional<uint8_t> byte = read_stream_byte(m, stream_fd(m, c.r[0]));
    c.r[0] = byte ? *byte : kFailed;
}

void f_fputc(Machine& m, Cpu& c) {
    const uint8_t byte = uint8_t(c.r[0]);
    c.r[0] = write_fd(m.fs, stream_fd(m, c.r[1]), std::span(&byte, 1)) ? byte : kFailed;
}

void f_fputs(Machine& m, Cpu& c) {
    const std::string text = guest_cstr(m, c.r[0]);
    c.r[0] = write_fd(m.fs, stream_fd(m, c.r[1]), bytes_of(text)) ? 0 : kFailed;
}

void f_fflush(Machine&, Cpu& c) { c.r[0] = 0; }

// The formatted text's length, or -1 when the descriptor took no bytes: a
// save written to a full disk must not look written.
void print_to(Machine& m, Cpu& c, uint32_t fd, const std::string& text) {
    c.r[0] = write_fd(m.fs, fd, bytes_of(text)) ? uint32_t(text.size()) : kFailed;
}

void f_fprintf(Machine& m, Cpu& c) {
    print_to(m, c, stream_fd(m, c.r[0]), format_guest_printf(m, c, c.r[1], arguments_from_slot(2)));
}
void f_vfprintf(Machine& m, Cpu& c) {
    print_to(m, c, stream_fd(m, c.r[0]), format_guest_printf(m, c, c.r[1], arguments_in_list(c.r[2])));
}

// printf, vprintf and putchar answer whatever the write gives: descriptor 1
// only collects.
void f_printf(Machine& m, Cpu& c) {
    const std::string text = format_guest_printf(m, c, c.r[0], arguments_from_slot(1));
    (void)write_fd(m.fs, 1, bytes_of(text));
    c.r[0] = uint32_t(text.size());
}
void f_vprintf(Machine& m, Cpu& c) {
    const std::string text = format_guest_printf(m, c, c.r[0], arguments_in_list(c.r[1]));
    (void)write_fd(m.fs, 1, bytes_of(text));
    c.r[0] = uint32_t(text.size());
}

void f_puts(Machine& m, Cpu& c) {
    const std::string line = guest_cstr(m, c.r[0]) + "\n";
    c.r[0] = write_fd(m.fs, 1, bytes_of(line)) ? 0 : kFailed;
}

void f_putchar(Machine& m, Cpu& c) {
    const uint8_t byte = uint8_t(c.r[0]);
    (void)write_fd(m.fs, 1, std::span(&byte, 1));
    c.r[0] = byte;
}

// The first limit bytes of the text and a NUL at the buffer; nothing for
// buffer 0 or limit 0. The answer is the whole text's length.
void print_into(Machine& m, Cpu& c, uint32_t buffer, uint64_t limit, const std::string& text) {
    if (buffer != 0 && limit != 0) {
        const size_t n = size_t(std::min<uint64_t>(text.size(), limit - 1));
        write_guest_range(m.mem, buffer, text.data(), n);
        fill_guest_range(m.mem, buffer + uint32_t(n), 0, 1);
    }
    c.r[0] = uint32_t(text.size());
}

constexpr uint64_t kUnbounded = uint64_t{1} << 33;

void f_sprintf(Machine& m, Cpu& c) {
    print_into(m, c, c.r[0], kUnbounded, format_guest_printf(m, c, c.r[1], arguments_from_slot(2)));
}
void f_snprintf(Machine& m, Cpu& c) {
    print_into(m, c, c.r[0], c.r[1], format_guest_printf(m, c, c.r[2], arguments_from_slot(3)));
}
void f_vsprintf(Machine& m, Cpu& c) {
    print_into(m, c, c.r[0], kUnbounded, format_guest_printf(m, c, c.r[1], arguments_in_list(c.r[2])));
}
void f_vsnprintf(Machine& m, Cpu& c) {
    print_into(m, c, c.r[0], c.r[1], format_guest_printf(m, c, c.r[2], arguments_in_list(c.r[3])));
}

void f_strerror(Machine& m, Cpu& c) {
    if (m.fs.strerror_buf == 0) m.fs.strerror_buf = heap_alloc(m, kStrerrorBufferSize);
    const std::string_view text = strerror_text(c.r[0]);
    write_guest_range(m.mem, m.fs.strerror_buf, text.data(), text.size());
    fill_guest_range(m.mem, m.fs.strerror_buf + uint32_t(text.size()), 0, 1);
    c.r[0] = m.fs.strerror_buf;
}

void f_home_directory(Machine& m, Cpu& c) { c.r[0] = make_ns_string(m, std::string(GUEST_HOME)); }

void f_temporary_directory(Machine& m, Cpu& c) { c.r[0] = make_ns_string(m, std::string(GUEST_HOME) + "/tmp/"); }

void f_search_path(Machine& m, Cpu& c) {
    std::string_view folder;
    switch (c.r[0]) {
        case 5:
            folder = "Library";
            break;
        case 9:
            folder = "Documents";
            break;
        case 13:
            folder = "Library/Caches";
            break;
        case 14:
            folder = "Library/Application Support";
            break;
        default:
            c.r[0] = make_ns_array(m, {});
            return;
    }
    const bool expand_tilde = (c.r[2] & 0xFF) != 0;
    const std::string path = (expand_tilde ? std::string(GUEST_HOME) + "/" : std::string("~/")) + std::string(folder);
    c.r[0] = make_ns_array(m, {make_ns_string(m, path)});
}

struct Row {
    std::string_view name;
    Fn fn;
};

// The stdio names: the tail of FS_FUNCTION_NAMES, in its order.
constexpr Row kRows[] = {
    {"fopen", f_fopen},
    {"fclose", f_fclose},
    {"fread", f_fread},
    {"fwrite", f_fwrite},
    {"fseek", f_fseek},
    {"ftell", f_ftell},
    {"rewind", f_rewind},
    {"feof", f_feof},
    {"ferror", f_ferror},
    {"clearerr", f_clearerr},
    {"fflush", f_fflush},
    {"fileno", f_fileno},
    {"fgets", f_fgets},
    {"fgetc", f_fgetc},
    {"getc", f_fgetc},
    {"fputc", f_fputc},
    {"putc", f_fputc},
    {"fputs", f_fputs},
    {"fprintf", f_fprintf},
    {"vfprintf", f_vfprintf},
    {"printf", f_printf},
    {"vprintf", f_vprintf},
    {"puts", f_puts},
    {"putchar", f_putchar},
    {"sprintf", f_sprintf},
    {"snprintf", f_snprintf},
    {"vsprintf", f_vsprintf},
    {"vsnprintf", f_vsnprintf},
    {"strerror", f_strerror},
    {"NSHomeDirectory", f_home_directory},
    {"NSTemporaryDirectory", f_temporary_directory},
    {"NSSearchPathForDirectoriesInDomains", f_search_path},
};

constexpr size_t kFirstStdioName = FS_FUNCTION_NAMES.size() - std::size(kRows);

constexpr bool rows_follow_the_name_list() {
    for (size_t i = 0; i < std::size(kRows); ++i)
        if (kRows[i].name != FS_FUNCTION_NAMES[kFirstStdioName + i]) return false;
    return true;
}
static_assert(std::size(kRows) == 32 && rows_follow_the_name_list(),
              "one row per stdio name, at the tail of FS_FUNCTION_NAMES in its order");

}  // namespace

bool stdio_call(Machine& machine, Cpu& cpu, std::string_view name) {
    static const std::unordered_map<std::string_view, Fn> by_name = [] {
        std::unordered_map<std::string_view, Fn> map;
        for (const Row& row : kRows) map.emplace(row.name, row.fn);
        return map;
    }();
    const auto it = by_name.find(name);
    if (it == by_name.end()) return false;
    it->second(machine, cpu);
    return true;
}

}  // namespace qvx
