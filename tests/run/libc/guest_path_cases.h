// The guest path rule as one table, shared by the guest file-system tests
// here and the check that runs it on Windows' own path handling: the
// ordinary cases, then names that some host would take for a device, a
// drive, a stream or another folder (each must be Outside), then
// look-alikes that are plain names and must stay in the home.
#pragma once

#include <string>
#include <vector>

#include "libc/guest_fs.h"

namespace qvx::testing {

struct GuestPathCase {
    std::string path;
    GuestPathTarget::Kind kind;
    std::string where;  // the bundle-relative path, or the host path below the home
};

inline const std::vector<GuestPathCase>& guest_path_cases() {
    using K = GuestPathTarget;
    const std::string kHome(GUEST_HOME);
    static const std::vector<GuestPathCase> cases = {
        {"Documents/save6.dat", K::Host, "Documents/save6.dat"},
        {kHome + "/Documents/save6.dat", K::Host, "Documents/save6.dat"},
        {kHome + "/tmp/../Documents/./save6.dat", K::Host, "Documents/save6.dat"},
        {kHome, K::Host, ""},
        {"", K::Host, ""},
        {kHome + "/", K::Host, ""},
        {kHome + "/Tarn.app", K::Bundle, ""},
        {kHome + "/Tarn.app/Info.plist", K::Bundle, "Info.plist"},
        {"Tarn.app/a/b/c.png", K::Bundle, "a/b/c.png"},
        {kHome + "/Tarn.app/../Documents", K::Host, "Documents"},
        {kHome + "/Tarn.appx", K::Host, "Tarn.appx"},
        {"/", K::VirtualFolder, ""},
        {"/User", K::VirtualFolder, ""},
        {"/User/Applications/", K::VirtualFolder, ""},
        {"/../..", K::VirtualFolder, ""},
        {"/User/App", K::Outside, ""},
        {"/private/var", K::Outside, ""},
        {"/User/Applications/00000000-0000-0000-0000-QVX-PORT000", K::Outside, ""},
        {"/User/Applications/00000000-0000-0000-0000-QVX-PORT00000", K::Outside, ""},
        {"../x", K::Outside, ""},
        {"../../../etc/passwd", K::Outside, ""},
        {"/dev/urandom", K::Outside, ""},
        // Hostile names.
        {"..\\..\\x", K::Outside, ""},
        {"Documents\\..\\..\\..\\x", K::Outside, ""},
        {"C:x", K::Outside, ""},
        {"C:\\Windows\\win.ini", K::Outside, ""},
        {"Documents/a:stream", K::Outside, ""},
        {"save6.dat::$DATA", K::Outside, ""},
        {"CON", K::Outside, ""},
        {"con", K::Outside, ""},
        {"Documents/Con.txt", K::Outside, ""},
        {"aux.tar.gz", K::Outside, ""},
        {"NUL", K::Outside, ""},
        {"Documents/PRN", K::Outside, ""},
        {"COM0", K::Outside, ""},
        {"com9.dat", K::Outside, ""},
        {"LPT1", K::Outside, ""},
        {"COM\xC2\xB9", K::Outside, ""},
        {"lpt\xC2\xB3.txt", K::Outside, ""},
        {"CONIN$", K::Outside, ""},
        {"conout$.log", K::Outside, ""},
        {"CON .txt", K::Outside, ""},
        {"Documents/COM1/save6.dat", K::Outside, ""},
        {"Documents/save6.dat.", K::Outside, ""},
        {"Documents/save6.dat ", K::Outside, ""},
        {"...", K::Outside, ""},
        {"Documents/. ", K::Outside, ""},
        {std::string("Documents/a\0b", 13), K::Outside, ""},
        {"Tarn.app/a:b", K::Outside, ""},
        // Plain names that only look like those.
        {"CONSOLE", K::Host, "CONSOLE"},
        {"COM10", K::Host, "COM10"},
        {"LPT", K::Host, "LPT"},
        {"nul2.txt", K::Host, "nul2.txt"},
        {"auxiliary.txt", K::Host, "auxiliary.txt"},
        {".hidden", K::Host, ".hidden"},
        {"Documents/x..y", K::Host, "Documents/x..y"},
        {"a b/c d", K::Host, "a b/c d"},
    };
    return cases;
}

}  // namespace qvx::testing
