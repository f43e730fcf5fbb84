/*
 * Takes an OpenGL ES call that the emulated program makes by name and carries it out on the host's
 * GL operations. gl_dispatch filters the name, answers what needs no GL table and passes the rest
 * to gl_call, which turns the name into a GlName, decodes the guest's argument words through Args
 * and forwards them in one large switch. Sizes are multiplied by the render scale on the way in
 * and divided on the way out. Three process-wide values outlive a call: the held GL error, the
 * last vertex array and the list of draws already logged. Guest r0 is both first argument and
 * result, so it is written last.
 */
#include "gles/gl_dispatch.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

#include "host/float_text.h"
#include "host/guest_access.h"
#include "host/machine.h"
#include "libc/guest_heap.h"
#include "libc/guest_range.h"
#include "render/window.h"
#include "textures/texture_hooks.h"

namespace qvx {

namespace {

// OpenGL ES enumerations the dispatcher itself looks at.
constexpr GLenum kVendor = 0x1F00, kRenderer = 0x1F01, kVersion = 0x1F02;
constexpr GLenum kArrayBufferBinding = 0x8894, kElementArrayBufferBinding = 0x8895;
// Turning this capability on or off is dropped without an error, and glIsEnabled answers 0 for it.
constexpr GLenum kMatrixPaletteOes = 0x8840;
constexpr GLenum kFog = 0x0B60, kFogStart = 0x0B63, kFogEnd = 0x0B64;
constexpr GLenum kViewport = 0x0BA2, kScissorBox = 0x0C10;
constexpr GLenum kRenderbufferWidth = 0x8D42, kRenderbufferHeight = 0x8D43;
constexpr GLenum kModelviewMatrix = 0x0BA6, kProjectionMatrix = 0x0BA7, kMatrixMode = 0x0BA0;
constexpr GLenum kFloat = 0x1406, kUnsignedShort = 0x1403;

// Compared with the size of the whole run_notes list, not with a count of the notes added here.
constexpr size_t kRunNoteCap = 200;
// Tested with greater-than before a push, so up to 401 distinct draws are recorded before logging
// stops.
constexpr size_t kLoggedDrawCap = 400;

// The adjacent literals join into one string, so each piece has to end in a space or two extension
// names would run together.
constexpr std::string_view kExtensions =
    "GL_APPLE_framebuffer_multisample GL_APPLE_texture_max_level GL_EXT_discard_framebuffer "
    "GL_EXT_texture_filter_anisotropic GL_EXT_texture_lod_bias GL_IMG_read_format "
    "GL_IMG_texture_compression_pvrtc GL_IMG_texture_format_BGRA8888 GL_OES_blend_subtract "
    "GL_OES_compressed_paletted_texture GL_OES_depth24 GL_OES_draw_texture GL_OES_framebuffer_object "
    "GL_OES_mapbuffer GL_OES_matrix_palette GL_OES_point_size_array GL_OES_point_sprite GL_OES_read_format "
    "GL_OES_rgb8_rgba8 GL_OES_texture_mirrored_repeat GL_OES_vertex_array_object ";
// Pins the length, so an edit that drops a separator or the trailing space fails to compile.
static_assert(kExtensions.size() == 524);

// The compressed formats the device offers: the four PVRTC ones, then the
// ten paletted ones.
constexpr GLint kCompressedFormats[14] = {0x8C03, 0x8C02, 0x8C01, 0x8C00, 0x8B92, 0x8B94, 0x8B90,
                                          0x8B93, 0x8B91, 0x8B97, 0x8B99, 0x8B95, 0x8B98, 0x8B96};

// Built from the same macro list as GL_FUNCTION_NAMES, so enumerator i stands for the name at
// index i. NameTable casts an index to this type and relies on that order.
enum class GlName : uint8_t {
#define QVX_GL_ENUM(name) name,
    QVX_GL_DISPATCH_NAMES(QVX_GL_ENUM)
#undef QVX_GL_ENUM
};

// Names by length, then compared whole: the lookup runs on every gl call.
class NameTable {
public:
    // Bucket n holds the names of n characters, and the outer vector grows to fit the longest. The
    // stored views point into string literals, so they stay valid for the whole run.
    NameTable() {
        for (size_t i = 0; i < GL_FUNCTION_NAMES.size(); ++i) {
            const std::string_view name = GL_FUNCTION_NAMES[i];
            if (name.size() >= by_length_.size()) by_length_.resize(name.size() + 1);
            by_length_[name.size()].emplace_back(name, static_cast<GlName>(i));
        }
    }
    // A name longer than the longest known one has no bucket and must be turned away before
    // indexing. Otherwise few comparisons remain: "glHint" has six characters and is compared with
    // glFogf and then with itself.
    std::optional<GlName> find(std::string_view name) const {
        if (name.size() >= by_length_.size()) return std::nullopt;
        for (const auto& [known, id] : by_length_[name.size()])
            if (known == name) return id;
        return std::nullopt;
    }

private:
    std::vector<std::vector<std::pair<std::string_view, GlName>>> by_length_;
};

// Built on first use. C++ makes that initialisation happen once even with several threads, and the
// table is const afterwards, so lookups need no lock.
const NameTable& name_table() {
    static const NameTable table;
    return table;
}

// Process-wide values, each under its own lock (all users run on the main
// thread; the locks keep them sound for any other reader).
std::mutex g_pending_mutex;
// 0 means that nothing is held. The QVX_GLERR check fills this in, because asking GL for its error
// also clears it there and the guest would otherwise miss it.
uint32_t g_pending_gl_error = 0;

std::mutex g_vertex_array_mutex;
// All zero until the first glVertexPointer.
LastVertexArray g_last_vertex_array;

std::mutex g_logged_draws_mutex;
// Pairs of vertex pointer and index count already printed, so a draw repeated each frame gives one
// line and not thousands.
std::vector<std::pair<uint32_t, int32_t>> g_logged_draws;

// Only the presence of the variable counts: setting it to 0 or to nothing still turns the option
// on.
bool env_set(const char* name) { return std::getenv(name) != nullptr; }

// The environment is read once and the answer kept, as this is asked on nearly every gl call. A
// later change to the variable has no effect.
bool glerr_enabled() {
    static const bool enabled = env_set("QVX_GLERR");
    return enabled;
}

bool gldebug_enabled() {
    static const bool enabled = env_set("QVX_GLDEBUG");
    return enabled;
}

void print_line(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    // Flushed line by line, so the text is out before the GL call that follows, even if that call
    // crashes.
    std::fflush(stdout);
}

std::string float_list(const float (&values)[3]) {
    return float_list_text({values[0], values[1], values[2]}, FloatNotation::exponent_far);
}

// The argument words of a call: r0 to r3, then s0 to s4 on the guest stack.
class Args {
public:
    // Keeps a reference to the registers and reads them at each access, not a copy. The guest
    // registers must therefore stay unchanged until the last argument has been read.
    Args(const Cpu& cpu, uint8_t* mem, GLES& gles, uint32_t scale)
        : cpu_(cpu), mem_(mem), gles_(gles), scale_(static_cast<int32_t>(scale)) {}

