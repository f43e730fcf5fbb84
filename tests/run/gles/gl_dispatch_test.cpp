// The GL dispatcher on a recording operation table: guest words in; the
// operation, its typed arguments and r0 out, for every name it takes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "gles/gl_dispatch.h"
#include "guest_memory.h"
#include "host/guest_access.h"
#include "host/guest_call.h"
#include "host/machine.h"
#include "libc/guest_range.h"
#include "recording_gles.h"

namespace {

using ::testing::ElementsAre;
using qvx::read_guest_u32;
using qvx::write_guest_u32;
using namespace qvx::testing;

// Arguments past the fourth start at this address and go upwards. It lies 1 MiB below kData, so
// the at most five stacked words never touch the data a call points at.
constexpr uint32_t kStack = 0x00100000;  // the guest stack pointer of every call
constexpr uint32_t kData = 0x00200000;   // guest data the calls point at

// Floats reach the dispatcher as their 32-bit patterns in integer words, so 0.25f is passed as
// 0x3E800000 and must come out as a float again, not as a converted integer.
uint32_t bits(float value) { return std::bit_cast<uint32_t>(value); }

// Fixture for guest calls against a recorder. Tests use call() when a table is at hand and
// qvx::gl_dispatch directly when the rules that apply before a table exists are the subject.
// GoogleTest builds a new fixture for each test, so machine and gles start fresh, but state kept
// outside them must be reset in SetUp.
class GlDispatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        uint8_t* mem = qvx::platform::reserve_guest_memory();
        ASSERT_NE(mem, nullptr);
        machine = qvx::machine_new(mem, {});
        // The held error and the last vertex array belong to no machine. An error left by an
        // earlier test would be answered by the next glGetError, so it is taken and dropped here.
        qvx::take_pending_gl_error();
    }

    // Turns a guest address into the host address that a pointer argument must arrive as: guest
    // memory is one block, so this is base plus offset.
    const void* at(uint32_t addr) const { return machine.mem + addr; }

    // r0 to r3 from the first four words, s0 to s4 on the stack from the rest.
    Cpu cpu_with(const std::vector<uint32_t>& words) const {
        Cpu cpu{};
        cpu.r[13] = kStack;
        cpu.r[14] = 0x4321;
        // Word 4 lands at kStack, word 8 at kStack + 16. A nine-word call such as glTexImage2D
        // therefore fills four registers and five stack slots.
        for (size_t i = 0; i < words.size(); ++i) {
            if (i < 4) cpu.r[i] = words[i];
            else write_guest_u32(machine.mem, kStack + 4 * static_cast<uint32_t>(i - 4), words[i]);
        }
        return cpu;
    }

    // Runs one call on a fresh recorder; answers whether it was taken.
    bool call(const std::string& name, const std::vector<uint32_t>& words, uint32_t scale = 1) {
        // The registers are rebuilt for each call, while gles is kept and goes on collecting. A
        // test that compares a whole list of operations assigns a new RecordingGles first.
        cpu = cpu_with(words);
        // A call without arguments starts with a marker in r0, so a 0 found there afterwards was
        // written by the dispatcher and is not just a register that was clear from the start.
        cpu.r[0] = words.empty() ? 0xDEADBEEF : words[0];
        // The recorder is handed over as the table, so these calls need no window in machine.gfx.
        // The scale is the factor between the game's units and those OpenGL gets; 1 leaves sizes
        // alone.
        return qvx::gl_call(machine, cpu, name, gles, scale);
    }

    qvx::Machine machine;
    // Holds the registers as the last call() left them; tests read the result from r[0].
    Cpu cpu{};
    RecordingGles gles;
};

// One call and its expected effect: words are the raw guest arguments in order, args the typed
// values the operation must be given.
struct FormRow {
    std::string name;
    std::vector<uint32_t> words;
    std::vector<GlArg> args;
};

