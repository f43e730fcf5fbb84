// Built for Windows only: the guest path table on Windows' own path
// handling. Every case's operations run on a real home; names that some
// host takes for a device, a drive, a stream or another folder must be
// refused and touch nothing, plain names must land in the home. Prints
// one line per case that goes wrong, then a summary line.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "guest_path_cases.h"
#include "libc/guest_fs.h"
#include "platform.h"

namespace {

namespace fs = std::filesystem;

std::span<const uint8_t> bytes_of(const std::string& s) {
    return std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

// Every path below root, but the home's own contents.
std::set<std::string> outside_home(const fs::path& root, const fs::path& home) {
    std::set<std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        if (it->path() == home) {
            it.disable_recursion_pending();
            continue;
        }
        out.insert(fs::relative(it->path(), root).generic_string());
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    _setmode(_fileno(stdout), _O_BINARY);
    const std::vector<std::string> args = qvx::platform::program_arguments(argc, argv);
    if (args.size() != 3) {
        std::puts("usage: path-check <files_game.ipa> <empty folder>");
        return 2;
    }
    const fs::path root = fs::absolute(fs::u8path(args[2]));
    const fs::path home = root / "home", cwd = root / "cwd";
    fs::create_directories(root / "outside");
    std::FILE* keep = qvx::platform::open_file(root / "outside" / "keep.txt", "wb");
    std::fputs("keep", keep);
    std::fclose(keep);
    fs::create_directories(cwd);
    fs::current_path(cwd);

    qvx::GuestFs gfs = qvx::guest_fs_new();
    if (auto status = qvx::setup_guest_fs(gfs, fs::u8path(args[1]), home); !status.ok()) {
        std::printf("set-up failed: %s\n", status.error().c_str());
        return 1;
    }
    const std::set<std::string> before = outside_home(root, home);
    int wrong = 0;
    auto fail = [&](const std::string& path, const char* what) {
        ++wrong;
        std::printf("wrong: %s: %s\n", path.c_str(), what);
    };
    for (const qvx::testing::GuestPathCase& c : qvx::testing::guest_path_cases()) {
        const qvx::GuestPathTarget t = qvx::map_guest_path(gfs, c.path);
        if (t.kind != c.kind) fail(c.path, "kind");
        (void)qvx::write_guest_file(gfs, c.path, bytes_of("x"));
        (void)qvx::make_guest_folder(gfs, c.path + "/sub");
        (void)qvx::remove_guest_item(gfs, c.path + "/sub");
        if (c.kind == qvx::GuestPathTarget::Outside) {
            if (qvx::write_guest_file(gfs, c.path, bytes_of("x"))) fail(c.path, "written");
            if (qvx::make_guest_folder(gfs, c.path)) fail(c.path, "folder made");
            if (qvx::read_guest_file(gfs, c.path)) fail(c.path, "read");
        }
        if (c.kind == qvx::GuestPathTarget::Host && !c.where.empty()) {
            // Written above, so the file is there under its own name.
            std::error_code ec;
            const fs::path file = home / fs::u8path(c.where);
            if (!fs::is_regular_file(file, ec) && !fs::is_directory(file, ec)) fail(c.path, "not in the home");
        }
    }
    if (outside_home(root, home) != before) fail("(outside the home)", "changed");
    if (fs::directory_iterator(cwd) != fs::directory_iterator()) fail("(current folder)", "changed");
    for (const char* folder : {"Documents", "Library/Caches", "Library/Preferences", "tmp"})
        if (!fs::is_directory(home / folder)) fail(folder, "sandbox folder lost");
    std::printf("%zu cases, %d wrong\n", qvx::testing::guest_path_cases().size(), wrong);
    return wrong == 0 ? 0 : 1;
}
