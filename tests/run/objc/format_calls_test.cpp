// The formatter on arguments as clang-14 passes them: a C program calling
// NSLog, printf and snprintf with arguments in registers, split and on the
// stack, mapped, translated and built into the game library, run in this
// process with those three imports answered by a handler that formats at
// their first argument indices (1, 1, 3). Every line must be what the same
// program prints natively.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>

#include "guest_memory.h"
#include "guest_run.h"
#include "host/game_library.h"
#include "host/game_run.h"
#include "host/guest_access.h"
#include "host/guest_call.h"
#include "host/images.h"
#include "objc/formatter.h"
#include "objc/host_objects.h"
#include "test_support.h"

namespace {

using namespace qvx::testing;

std::string printed;

bool format_calls(qvx::Machine& machine, Cpu& cpu, std::string_view name) {
    if (name == "NSLog") {
        const std::string format = qvx::nsstring_to_string(machine, cpu.r[0]).value_or("");
        printed += "NSLog: " + qvx::format_ns_string(machine, cpu.r, format, 1) + "\n";
    } else if (name == "printf") {
        const std::string text = qvx::format_ns_string(machine, cpu.r, qvx::guest_cstr(machine, cpu.r[0]), 1);
        printed += text;
        cpu.r[0] = static_cast<uint32_t>(text.size());
    } else if (name == "snprintf") {
        const std::string text = qvx::format_ns_string(machine, cpu.r, qvx::guest_cstr(machine, cpu.r[2]), 3);
        const uint32_t size = cpu.r[1];
        if (size > 0) {
            const uint32_t kept = std::min<uint32_t>(size - 1, static_cast<uint32_t>(text.size()));
            std::memcpy(machine.mem + cpu.r[0], text.data(), kept);
            qvx::write_guest_u8(machine.mem, cpu.r[0] + kept, 0);
        }
        cpu.r[0] = static_cast<uint32_t>(text.size());
    } else {
        return false;
    }
    return true;
}

TEST(FormatCalls, EveryArgumentPositionShowsWhatTheProgramPassed) {
    const GuestBuild& build = build_guest_game(fixture_path("objc_format_calls.ipa"));
    ASSERT_TRUE(build.ok) << build.log;
    ASSERT_TRUE(qvx::load_game_library(build.folder).ok());
    uint8_t* mem = qvx::platform::reserve_guest_memory();
    ASSERT_NE(mem, nullptr);
    qvx::Machine machine = qvx::machine_new(mem, {});
    const nlohmann::json list = nlohmann::json::parse(read_file_text((build.folder / "recomp" / "images.json").string()));
    auto images = qvx::load_images(machine, build.folder, list);
    ASSERT_TRUE(images.ok()) << images.error();
    qvx::bind_imports(machine, *images);
    machine.os_handlers = {format_calls};
    qvx::publish_machine(&machine);
    const qvx::MainResult result = qvx::run_game_main(machine, (*images)[0]);
    qvx::publish_machine(nullptr);
    ASSERT_TRUE(result.returned) << result.text;

    const ProcessRun native = run_process({OBJC_FORMAT_CALLS_NATIVE});
    ASSERT_EQ(native.code, 0);
    const std::vector<std::string> expected = split_lines(native.out);
    ASSERT_EQ(expected.size(), 14u) << native.out;
    EXPECT_EQ(split_lines(printed), expected);
}

}  // namespace