// Runs a table of calls that each lead to exactly one operation of the same name. A new plain name
// needs a row here, and a second row where one of its arguments has an edge case, as glBufferData
// has for a null pointer.
TEST_F(GlDispatchTest, EveryPlainNameReachesItsOperationWithItsForms) {
    const uint32_t d = kData;
    // The odd-looking words are the edge cases. 0xFFFFFFF0 must widen to -16 and not to
    // 4294967280, and 0x80000000 to the lowest 32-bit value. For the byte arguments 0x101 gives 1,
    // while 0xFF00 and 0x100 give 0 because their low byte is empty. A count of 0xFFFFFFFF is
    // passed on as -1 and not rejected on the way.
    const std::vector<FormRow> rows = {
        {"glActiveTexture", {0x84C1}, {U(0x84C1)}},
        {"glAlphaFunc", {0x0204, bits(0.25f)}, {U(0x0204), F(0.25)}},
        {"glBindBuffer", {0x8892, 7}, {U(0x8892), U(7)}},
        {"glBindFramebufferOES", {0x8D40, 3}, {U(0x8D40), U(3)}},
        {"glBindRenderbufferOES", {0x8D41, 4}, {U(0x8D41), U(4)}},
        {"glBindTexture", {0x0DE1, 9}, {U(0x0DE1), U(9)}},
        {"glBlendFunc", {0x0302, 0x0303}, {U(0x0302), U(0x0303)}},
        // z: sign-extended sizes and offsets; p: guest pointers, 0 is null.
        {"glBufferData", {0x8892, 0xFFFFFFF0, d, 0x88E4}, {U(0x8892), I(-16), P(at(d)), U(0x88E4)}},
        {"glBufferData", {0x8892, 64, 0, 0x88E4}, {U(0x8892), I(64), P(nullptr), U(0x88E4)}},
        {"glBufferSubData", {0x8893, 0x80000000, 12, d}, {U(0x8893), I(INT32_MIN), I(12), P(at(d))}},
        {"glClear", {0x4100}, {U(0x4100)}},
        {"glClearColor", {bits(0.1f), bits(0.2f), bits(-0.3f), bits(1)}, {F(0.1f), F(0.2f), F(-0.3f), F(1)}},
        {"glClientActiveTexture", {0x84C0}, {U(0x84C0)}},
        {"glColor4f", {bits(1), bits(0.5f), bits(0), bits(0.75f)}, {F(1), F(0.5), F(0), F(0.75)}},
        // b: the low byte only.
        {"glColorMask", {0x101, 0, 0xFF00, 1}, {U(1), U(0), U(0), U(1)}},
        {"glCompressedTexImage2D", {0x0DE1, 1, 0x8C02, 8, 4, 0, 32, d},
         {U(0x0DE1), I(1), U(0x8C02), I(8), I(4), I(0), I(32), P(at(d))}},
        {"glCullFace", {0x0405}, {U(0x0405)}},
        {"glDeleteBuffers", {2, d}, {I(2), P(at(d))}},
        {"glDeleteFramebuffersOES", {1, d}, {I(1), P(at(d))}},
        {"glDeleteRenderbuffersOES", {1, d}, {I(1), P(at(d))}},
        {"glDeleteTextures", {3, d}, {I(3), P(at(d))}},
        {"glDeleteTextures", {0xFFFFFFFF, d}, {I(-1), P(at(d))}},
        {"glDepthFunc", {0x0203}, {U(0x0203)}},
        {"glDepthMask", {0x100}, {U(0)}},
        {"glDisable", {0x0B71}, {U(0x0B71)}},
        {"glDisableClientState", {0x8078}, {U(0x8078)}},
        {"glEnable", {0x0BE2}, {U(0x0BE2)}},
        {"glEnableClientState", {0x8074}, {U(0x8074)}},
        {"glFlush", {}, {}},
        {"glFogf", {0x0B65, bits(0.5f)}, {U(0x0B65), F(0.5)}},
        {"glFogfv", {0x0B66, d}, {U(0x0B66), P(at(d))}},
        {"glFramebufferRenderbufferOES", {0x8D40, 0x8CE0, 0x8D41, 5}, {U(0x8D40), U(0x8CE0), U(0x8D41), U(5)}},
        {"glFramebufferTexture2DOES", {0x8D40, 0x8CE0, 0x0DE1, 6, 2},
         {U(0x8D40), U(0x8CE0), U(0x0DE1), U(6), I(2)}},
        {"glFrontFace", {0x0900}, {U(0x0900)}},
        {"glFrustumf", {bits(-1), bits(1), bits(-0.5f), bits(0.5f), bits(1), bits(100)},
         {F(-1), F(1), F(-0.5), F(0.5), F(1), F(100)}},
        {"glGenBuffers", {2, d}, {I(2), P(at(d))}},
        {"glGenFramebuffersOES", {1, d}, {I(1), P(at(d))}},
        {"glGenRenderbuffersOES", {1, d}, {I(1), P(at(d))}},
        {"glGenTextures", {4, d}, {I(4), P(at(d))}},
        {"glHint", {0x0C50, 0x1102}, {U(0x0C50), U(0x1102)}},
        {"glLightModelf", {0x0B52, bits(1)}, {U(0x0B52), F(1)}},
        {"glLightModelfv", {0x0B53, d}, {U(0x0B53), P(at(d))}},
        {"glLightf", {0x4001, 0x1206, bits(30)}, {U(0x4001), U(0x1206), F(30)}},
        {"glLightfv", {0x4000, 0x1203, d}, {U(0x4000), U(0x1203), P(at(d))}},
        {"glLoadIdentity", {}, {}},
        {"glLoadMatrixf", {d}, {P(at(d))}},
        {"glMaterialf", {0x0408, 0x1601, bits(8)}, {U(0x0408), U(0x1601), F(8)}},
        {"glMaterialfv", {0x0408, 0x1201, d}, {U(0x0408), U(0x1201), P(at(d))}},
        {"glMatrixMode", {0x1701}, {U(0x1701)}},
        {"glMultMatrixf", {d}, {P(at(d))}},
        {"glOrthof", {bits(0), bits(480), bits(320), bits(0), bits(-1), bits(1)},
         {F(0), F(480), F(320), F(0), F(-1), F(1)}},
        {"glPixelStorei", {0x0CF5, 1}, {U(0x0CF5), I(1)}},
        {"glPolygonOffset", {bits(1), bits(-2)}, {F(1), F(-2)}},
        {"glPopMatrix", {}, {}},
        {"glPushMatrix", {}, {}},
        {"glRotatef", {bits(90), bits(0), bits(0), bits(1)}, {F(90), F(0), F(0), F(1)}},
        {"glScalef", {bits(2), bits(3), bits(4)}, {F(2), F(3), F(4)}},
        {"glShadeModel", {0x1D00}, {U(0x1D00)}},
        {"glTexEnvf", {0x2300, 0x2200, bits(8448)}, {U(0x2300), U(0x2200), F(8448)}},
        {"glTexEnvfv", {0x2300, 0x2201, d}, {U(0x2300), U(0x2201), P(at(d))}},
        {"glTexImage2D", {0x0DE1, 0, 0x1908, 16, 8, 0, 0x1908, 0x1401, d},
         {U(0x0DE1), I(0), I(0x1908), I(16), I(8), I(0), U(0x1908), U(0x1401), P(at(d))}},
        {"glTexImage2D", {0x0DE1, 0, 0x1907, 2, 2, 0, 0x1907, 0x1401, 0},
         {U(0x0DE1), I(0), I(0x1907), I(2), I(2), I(0), U(0x1907), U(0x1401), P(nullptr)}},
        {"glTexParameterf", {0x0DE1, 0x2801, bits(9729)}, {U(0x0DE1), U(0x2801), F(9729)}},
        {"glTexParameteri", {0x0DE1, 0x2800, 0x2600}, {U(0x0DE1), U(0x2800), I(0x2600)}},
        {"glTexSubImage2D", {0x0DE1, 0, 4, 0xFFFFFFFE, 8, 8, 0x1908, 0x1401, d},
         {U(0x0DE1), I(0), I(4), I(-2), I(8), I(8), U(0x1908), U(0x1401), P(at(d))}},
        {"glTranslatef", {bits(1), bits(-1), bits(0.5f)}, {F(1), F(-1), F(0.5)}},
        {"glDrawArrays", {0x0005, 2, 4}, {U(5), I(2), I(4)}},
    };
    for (const FormRow& row : rows) {
        // Without a new recorder the previous rows' operations would still be listed, and
        // ElementsAre accepts exactly one.
        gles = RecordingGles{};
        ASSERT_TRUE(call(row.name, row.words)) << row.name;
        // operations() leaves out the state queries the dispatcher makes for itself, such as the
        // fog check before a draw, so only what the game asked for is compared.
        EXPECT_THAT(gles.operations(), ElementsAre(GlCall{row.name, row.args})) << row.name;
        // These calls have no result, yet r0 is cleared. Most rows put a nonzero first argument
        // there, so a dispatcher that left r0 alone would fail.
        EXPECT_EQ(cpu.r[0], 0u) << row.name;
    }
}

