// From the fixture .ipa and library through `qvx-analyze functions` and
// `qvx-analyze recompile` to a game library: the generated C builds with the
// host C compiler, warnings as errors and no undefined name, together with
// the runtime source; loaded with dlopen, its rc_lookup finds every emitted
// function and no other, and the translated code runs.
#include <dlfcn.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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

constexpr uint32_t kBase = 0x800000;

std::vector<uint32_t> calls_to_slot, calls_to_address;
void on_call_slot(Cpu*, uint32_t stub) { calls_to_slot.push_back(stub); }
void on_call_address(Cpu*, uint32_t target) { calls_to_address.push_back(target); }

std::set<uint32_t> listed_addresses(const fs::path& file) {
    std::set<uint32_t> found;
    const json list = json::parse(read_text(file));
    for (const json& entry : list) {
        const std::string text = entry.is_object() ? entry.at("addr").get<std::string>() : entry.get<std::string>();
        found.insert(std::stoul(text, nullptr, 16));
    }
    return found;
}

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
    return 0;
}

TEST(RecompileProgram, GeneratedSourcesBuildIntoALoadableGameLibrary) {
    const fs::path root = fresh_dir("program");
    const fs::path game_dir = root / "game", lib_dir = root / "lib";
    const std::string analyze = shell_word(QVX_ANALYZE_EXE);
    CommandRun mapped = run_command(analyze + " functions " + shell_word(kGameIpa) + " " + shell_word(game_dir));
    ASSERT_EQ(mapped.code, 0) << mapped.out;
    mapped = run_command(analyze + " functions " + shell_word(kLibrary) + " " + shell_word(lib_dir) +
                         fmt::format(" --base={:#x}", kBase));
    ASSERT_EQ(mapped.code, 0) << mapped.out;

    const auto game = text_symbols(kGameExe);
    const auto lib = text_symbols(kLibrary);
    const std::set<uint32_t> declared = [&] {
        std::set<uint32_t> all = listed_addresses(game_dir / "functions.json");
        all.merge(listed_addresses(lib_dir / "functions.json"));
        return all;
    }();
    ASSERT_TRUE(declared.contains(game.at("_main")) && declared.contains(lib.at("_lib_broken") + kBase));

    for (const std::string mode : {"all", "leaf"}) {
        SCOPED_TRACE(mode);
        const fs::path recomp = game_dir / "recomp";
        CommandRun run = run_command(analyze + " recompile " + shell_word(kGameIpa) + " " + shell_word(game_dir) +
                                     " " + mode + " --lib=" + shell_word(lib_dir));
        ASSERT_EQ(run.code, 0) << run.out;
        EXPECT_THAT(run.out, HasSubstr(fmt::format(" library functions ({}) to {}\n", mode, recomp.string())));

        const fs::path library = root / mode / "rc_game.dll";
        fs::create_directories(library.parent_path());
        const std::string runtime = std::string(QVX_SOURCE_DIR) + "/runtime";
        std::string sources;
        for (const auto& entry : fs::directory_iterator(recomp))
            if (entry.path().extension() == ".c") sources += " " + shell_word(entry.path());
        // No undefined name may remain: a Windows DLL would not link.
        const CommandRun built = run_command(
            fmt::format("{} -std=c11 -O1 -Wall -Werror -Wno-unknown-pragmas -fPIC -shared -fvisibility=hidden "
                        "-Wl,--no-undefined -I{} {} {}/rc_runtime.c -lm -o {}",
                        QVX_HOST_CC, runtime, sources, runtime, shell_word(library)));
        ASSERT_EQ(built.code, 0) << built.out;

        void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        auto lookup = reinterpret_cast<RcFn (*)(uint32_t)>(dlsym(handle, "rc_lookup"));
        auto init = reinterpret_cast<uint32_t (*)(const RcInit*)>(dlsym(handle, "rc_dll_init"));
        ASSERT_TRUE(lookup && init);
        RcInit callbacks{};
        callbacks.size = sizeof(RcInit);
        callbacks.on_call_slot = on_call_slot;
        callbacks.on_call_address = on_call_address;
        ASSERT_EQ(init(&callbacks), 1u);

        std::set<uint32_t> emitted = listed_addresses(recomp / "translated.json");
        const std::set<uint32_t> from_libs = listed_addresses(recomp / "translated_libs.json");
        EXPECT_THAT(from_libs, testing::IsSupersetOf({lib.at("_lib_entry") + kBase, lib.at("_lib_helper") + kBase,
                                                      lib.at("_lib_calls_broken") + kBase}));
        emitted.insert(from_libs.begin(), from_libs.end());
        EXPECT_TRUE(emitted.contains(game.at("_add_two")));
        EXPECT_EQ(emitted.contains(game.at("_main")), mode == "all");
        for (uint32_t addr : declared)
            EXPECT_EQ(lookup(addr) != nullptr, emitted.contains(addr)) << fmt::format("{:#x}", addr);

        // Run some of it: a tail call, a call within the library, an import,
        // and a call of a library function that has only a stub.
        Cpu cpu{};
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
        EXPECT_THAT(calls_to_slot, ElementsAre(puts_stub()));
        lookup(lib.at("_lib_calls_broken") + kBase)(&cpu);
        EXPECT_THAT(calls_to_address, ElementsAre(lib.at("_lib_broken") + kBase));
        EXPECT_EQ(cpu.halt, 0u);
    }
}

}  // namespace