    // The indices run on from registers to stack, which lets word() tell them apart by comparing
    // with 4.
    static constexpr int r0 = 0, r1 = 1, r2 = 2, r3 = 3, s0 = 4, s1 = 5, s2 = 6, s3 = 7, s4 = 8;

    // The first four words are in r0 to r3 and the rest lie upwards from the stack pointer, r13.
    // Index 6 (s2), for example, is read at r13 + 8.
    uint32_t word(int i) const {
        return i < 4 ? cpu_.r[i] : read_guest_u32(mem_, cpu_.r[13] + 4u * static_cast<uint32_t>(i - 4));
    }
    uint32_t u(int i) const { return word(i); }
    int32_t i(int i) const { return static_cast<int32_t>(word(i)); }
    // The guest passes floats as raw bits in integer words, so the bits are reinterpreted and not
    // converted: 0x3F800000 becomes 1.0.
    float f(int i) const { return std::bit_cast<float>(word(i)); }
    // Looks at the low byte alone, the width of a GLboolean, so 0x100 counts as false.
    GLboolean b(int i) const { return static_cast<GLboolean>(word(i) & 0xFF); }
    // Goes through int32_t so that the sign is extended on a 64-bit host: 0xFFFFFFFF becomes -1
    // and not 4294967295.
    intptr_t z(int i) const { return static_cast<intptr_t>(static_cast<int32_t>(word(i))); }
    // A guest null has to stay a host null and not become the start of guest memory, since GL
    // gives null a meaning of its own: glTexImage2D and glBufferData then reserve storage without
    // filling it.
    void* p(int i) const {
        const uint32_t w = word(i);
        return w == 0 ? nullptr : mem_ + w;
    }
    // Scaled to the render size; wraps as the guest's own arithmetic would.
    int32_t scaled(int i) const {
        // Multiplied as unsigned because signed overflow is undefined in C++. Negative values
        // still come out right: -10 at scale 2 gives -20.
        return static_cast<int32_t>(word(i) * static_cast<uint32_t>(scale_));
    }
    // A client-array pointer: an offset into the bound buffer, else a guest pointer.
    void* q(int i) const { return offset_or_pointer(i, array_buffer_bound()); }
    // An index pointer: likewise for the element array buffer.
    void* e(int i) const { return offset_or_pointer(i, bound(kElementArrayBufferBinding)); }
    // With a buffer bound the word is a byte offset, passed in pointer form as GL expects, and
    // guest memory is not added. The flag is a parameter so that a caller who has already asked
    // for the binding can reuse its answer.
    void* offset_or_pointer(int i, bool buffer_bound) const {
        return buffer_bound ? reinterpret_cast<void*>(static_cast<uintptr_t>(word(i))) : p(i);
    }