TEST_F(GlDispatchTest, ResultsGoToR0) {
    gles.framebuffer_status = 0x8CD5;
    ASSERT_TRUE(call("glCheckFramebufferStatusOES", {0x8D40}));
    EXPECT_THAT(gles.operations(), ElementsAre(GlCall{"glCheckFramebufferStatusOES", {U(0x8D40)}}));
    EXPECT_EQ(cpu.r[0], 0x8CD5u);

    gles = RecordingGles{};
    // The recorder hands out this list one error per glGetError and answers 0 when it is empty.
    gles.errors = {0x0501};
    ASSERT_TRUE(call("glGetError", {}));
    EXPECT_EQ(cpu.r[0], 0x0501u);
}

// q and e: an offset into the bound buffer, else a guest pointer.
TEST_F(GlDispatchTest, ArrayAndIndexPointersFollowTheBoundBuffers) {
    // The same words with two expected outcomes: unbound when no buffer is bound, bound when the
    // query named by binding answers a nonzero buffer.
    struct Row {
        std::string name;
        std::vector<uint32_t> words;
        std::vector<GlArg> unbound, bound;
        uint32_t binding;
    };
    const uint32_t d = kData;
    // With d = 0x200000 the unbound call must get the host address of that guest byte, the bound
    // one the plain number 0x200000. Only the binding decides, not the size of the value: 16
    // without a buffer is still guest address 16. Zero is a null pointer in one case and offset 0
    // in the other.
    const std::vector<Row> rows = {
        {"glColorPointer", {4, 0x1401, 0, d}, {I(4), U(0x1401), I(0), P(at(d))}, {I(4), U(0x1401), I(0), Offset(d)},
         0x8894},
        {"glNormalPointer", {0x1406, 12, d}, {U(0x1406), I(12), P(at(d))}, {U(0x1406), I(12), Offset(d)}, 0x8894},
        {"glTexCoordPointer", {2, 0x1406, 8, 16}, {I(2), U(0x1406), I(8), P(at(16))}, {I(2), U(0x1406), I(8), Offset(16)},
         0x8894},
        {"glVertexPointer", {3, 0x140C, 0, 0}, {I(3), U(0x140C), I(0), P(nullptr)}, {I(3), U(0x140C), I(0), Offset(0)},
         0x8894},
        {"glDrawElements", {4, 6, 0x1403, d}, {U(4), I(6), U(0x1403), P(at(d))}, {U(4), I(6), U(0x1403), Offset(d)},
         0x8895},
    };
    for (const Row& row : rows) {
        gles = RecordingGles{};
        ASSERT_TRUE(call(row.name, row.words));
        EXPECT_THAT(gles.operations(), ElementsAre(GlCall{row.name, row.unbound})) << row.name;
        gles = RecordingGles{};
        // Any nonzero name will do for a bound buffer. The array pointers look at 0x8894,
        // glDrawElements at 0x8895.
        gles.integers[row.binding] = {5};
        ASSERT_TRUE(call(row.name, row.words));
        EXPECT_THAT(gles.operations(), ElementsAre(GlCall{row.name, row.bound})) << row.name << " with a buffer";
    }
    // A buffer bound to the other target changes nothing.
    gles = RecordingGles{};
    // Only the binding used for indices is set, so an array pointer must still be translated to a
    // host address.
    gles.integers[0x8895] = {5};
    ASSERT_TRUE(call("glColorPointer", {4, 0x1401, 0, d}));
    EXPECT_THAT(gles.operations(), ElementsAre(GlCall{"glColorPointer", {I(4), U(0x1401), I(0), P(at(d))}}));
}

