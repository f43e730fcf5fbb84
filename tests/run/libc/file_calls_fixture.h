// What the file-function tests share: a machine (libc_fixture.h) whose file
// system has a bundle folder, Tarn.app with data.bin (1234 bytes) and
// levels/one.txt, and a home of the test's own; functions called by name
// through fs_call with r0 to r3 and the stack word set.
#pragma once

#include <filesystem>
#include <string>

#include "libc/descriptors.h"
#include "libc/file_calls.h"
#include "libc_fixture.h"
#include "test_support.h"

namespace libc_test {

inline constexpr uint32_t kFailed = 0xFFFFFFFFu;
inline constexpr uint32_t kPath = 0x00100000;  // guest texts
inline constexpr uint32_t kPath2 = 0x00101000;
inline constexpr uint32_t kBuffer = 0x00200000;  // guest buffers

class FileCallsTest : public LibcTest {
protected:
    void SetUp() override {
        LibcTest::SetUp();
        const std::filesystem::path app = root / "source" / "Payload" / "Tarn.app";
        qvx::testing::write_file_text(app / "data.bin", std::string(1234, 'd'));
        qvx::testing::write_file_text(app / "levels" / "one.txt", "level one");
        home = root / "home";
        const qvx::Status attached = qvx::setup_guest_fs(machine.fs, root / "source", home);
        ASSERT_TRUE(attached.ok()) << attached.error();
        cpu.r[13] = kStack;
    }

    // Runs the named function with r0 to r3 and the stack word set.
    uint32_t fs(std::string_view name, std::array<uint32_t, 4> args = {}, uint32_t stack_word = 0) {
        for (int i = 0; i < 4; ++i) cpu.r[i] = args[i];
        set_word(kStack, stack_word);
        EXPECT_TRUE(qvx::fs_call(machine, cpu, name)) << name;
        return cpu.r[0];
    }
    uint32_t text(uint32_t at, std::string_view s) {
        put_cstr(at, s);
        return at;
    }
    uint32_t open(std::string_view path, uint32_t flags) { return fs("open", {text(kPath, path), flags}); }
    uint32_t guest_errno() { return word(qvx::errno_word(machine)); }

    static constexpr uint32_t kStack = 0xF0700000u;
    qvx::testing::TempDir root{"file-calls"};
    std::filesystem::path home;
};

}  // namespace libc_test