    bool array_buffer_bound() const { return bound(kArrayBufferBinding); }
    // Asks GL for the current binding instead of tracking the bind calls, so there is no second
    // copy to keep in step. Buffer name 0 means that none is bound.
    bool bound(GLenum binding) const {
        GLint name = 0;
        gles_.glGetIntegerv(binding, &name);
        return name != 0;
    }

private:
    const Cpu& cpu_;
    uint8_t* mem_;
    GLES& gles_;
    int32_t scale_;
};

// Under the UIKit state's lock, as the watchdog's thread may be copying the notes.
void add_run_note(Machine& machine, std::string note) {
    // Notes beyond the cap are dropped silently. The qualified name selects the function declared
    // in qvx itself, not this one in the unnamed namespace.
    if (machine.app.run_notes.size() < kRunNoteCap) qvx::add_run_note(machine.app, std::move(note));
}

// The vertex, normal, colour and texture-coordinate arrays; the others have
// no counterpart in the layer.
bool is_supported_array(uint32_t array) {
    return array == 0x8074 || array == 0x8075 || array == 0x8076 || array == 0x8078;
}

// Rewrites count consecutive guest words in place, undoing Args::scaled. Division truncates toward
// zero: 961 at scale 2 becomes 480. Both callers check for a null address first.
void divide_words(uint8_t* mem, uint32_t addr, int count, int32_t scale) {
    for (int k = 0; k < count; ++k) {
        const uint32_t at = addr + 4u * static_cast<uint32_t>(k);
        const auto value = static_cast<int32_t>(read_guest_u32(mem, at));
        // INT32_MIN / -1 cannot happen: the scale is 1 to 8.
        write_guest_u32(mem, at, static_cast<uint32_t>(value / scale));
    }
}

// Fog whose start equals its end divides by zero in the fixed-function
// pipeline; the draw is made with the start just before the end.
class FogFixup {
public:
    // Works for the length of a scope: the constructor adjusts the fog and the destructor puts it
    // back, so the object must be alive while the draw is made.
    explicit FogFixup(GLES& gles) : gles_(gles) {
        GLboolean fog = 0;
        gles_.glGetBooleanv(kFog, &fog);
        // With fog off the distances do not matter. moved_ stays false, and the destructor then
        // makes no GL calls.
        if (fog == 0) return;
        gles_.glGetFloatv(kFogStart, &start_);
        gles_.glGetFloatv(kFogEnd, &end_);
        // Exact comparison is meant, as only a difference of zero causes the division by zero.
        // With both at 100 the start becomes 99.999.
        if (start_ == end_) {
            gles_.glFogf(kFogStart, end_ - 0.001f);
            moved_ = true;
        }
    }
    // Restores the guest's own values, so that its later queries and draws do not see the adjusted
    // start.
    ~FogFixup() {
        if (!moved_) return;
        gles_.glFogf(kFogStart, start_);
        gles_.glFogf(kFogEnd, end_);
    }
    // A copy would restore the fog a second time, at the end of its own scope.
    FogFixup(const FogFixup&) = delete;
    FogFixup& operator=(const FogFixup&) = delete;

private:
    GLES& gles_;
    GLfloat start_ = 0, end_ = 0;
    bool moved_ = false;
};

// Collects the state gldebug_draw_line needs and prints one line for each new pair of vertex
// pointer and count. The matrices are read from GL, so they are those the coming draw will use.
void log_draw_elements(uint8_t* mem, GLES& gles, const Args& args) {
    DrawDebugState state;
    state.vertices = last_vertex_array();
    state.index_buffer = args.bound(kElementArrayBufferBinding);
    gles.glGetFloatv(kModelviewMatrix, state.modelview.data());
    gles.glGetFloatv(kProjectionMatrix, state.projection.data());
    gles.glGetIntegerv(kMatrixMode, &state.matrix_mode);

    const int32_t count = args.i(Args::r1);
    {
        // The lock covers the search and the push together and is released before the line is
        // formatted and printed.
        std::lock_guard lock(g_logged_draws_mutex);
        const std::pair<uint32_t, int32_t> pair{state.vertices.pointer, count};
        if (g_logged_draws.size() > kLoggedDrawCap ||
            std::find(g_logged_draws.begin(), g_logged_draws.end(), pair) != g_logged_draws.end())
            return;
        g_logged_draws.push_back(pair);
    }
    print_line(gldebug_draw_line(mem, state, count, args.u(Args::r2), args.u(Args::r3)));
}

// Returns a guest address in r0. The text is copied to the guest heap once for each name asked for
// and remembered in gl_strings, so repeated queries give the same pointer and use no further
// memory.
void get_string(Machine& machine, Gfx& gfx, Cpu& cpu) {
    const uint32_t name = cpu.r[0];
    if (auto found = gfx.gl_strings.find(name); found != gfx.gl_strings.end()) {
        cpu.r[0] = found->second;
        return;
    }
    std::string_view text = kExtensions;
    if (name == kVendor) text = "Imagination Technologies";
    else if (name == kRenderer) text = "PowerVR MBXLite with VGPLite";
    else if (name == kVersion) text = "OpenGL ES-CM 1.1 (76)";
    const uint32_t addr = heap_alloc(machine, static_cast<uint32_t>(text.size() + 1));
    write_guest_range(machine.mem, addr, text.data(), text.size());
    gfx.gl_strings.emplace(name, addr);
    cpu.r[0] = addr;
}

}  // namespace

uint32_t take_pending_gl_error() {
    std::lock_guard lock(g_pending_mutex);
    // Reads and clears in one step under the lock, so a held error is reported once.
    return std::exchange(g_pending_gl_error, 0);
}

// As 0 also marks the empty state, holding 0 changes nothing.
void hold_gl_error(uint32_t error) {
    std::lock_guard lock(g_pending_mutex);
    if (g_pending_gl_error == 0) g_pending_gl_error = error;
}

// Returns a copy made under the lock, so its fields all come from the same glVertexPointer call.
LastVertexArray last_vertex_array() {
    std::lock_guard lock(g_vertex_array_mutex);
    return g_last_vertex_array;
}

int32_t saturating_float_to_int(float value) {
    // NaN fails both comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(value)) return 0;
    // The bound is 2 to the power 31, which a float holds exactly, while the largest int32_t does
    // not fit in a float. The next float below is 2147483520, which converts without overflow.
    if (value >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

std::string_view gl_extension_string() { return kExtensions; }

// Must be called before r0 is overwritten with the result, or the first argument is lost. All four
// registers are printed whatever the call takes, so surplus ones show leftover values. r14 is the
// guest's return address.
std::string glerr_line(uint64_t frame, std::string_view name, const Cpu& cpu, uint32_t error) {
    return fmt::format("glerr f{} {}({:#x}, {:#x}, {:#x}, {:#x}) -> {:#x} lr={:#x}", frame, name, cpu.r[0],
                       cpu.r[1], cpu.r[2], cpu.r[3], error, cpu.r[14]);
}

// Follows the indices to the vertices in guest memory, finds the box around them and carries its
// centre through both matrices, which shows roughly where the draw will land.
std::string gldebug_draw_line(const uint8_t* mem, const DrawDebugState& state, int32_t count, uint32_t type,
                              uint32_t indices) {
    const LastVertexArray& v = state.vertices;
    // The box can be computed only if indices and vertices lie in guest memory and the vertices
    // are floats. With a buffer bound, the pointers are offsets and must not be read as addresses,
    // so a short line is given.
    if (state.index_buffer || v.buffer_bound || v.type != kFloat)
        return fmt::format("draw: {} indices, vertices {}x{:#x} at {:#x} (buffer {}, indices in buffer {})", count,
                           static_cast<int32_t>(v.size), v.type, v.pointer, v.buffer_bound, state.index_buffer);

    const auto size = static_cast<int32_t>(v.size);
    const auto stride = static_cast<int32_t>(v.stride);
    // Stride 0 means tightly packed in GL: three floats give a step of 12 bytes.
    const uint32_t step = stride != 0 ? v.stride : 4u * v.size;
    // The box has three axes, so a fourth component is ignored; with two, the z limits keep their
    // starting values.
    const int components = std::clamp(size, 0, 3);
    float low[3], high[3];
    for (int a = 0; a < 3; ++a) {
        // Starts inverted, so that the first good value replaces both limits. The lower start is
        // the negated max() because min() for a float is the smallest positive normal number.
        low[a] = std::numeric_limits<float>::max();
        high[a] = -std::numeric_limits<float>::max();
    }
    uint32_t max_index = 0;
    uint32_t bad = 0;
    for (int32_t n = 0; n < count; ++n) {
        // Any type other than unsigned short is read as single bytes.
        const uint32_t k = type == kUnsignedShort ? read_guest_u16(mem, indices + 2u * static_cast<uint32_t>(n))
                                                  : read_guest_u8(mem, indices + static_cast<uint32_t>(n));
        max_index = std::max(max_index, k);
        const uint32_t vertex = v.pointer + k * step;
        for (int a = 0; a < components; ++a) {
            const float c = std::bit_cast<float>(read_guest_u32(mem, vertex + 4u * static_cast<uint32_t>(a)));
            // Keeps one wild value from stretching the box beyond use. The count is by component
            // and by index, so a vertex used twice is counted twice.
            if (!std::isfinite(c) || std::fabs(c) > 1000000.0f) {
                ++bad;
                continue;
            }
            low[a] = std::min(low[a], c);
            high[a] = std::max(high[a], c);
        }
    }
    float centre[4];
    // An axis with no good value still has its two opposite starting limits, whose sum is 0, so
    // its centre is 0. That is the case for z with two-component vertices.
    for (int a = 0; a < 3; ++a) centre[a] = (low[a] + high[a]) / 2;
    centre[3] = 1;
    // Column-major: row 0 uses elements 0, 4, 8 and 12. The last of these is the translation,
    // which applies in full because the centre's fourth value is 1.
    const auto apply = [](const std::array<float, 16>& m, const float (&in)[4], float (&out)[4]) {
        for (int row = 0; row < 4; ++row)
            out[row] = m[row] * in[0] + m[4 + row] * in[1] + m[8 + row] * in[2] + m[12 + row] * in[3];
    };
    float eye[4], clip[4];
    apply(state.modelview, centre, eye);
    apply(state.projection, eye, clip);
    const float eye3[3] = {eye[0], eye[1], eye[2]};
    // The last three numbers are clip coordinates divided by w. The box centre is in view when
    // each of them lies between -1 and 1.
    return fmt::format(
        "draw: {} indices (max index {}), vertices {} floats stride {} at {:#x}: box {}..{}, {} bad values; eye {} "
        "ndc ({:.2f}, {:.2f}, {:.2f}) mode {:#x}",
        count, max_index, size, stride, v.pointer, float_list(low), float_list(high), bad, float_list(eye3),
        clip[0] / clip[3], clip[1] / clip[3], clip[2] / clip[3], static_cast<uint32_t>(state.matrix_mode));
}

bool gl_dispatch(Machine& machine, Cpu& cpu, std::string_view name) {
    static constexpr std::string_view kPaletteNames[] = {"glWeightPointerOES", "glMatrixIndexPointerOES",
                                                         "glCurrentPaletteMatrixOES"};
    if (name.size() < 2 || !name.starts_with("gl")) return false;
    // Refused before the context check below, which would otherwise swallow these names. The next
    // handler thus gets them whether or not a context exists.
    if (std::find(std::begin(kPaletteNames), std::end(kPaletteNames), name) != std::end(kPaletteNames)) return false;
    if (!machine.gfx) {
        // The exchange sets the flag as it tests it, so one line is printed, naming the first such
        // call.
        if (!std::exchange(machine.gl_warning_flag, true))
            print_line(fmt::format("{} called before an EAGLContext exists (ignored)", name));
        // The guest reads this as no error from glGetError and as a null pointer from glGetString.
        cpu.r[0] = 0;
        return true;
    }
    // Needs guest memory and the string cache but no GL operations, so it is answered before a
    // table is fetched.
    if (name == "glGetString") {
        get_string(machine, *machine.gfx, cpu);
        return true;
    }
    // Owned here, so the table lasts until gl_call has returned.
    std::unique_ptr<GLES> gles = gles_context(*machine.gfx);
    return gl_call(machine, cpu, name, *gles, render_scale());
}

// Wherever this returns false, r0 has not been touched yet, so the next handler still finds the
// original arguments.
bool gl_call(Machine& machine, Cpu& cpu, std::string_view name, GLES& gles, uint32_t scale) {
    const std::optional<GlName> id = name_table().find(name);
    if (!id) return false;
    uint8_t* mem = machine.mem;
    const Args a(cpu, mem, gles, scale);
    using A = Args;
    // Stays 0 for calls that return nothing. Writing r0 for those is harmless, as the ARM calling
    // convention does not preserve it across a call.
    uint32_t result = 0;

    // There is no default case, so a compiler that checks switches over enums can point out a name
    // added to the list without a case here.
    switch (*id) {
        case GlName::glActiveTexture: gles.glActiveTexture(a.u(A::r0)); break;
        case GlName::glAlphaFunc: gles.glAlphaFunc(a.u(A::r0), a.f(A::r1)); break;
        case GlName::glBindBuffer: gles.glBindBuffer(a.u(A::r0), a.u(A::r1)); break;
        case GlName::glBindFramebufferOES: gles.glBindFramebufferOES(a.u(A::r0), a.u(A::r1)); break;
        case GlName::glBindRenderbufferOES: gles.glBindRenderbufferOES(a.u(A::r0), a.u(A::r1)); break;
        case GlName::glBindTexture: gles.glBindTexture(a.u(A::r0), a.u(A::r1)); break;
        case GlName::glBlendFunc: gles.glBlendFunc(a.u(A::r0), a.u(A::r1)); break;
        case GlName::glBufferData: gles.glBufferData(a.u(A::r0), a.z(A::r1), a.p(A::r2), a.u(A::r3)); break;
        case GlName::glBufferSubData: gles.glBufferSubData(a.u(A::r0), a.z(A::r1), a.z(A::r2), a.p(A::r3)); break;
        case GlName::glCheckFramebufferStatusOES: result = gles.glCheckFramebufferStatusOES(a.u(A::r0)); break;
        case GlName::glClear: gles.glClear(a.u(A::r0)); break;
        case GlName::glClearColor: gles.glClearColor(a.f(A::r0), a.f(A::r1), a.f(A::r2), a.f(A::r3)); break;
        case GlName::glClientActiveTexture: gles.glClientActiveTexture(a.u(A::r0)); break;
        case GlName::glColor4f: gles.glColor4f(a.f(A::r0), a.f(A::r1), a.f(A::r2), a.f(A::r3)); break;
        case GlName::glColorMask: gles.glColorMask(a.b(A::r0), a.b(A::r1), a.b(A::r2), a.b(A::r3)); break;
        // The buffer binding matters at the moment the pointer is set, not at the draw, so it is
        // looked up here.
        case GlName::glColorPointer: gles.glColorPointer(a.i(A::r0), a.u(A::r1), a.i(A::r2), a.q(A::r3)); break;
        case GlName::glCompressedTexImage2D: {
            const void* data = a.p(A::s3);
            gles.glCompressedTexImage2D(a.u(A::r0), a.i(A::r1), a.u(A::r2), a.i(A::r3), a.i(A::s0), a.i(A::s1),
                                        a.i(A::s2), data);
            // Called after the upload, so GL already holds the image. The zero takes the place of
            // the pixel type, which compressed data lacks, and s2 gives its size in bytes.
            texture_upload_hook(gles, a.u(A::r0), a.i(A::r1), a.u(A::r2), 0, a.u(A::r3), a.u(A::s0), a.u(A::s2),
                                static_cast<const uint8_t*>(data));
            break;
        }
        case GlName::glCullFace: gles.glCullFace(a.u(A::r0)); break;
        case GlName::glDeleteBuffers: gles.glDeleteBuffers(a.i(A::r0), static_cast<const GLuint*>(a.p(A::r1))); break;
        case GlName::glDeleteFramebuffersOES:
            gles.glDeleteFramebuffersOES(a.i(A::r0), static_cast<const GLuint*>(a.p(A::r1)));
            break;
        case GlName::glDeleteRenderbuffersOES:
            gles.glDeleteRenderbuffersOES(a.i(A::r0), static_cast<const GLuint*>(a.p(A::r1)));
            break;
        case GlName::glDeleteTextures: {
            const int32_t count = a.i(A::r0);
            // A negative count gives an empty list for the hook, while GL still receives the
            // original count and can raise its own error.
            std::vector<uint32_t> names(count > 0 ? static_cast<size_t>(count) : 0);
            read_guest_range(mem, a.u(A::r1), names.data(), names.size() * 4);
            // Told before the deletion, while the names still belong to live textures.
            texture_delete_hook(names);
            gles.glDeleteTextures(count, static_cast<const GLuint*>(a.p(A::r1)));
            break;
        }
        case GlName::glDepthFunc: gles.glDepthFunc(a.u(A::r0)); break;
        case GlName::glDepthMask: gles.glDepthMask(a.b(A::r0)); break;
        case GlName::glDisable:
            if (a.u(A::r0) != kMatrixPaletteOes) gles.glDisable(a.u(A::r0));
            break;
        case GlName::glEnable:
            if (a.u(A::r0) != kMatrixPaletteOes) gles.glEnable(a.u(A::r0));
            break;
        case GlName::glDisableClientState:
        case GlName::glEnableClientState: {
            const uint32_t array = a.u(A::r0);
            // An unsupported array leaves a run note and makes no GL call, so no GL error arises
            // from it.
            if (!is_supported_array(array)) {
                add_run_note(machine, fmt::format("{}({:#x}) skipped: array not supported", name, array));
            } else if (*id == GlName::glEnableClientState) {
                gles.glEnableClientState(array);
            } else {
                gles.glDisableClientState(array);
            }
            break;
        }
        case GlName::glDrawArrays: {
            // Has to be a named object: an unnamed temporary would be destroyed, and the fog
            // restored, before the draw.
            FogFixup fog(gles);
            gles.glDrawArrays(a.u(A::r0), a.i(A::r1), a.i(A::r2));
            break;
        }
        case GlName::glDrawElements: {
            // Logged before the fog is adjusted and before the draw itself, so the line is out
            // first.
            if (gldebug_enabled()) log_draw_elements(mem, gles, a);
            void* indices = a.e(A::r3);
            FogFixup fog(gles);
            gles.glDrawElements(a.u(A::r0), a.i(A::r1), a.u(A::r2), indices);
            break;
        }
        case GlName::glFlush: gles.glFlush(); break;
        case GlName::glFogf: gles.glFogf(a.u(A::r0), a.f(A::r1)); break;
        case GlName::glFogfv: gles.glFogfv(a.u(A::r0), static_cast<const GLfloat*>(a.p(A::r1))); break;
        case GlName::glFramebufferRenderbufferOES:
            gles.glFramebufferRenderbufferOES(a.u(A::r0), a.u(A::r1), a.u(A::r2), a.u(A::r3));
            break;
        case GlName::glFramebufferTexture2DOES:
            gles.glFramebufferTexture2DOES(a.u(A::r0), a.u(A::r1), a.u(A::r2), a.u(A::r3), a.i(A::s0));
            break;
        case GlName::glFrontFace: gles.glFrontFace(a.u(A::r0)); break;
        case GlName::glFrustumf:
            gles.glFrustumf(a.f(A::r0), a.f(A::r1), a.f(A::r2), a.f(A::r3), a.f(A::s0), a.f(A::s1));
            break;
        case GlName::glGenBuffers: gles.glGenBuffers(a.i(A::r0), static_cast<GLuint*>(a.p(A::r1))); break;
        case GlName::glGenFramebuffersOES:
            gles.glGenFramebuffersOES(a.i(A::r0), static_cast<GLuint*>(a.p(A::r1)));
            break;
        case GlName::glGenRenderbuffersOES:
            gles.glGenRenderbuffersOES(a.i(A::r0), static_cast<GLuint*>(a.p(A::r1)));
            break;
        case GlName::glGenTextures: gles.glGenTextures(a.i(A::r0), static_cast<GLuint*>(a.p(A::r1))); break;
        case GlName::glGetError:
            // A held error comes before the driver's. If one is returned, GL is not asked, and its
            // own error waits for the next glGetError.
            result = take_pending_gl_error();
            if (result == 0) result = gles.glGetError();
            break;
        case GlName::glGetIntegerv: {
            const uint32_t pname = a.u(A::r0), at = a.u(A::r1);
            // The count written here must match the size of kCompressedFormats, which the next
            // branch copies out in full.
            if (pname == 0x86A2) {  // GL_NUM_COMPRESSED_TEXTURE_FORMATS
                write_guest_u32(mem, at, 14);
            } else if (pname == 0x86A3) {  // GL_COMPRESSED_TEXTURE_FORMATS
                for (uint32_t k = 0; k < 14; ++k)
                    write_guest_u32(mem, at + 4 * k, static_cast<uint32_t>(kCompressedFormats[k]));
            } else if (pname == 0x8CDF || pname == 0x8D57) {  // colour attachments, samples
                write_guest_u32(mem, at, 1);
            } else {
                // GL writes straight into guest memory, and the scaled queries are then corrected
                // in place. At scale 2 a viewport of 0, 0, 960, 640 reads back as 0, 0, 480, 320.
                gles.glGetIntegerv(pname, static_cast<GLint*>(a.p(A::r1)));
                // The game set these in its own 480 x 320 units; it gets them back so,
                // or a viewport it saves and sets again would grow each time.
                if ((pname == kViewport || pname == kScissorBox) && at != 0)
                    divide_words(mem, at, 4, static_cast<int32_t>(scale));
            }
            break;
        }
        case GlName::glGetRenderbufferParameterivOES: {
            const uint32_t pname = a.u(A::r1), at = a.u(A::r2);
            // Only width and height are divided, matching glRenderbufferStorageOES: at scale 3, a
            // width of 480 is stored as 1440 and read back as 480.
            gles.glGetRenderbufferParameterivOES(a.u(A::r0), pname, static_cast<GLint*>(a.p(A::r2)));
            if ((pname == kRenderbufferWidth || pname == kRenderbufferHeight) && at != 0)
                divide_words(mem, at, 1, static_cast<int32_t>(scale));
            break;
        }
        case GlName::glGetString:
            // Answered without the table (gl_dispatch does so before asking for one).
            if (!machine.gfx) return false;
            get_string(machine, *machine.gfx, cpu);
            // Returns at once because get_string has already written r0, which the common ending
            // would overwrite with 0.
            return true;
        case GlName::glHint: gles.glHint(a.u(A::r0), a.u(A::r1)); break;
        case GlName::glIsEnabled:
            // Only the matrix palette, which the layer lacks, is answered here.
            if (a.u(A::r0) != kMatrixPaletteOes) return false;
            // Leaves result at 0, which tells the guest that the capability is disabled.
            break;
        case GlName::glLightModelf: gles.glLightModelf(a.u(A::r0), a.f(A::r1)); break;
        case GlName::glLightModelfv:
            gles.glLightModelfv(a.u(A::r0), static_cast<const GLfloat*>(a.p(A::r1)));
            break;
        case GlName::glLightf: gles.glLightf(a.u(A::r0), a.u(A::r1), a.f(A::r2)); break;
        case GlName::glLightfv:
            gles.glLightfv(a.u(A::r0), a.u(A::r1), static_cast<const GLfloat*>(a.p(A::r2)));
            break;
        case GlName::glLoadIdentity: gles.glLoadIdentity(); break;
        case GlName::glLoadMatrixf: gles.glLoadMatrixf(static_cast<const GLfloat*>(a.p(A::r0))); break;
        case GlName::glMaterialf: gles.glMaterialf(a.u(A::r0), a.u(A::r1), a.f(A::r2)); break;
        case GlName::glMaterialfv:
            gles.glMaterialfv(a.u(A::r0), a.u(A::r1), static_cast<const GLfloat*>(a.p(A::r2)));
            break;
        case GlName::glMatrixMode: gles.glMatrixMode(a.u(A::r0)); break;
        case GlName::glMultMatrixf: gles.glMultMatrixf(static_cast<const GLfloat*>(a.p(A::r0))); break;
        case GlName::glNormalPointer: gles.glNormalPointer(a.u(A::r0), a.i(A::r1), a.q(A::r2)); break;
        case GlName::glOrthof:
            gles.glOrthof(a.f(A::r0), a.f(A::r1), a.f(A::r2), a.f(A::r3), a.f(A::s0), a.f(A::s1));
            break;
        case GlName::glPixelStorei: gles.glPixelStorei(a.u(A::r0), a.i(A::r1)); break;
        case GlName::glPolygonOffset: gles.glPolygonOffset(a.f(A::r0), a.f(A::r1)); break;
        case GlName::glPopMatrix: gles.glPopMatrix(); break;
        case GlName::glPushMatrix: gles.glPushMatrix(); break;
        case GlName::glRenderbufferStorageOES:
            gles.glRenderbufferStorageOES(a.u(A::r0), a.u(A::r1), a.scaled(A::r2), a.scaled(A::r3));
            break;
        case GlName::glRotatef: gles.glRotatef(a.f(A::r0), a.f(A::r1), a.f(A::r2), a.f(A::r3)); break;
        case GlName::glScalef: gles.glScalef(a.f(A::r0), a.f(A::r1), a.f(A::r2)); break;
        case GlName::glScissor:
            gles.glScissor(a.scaled(A::r0), a.scaled(A::r1), a.scaled(A::r2), a.scaled(A::r3));
            break;
        case GlName::glShadeModel: gles.glShadeModel(a.u(A::r0)); break;
        case GlName::glTexCoordPointer:
            gles.glTexCoordPointer(a.i(A::r0), a.u(A::r1), a.i(A::r2), a.q(A::r3));
            break;
        case GlName::glTexEnvf: gles.glTexEnvf(a.u(A::r0), a.u(A::r1), a.f(A::r2)); break;
        case GlName::glTexEnvfv:
            gles.glTexEnvfv(a.u(A::r0), a.u(A::r1), static_cast<const GLfloat*>(a.p(A::r2)));
            break;
        case GlName::glTexImage2D: {
            // The ninth argument, read at r13 + 16.
            const void* pixels = a.p(A::s4);
            gles.glTexImage2D(a.u(A::r0), a.i(A::r1), a.i(A::r2), a.i(A::r3), a.i(A::s0), a.i(A::s1), a.u(A::s2),
                              a.u(A::s3), pixels);
            // The hook gets the pixel format and type (s2 and s3), not the internal format in r2.
            // The size is 0, as this call carries none.
            texture_upload_hook(gles, a.u(A::r0), a.i(A::r1), a.u(A::s2), a.u(A::s3), a.u(A::r3), a.u(A::s0), 0,
                                static_cast<const uint8_t*>(pixels));
            break;
        }
        case GlName::glTexParameterf:
            // GL receives what the hook returns, which may differ from the guest's value.
            gles.glTexParameterf(a.u(A::r0), a.u(A::r1), texture_param_hook(a.u(A::r1), a.f(A::r2)));
            break;
        case GlName::glTexParameteri: {
            // Goes through float so that both forms of the call share one hook. Whole numbers up
            // to 2 to the power 24 survive the trip exactly, which covers GL's enumeration values.
            const float value = texture_param_hook(a.u(A::r1), static_cast<float>(a.i(A::r2)));
            gles.glTexParameteri(a.u(A::r0), a.u(A::r1), saturating_float_to_int(value));
            break;
        }
        // Forwarded without calling the upload hook, unlike glTexImage2D.
        case GlName::glTexSubImage2D:
            gles.glTexSubImage2D(a.u(A::r0), a.i(A::r1), a.i(A::r2), a.i(A::r3), a.i(A::s0), a.i(A::s1),
                                 a.u(A::s2), a.u(A::s3), a.p(A::s4));
            break;
        case GlName::glTranslatef: gles.glTranslatef(a.f(A::r0), a.f(A::r1), a.f(A::r2)); break;
        case GlName::glVertexPointer: {
            // Asked once and used twice, so the recorded flag and the pointer given to GL cannot
            // disagree.
            const bool buffer = a.array_buffer_bound();
            {
                std::lock_guard lock(g_vertex_array_mutex);
                // The pointer is kept as the guest's word, because gldebug_draw_line later reads
                // the vertices through guest memory.
                g_last_vertex_array = {a.u(A::r0), a.u(A::r1), a.u(A::r2), a.u(A::r3), buffer};
            }
            gles.glVertexPointer(a.i(A::r0), a.u(A::r1), a.i(A::r2), a.offset_or_pointer(A::r3, buffer));
            break;
        }
        case GlName::glViewport:
            // The origin is scaled along with the size, so an off-centre viewport keeps its place
            // in the larger picture.
            gles.glViewport(a.scaled(A::r0), a.scaled(A::r1), a.scaled(A::r2), a.scaled(A::r3));
            break;
    }

    // glGetError is left out: asking again after it could take a further error from GL that the
    // guest has not requested.
    if (*id != GlName::glGetError && glerr_enabled()) {
        if (const GLenum error = gles.glGetError(); error != 0) {
            print_line(glerr_line(machine.gfx ? machine.gfx->frames_presented : 0, name, cpu, error));
            // Asking GL has just cleared the error there, so it is kept for the guest's next
            // glGetError. Without this, turning on the option would change what the game sees.
            hold_gl_error(error);
        }
    }
    // Comes last because the arguments and the error line above still need the original r0.
    cpu.r[0] = result;
    return true;
}

}  // namespace qvx