// The record keeps the guest's own word, not the host pointer passed to OpenGL, together with
// whether a buffer was bound at that moment. The draw log needs both, because 24 with a buffer is
// an offset and cannot be read as a guest address.
TEST_F(GlDispatchTest, VertexPointerIsRememberedAsTheGameGaveIt) {
    ASSERT_TRUE(call("glVertexPointer", {2, 0x1406, 16, kData}));
    EXPECT_EQ(qvx::last_vertex_array(), (qvx::LastVertexArray{2, 0x1406, 16, kData, false}));
    gles.integers[0x8894] = {3};
    ASSERT_TRUE(call("glVertexPointer", {3, 0x140C, 0, 24}));
    EXPECT_EQ(qvx::last_vertex_array(), (qvx::LastVertexArray{3, 0x140C, 0, 24, true}));
}

// Position and size are both multiplied, and the sign survives: 0xFFFFFFF6 is -10 and becomes -30
// at scale 3. The target and format words of glRenderbufferStorageOES pass through unchanged.
TEST_F(GlDispatchTest, ViewportScissorAndRenderbufferSizesAreScaled) {
    for (uint32_t scale : {1u, 2u, 3u}) {
        // A signed factor is needed for the expected values: -10 times an unsigned 3 would wrap to
        // 4294967266.
        const auto s = static_cast<int64_t>(scale);
        gles = RecordingGles{};
        ASSERT_TRUE(call("glViewport", {0, 0, 480, 320}, scale));
        ASSERT_TRUE(call("glScissor", {0xFFFFFFF6, 20, 100, 50}, scale));
        ASSERT_TRUE(call("glRenderbufferStorageOES", {0x8D41, 0x8058, 320, 480}, scale));
        EXPECT_THAT(gles.operations(),
                    ElementsAre(GlCall{"glViewport", {I(0), I(0), I(480 * s), I(320 * s)}},
                                GlCall{"glScissor", {I(-10 * s), I(20 * s), I(100 * s), I(50 * s)}},
                                GlCall{"glRenderbufferStorageOES", {U(0x8D41), U(0x8058), I(320 * s), I(480 * s)}}))
            << "scale " << scale;
    }
}

// The game reads back its own units: a viewport it saves and sets again
// stays the same size.
TEST_F(GlDispatchTest, ViewportAndScissorReadBackInTheGamesUnits) {
    for (const uint32_t name : {0x0BA2u, 0x0C10u}) {
        gles = RecordingGles{};
        // What OpenGL would hold at scale 2. The negative origin checks that the division is
        // signed: -20 must give -10, whereas halving its unsigned pattern would give 0x7FFFFFF6.
        gles.integers[name] = {-20, 40, 960, 640};
        ASSERT_TRUE(call("glGetIntegerv", {name, kData}, 2));
        // OpenGL is asked with the guest buffer itself as the destination, so the division has to
        // happen in guest memory after the query.
        EXPECT_THAT(gles.named("glGetIntegerv"), ElementsAre(GlCall{"glGetIntegerv", {U(name), P(at(kData))}}));
        EXPECT_EQ(static_cast<int32_t>(read_guest_u32(machine.mem, kData)), -10);
        EXPECT_EQ(read_guest_u32(machine.mem, kData + 4), 20u);
        EXPECT_EQ(read_guest_u32(machine.mem, kData + 8), 480u);
        EXPECT_EQ(read_guest_u32(machine.mem, kData + 12), 320u);
        // Set again from what was read: the same scaled rectangle reaches OpenGL.
        const char* setter = name == 0x0BA2 ? "glViewport" : "glScissor";
        std::vector<uint32_t> words;
        // The words are carried over raw, so -10 travels as 0xFFFFFFF6, just as a game would hand
        // back what it read.
        for (uint32_t k = 0; k < 4; ++k) words.push_back(read_guest_u32(machine.mem, kData + 4 * k));
        ASSERT_TRUE(call(setter, words, 2));
        EXPECT_THAT(gles.named(setter), ElementsAre(GlCall{setter, {I(-20), I(40), I(960), I(640)}}));
    }
    // Other names are left as OpenGL answered.
    gles = RecordingGles{};
    // A limit is not a rectangle: at scale 2 it must stay 4096 and not become 2048.
    gles.integers[0x0D33] = {4096};
    ASSERT_TRUE(call("glGetIntegerv", {0x0D33, kData}, 2));
    EXPECT_EQ(read_guest_u32(machine.mem, kData), 4096u);
}

