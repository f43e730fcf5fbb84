// The dispatcher's two logs, switched on for this whole program: the flags
// are read from the environment once, at first use.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>

#include "gles/gl_dispatch.h"
#include "guest_memory.h"
#include "host/guest_access.h"
#include "host/machine.h"
#include "recording_gles.h"
#include "test_support.h"

namespace {

using namespace qvx::testing;

const bool kLogsOn = [] {
    setenv("QVX_GLERR", "", 1);  // set counts, whatever the value
    setenv("QVX_GLDEBUG", "1", 1);
    return true;
}();

constexpr uint32_t kData = 0x00200000;

class GlDispatchLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kLogsOn);
        uint8_t* mem = qvx::platform::reserve_guest_memory();
        ASSERT_NE(mem, nullptr);
        machine = qvx::machine_new(mem, {});
        qvx::take_pending_gl_error();
        const std::vector<qvx::GLfloat> identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        gles.floats[0x0BA6] = identity;
        gles.floats[0x0BA7] = identity;
    }
    uint32_t call(const std::string& name, std::vector<uint32_t> words) {
        Cpu cpu{};
        cpu.r[13] = 0x00100000;
        cpu.r[14] = 0x1235;
        for (size_t i = 0; i < words.size() && i < 4; ++i) cpu.r[i] = words[i];
        EXPECT_TRUE(qvx::gl_call(machine, cpu, name, gles, 1)) << name;
        return cpu.r[0];
    }
    qvx::Machine machine;
    RecordingGles gles;
};

TEST_F(GlDispatchLogTest, ErrorOfACallIsPrintedAndHeldForTheGameOnce) {
    machine.gfx.emplace();
    machine.gfx->frames_presented = 12;
    gles.errors = {0x0500};
    testing::internal::CaptureStdout();
    call("glTexParameteri", {0x0DE1, 0x1234, 7, 9});
    call("glClear", {0x4000});  // no error left: no line
    gles.errors = {0x0502};
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "glerr f12 glTexParameteri(0xde1, 0x1234, 0x7, 0x9) -> 0x500 lr=0x1235\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(call("glGetError", {}), 0x0500u);  // the held one, once
    EXPECT_EQ(call("glGetError", {}), 0x0502u);  // then the driver's own, with no line for it
    EXPECT_EQ(call("glGetError", {}), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(GlDispatchLogTest, EachDrawIsLoggedOnceUpToTheCap) {
    // Two float vertices at kData, indices after them.
    for (uint32_t k = 0; k < 6; ++k) qvx::write_guest_u32(machine.mem, kData + 4 * k, std::bit_cast<uint32_t>(float(k)));
    qvx::write_guest_u16(machine.mem, kData + 0x100, 1);
    testing::internal::CaptureStdout();
    call("glVertexPointer", {3, 0x1406, 0, kData});
    call("glDrawElements", {4, 1, 0x1403, kData + 0x100});
    call("glDrawElements", {4, 1, 0x1403, kData + 0x100});  // the same pointer and count: once
    gles.integers[0x8894] = {2};
    call("glVertexPointer", {3, 0x1406, 12, 0});
    call("glDrawElements", {4, 1, 0x1403, kData + 0x100});
    const std::vector<std::string> lines = split_lines(testing::internal::GetCapturedStdout());
    EXPECT_THAT(lines, ::testing::ElementsAre(
                           "draw: 1 indices (max index 1), vertices 3 floats stride 0 at 0x200000: box [3.0, 4.0, "
                           "5.0]..[3.0, 4.0, 5.0], 0 bad values; eye [3.0, 4.0, 5.0] ndc (3.00, 4.00, 5.00) mode 0x0",
                           "draw: 1 indices, vertices 3x0x1406 at 0x0 (buffer true, indices in buffer false)"));

    // Pairs are logged while the list holds at most 400 of them.
    testing::internal::CaptureStdout();
    for (uint32_t count = 2; count < 500; ++count) call("glDrawElements", {4, count, 0x1403, 0});
    EXPECT_EQ(split_lines(testing::internal::GetCapturedStdout()).size(), 399u);
}

}  // namespace
