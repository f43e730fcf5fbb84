// The recompile command on the fixture game and library with maps written
// here (addresses from llvm-nm): console lines, what is emitted in each mode,
// the result files, the errors, the clearing of old sources and code that the
// list places outside the file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include <fmt/format.h>

#include "commands/recompile_command.h"
#include "test_files.h"

namespace qvx {
namespace {

using namespace recompile_test;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr uint32_t kBase = 0x800000;

// One row of a written functions.json. The name is looked up in the image's symbols, while the
// size in bytes is given by hand and need not fit the real function, which the tests of stale
// lists rely on.
struct Fn {
    std::string name;
    uint32_t size;
    std::string label = "other";
};

// functions.json and switches.json for the named functions of an image,
// addresses as llvm-nm gives them (plus base); extra elements go last.
void write_maps(const fs::path& dir, const std::string& image, const std::vector<Fn>& fns,
                uint32_t base = 0, const std::string& extra = "") {
    // at() throws for a name the image does not have, so a renamed fixture function stops the test
    // instead of writing a wrong address.
    const auto symbols = text_symbols(image);
    std::string text = "[";
    for (const Fn& fn : fns)
        text += fmt::format("{}\n  {{\"addr\": \"{:#x}\", \"size\": {}, \"thumb\": false, \"subsystem\": \"{}\"}}",
                            text.size() > 1 ? "," : "", symbols.at(fn.name) + base, fn.size, fn.label);
    // extra is pasted in as raw JSON elements and must bring its own commas between them. A text
    // longer than the opening bracket means that something precedes it and a comma is due.
    if (!extra.empty()) text += (text.size() > 1 ? ",\n" : "\n") + extra;
    text += "\n]";
    fs::create_directories(dir);
    write_text(dir / "functions.json", text);
    write_text(dir / "switches.json", "[]");
}

// The sizes add up to 44 bytes. _uses_import carries a drop label, which keeps it out of the
// console's totals, leaving 5 functions and 36 bytes, yet it is still translated and emitted.
const std::vector<Fn> kGameList = {
    {"_main", 8}, {"_add_two", 8}, {"_call_add", 8}, {"_uses_import", 8, "drop:store"},
    {"_register_call", 8}, {"_runs_off", 4},
};
// Four functions and 28 bytes, of which _lib_broken, 4 bytes, is refused: 24 / 28 is the 85.7 %
// expected on the console.
const std::vector<Fn> kLibraryList = {
    {"_lib_entry", 8}, {"_lib_helper", 8}, {"_lib_calls_broken", 8}, {"_lib_broken", 4},
};

// Builds a complete library directory: both maps, with addresses moved by kBase, and the
// image.json that leads the command to the binary and its base.
fs::path library_dir(const std::string& name) {
    const fs::path dir = fresh_dir(name);
    write_maps(dir, kLibrary, kLibraryList, kBase);
    write_text(dir / "image.json",
               fmt::format("{{\n  \"base\": \"{:#x}\",\n  \"path\": \"{}\"\n}}", kBase, kLibrary));
    return dir;
}

struct Outcome {
    Status status = ok_status();
    std::string out;
};

// Runs the command with its console text captured. The text is kept on failure too, so a test can
// see how far the command got before the error.
Outcome recompile(const fs::path& game, const fs::path& out_dir, const std::string& mode,
                  const std::vector<fs::path>& libs = {}) {
    std::ostringstream out;
    Outcome o;
    o.status = recompile_command(game, out_dir, mode, libs, out);
    o.out = out.str();
    return o;
}

// Builds the exact compact JSON array of the translated files: quoted hex, no spaces. The order of
// names is kept as given, so callers must list them in the order the command writes them.
std::string addresses(const std::vector<std::string>& names, uint32_t base = 0,
                      const std::string& image = kGameExe) {
    const auto symbols = text_symbols(image);
    std::string list;
    for (const std::string& name : names)
        list += fmt::format("{}\"{:#x}\"", list.empty() ? "" : ",", symbols.at(name) + base);
    return "[" + list + "]";
}

TEST(RecompileCommand, GameAloneInLeafMode) {
    const auto sym = text_symbols(kGameExe);
    const fs::path root = fresh_dir("game_alone");
    // Relative paths: "path" is made absolute, "dir" stays as typed.
    const fs::path out_dir = fs::relative(root / "out");
    const fs::path game = fs::relative(kGameIpa);
    write_maps(out_dir, kGameExe, kGameList);

    Outcome o = recompile(game, out_dir, "leaf");
    ASSERT_TRUE(o.status) << o.status.error();
    const fs::path recomp = out_dir / "recomp";
    // The totals count what could be translated, not what leaf mode keeps: four functions of 8
    // bytes give 32 / 36 = 88.9 %, though just two functions are written. The reason loses its
    // address here, so that equal reasons at different places fall into one line.
    EXPECT_EQ(o.out, fmt::format("translated 4 of 5 game functions (88.9 % of 36 code bytes)\n"
                                 "not translated, by first reason (functions, bytes):\n"
                                 "       1         4  control flow leaves the function at\n"
                                 "wrote 2 game + 0 library functions (leaf) to {}\n",
                                 recomp.string()));
    // _add_two and _uses_import are the translated functions that name no other function, so leaf
    // mode keeps them. _uses_import appears although the totals above leave it out.
    EXPECT_EQ(read_text(recomp / "translated.json"), addresses({"_add_two", "_uses_import"}));
    EXPECT_EQ(read_text(recomp / "translated_libs.json"), "[]");
    EXPECT_EQ(read_text(recomp / "translated_thumb.json"), "[]");
    // Here the reason keeps its address, unlike on the console, so a single refusal can be traced
    // to the place where control flow left.
    EXPECT_EQ(read_text(recomp / "failed.json"),
              fmt::format("{{\n  \"{:#x}\": \"control flow leaves the function at {:#x}\"\n}}",
                          sym.at("_runs_off"), sym.at("_thumb_tail")));
    EXPECT_EQ(read_text(recomp / "images.json"),
              fmt::format("[\n  {{\n    \"base\": null,\n    \"dir\": \"{}\",\n    \"path\": \"{}\"\n  }}\n]",
                          out_dir.string(), fs::canonical(kGameIpa).string()));

    // Two rows; every other listed function has a stub.
    const std::string table = read_text(recomp / "rc_table.c");
    EXPECT_THAT(table, HasSubstr(fmt::format("const RcEntry rc_table[] = {{\n  {{{:#x}u, rc_f_{:08x}}},\n"
                                             "  {{{:#x}u, rc_f_{:08x}}},\n}};\nconst uint32_t rc_table_len = 2;\n",
                                             sym.at("_add_two"), sym.at("_add_two"),
                                             sym.at("_uses_import"), sym.at("_uses_import"))));
    // The first three were translated but not kept in leaf mode, and _runs_off was refused. Both
    // kinds need a stub, because the declarations name them and other code may call them.
    for (const char* name : {"_main", "_call_add", "_register_call", "_runs_off"})
        EXPECT_THAT(table, HasSubstr(fmt::format("void rc_f_{:08x}(Cpu *c) {{ rc_miss(c, {:#x}u); }}\n",
                                                 sym.at(name), sym.at(name))))
            << name;
    EXPECT_TRUE(fs::exists(recomp / "rc_funcs_000.c"));
    EXPECT_FALSE(fs::exists(recomp / "rc_funcs_001.c"));
}

TEST(RecompileCommand, OnlyAllEmitsFunctionsThatNameOthers) {
    const std::string leaf = addresses({"_add_two", "_uses_import"});
    struct Case {
        std::string mode, translated;
    };
    // The mode is compared exactly, case included. Any text other than "all" tried here acts as
    // leaf, and the console line repeats it as typed. Even in all mode _runs_off is missing, since
    // it has no translation.
    const Case cases[] = {
        {"leaf", leaf},
        {"All", leaf},
        {"fast", leaf},
        {"all", addresses({"_main", "_add_two", "_call_add", "_uses_import", "_register_call"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const fs::path out_dir = fresh_dir("modes");
        write_maps(out_dir, kGameExe, kGameList);
        Outcome o = recompile(kGameIpa, out_dir, c.mode);
        ASSERT_TRUE(o.status) << o.status.error();
        EXPECT_EQ(read_text(out_dir / "recomp" / "translated.json"), c.translated);
        EXPECT_THAT(o.out, HasSubstr(fmt::format(" library functions ({}) to ", c.mode)));
    }
}

// Every rc_f_ name the generated files use is defined in one of them.
void expect_every_name_defined(const fs::path& recomp) {
    std::set<std::string> used, defined;
    const std::regex name("rc_f_[0-9a-f]{8}");
    // The trailing brace tells a definition from a declaration, which ends in a semicolon. The
    // name pattern above matches both, and calls and table rows too.
    const std::regex definition("void (rc_f_[0-9a-f]{8})\\(Cpu \\*c\\) \\{");
    for (const auto& entry : fs::directory_iterator(recomp)) {
        if (entry.path().extension() != ".c") continue;
        const std::string text = read_text(entry.path());
        for (auto it = std::sregex_iterator(text.begin(), text.end(), name); it != std::sregex_iterator(); ++it)
            used.insert(it->str());
        // insert() reports false for a name already present, so a function with both a body and a
        // stub, or one written to two files, fails here rather than at link time.
        for (auto it = std::sregex_iterator(text.begin(), text.end(), definition); it != std::sregex_iterator(); ++it)
            EXPECT_TRUE(defined.insert((*it)[1].str()).second) << "defined twice: " << (*it)[1];
    }
    // The check runs one way: a used name must have a definition, as the linker would demand.
    for (const std::string& n : used) EXPECT_TRUE(defined.contains(n)) << n << " is not defined";
}

TEST(RecompileCommand, LibrariesAreEmittedWholeAndTheirMissingCalleesGetStubs) {
    const auto lib = text_symbols(kLibrary);
    for (const std::string mode : {"leaf", "all"}) {
        SCOPED_TRACE(mode);
        const fs::path out_dir = fresh_dir("with_library/game");
        write_maps(out_dir, kGameExe, kGameList);
        // The directory is passed with a trailing slash, after which a std::filesystem path has an
        // empty filename(); the console line must still call the library "lib".
        const fs::path lib_dir = library_dir("with_library/lib/");
        Outcome o = recompile(kGameIpa, out_dir, mode, {lib_dir});
        ASSERT_TRUE(o.status) << o.status.error();
        EXPECT_THAT(o.out, HasSubstr("\nlibrary lib: translated 3 of 4 functions (85.7 % of 28 code bytes)\n"
                                     "wrote "));
        const fs::path recomp = out_dir / "recomp";
        // The mode does not thin out a library: _lib_calls_broken names another function and is
        // still emitted in leaf mode. The addresses include the base.
        EXPECT_EQ(read_text(recomp / "translated_libs.json"),
                  addresses({"_lib_entry", "_lib_helper", "_lib_calls_broken"}, kBase, kLibrary));
        // A library's refusals go to its own directory, not to recomp, and both the key and the
        // address in the reason have the base added.
        EXPECT_EQ(read_text(lib_dir / "failed.json"),
                  fmt::format("{{\n  \"{:#x}\": \"control flow leaves the function at {:#x}\"\n}}",
                              lib.at("_lib_broken") + kBase, lib.at("_lib_thumb") + kBase));
        // The game comes first with a null base; the library follows with its base as a hex string
        // and its path as image.json gives it.
        EXPECT_EQ(read_text(recomp / "images.json"),
                  fmt::format("[\n  {{\n    \"base\": null,\n    \"dir\": \"{}\",\n    \"path\": \"{}\"\n  }},\n"
                              "  {{\n    \"base\": \"0x800000\",\n    \"dir\": \"{}\",\n    \"path\": \"{}\"\n  }}\n]",
                              out_dir.string(), fs::canonical(kGameIpa).string(), lib_dir.string(), kLibrary));
        // _lib_calls_broken calls the refused _lib_broken: the stub lets the
        // game library link in every mode.
        const uint32_t broken = lib.at("_lib_broken") + kBase;
        EXPECT_THAT(read_text(recomp / "rc_table.c"),
                    HasSubstr(fmt::format("void rc_f_{:08x}(Cpu *c) {{ rc_miss(c, {:#x}u); }}\n", broken, broken)));
        expect_every_name_defined(recomp);
    }
}

TEST(RecompileCommand, Errors) {
    const fs::path root = fresh_dir("errors");
    const fs::path no_image_json = root / "bare";
    write_maps(no_image_json, kLibrary, kLibraryList, kBase);
    const fs::path bad_image_json = root / "bad";
    write_maps(bad_image_json, kLibrary, kLibraryList, kBase);
    // The file exists and parses, but a number is no path. The command answers as if image.json
    // were absent.
    write_text(bad_image_json / "image.json", "{\"base\": null, \"path\": 5}");
    const fs::path missing_image = root / "missing";
    write_maps(missing_image, kLibrary, kLibraryList, kBase);
    // This image.json is well formed and names a file that does not exist, so the error comes from
    // opening the image and carries the image's path.
    write_text(missing_image / "image.json", "{\"base\": null, \"path\": \"" + root.string() + "/absent.dylib\"}");
    const fs::path lib = library_dir("errors_lib");

    struct Case {
        const char* what;
        std::vector<fs::path> libs;
        std::string error;
    };
    const Case cases[] = {
        {"library without image.json", {no_image_json},
         no_image_json.string() + ": no image.json (run `functions` on the library first)"},
        {"image.json without a path text", {bad_image_json},
         bad_image_json.string() + ": no image.json (run `functions` on the library first)"},
        {"library image missing", {missing_image},
         root.string() + "/absent.dylib: No such file or directory"},
        {"the same library twice", {lib, lib},
         fmt::format("{:#x} is in two images", text_symbols(kLibrary).at("_lib_entry") + kBase)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path out_dir = root / "out";
        // The cases share one output directory, so it is emptied and given a fresh old source each
        // time; leftovers of one case cannot satisfy the checks of the next.
        fs::remove_all(out_dir);
        write_maps(out_dir, kGameExe, kGameList);
        // Old sources go only once every library has been merged.
        fs::create_directories(out_dir / "recomp");
        write_text(out_dir / "recomp" / "rc_funcs_003.c", "old");
        // Removed so that a failed.json found after the run must have been written by that run.
        fs::remove(lib / "failed.json");
        Outcome o = recompile(kGameIpa, out_dir, "all", c.libs);
        ASSERT_FALSE(o.status);
        EXPECT_EQ(o.status.error(), c.error);
        // The game is translated and reported before the libraries are read, so this text is
        // present although the command fails.
        EXPECT_THAT(o.out, HasSubstr("not translated, by first reason"));
        EXPECT_TRUE(fs::exists(out_dir / "recomp" / "rc_funcs_003.c"));
        EXPECT_FALSE(fs::exists(out_dir / "recomp" / "rc_table.c"));
        // The library that merged before the failure has its failed.json.
        EXPECT_EQ(fs::exists(lib / "failed.json"), c.libs.size() == 2);
    }

    // The directory exists but holds no maps. This fails before the game is reported, hence the
    // empty output, and the message names functions.json without its directory.
    const fs::path unmapped = root / "unmapped";
    fs::create_directories(unmapped);
    Outcome o = recompile(kGameIpa, unmapped, "leaf");
    ASSERT_FALSE(o.status);
    EXPECT_EQ(o.status.error(), "functions.json: No such file or directory (run `functions` first)");
    EXPECT_EQ(o.out, "");
}

TEST(RecompileCommand, OldCSourcesGoOtherFilesStay) {
    const fs::path out_dir = fresh_dir("old_sources");
    write_maps(out_dir, kGameExe, kGameList);
    const fs::path recomp = out_dir / "recomp";
    // Two directories whose names end in .c. The empty one is removed like a file; the other holds
    // an entry, so it stays, and the command must succeed all the same.
    fs::create_directories(recomp / "sub.c");
    fs::create_directories(recomp / "full.c");
    write_text(recomp / "full.c" / "x", "");
    // The extension decides, case included: "old..c" goes, "keep.C" and "rc_funcs_001.c.orig"
    // stay. The name ".c" stays too, because std::filesystem sees a leading dot as part of the
    // stem, with no extension.
    for (const char* name : {"rc_funcs_000.c", "rc_funcs_017.c", "old..c", "keep.C", "notes.txt", ".c",
                             "rc_funcs_001.c.orig", "translated.json"})
        write_text(recomp / name, "old");
    Outcome o = recompile(kGameIpa, out_dir, "leaf");
    ASSERT_TRUE(o.status) << o.status.error();
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(recomp)) names.insert(entry.path().filename());
    EXPECT_EQ(names, (std::set<std::string>{".c", "failed.json", "full.c", "images.json", "keep.C",
                                            "notes.txt", "rc_funcs_000.c", "rc_funcs_001.c.orig",
                                            "rc_table.c", "translated.json", "translated_libs.json",
                                            "translated_thumb.json"}));
    // These two names are in the set either way, so their content must show that they were written
    // anew.
    EXPECT_NE(read_text(recomp / "rc_funcs_000.c"), "old");
    EXPECT_NE(read_text(recomp / "translated.json"), "old");
}

TEST(RecompileCommand, EntriesOutsideTheFileAreRefusedNotFatal) {
    const auto sym = text_symbols(kGameExe);
    const fs::path out_dir = fresh_dir("outside_file");
    // A stale list: a function where the image has no bytes, _main grown past
    // the end of the file, _add_two first listed past it and then mended.
    const std::string extra = fmt::format(
        "  {{\"addr\": \"0x7fff0000\", \"size\": 8, \"thumb\": false, \"subsystem\": \"other\"}},\n"
        "  {{\"addr\": \"{:#x}\", \"size\": 1048576, \"thumb\": false, \"subsystem\": \"other\"}},\n"
        "  {{\"addr\": \"{:#x}\", \"size\": 1048576, \"thumb\": true, \"subsystem\": \"other\"}},\n"
        "  {{\"addr\": \"{:#x}\", \"size\": 8, \"thumb\": false, \"subsystem\": \"other\"}}",
        sym.at("_main"), sym.at("_add_two"), sym.at("_add_two"));
    write_maps(out_dir, kGameExe, kGameList, 0, extra);
    Outcome o = recompile(kGameIpa, out_dir, "all");
    ASSERT_TRUE(o.status) << o.status.error();
    // The count goes by list entries whose address is refused: 0x7fff0000 with 8 bytes, and _main
    // twice, with 8 and 1048576. That makes 3 entries and 1048592 bytes. The oversized _add_two
    // entry does not count, since its address was translated in the end.
    EXPECT_THAT(o.out, HasSubstr("       3   1048592  code outside the file-backed segments at\n"));
    const std::string failed = read_text(out_dir / "recomp" / "failed.json");
    EXPECT_THAT(failed, HasSubstr("\"0x7fff0000\": \"code outside the file-backed segments at 0x7fff0000\""));
    EXPECT_THAT(failed, HasSubstr(fmt::format("\"{:#x}\": \"code outside the file-backed segments at {:#x}\"",
                                              sym.at("_main"), sym.at("_main"))));
    EXPECT_EQ(read_text(out_dir / "recomp" / "translated.json"),
              addresses({"_add_two", "_call_add", "_uses_import", "_register_call"}));
}

TEST(TranslateImage, ReadsPastTheFileBytesAreRefusedBeforeTranslation) {
    // Eight file bytes at 0x1000 in a segment of 0x1000: bx lr, nop, and the
    // first half of a 32-bit Thumb instruction in the last halfword.
    RecompileInputs in;
    // The segment spans 0x1000 bytes of address space but only the first 8 come from the file, so
    // 0x1008 is inside the segment and still has no byte to read.
    in.image.segments = {{0x1000, 0x1000, 0, 8}};
    // Little-endian halfwords: 0x4770 is bx lr, 0xbf00 is nop, and 0xf000 at 0x1006 needs a second
    // halfword at 0x1008, one past the end.
    in.image.bytes = {0x70, 0x47, 0x00, 0xbf, 0x00, 0xbf, 0x00, 0xf0};
    struct Case {
        FunctionListEntry fn;
        bool refused_here;
    };
    // The bound is what decoding would read, not addr + size. Size 7 takes in the halfword at
    // 0x1006, whose second half is missing, while size 6 stops before it. ARM size 5 at 0x1004
    // reads a second word at 0x1008. Size 0 reads nothing, so even an unmapped address passes. In
    // the last case the end, 0xfffffff0 + 0x20, wraps to 0x10 in 32 bits.
    const Case cases[] = {
        {{0x1004, 4, true}, true},   // its 32-bit last instruction ends past the file
        {{0x1000, 7, true}, true},   // an odd size still reads the whole last halfword
        {{0x1000, 6, true}, false},
        {{0x1000, 8, false}, false},
        {{0x1004, 5, false}, true},  // the last ARM word runs past the file
        {{0x1002, 4, false}, false}, // misaligned ARM: the translator refuses it unread
        {{0x9000, 0, false}, false},
        {{0x9000, 4, false}, true},
        {{0xfffffff0, 0x20, false}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{:#x} size {} {}", c.fn.addr, c.fn.size, c.fn.thumb ? "Thumb" : "ARM"));
        in.functions = {c.fn};
        // The Thumb flag is held apart from the list entry, so both are set from the same case to
        // keep them in agreement.
        in.thumb_flags = {{c.fn.addr, c.fn.thumb}};
        const FunctionTranslations done = translate_image(in);
        const std::string mine = fmt::format("code outside the file-backed segments at {:#x}", c.fn.addr);
        const auto refusal = done.refusals.find(c.fn.addr);
        // False means only that this reason was not given; the translator may still refuse the
        // function for another one, as with the misaligned ARM case.
        EXPECT_EQ(refusal != done.refusals.end() && refusal->second == mine, c.refused_here);
        // Unequal booleans mean exactly one of the two: a function has either a text or a refusal,
        // not both and not neither.
        EXPECT_NE(done.texts.contains(c.fn.addr), refusal != done.refusals.end());
    }
}

// An image's own helpers stay untranslated, so that a call of one, a direct
// bl included, reaches the host through the entry table's stub.
TEST(TranslateImage, OwnCompilerRuntimeHelpersAreRefused) {
    // bl 0x1008 (the helper); bx lr; then one bx lr at each of 0x1008, 0x100c.
    RecompileInputs in;
    in.image.segments = {{0x1000, 0x1000, 0, 16}};
    // The bl is 0xf000 0xf802. Its offset is 2 halfwords from the Thumb PC, 0x1000 + 4, so the
    // target is 0x1004 + 4 = 0x1008.
    in.image.bytes = {0x00, 0xf0, 0x02, 0xf8, 0x70, 0x47, 0x00, 0xbf,
                      0x70, 0x47, 0x00, 0xbf, 0x70, 0x47, 0x00, 0xbf};
    in.functions = {{0x1000, 8, true}, {0x1008, 4, true}, {0x100c, 4, true}};
    in.thumb_flags = {{0x1000, true}, {0x1008, true}, {0x100c, true}};
    struct Case {
        std::string name;
        bool helper;
    };
    // Mach-O puts one underscore before a C name, so __udivsi3 appears as ___udivsi3. The whole
    // name must match, case included: fewer underscores, an added letter or capitals make it an
    // ordinary function.
    const Case cases[] = {
        {"___udivsi3", true},     {"___aeabi_idiv", true}, {"___moddi3", true},
        {"__udivsi3", false},     {"_udivsi3", false},     {"___udivsi3x", false},
        {"___UDIVSI3", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The symbol of a Thumb function carries no Thumb bit in its address;
        // a second, ordinary name at the same address changes nothing.
        in.image.code_symbols = {{"_caller", 0x1000, true}, {c.name, 0x1008, true}, {"_alias", 0x1008, true}};
        const FunctionTranslations done = translate_image(in);
        // A refused helper must be absent from the texts and the callees alike; an ordinary name
        // at the same address puts it in both.
        EXPECT_EQ(done.texts.contains(0x1008), !c.helper);
        EXPECT_EQ(done.callees.contains(0x1008), !c.helper);
        if (c.helper) {
            EXPECT_EQ(done.refusals.at(0x1008), "compiler-runtime helper, served by the host");
        }
        // Calling a helper does not get the caller refused. The function at 0x100c shows that one
        // without any symbol is translated as usual.
        EXPECT_FALSE(done.refusals.contains(0x1000));
        EXPECT_TRUE(done.texts.contains(0x100c));
        // The caller still names it, as any function of the list.
        EXPECT_THAT(done.texts.at(0x1000), HasSubstr("rc_f_00001008(c);"));
    }
}

TEST(RecompileCommand, WriteFailuresEndTheCommandWithTheSystemText) {
    {
        const fs::path out_dir = fresh_dir("recomp_is_a_file");
        write_maps(out_dir, kGameExe, kGameList);
        // A plain file holds the name of the output directory, so the directory cannot be made.
        // The test does not fix the exact system text, only that there is one and that it leaves
        // out the path.
        write_text(out_dir / "recomp", "");
        Outcome o = recompile(kGameIpa, out_dir, "leaf");
        ASSERT_FALSE(o.status);
        EXPECT_THAT(o.status.error(), Not(HasSubstr(out_dir.string())));
        EXPECT_FALSE(o.status.error().empty());
    }
    // The results are written in a fixed order; those after a failure are not.
    const fs::path out_dir = fresh_dir("result_write");
    write_maps(out_dir, kGameExe, kGameList);
    // A directory under the result's name makes the write fail. It does not end in .c, so the
    // clearing of old sources leaves it in place.
    fs::create_directories(out_dir / "recomp" / "translated_libs.json" / "x");
    Outcome o = recompile(kGameIpa, out_dir, "leaf");
    ASSERT_FALSE(o.status);
    EXPECT_EQ(o.status.error(), "Is a directory");
    // The sources and translated.json come before the blocked file and must exist; the results
    // after it must not. A new result file has to be added to the right side of this split.
    EXPECT_TRUE(fs::exists(out_dir / "recomp" / "rc_table.c"));
    EXPECT_TRUE(fs::exists(out_dir / "recomp" / "translated.json"));
    for (const char* later : {"translated_thumb.json", "failed.json", "images.json"})
        EXPECT_FALSE(fs::exists(out_dir / "recomp" / later)) << later;
    // The closing console line is printed only after the last result is written, so its absence
    // marks an incomplete run.
    EXPECT_THAT(o.out, Not(HasSubstr("wrote ")));
}

}  // namespace
}  // namespace qvx