// The two sizes are halved at scale 2, 640 to 320 and 960 to 480. The third parameter is a format
// code, and dividing it would turn 0x8058 into a different code, so it has to come back as it was.
TEST_F(GlDispatchTest, RenderbufferWidthAndHeightAreDividedBack) {
    gles.renderbuffer_parameters = {{0x8D42, 640}, {0x8D43, 960}, {0x8D44, 0x8058}};
    for (const auto& [pname, expected] : std::vector<std::pair<uint32_t, uint32_t>>{
             {0x8D42, 320}, {0x8D43, 480}, {0x8D44, 0x8058}}) {
        ASSERT_TRUE(call("glGetRenderbufferParameterivOES", {0x8D41, pname, kData}, 2));
        EXPECT_EQ(read_guest_u32(machine.mem, kData), expected) << std::hex << pname;
    }
    // The recorder is not renewed in the loop, so back() is the third query. It shows that the
    // names go to OpenGL untouched.
    EXPECT_EQ(gles.named("glGetRenderbufferParameterivOES").back(),
              (GlCall{"glGetRenderbufferParameterivOES", {U(0x8D41), U(0x8D44), P(at(kData))}}));
}

TEST_F(GlDispatchTest, DeviceLimitsAreAnsweredWithoutOpenGL) {
    ASSERT_TRUE(call("glGetIntegerv", {0x86A2, kData}));
    EXPECT_EQ(read_guest_u32(machine.mem, kData), 14u);
    ASSERT_TRUE(call("glGetIntegerv", {0x86A3, kData}));
    std::vector<uint32_t> formats;
    // One word more than the count of 14 answered above is read. The last one must be 0, so the
    // list and the count agree and no fifteenth format follows.
    for (uint32_t k = 0; k < 15; ++k) formats.push_back(read_guest_u32(machine.mem, kData + 4 * k));
    EXPECT_THAT(formats, ElementsAre(0x8C03, 0x8C02, 0x8C01, 0x8C00, 0x8B92, 0x8B94, 0x8B90, 0x8B93, 0x8B91, 0x8B97,
                                     0x8B99, 0x8B95, 0x8B98, 0x8B96, 0u));
    for (uint32_t name : {0x8CDFu, 0x8D57u}) {
        // A value other than 1 is put there first, so the 1 read afterwards must come from this
        // call.
        write_guest_u32(machine.mem, kData, 77);
        ASSERT_TRUE(call("glGetIntegerv", {name, kData}));
        EXPECT_EQ(read_guest_u32(machine.mem, kData), 1u);
    }
    // This looks at calls and not at operations(), which would hide queries: not even a question
    // may have gone to OpenGL.
    EXPECT_TRUE(gles.calls.empty());
}

// All three calls count as taken, so they are not reported as missing, but nothing is passed on.
// r0 held 0x8840 before glIsEnabled, so the 0 is a real answer.
TEST_F(GlDispatchTest, MatrixPaletteCapabilityIsNeitherSetNorReported) {
    ASSERT_TRUE(call("glEnable", {0x8840}));
    ASSERT_TRUE(call("glDisable", {0x8840}));
    ASSERT_TRUE(call("glIsEnabled", {0x8840}));
    EXPECT_EQ(cpu.r[0], 0u);
    EXPECT_TRUE(gles.calls.empty());
}

TEST_F(GlDispatchTest, NamesNotTaken) {
    // glIsEnabled of anything else, and the names the table lacks, go on to
    // the next handler and so are reported as missing.
    EXPECT_FALSE(call("glIsEnabled", {0x0B60}));
    // Matching is exact and case-sensitive: the bare prefix, a lower-case v, and a longer name
    // that starts with glGetString are all refused. glGetFloatv is refused too, although the
    // dispatcher reads fog values through that operation itself.
    for (const char* name : {"glColor4ub", "gl", "glGetFloatv", "glviewport", "glViewportx", "glGetStringi"})
        EXPECT_FALSE(call(name, {1, 2, 3, 4})) << name;
    EXPECT_TRUE(gles.operations().empty());

    // Before any table: not gl, or the matrix palette, whether or not a window exists.
    for (bool window : {false, true}) {
        // The second round repeats the names with a window record present, which must not change
        // the answer.
        if (window) machine.gfx.emplace();
        for (const char* name :
             {"g", "", "GLViewport", "eglGetError", "glWeightPointerOES", "glMatrixIndexPointerOES",
              "glCurrentPaletteMatrixOES"}) {
            Cpu c = cpu_with({5});
            EXPECT_FALSE(qvx::gl_dispatch(machine, c, name)) << name;
            // A refused call must leave r0 alone, because the next handler still needs the first
            // argument.
            EXPECT_EQ(c.r[0], 5u) << name;
        }
    }
}

