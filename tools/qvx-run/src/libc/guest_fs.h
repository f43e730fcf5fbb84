// The game's file system: its app bundle, read-only, at a fixed guest path
// inside its home, and a host folder standing for that home. Every guest path
// goes through one rule, map_guest_path; the whole-file operations, the file
// status and the bundle-file cache sit on top of it. The descriptor table
// lives here too; the POSIX and stdio functions work on it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "file_handle.h"
#include "ipa/app_bundle.h"
#include "libc/or_errno.h"
#include "support/result.h"

namespace qvx {

struct Machine;

// The guest path of the game's home folder; relative guest paths are taken
// relative to it.
inline constexpr std::string_view GUEST_HOME =
    "/User/Applications/00000000-0000-0000-0000-QVX-PORT0000";

// A bundle file's bytes, shared by the cache and every descriptor open on it.
using SharedBytes = std::shared_ptr<const std::vector<uint8_t>>;

struct CloseHostFile {
    void operator()(std::FILE* file) const {
        if (file != nullptr) std::fclose(file);
    }
};

using HostFilePtr = std::unique_ptr<std::FILE, CloseHostFile>;

// Opens a host file with a C stdio mode ("rb", "r+b", ...); null on failure,
// with errno saying why.
HostFilePtr open_host_file(const std::filesystem::path& path, const char* mode);

// One guest descriptor.
struct OpenFile {
    struct Bytes {  // a bundle file, or the bytes of a random device
        SharedBytes bytes;
    };
    struct Folder {};
    struct HostFile {  // a file of the home folder, open on the host
        platform::FileHandle file;
    };
    struct StdStream {};  // descriptors 0, 1 and 2

    std::variant<Bytes, Folder, HostFile, StdStream> kind;
    uint64_t position = 0;
    bool append = false;
    bool writable = false;
    bool eof = false;    // the stdio end-of-file flag
    bool error = false;  // the stdio error flag
};

// A path that failed, as the game gave it, with the errno of its first failure.
struct MissingFile {
    std::string path;
    uint32_t error = 0;
};

inline constexpr size_t kMaxMissingFiles = 200;
inline constexpr size_t kMaxGameOutput = 2000;
// Bundle files up to this size stay in memory after their first read.
inline constexpr size_t kMaxCachedBundleFile = 0xFFFFFF;

struct GuestFs {
    std::string bundle_path;      // GUEST_HOME "/" app name; empty without a bundle
    std::filesystem::path home;   // empty until set-up attaches the home
    std::vector<MissingFile> missing_files;
    std::deque<std::string> game_output;  // one text per write to descriptor 1 or 2, the latest kept
    std::optional<AppBundle> bundle;
    std::map<uint32_t, OpenFile> fds;
    std::unordered_map<std::string, SharedBytes> bundle_cache;
    uint32_t errno_value = 0;
    uint32_t errno_addr = 0;    // guest address of the errno word; 0 until needed
    uint32_t strerror_buf = 0;  // guest address of strerror's buffer; 0 until needed
    uint32_t opened_count = 0;  // successful opens
};

// What a guest path names.
struct GuestPathTarget {
    enum Kind {
        Bundle,         // in the app bundle: bundle_path holds the bundle-relative path
        Host,           // in the home: host_path is the host file or folder
        VirtualFolder,  // "/", "/User" or "/User/Applications": read-only, unlistable
        Outside,        // anything else, and every home path while no home is attached
    };
    Kind kind = Outside;
    std::string bundle_path;
    std::filesystem::path host_path;
};

struct GuestStat {
    uint64_t size = 0;
    bool is_folder = false;
    uint64_t modified = 0;  // seconds since 1970-01-01 UTC; 0 when unknown
};

// No bundle, no home, descriptors 0 to 2 as the standard streams.
GuestFs guest_fs_new();

// Attaches the bundle of source (an .ipa or an extracted folder) and the home
// folder, making Documents, Library/Caches, Library/Preferences and tmp in it.
// A failure to open the bundle changes nothing; a failure to make a folder
// leaves the bundle attached and the home not.
Status setup_guest_fs(GuestFs& fs, const std::filesystem::path& source,
                      const std::filesystem::path& home);

// Absolute, without ".", ".." or empty components, no trailing '/'; relative
// paths are taken below GUEST_HOME. Only '/' separates components.
std::string normalize_guest_path(std::string_view path);

GuestPathTarget map_guest_path(const GuestFs& fs, std::string_view path);

// A bundle file's bytes, kept after the first read when small enough; null
// when there is no bundle or the file cannot be read.
SharedBytes cached_bundle_file(GuestFs& fs, std::string_view bundle_path);

std::optional<std::vector<uint8_t>> read_guest_file(GuestFs& fs, std::string_view path);

// Replaces the whole home file, through a temporary file beside it, so a write
// that fails part-way keeps the old contents. Parent folders are not made.
bool write_guest_file(GuestFs& fs, std::string_view path, std::span<const uint8_t> bytes);

// A home file, or a home folder with everything in it; never the home itself.
// A symbolic link is removed itself, never what it points to.
bool remove_guest_item(GuestFs& fs, std::string_view path);

// True when the folder exists afterwards; home folders are made with their
// parents, nothing is made outside the home.
bool make_guest_folder(GuestFs& fs, std::string_view path);

std::optional<std::vector<std::string>> list_guest_folder(GuestFs& fs, std::string_view path);

// Every failure is ENOENT.
OrErrno<GuestStat> stat_guest_path(GuestFs& fs, std::string_view path);

// The file number that stat reports: equal for equal normalised paths, never 0.
uint64_t guest_inode(std::string_view path);

// Records a failed path for the end report: its first failure only, at most
// kMaxMissingFiles paths.
void note_missing_file(GuestFs& fs, std::string_view path, uint32_t error);

// The files section of the end-of-run report: the counts line, the first
// kReportedMissingFiles missing paths with their strerror texts, and the last
// lines of the game's output (gameout_lines is QVX_GAMEOUT_LINES, null when
// unset: digits after an optional "+", else 10 lines).
inline constexpr size_t kReportedMissingFiles = 25;
std::vector<std::string> files_report_lines(const GuestFs& fs, const char* gameout_lines);

// files_report_lines of the machine's file system, on standard output.
void files_report(const Machine& machine);

}  // namespace qvx
