// From the fixture .ipa and library through `qvx-analyze functions` and
// `qvx-analyze recompile` to a game library: the generated C builds with the
// host C compiler, warnings as errors and no undefined name, together with
// the runtime source; loaded with dlopen, its rc_lookup finds every emitted
// function and no other, and the translated code runs.
#include <dlfcn.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "rc_cpu.h"
#include "test_files.h"

namespace {

using namespace recompile_test;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using json = nlohmann::json;

// Runs the analyzer as a separate program on fixture images, compiles the C it writes, loads the
// result into the test process and calls the translated functions. Control goes in a fixed order:
// map the game and the library, recompile, build, dlopen, then look functions up by address. The
// JSON lists that recompile leaves beside the sources say which addresses must be found. This
// constant is where the first test places its library; llvm-nm knows nothing of it, so it is added
// to each library symbol.
constexpr uint32_t kBase = 0x800000;

// The callbacks are plain functions without a context argument, so what they record has to be
// global. It outlives one pass of the mode loop and must be cleared before a call whose records
// are checked.
std::vector<uint32_t> calls_to_slot, calls_to_address;
void on_call_slot(Cpu*, uint32_t stub) { calls_to_slot.push_back(stub); }
void on_call_address(Cpu*, uint32_t target) { calls_to_address.push_back(target); }

std::set<uint32_t> listed_addresses(const fs::path& file) {
    std::set<uint32_t> found;
    const json list = json::parse(read_text(file));
    for (const json& entry : list) {
        // Two list shapes are accepted: objects with an addr member, as in functions.json, and
        // plain address texts. Base 16 lets stoul take the 0x prefix, and the set drops repeated
        // addresses.
        const std::string text = entry.is_object() ? entry.at("addr").get<std::string>() : entry.get<std::string>();
        found.insert(std::stoul(text, nullptr, 16));
    }
    return found;
}

// Single quotes keep a path with spaces together as one word of the shell command.
std::string shell_word(const fs::path& p) { return "'" + p.string() + "'"; }

// The import stub of _puts, as llvm-objdump lists the game's stub section.
uint32_t puts_stub() {
    std::istringstream lines(run_command("llvm-objdump-14 --macho --indirect-symbols " + kGameExe).out);
    std::string line;
    bool in_stubs = false;
    while (std::getline(lines, line)) {
        if (line.starts_with("Indirect symbols for")) in_stubs = line.find("__symbol_stub") != std::string::npos;
        else if (in_stubs && line.starts_with("0x") && line.ends_with(" _puts")) return std::stoul(line, nullptr, 16);
    }
    // Zero tells the caller that no _puts stub was listed.
    return 0;
}

// Maps an image with `qvx-analyze functions`.
void map_image(const std::string& image, const fs::path& out_dir, const std::string& options = "") {
    // The options go in unquoted and bring their own leading space, so the empty default adds
    // nothing to the command.
    const CommandRun mapped = run_command(shell_word(QVX_ANALYZE_EXE) + " functions " + shell_word(image) + " " +
                                          shell_word(out_dir) + options);
    // A failed ASSERT leaves only this function, not the test that called it.
    ASSERT_EQ(mapped.code, 0) << mapped.out;
}

// `qvx-analyze recompile`; answers its console output.
std::string recompile(const std::string& game, const fs::path& out_dir, const std::string& mode,
                      const std::vector<fs::path>& libs) {
    std::string command = shell_word(QVX_ANALYZE_EXE) + " recompile " + shell_word(game) + " " +
                          shell_word(out_dir) + " " + mode;
    for (const fs::path& lib : libs) command += " --lib=" + shell_word(lib);
    const CommandRun run = run_command(command);
    // ASSERT needs a void function, so a failed run is recorded here and the output is still
    // returned for the caller to examine.
    EXPECT_EQ(run.code, 0) << run.out;
    return run.out;
}

// Compiles recomp with the runtime source into a shared library and loads
// it; null after a failed expectation. No undefined name may remain: a
// Windows DLL would not link.
void* build_game_library(const fs::path& recomp, const fs::path& library) {
    // The compiler does not create the folder of its output file.
    fs::create_directories(library.parent_path());
    const std::string runtime = std::string(QVX_SOURCE_DIR) + "/runtime";
    std::string sources;
    for (const auto& entry : fs::directory_iterator(recomp))
        if (entry.path().extension() == ".c") sources += " " + shell_word(entry.path());
    // Hidden visibility means dlsym can find only the names that the sources export explicitly.
    // The runtime source is compiled into the same library, so calls from the generated code to it
    // are resolved at link time.
    const CommandRun built = run_command(
        fmt::format("{} -std=c11 -O1 -Wall -Werror -Wno-unknown-pragmas -fPIC -shared -fvisibility=hidden "
                    "-Wl,--no-undefined -I{} {} {}/rc_runtime.c -lm -o {}",
                    QVX_HOST_CC, runtime, sources, runtime, shell_word(library)));
    EXPECT_EQ(built.code, 0) << built.out;
    if (built.code != 0) return nullptr;
    // RTLD_NOW resolves every function at load time rather than at its first call, and RTLD_LOCAL
    // keeps the names of one mode's library from serving another's.
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(handle, nullptr) << dlerror();
    return handle;
}

TEST(RecompileProgram, GeneratedSourcesBuildIntoALoadableGameLibrary) {
    const fs::path root = fresh_dir("program");
    const fs::path game_dir = root / "game", lib_dir = root / "lib";
    map_image(kGameIpa, game_dir);
    // With the base given here, the addresses in the library's functions.json are already the
    // moved ones.
    map_image(kLibrary, lib_dir, fmt::format(" --base={:#x}", kBase));

    const auto game = text_symbols(kGameExe);
    const auto lib = text_symbols(kLibrary);
    const std::set<uint32_t> declared = [&] {
        std::set<uint32_t> all = listed_addresses(game_dir / "functions.json");
        all.merge(listed_addresses(lib_dir / "functions.json"));
        return all;
    }();
    // Both symbols must have been discovered, or the lookup loop below would pass without testing
    // them.
    ASSERT_TRUE(declared.contains(game.at("_main")) && declared.contains(lib.at("_lib_broken") + kBase));

    for (const std::string mode : {"all", "leaf"}) {
        SCOPED_TRACE(mode);
        const fs::path recomp = game_dir / "recomp";
        EXPECT_THAT(recompile(kGameIpa, game_dir, mode, {lib_dir}),
                    HasSubstr(fmt::format(" library functions ({}) to {}\n", mode, recomp.string())));
        // Each mode gets its own library path, since dlopen hands back the library already loaded
        // when asked for the same file again.
        void* handle = build_game_library(recomp, root / mode / "rc_game.dll");
        ASSERT_NE(handle, nullptr);
        auto lookup = reinterpret_cast<RcFn (*)(uint32_t)>(dlsym(handle, "rc_lookup"));
        auto init = reinterpret_cast<uint32_t (*)(const RcInit*)>(dlsym(handle, "rc_dll_init"));
        ASSERT_TRUE(lookup && init);
        // Value initialisation leaves every callback that is not set below null.
        RcInit callbacks{};
        callbacks.size = sizeof(RcInit);
        callbacks.on_call_slot = on_call_slot;
        callbacks.on_call_address = on_call_address;
        ASSERT_EQ(init(&callbacks), 1u);

        std::set<uint32_t> emitted = listed_addresses(recomp / "translated.json");
        const std::set<uint32_t> from_libs = listed_addresses(recomp / "translated_libs.json");
        // These three are required in both modes, so the leaf filter does not remove them from the
        // library.
        EXPECT_THAT(from_libs, testing::IsSupersetOf({lib.at("_lib_entry") + kBase, lib.at("_lib_helper") + kBase,
                                                      lib.at("_lib_calls_broken") + kBase}));
        emitted.insert(from_libs.begin(), from_libs.end());
        EXPECT_TRUE(emitted.contains(game.at("_add_two")));
        EXPECT_EQ(emitted.contains(game.at("_main")), mode == "all");
        // The check works both ways: an emitted function must be found, and a declared one without
        // a translation must give null.
        for (uint32_t addr : declared)
            EXPECT_EQ(lookup(addr) != nullptr, emitted.contains(addr)) << fmt::format("{:#x}", addr);

        // Run some of it: a tail call, a call within the library, an import,
        // and a call of a library function that has only a stub.
        Cpu cpu{};
        // In leaf mode _main is not emitted, so its lookup gives null and must not be called.
        if (mode == "all") {
            lookup(game.at("_main"))(&cpu);
            EXPECT_EQ(cpu.r[0], 3u);
        }
        cpu.r[0] = 10;
        lookup(lib.at("_lib_entry") + kBase)(&cpu);
        EXPECT_EQ(cpu.r[0], 14u);
        calls_to_slot.clear();
        calls_to_address.clear();
        lookup(game.at("_uses_import"))(&cpu);
        // Exactly one import call may be recorded, and it carries the address of the stub, not its
        // number.
        EXPECT_THAT(calls_to_slot, ElementsAre(puts_stub()));
        lookup(lib.at("_lib_calls_broken") + kBase)(&cpu);
        // The refused function is reported by its moved address instead of being run.
        EXPECT_THAT(calls_to_address, ElementsAre(lib.at("_lib_broken") + kBase));
        // One Cpu serves all the calls above, so this covers the whole sequence.
        EXPECT_EQ(cpu.halt, 0u);
    }
}

// The sample game (compiled C, Objective-C and C++, mostly Thumb) with a
// Thumb library: whatever translates builds and is found, nothing else is.
TEST(RecompileProgram, CompiledSampleGameWithALibrary) {
    const fs::path root = fresh_dir("sample");
    const fs::path game_dir = root / "game", lib_dir = root / "lib";
    map_image(kFixtures + "/sample.ipa", game_dir);
    map_image(kFixtures + "/discovery_lib.dylib", lib_dir, " --base=0x700000");
    std::set<uint32_t> declared = listed_addresses(game_dir / "functions.json");
    std::set<uint32_t> game_thumb;
    // Only the game's list is read, because translated_thumb.json is compared with game functions
    // alone.
    for (const json& fn : json::parse(read_text(game_dir / "functions.json")))
        if (fn.at("thumb").get<bool>()) game_thumb.insert(std::stoul(fn.at("addr").get<std::string>(), nullptr, 16));
    declared.merge(listed_addresses(lib_dir / "functions.json"));
    for (const std::string mode : {"all", "leaf"}) {
        SCOPED_TRACE(mode);
        recompile(kFixtures + "/sample.ipa", game_dir, mode, {lib_dir});
        const fs::path recomp = game_dir / "recomp";
        void* handle = build_game_library(recomp, root / mode / "rc_game.dll");
        ASSERT_NE(handle, nullptr);
        auto lookup = reinterpret_cast<RcFn (*)(uint32_t)>(dlsym(handle, "rc_lookup"));
        ASSERT_NE(lookup, nullptr);
        std::set<uint32_t> emitted = listed_addresses(recomp / "translated.json");
        std::set<uint32_t> thumb;
        // set_intersection needs sorted input, which the sets provide. It must come before the
        // merge below, while emitted still holds only game functions.
        std::set_intersection(emitted.begin(), emitted.end(), game_thumb.begin(), game_thumb.end(),
                              std::inserter(thumb, thumb.end()));
        // Without this, two empty sets would pass the comparison that follows.
        EXPECT_FALSE(thumb.empty());
        EXPECT_EQ(listed_addresses(recomp / "translated_thumb.json"), thumb);
        emitted.merge(listed_addresses(recomp / "translated_libs.json"));
        for (uint32_t addr : declared)
            EXPECT_EQ(lookup(addr) != nullptr, emitted.contains(addr)) << fmt::format("{:#x}", addr);
    }
}

}  // namespace