// Without a window every name with the gl prefix in this list is taken and answered with 0, even
// one that does not exist. Only the first call prints, so the line names glClear. The flag that
// silences the rest sits in the machine.
TEST_F(GlDispatchTest, CallsBeforeTheWindowAnswerZeroAndAreAnnouncedOnce) {
    testing::internal::CaptureStdout();
    for (const char* name : {"glClear", "glFooBar", "glGetString", "gl"}) {
        Cpu c = cpu_with({0x4000});
        EXPECT_TRUE(qvx::gl_dispatch(machine, c, name)) << name;
        EXPECT_EQ(c.r[0], 0u) << name;
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "glClear called before an EAGLContext exists (ignored)\n");
    EXPECT_TRUE(machine.gl_warning_flag);
}

TEST_F(GlDispatchTest, GetStringCopiesEachNameOnceIntoTheGuestHeap) {
    machine.gfx.emplace();  // a window record; glGetString needs no table
    // Goes through gl_dispatch with its own registers and returns the guest address of the string.
    auto get_string = [&](uint32_t name) {
        Cpu c = cpu_with({name});
        EXPECT_TRUE(qvx::gl_dispatch(machine, c, "glGetString"));
        return c.r[0];
    };
    const uint32_t extensions = get_string(0x1F03);
    // The same address must come back, so a game that asks repeatedly does not use up guest heap
    // and may keep the pointer.
    EXPECT_EQ(get_string(0x1F03), extensions);
    // 525 bytes are the 524 characters and the closing zero, which is checked separately below.
    const std::vector<uint8_t> bytes = qvx::guest_range_bytes(machine.mem, extensions, 525);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end() - 1), qvx::gl_extension_string());
    EXPECT_EQ(bytes.back(), 0);
    EXPECT_EQ(qvx::gl_extension_string().size(), 524u);
    EXPECT_TRUE(qvx::gl_extension_string().starts_with("GL_APPLE_framebuffer_multisample GL_APPLE_texture_max_level"));
    EXPECT_TRUE(qvx::gl_extension_string().ends_with("GL_OES_vertex_array_object "));

    // A name outside the known ones also gets the extension text, but as a separate copy, because
    // copies are kept per name and not per text.
    const uint32_t other = get_string(0x1234);
    EXPECT_NE(other, extensions);
    EXPECT_EQ(qvx::guest_cstr(machine, other), qvx::gl_extension_string());
    EXPECT_EQ(qvx::guest_cstr(machine, get_string(0x1F00)), "Imagination Technologies");
    EXPECT_EQ(qvx::guest_cstr(machine, get_string(0x1F01)), "PowerVR MBXLite with VGPLite");
    EXPECT_EQ(qvx::guest_cstr(machine, get_string(0x1F02)), "OpenGL ES-CM 1.1 (76)");
    // Five different names were asked for, one of them twice, so five copies exist.
    EXPECT_EQ(machine.gfx->gl_strings.size(), 5u);
}

// One error is held at a time and the first wins: 0x0505 is dropped, not queued, which is why the
// third answer is 0. The held error is shared by the whole process, so it does not matter which
// machine asks.
TEST_F(GlDispatchTest, PendingErrorReachesTheGameOnceBeforeTheDriversOwn) {
    qvx::hold_gl_error(0x0502);
    qvx::hold_gl_error(0x0505);  // the first one held stays
    gles.errors = {0x0500};
    ASSERT_TRUE(call("glGetError", {}));
    EXPECT_EQ(cpu.r[0], 0x0502u);
    // While an error is held OpenGL is not asked at all. Its own 0x0500 therefore stays in place
    // for the next glGetError and is not lost.
    EXPECT_TRUE(gles.calls.empty());
    ASSERT_TRUE(call("glGetError", {}));
    EXPECT_EQ(cpu.r[0], 0x0500u);
    ASSERT_TRUE(call("glGetError", {}));
    EXPECT_EQ(cpu.r[0], 0u);
}

// Such a call is taken without reaching OpenGL and leaves a note instead. The notes are capped, so
// a game that does this in each frame cannot make the list grow without end.
TEST_F(GlDispatchTest, UnsupportedClientArraysAreNotedBelowTwoHundredLines) {
    ASSERT_TRUE(call("glEnableClientState", {0x8B9C}));
    ASSERT_TRUE(call("glDisableClientState", {0x8B9C}));
    EXPECT_TRUE(gles.operations().empty());
    EXPECT_THAT(machine.app.run_notes, ElementsAre("glEnableClientState(0x8b9c) skipped: array not supported",
                                                   "glDisableClientState(0x8b9c) skipped: array not supported"));
    // Fills the list up to one below the limit. The next call adds number 200, and the one after
    // it is still taken but leaves no note.
    machine.app.run_notes.resize(199);
    ASSERT_TRUE(call("glEnableClientState", {0x8844}));
    EXPECT_EQ(machine.app.run_notes.size(), 200u);
    EXPECT_EQ(machine.app.run_notes.back(), "glEnableClientState(0x8844) skipped: array not supported");
    ASSERT_TRUE(call("glEnableClientState", {0x8845}));
    EXPECT_EQ(machine.app.run_notes.size(), 200u);
}

TEST_F(GlDispatchTest, FogWithEqualStartAndEndIsMovedForTheDrawOnly) {
    // The fog state before a draw, and whether the dispatcher has to step in for it.
    struct Row {
        std::vector<qvx::GLboolean> fog;
        float start, end;
        bool moved;
    };
    // NaN is not equal to itself, so fog with two NaN ends must not count as equal and is left
    // alone.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<Row> rows = {
        {{1}, 10, 10, true}, {{1}, 10, 11, false}, {{0}, 10, 10, false}, {{1}, nan, nan, false}, {{1}, 0, 0, true}};
    for (const auto& draw : {std::string("glDrawArrays"), std::string("glDrawElements")}) {
        for (const Row& row : rows) {
            gles = RecordingGles{};
            gles.booleans[0x0B60] = row.fog;
            gles.floats[0x0B63] = {row.start};
            gles.floats[0x0B64] = {row.end};
            // One set of words serves both draws: three vertices from 0 for glDrawArrays, a count
            // of 0 with a null index pointer for glDrawElements. The fog handling does not depend
            // on the count.
            ASSERT_TRUE(call(draw, {4, 0, 3, 0}));
            std::vector<GlCall> ops = gles.operations();
            ASSERT_FALSE(ops.empty());
            if (!row.moved) {
                // Only the name is compared, since the two draws turn the same words into
                // different arguments.
                EXPECT_THAT(ops, ElementsAre(::testing::Field(&GlCall::name, draw))) << draw << " " << row.start;
                continue;
            }
            ASSERT_EQ(ops.size(), 4u) << draw;
            // The start moves just below the end, from 10 to 9.999, or from 0 to -0.001, so that
            // the two differ while the draw runs. The expected value is computed in float as well,
            // since the comparison is exact.
            EXPECT_EQ(ops[0], (GlCall{"glFogf", {U(0x0B63), F(row.end - 0.001f)}}));
            EXPECT_EQ(ops[1].name, draw);
            // After the draw both values are set again from what was read before it, so the game's
            // fog state is the same as before the call.
            EXPECT_EQ(ops[2], (GlCall{"glFogf", {U(0x0B63), F(row.start)}}));
            EXPECT_EQ(ops[3], (GlCall{"glFogf", {U(0x0B64), F(row.end)}}));
        }
    }
    // Fog off: its start and end are not even read.
    gles = RecordingGles{};
    ASSERT_TRUE(call("glDrawArrays", {4, 0, 3}));
    EXPECT_TRUE(gles.named("glGetFloatv").empty());
}

TEST_F(GlDispatchTest, TexParameteriTravelsAsAFloatAndBackSaturating) {
    // The word the game passes and the integer that arrives after the trip through float. A float
    // holds 24 significant bits, so 16777217 arrives as 16777216, while small values and the
    // lowest integer come through exactly.
    struct Row {
        uint32_t word;
        int64_t reaches;
    };
    // 2^31 - 1 becomes the float 2^31, beyond the range: the limit comes back.
    for (const Row& row : std::vector<Row>{{0x2601, 0x2601}, {0x7FFFFFFF, INT32_MAX}, {0x80000000, INT32_MIN},
                                           {0xFFFFFFFF, -1}, {16777217, 16777216}}) {
        gles = RecordingGles{};
        ASSERT_TRUE(call("glTexParameteri", {0x0DE1, 0x2801, row.word}));
        EXPECT_THAT(gles.operations(), ElementsAre(GlCall{"glTexParameteri", {U(0x0DE1), U(0x2801), I(row.reaches)}}))
            << row.word;
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Conversion {
        float value;
        int32_t expected;
    };
    // Converting a float outside the int range with a plain cast is undefined in C++, so the
    // limits are checked on both sides. 2147483520 is the largest float below 2^31 and must pass
    // unchanged, while 2^31 itself is clamped. NaN of either sign gives 0, and fractions are cut
    // towards zero, so -1.9 gives -1.
    for (const Conversion& c : std::vector<Conversion>{{nan, 0},
                                                       {-nan, 0},
                                                       {inf, INT32_MAX},
                                                       {-inf, INT32_MIN},
                                                       {3e9f, INT32_MAX},
                                                       {-3e9f, INT32_MIN},
                                                       {2147483648.0f, INT32_MAX},
                                                       {-2147483648.0f, INT32_MIN},
                                                       {2147483520.0f, 2147483520},
                                                       {1.9f, 1},
                                                       {-1.9f, -1},
                                                       {-0.5f, 0}})
        EXPECT_EQ(qvx::saturating_float_to_int(c.value), c.expected) << c.value;
}

TEST_F(GlDispatchTest, GlErrLine) {
    // The line prints r0 to r3 whatever the call takes: glTexParameteri has three arguments, and
    // the fourth register still appears as 0x0.
    Cpu c = cpu_with({0x0DE1, 0x2801, 0x1234, 0});
    // Replaces the return address set by cpu_with. It is printed as it stands, with its low bit
    // kept.
    c.r[14] = 0x2A6F1;
    EXPECT_EQ(qvx::glerr_line(17, "glTexParameteri", c, 0x500),
              "glerr f17 glTexParameteri(0xde1, 0x2801, 0x1234, 0x0) -> 0x500 lr=0x2a6f1");
}

// Vertices, indices and matrices laid out in guest memory as a game would.
class DrawDebugLineTest : public GlDispatchTest {
protected:
    void put_floats(uint32_t addr, const std::vector<float>& values) {
        for (size_t i = 0; i < values.size(); ++i) write_guest_u32(machine.mem, addr + 4 * static_cast<uint32_t>(i), bits(values[i]));
    }
    // Matrices are stored column by column, as OpenGL has them. The translation is therefore in
    // elements 12 to 14, and element 11 is the factor that carries z into w.
    static std::array<float, 16> identity() {
        return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    }
};

TEST_F(DrawDebugLineTest, DetailedLineFromGuestMemory) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Four vertices of stride 20 (x, y, z and two more floats); vertex 2 is
    // not finite in x and too far in z.
    put_floats(kData, {-2, 0, 1, 9, 9, 4, 3, -1, 9, 9, nan, 1, 2e6f, 9, 9, 0, -6, 0.5f, 9, 9});
    // Five indices but only four vertices, one of them used twice, so the count and the highest
    // index in the line differ.
    const uint16_t indices[] = {0, 1, 2, 3, 1};
    qvx::write_guest_range(machine.mem, kData + 0x100, indices, sizeof indices);

    qvx::DrawDebugState state;
    // The last field is false, so the address is guest memory that the log can read. With stride
    // 20 the spare 9s are stepped over; had they been read, the box would reach 9.
    state.vertices = {3, 0x1406, 20, kData, false};
    state.modelview = identity();
    state.modelview[12] = 1;  // translate x by 1
    state.modelview[14] = -5;  // and z by -5
    state.projection = identity();
    state.projection[11] = -1;  // w = -z
    state.projection[15] = 0;
    state.matrix_mode = 0x1700;
    // Box x -2..4, y -6..3, z -1..1; centre (1, -1.5, 0); eye (2, -1.5, -5);
    // clip (2, -1.5, -5, 5): ndc (0.4, -0.3, -1).
    EXPECT_EQ(qvx::gldebug_draw_line(machine.mem, state, 5, 0x1403, kData + 0x100),
              "draw: 5 indices (max index 3), vertices 3 floats stride 20 at 0x200000: box [-2.0, -6.0, -1.0]..[4.0, "
              "3.0, 1.0], 2 bad values; eye [2.0, -1.5, -5.0] ndc (0.40, -0.30, -1.00) mode 0x1700");

    // Byte indices, packed two-float vertices (stride 0 means 4 x size).
    put_floats(kData + 0x200, {0.5f, 1e20f, 3, 4});
    const uint8_t small[] = {1, 0, 1};
    qvx::write_guest_range(machine.mem, kData + 0x300, small, sizeof small);
    // Stride 0 puts the vertices 8 bytes apart: (0.5, 1e20) and (3, 4). The value 1e20 counts as
    // bad, which leaves 4 as both ends of the box in y.
    state.vertices = {2, 0x1406, 0, kData + 0x200, false};
    state.modelview = identity();
    state.projection = identity();
    // Vertices of two floats have no z, so the z box keeps its starting ends, the largest float as
    // minimum and its negative as maximum. Their middle is 0, which gives an eye z of 0. In x the
    // middle of 0.5 and 3 is 1.75, and with identity matrices w is 1, so ndc equals eye.
    EXPECT_EQ(qvx::gldebug_draw_line(machine.mem, state, 3, 0x1401, kData + 0x300),
              "draw: 3 indices (max index 1), vertices 2 floats stride 0 at 0x200200: box [0.5, 4.0, "
              "3.4028235e38]..[3.0, 4.0, -3.4028235e38], 1 bad values; eye [1.75, 4.0, 0.0] ndc (1.75, 4.00, 0.00) "
              "mode 0x1700");
}

TEST_F(DrawDebugLineTest, ShortLineForBuffersAndOtherTypes) {
    qvx::DrawDebugState state;
    // With a buffer bound 0x40 is an offset and not a guest address, so there are no vertices to
    // read. The line then gives the type, the pointer and the two buffer flags, without a highest
    // index or a box.
    state.vertices = {3, 0x140C, 12, 0x40, true};
    EXPECT_EQ(qvx::gldebug_draw_line(machine.mem, state, 36, 0x1403, 0),
              "draw: 36 indices, vertices 3x0x140c at 0x40 (buffer true, indices in buffer false)");
    // Here the vertices are in guest memory but are not floats, and the indices come from a
    // buffer. The index pointer 0x10 is an offset and does not appear in the line.
    state.vertices = {2, 0x1402, 0, kData, false};
    state.index_buffer = true;
    EXPECT_EQ(qvx::gldebug_draw_line(machine.mem, state, 6, 0x1401, 0x10),
              "draw: 6 indices, vertices 2x0x1402 at 0x200000 (buffer false, indices in buffer true)");
}

}  // namespace
