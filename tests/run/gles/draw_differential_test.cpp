// Array scenes played on Mesa's own OpenGL ES 1.1 and through the layer:
// every array type and size, packed and interleaved, first above 0, both
// index types, client and buffer arrays, and the binding faults of the
// fixed-point conversion. After each draw the picture and every array
// setting the game made must agree.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <string>
#include <vector>

#include "gles_compare.h"
#include "scripts.h"

namespace qvx::testing {
namespace {

// The script's block type and GL name of an array type.
struct ArrayType {
    const char* gl;
    // Besides naming the type in the script's data and write lines, this decides in values()
    // whether numbers are scaled and rounded, and it forms block names such as c_u8.
    const char* block;
    int bytes;
    double scale;  // a value v of the scene is stored as v * scale (normalised types)
};

// The scale of 1 suits positions and texture coordinates, which GL takes from shorts unnormalised:
// 75 is stored as 75. normal_types() uses a copy with another scale.
const ArrayType kShort{"GL_SHORT", "i16", 2, 1};
const ArrayType kFloat{"GL_FLOAT", "f32", 4, 1};
// Scene values go into the script in plain units, 0.5 as 0.5 and not as 32768, so the same numbers
// serve this type and GL_FLOAT.
const ArrayType kFixed{"GL_FIXED", "x", 4, 1};
const ArrayType kByte{"GL_BYTE", "i8", 1, 1};
const ArrayType kUnsignedByte{"GL_UNSIGNED_BYTE", "u8", 1, 255};

// Each number is written with a space before it, so the result can directly follow a block type,
// and two results can be joined into one block, as buffer_arrays() does. An empty list gives an
// empty string.
std::string values(const std::vector<double>& vs, const ArrayType& type) {
    std::string out;
    for (double v : vs) {
        // Only the integer blocks are scaled and rounded; f32 and x values are printed as they
        // are. The comparison goes through std::string because comparing two const char* would
        // compare addresses.
        if (type.block == std::string("i16") || type.block == std::string("i8") || type.block == std::string("u8"))
            out += fmt::format(" {}", static_cast<long long>(std::lround(v * type.scale)));
        else
            out += fmt::format(" {}", v);
    }
    return out;
}

// Positions of a strip of n vertices on a 200 x 200 unit view, size 2 to 4.
std::vector<double> positions(int size, int n = 4) {
    // The first four corners form a strip that reaches from 2 to 14 on a 16 pixel wide view: (75 +
    // 100) / 200 * 16 = 14. The last two serve the six-vertex scenes, so n must not exceed 6. All
    // are whole numbers, which shorts hold exactly.
    static const double corners[6][2] = {{-75, -75}, {75, -75}, {-75, 75}, {75, 75}, {-40, 90}, {40, 95}};
    std::vector<double> out;
    for (int i = 0; i < n; ++i) {
        out.push_back(corners[i][0]);
        out.push_back(corners[i][1]);
        // The added z of 0 and w of 1 are what GL supplies for missing components, so sizes 2, 3
        // and 4 describe the same quad.
        if (size >= 3) out.push_back(0);
        if (size == 4) out.push_back(1);
    }
    return out;
}

// Gives four components per vertex for the first n rows, with n at most 6. The components are
// multiples of 0.25, which float and 16.16 both hold exactly; only the byte form rounds them.
std::vector<double> colors(int n = 4) {
    static const double rgba[6][4] = {{1, 0, 0, 1}, {0, 1, 0, 0.5}, {0, 0, 1, 1}, {1, 1, 0.5, 0.75},
                                      {0.25, 0.5, 0.75, 1}, {0.5, 0, 0.5, 1}};
    std::vector<double> out;
    for (int i = 0; i < n; ++i) out.insert(out.end(), rgba[i], rgba[i] + 4);
    return out;
}

// The view every scene draws into, and a settled state to compare after.
const char* kSetUp = R"(
framebuffer 16 16
glClearColor 0 0 0 1
glClear GL_COLOR_BUFFER_BIT
glMatrixMode GL_PROJECTION
glOrthof -100 100 -100 100 -1 1
glMatrixMode GL_MODELVIEW
)";

std::string picture() { return "pixels 0 0 16 16\n"; }

// Goes after a draw, so that a wrong picture or an array setting that was not put back shows up at
// that draw and not only at the end of the script.
std::string after_draw() { return picture() + every_array_setting(); }

// Draws the same quad with 2, 3 and 4 components per vertex. Each size gets its own data block, v2
// to v4, and a stride of 0, so the distance between vertices follows from size and type.
std::string vertex_types(const ArrayType& type) {
    std::string script = kSetUp;
    for (int size = 2; size <= 4; ++size) {
        const std::string name = fmt::format("v{}", size);
        script += fmt::format("data {} {}{}\n", name, type.block, values(positions(size), type));
        script += fmt::format("glVertexPointer {} {} 0 @{}\n", size, type.gl, name);
        script += "glEnableClientState GL_VERTEX_ARRAY\n";
        // The digit after the point is 4, 6 or 8, so red is 0.4, 0.6 and 0.8 in turn. As the
        // picture is not cleared between sizes, a draw that did nothing would leave the previous
        // colour visible.
        script += fmt::format("glColor4f 0.{} 0.5 1 1\n", size * 2);
        script += "glDrawArrays GL_TRIANGLE_STRIP 0 4\n" + after_draw();
    }
    return script;
}

// Positions stay FLOAT throughout, so only the colour array changes from draw to draw. The three
// types are the ones ES 1.1 takes for colours, with a size of 4.
std::string color_types() {
    std::string script = kSetUp;
    script += fmt::format("data v f32{}\nglVertexPointer 2 GL_FLOAT 0 @v\nglEnableClientState GL_VERTEX_ARRAY\n",
                          values(positions(2), kFloat));
    script += "glEnableClientState GL_COLOR_ARRAY\n";
    for (const ArrayType* type : {&kUnsignedByte, &kFloat, &kFixed}) {
        const std::string name = fmt::format("c_{}", type->block);
        script += fmt::format("data {} {}{}\n", name, type->block, values(colors(), *type));
        script += fmt::format("glColorPointer 4 {} 0 @{}\n", type->gl, name);
        script += "glDrawArrays GL_TRIANGLE_STRIP 0 4\n" + after_draw();
    }
    return script;
}

// Normals show only through lighting, so the scene lights the quad with one light. Its position
// has w = 0, which makes it a direction, and GL_NORMALIZE is needed because the normals are not of
// unit length: (0.5, 0, 0.75) is about 0.9 long.
std::string normal_types() {
    std::string script = kSetUp;
    script += R"(
glEnable GL_LIGHTING
glEnable GL_LIGHT0
data light f32 0.3 0.6 0.75 0
glLightfv GL_LIGHT0 GL_POSITION @light
data dim f32 0.6 0.5 0.4 1
glLightfv GL_LIGHT0 GL_DIFFUSE @dim
glEnable GL_NORMALIZE
)";
    script += fmt::format("data v f32{}\nglVertexPointer 2 GL_FLOAT 0 @v\nglEnableClientState GL_VERTEX_ARRAY\n",
                          values(positions(2), kFloat));
    script += "glEnableClientState GL_NORMAL_ARRAY\n";
    // One x, y, z triple for each of the four vertices. They differ, so reading a normal from the
    // wrong place changes the shading.
    const std::vector<double> normals = {0, 0, 1, 0.5, 0, 0.75, 0, 0.5, 0.75, -0.25, -0.25, 1};
    for (const ArrayType* type : {&kByte, &kShort, &kFloat, &kFixed}) {
        // The scale is changed on a copy, because vertex_types() and texture_coordinate_types()
        // need kShort with its scale of 1.
        ArrayType normalised = *type;
        // Signed normals are normalised by GL, so 1 has to be stored as the largest value of the
        // type. For bytes 0.75 becomes 95.25 and is written as 95; for shorts it becomes 24575.25
        // and is written as 24575.
        if (type == &kByte) normalised.scale = 127;
        if (type == &kShort) normalised.scale = 32767;
        const std::string name = fmt::format("n_{}", type->block);
        script += fmt::format("data {} {}{}\n", name, type->block, values(normals, normalised));
        script += fmt::format("glNormalPointer {} 0 @{}\n", type->gl, name);
        script += "glDrawArrays GL_TRIANGLE_STRIP 0 4\n" + after_draw();
    }
    return script;
}

// A 4 x 4 texture of distinct texels, drawn with nearest filtering.
const char* kTexture = R"(
hex texels ff0000ff 00ff00ff 0000ffff ffffffff 80000080 00800080 00008080 808080ff ff8000ff 00ff80ff 8000ffff 404040ff 000000ff ffff00ff 00ffffff ff00ffff
glBindTexture GL_TEXTURE_2D 3
glTexParameteri GL_TEXTURE_2D GL_TEXTURE_MIN_FILTER GL_NEAREST
glTexParameteri GL_TEXTURE_2D GL_TEXTURE_MAG_FILTER GL_NEAREST
glTexImage2D GL_TEXTURE_2D 0 GL_RGBA 4 4 0 GL_RGBA GL_UNSIGNED_BYTE @texels
glEnable GL_TEXTURE_2D
glTexEnvi GL_TEXTURE_ENV GL_TEXTURE_ENV_MODE GL_REPLACE
)";

// The corners come in the same order as the first four of positions(), so s grows to the right and
// t upwards. The added r of 0 and q of 1 are GL's defaults; q divides the other components, so 1
// leaves them unchanged.
std::vector<double> texture_coords(int size) {
    static const double corners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    std::vector<double> out;
    for (const auto& c : corners) {
        out.push_back(c[0]);
        out.push_back(c[1]);
        if (size >= 3) out.push_back(0);
        if (size == 4) out.push_back(1);
    }
    return out;
}

// The quad is 12 pixels wide and the texture 4 texels, so each texel covers 3 x 3 pixels, and
// GL_REPLACE shows it without the vertex colour. A wrongly converted coordinate therefore moves
// whole blocks of the picture.
std::string texture_coordinate_types(const ArrayType& type) {
    std::string script = std::string(kSetUp) + kTexture;
    script += fmt::format("data v f32{}\nglVertexPointer 2 GL_FLOAT 0 @v\nglEnableClientState GL_VERTEX_ARRAY\n",
                          values(positions(2), kFloat));
    script += "glEnableClientState GL_TEXTURE_COORD_ARRAY\n";
    for (int size = 2; size <= 4; ++size) {
        const std::string name = fmt::format("t{}", size);
        script += fmt::format("data {} {}{}\n", name, type.block, values(texture_coords(size), type));
        script += fmt::format("glTexCoordPointer {} {} 0 @{}\n", size, type.gl, name);
        script += "glDrawArrays GL_TRIANGLE_STRIP 0 4\n" + after_draw();
    }
    return script;
}

// One block of {position FIXED x2, colour UNSIGNED_BYTE x4} records, then
// {position FLOAT x3, texture coordinates FIXED x2, colour FIXED x4}.
std::string interleaved() {
    std::string script = std::string(kSetUp) + kTexture;
    const std::vector<double> p = positions(2), c = colors(), t = texture_coords(2);
    // Four records of 12 bytes: two FIXED values take 8 and four colour bytes take 4. The record
    // of vertex 2 starts at byte 24 and its colour at 32.
    script += "zeros first 48\n";
    for (int i = 0; i < 4; ++i) {
        script += fmt::format("write first {} x {} {}\n", i * 12, p[2 * i], p[2 * i + 1]);
        script += fmt::format("write first {} u8{}\n", i * 12 + 8,
                              values({c[4 * i], c[4 * i + 1], c[4 * i + 2], c[4 * i + 3]}, kUnsignedByte));
    }
    script += R"(
glDisable GL_TEXTURE_2D
glVertexPointer 2 GL_FIXED 12 @first
glColorPointer 4 GL_UNSIGNED_BYTE 12 @first+8
glEnableClientState GL_VERTEX_ARRAY
glEnableClientState GL_COLOR_ARRAY
glDrawArrays GL_TRIANGLE_STRIP 0 4
)" + after_draw();
    // Four records of 36 bytes: 12 for the position, 8 for the texture coordinates and 16 for the
    // colour. That puts the coordinates at offset 12 and the colour at 20, as the pointers below
    // expect.
    script += "zeros second 144\n";
    for (int i = 0; i < 4; ++i) {
        // Halving x narrows this quad to -37.5 to 37.5, pixels 5 to 11, so parts of the first
        // picture stay visible on both sides.
        script += fmt::format("write second {} f32 {} {} 0\n", i * 36, p[2 * i] * 0.5, p[2 * i + 1]);
        script += fmt::format("write second {} x {} {}\n", i * 36 + 12, t[2 * i], t[2 * i + 1]);
        script += fmt::format("write second {} x {} {} {} 1\n", i * 36 + 20, c[4 * i], c[4 * i + 1], c[4 * i + 2]);
    }
    // The vertex and colour arrays are still enabled from the first draw; only their pointers
    // change. GL_MODULATE multiplies texel and colour, so both arrays have a part in the picture.
    script += R"(
glEnable GL_TEXTURE_2D
glTexEnvi GL_TEXTURE_ENV GL_TEXTURE_ENV_MODE GL_MODULATE
glEnableClientState GL_TEXTURE_COORD_ARRAY
glVertexPointer 3 GL_FLOAT 36 @second
glTexCoordPointer 2 GL_FIXED 36 @second+12
glColorPointer 4 GL_FIXED 36 @second+20
glDrawArrays GL_TRIANGLE_STRIP 0 4
)" + after_draw();
    return script;
}

// Six vertices, the last four drawn.
std::string first_above_zero() {
    std::string script = kSetUp;
    script += fmt::format("data v x{}\ndata c x{}\n", values(positions(2, 6), kFixed), values(colors(6), kFixed));
    script += R"(
glVertexPointer 2 GL_FIXED 0 @v
glColorPointer 4 GL_FIXED 0 @c
glEnableClientState GL_VERTEX_ARRAY
glEnableClientState GL_COLOR_ARRAY
glDrawArrays GL_TRIANGLE_STRIP 2 4
)" + after_draw();
    // This draw takes vertices 3, 4 and 5, up to the very end of the arrays, and lands on top of
    // the strip drawn from vertices 2 to 5.
    script += "glDrawArrays GL_TRIANGLES 3 3\n" + after_draw();
    return script;
}

// FIXED arrays drawn through indices, in client memory and from a buffer.
std::string elements(const char* index_type, const char* index_block, bool from_buffer) {
    std::string script = kSetUp;
    script += fmt::format("data v x{}\ndata c x{}\n", values(positions(2, 6), kFixed), values(colors(6), kFixed));
    // The indices are unsorted, repeat 5 and never use 0, so the range to convert is 1 to 5 and
    // has to be found by looking at all of them.
    script += fmt::format("data indices {} 5 2 4 3 5 1\n", index_block);
    script += R"(
glVertexPointer 2 GL_FIXED 0 @v
glColorPointer 4 GL_FIXED 0 @c
glEnableClientState GL_VERTEX_ARRAY
glEnableClientState GL_COLOR_ARRAY
)";
    if (from_buffer) {
        script += "glBindBuffer GL_ELEMENT_ARRAY_BUFFER 9\n";
        // Six indices take 6 bytes as u8 and 12 as u16. The buffer stays bound afterwards, so the
        // last argument of the draws is an offset, here 0, and not an address.
        script += fmt::format("glBufferData GL_ELEMENT_ARRAY_BUFFER {} @indices GL_STATIC_DRAW\n",
                              index_block == std::string("u8") ? 6 : 12);
        script += fmt::format("glDrawElements GL_TRIANGLES 6 {} 0\n", index_type);
    } else {
        script += fmt::format("glDrawElements GL_TRIANGLES 6 {} @indices\n", index_type);
    }
    script += after_draw();
    // No vertex at all, then one.
    script += fmt::format("glDrawElements GL_TRIANGLES 0 {} {}\n", index_type, from_buffer ? "0" : "@indices");
    // With a count of 1 only index 5 is read, so lowest and highest index are the same. The draw
    // of no vertices before it has no index to take a range from. One comparison follows both.
    script += fmt::format("glDrawElements GL_POINTS 1 {} {}\n", index_type, from_buffer ? "0" : "@indices");
    return script + after_draw();
}

// Vertex and colour, both FIXED, from one buffer; texture coordinates FLOAT
// from another; then the same from client memory again.
std::string buffer_arrays() {
    std::string script = std::string(kSetUp) + kTexture;
    // The block holds 8 position values, 32 bytes, followed by 16 colour values, 64 bytes. This
    // gives the size of 96 and the colour offset of 32 used below.
    script += fmt::format("data vc x{}{}\n", values(positions(2), kFixed), values(colors(), kFixed));
    script += fmt::format("data t f32{}\n", values(texture_coords(2), kFloat));
    // An array keeps the buffer that was bound when its pointer was set, so binding 0 before the
    // draw changes nothing for it. Later the position at bytes 16 to 23 of vc, (-75, 75), is
    // written over the first vertex in buffer 5, which leaves the next strip's first triangle
    // without area. Buffer 0 must be bound before @vc is given as a client address.
    script += R"(
glTexEnvi GL_TEXTURE_ENV GL_TEXTURE_ENV_MODE GL_MODULATE
glBindBuffer GL_ARRAY_BUFFER 5
glBufferData GL_ARRAY_BUFFER 96 @vc GL_STATIC_DRAW
glVertexPointer 2 GL_FIXED 0 0
glColorPointer 4 GL_FIXED 0 32
glBindBuffer GL_ARRAY_BUFFER 6
glBufferData GL_ARRAY_BUFFER 32 @t GL_STATIC_DRAW
glTexCoordPointer 2 GL_FLOAT 0 0
glEnableClientState GL_VERTEX_ARRAY
glEnableClientState GL_COLOR_ARRAY
glEnableClientState GL_TEXTURE_COORD_ARRAY
glBindBuffer GL_ARRAY_BUFFER 0
glDrawArrays GL_TRIANGLE_STRIP 0 4
)" + after_draw() + R"(
glBufferSubData GL_ARRAY_BUFFER 0 8 @t
glBindBuffer GL_ARRAY_BUFFER 5
glBufferSubData GL_ARRAY_BUFFER 0 8 @vc+16
glDrawArrays GL_TRIANGLE_STRIP 0 4
)" + after_draw() + R"(
glBindBuffer GL_ARRAY_BUFFER 0
glVertexPointer 2 GL_FIXED 0 @vc
glColorPointer 4 GL_FIXED 0 @vc+32
glDrawArrays GL_TRIANGLE_STRIP 0 4
)" + after_draw();
    return script;
}

// A buffer's contents written through a mapping before the draw.
std::string mapped_buffer() {
    std::string script = kSetUp;
    // The four positions take 8 values of 4 bytes, the 32 bytes of the buffer. They are written
    // after glBufferData, so the draw must take them from the mapping's result and not from the
    // zeros uploaded first. The mapping has to end before the draw.
    script += R"(
zeros empty 32
glBindBuffer GL_ARRAY_BUFFER 4
glBufferData GL_ARRAY_BUFFER 32 @empty GL_DYNAMIC_DRAW
map vertices GL_ARRAY_BUFFER GL_WRITE_ONLY_OES
write vertices 0 x -75 -75 75 -75 -75 75 75 75
glUnmapBufferOES GL_ARRAY_BUFFER
glVertexPointer 2 GL_FIXED 0 0
glEnableClientState GL_VERTEX_ARRAY
glGetBufferParameteriv GL_ARRAY_BUFFER GL_BUFFER_SIZE ?1
glGetBufferParameteriv GL_ARRAY_BUFFER GL_BUFFER_USAGE ?1
glIsBuffer 4
glIsBuffer 12
glColor4f 0.5 1 0.25 1
glDrawArrays GL_TRIANGLE_STRIP 0 4
)";
    return script + after_draw() + "glGenBuffers 2 ?2\n";
}

// The client FIXED vertex array is drawn while another array's buffer is
// bound to ARRAY_BUFFER: the scratch copy must not be taken as an offset.
std::string fault_client_array_while_a_buffer_is_bound() {
    std::string script = kSetUp;
    script += fmt::format("data v x{}\n", values(positions(2), kFixed));
    script += fmt::format("data c u8{}\n", values(colors(), kUnsignedByte));
    // The order makes the scene: the vertex pointer is set while no buffer is bound, so it is a
    // client address, and buffer 7 is then left bound up to the draw.
    script += R"(
glVertexPointer 2 GL_FIXED 0 @v
glEnableClientState GL_VERTEX_ARRAY
glBindBuffer GL_ARRAY_BUFFER 7
glBufferData GL_ARRAY_BUFFER 16 @c GL_STATIC_DRAW
glColorPointer 4 GL_UNSIGNED_BYTE 0 0
glEnableClientState GL_COLOR_ARRAY
glDrawArrays GL_TRIANGLE_STRIP 0 4
)";
    return script + after_draw();
}

// A client array restored after a buffer array, and the game's next client
// pointer, must not end up in that buffer.
std::string fault_client_draw_after_a_buffer_draw() {
    std::string script = std::string(kSetUp) + kTexture;
    script += fmt::format("data c x{}\n", values(colors(), kFixed));
    script += fmt::format("data v f32{}\n", values(positions(2), kFloat));
    script += fmt::format("data t x{}\n", values(texture_coords(2), kFixed));
    script += fmt::format("data t2 f32{}\n", values(texture_coords(2), kFloat));
    // The first draw mixes a FIXED colour array in buffer 8 with a FIXED and a FLOAT client array.
    // The script binds no buffer between that draw and the pointer to t2, so the pointer depends
    // on the draw having left 0 bound. The clear removes the first picture, so the second stands
    // alone.
    script += R"(
glTexEnvi GL_TEXTURE_ENV GL_TEXTURE_ENV_MODE GL_MODULATE
glBindBuffer GL_ARRAY_BUFFER 8
glBufferData GL_ARRAY_BUFFER 64 @c GL_STATIC_DRAW
glColorPointer 4 GL_FIXED 0 0
glBindBuffer GL_ARRAY_BUFFER 0
glTexCoordPointer 2 GL_FIXED 0 @t
glVertexPointer 2 GL_FLOAT 0 @v
glEnableClientState GL_VERTEX_ARRAY
glEnableClientState GL_COLOR_ARRAY
glEnableClientState GL_TEXTURE_COORD_ARRAY
glDrawArrays GL_TRIANGLE_STRIP 0 4
)" + after_draw() + R"(
glTexCoordPointer 2 GL_FLOAT 0 @t2
glDisableClientState GL_COLOR_ARRAY
glClear GL_COLOR_BUFFER_BIT
glDrawArrays GL_TRIANGLE_STRIP 0 4
)" + after_draw();
    return script;
}

// FIXED texture coordinates on unit 1 while unit 0 is the active one.
std::string fault_fixed_coordinates_on_another_unit() {
    std::string script = kSetUp;
    // Unit 0 holds grey texels and unit 1 coloured ones, multiplied together, so both units
    // contribute to the picture. The active texture unit ends at 0; the client unit used by the
    // pointer calls is a separate selector.
    script += R"(
hex texels0 ffffffff 808080ff 404040ff c0c0c0ff
hex texels1 ff0000ff 00ff00ff 0000ffff ffff00ff
glActiveTexture GL_TEXTURE0
glBindTexture GL_TEXTURE_2D 1
glTexParameteri GL_TEXTURE_2D GL_TEXTURE_MIN_FILTER GL_NEAREST
glTexParameteri GL_TEXTURE_2D GL_TEXTURE_MAG_FILTER GL_NEAREST
glTexImage2D GL_TEXTURE_2D 0 GL_RGBA 2 2 0 GL_RGBA GL_UNSIGNED_BYTE @texels0
glEnable GL_TEXTURE_2D
glActiveTexture GL_TEXTURE1
glBindTexture GL_TEXTURE_2D 2
glTexParameteri GL_TEXTURE_2D GL_TEXTURE_MIN_FILTER GL_NEAREST
glTexParameteri GL_TEXTURE_2D GL_TEXTURE_MAG_FILTER GL_NEAREST
glTexImage2D GL_TEXTURE_2D 0 GL_RGBA 2 2 0 GL_RGBA GL_UNSIGNED_BYTE @texels1
glEnable GL_TEXTURE_2D
glTexEnvi GL_TEXTURE_ENV GL_TEXTURE_ENV_MODE GL_MODULATE
glActiveTexture GL_TEXTURE0
)";
    script += fmt::format("data v f32{}\n", values(positions(2), kFloat));
    script += fmt::format("data t0 f32{}\n", values(texture_coords(2), kFloat));
    // These are the coordinates of t0 turned by half a circle, (1, 1) where t0 has (0, 0). If one
    // unit were given the other's array, opposite corners would be sampled.
    script += "data t1 x 1 1  0 1  1 0  0 0\n";
    // In the first draw only unit 1 is FIXED while client unit 0 is selected, so the conversion
    // has to change the client unit and put it back. In the second both units are FIXED, and the
    // active unit is 1 while the client unit is 0, so the two selectors must not be confused.
    script += R"(
glVertexPointer 2 GL_FLOAT 0 @v
glEnableClientState GL_VERTEX_ARRAY
glClientActiveTexture GL_TEXTURE1
glTexCoordPointer 2 GL_FIXED 0 @t1
glEnableClientState GL_TEXTURE_COORD_ARRAY
glClientActiveTexture GL_TEXTURE0
glTexCoordPointer 2 GL_FLOAT 0 @t0
glEnableClientState GL_TEXTURE_COORD_ARRAY
glDrawArrays GL_TRIANGLE_STRIP 0 4
)" + after_draw() + R"(
glClientActiveTexture GL_TEXTURE1
glActiveTexture GL_TEXTURE1
glTexCoordPointer 2 GL_FIXED 0 @t1
glClientActiveTexture GL_TEXTURE0
glTexCoordPointer 2 GL_FIXED 0 @t1
glDrawArrays GL_TRIANGLE_STRIP 0 4
)" + after_draw();
    return script;
}

struct Scene {
    // Used as the test's name as well, so it must be unique and may hold only letters, digits and
    // underscores, as GoogleTest demands.
    const char* name;
    std::string body;
};

// GoogleTest finds this overload through the namespace of Scene. Without it a failing parameter
// would be printed as raw bytes.
void PrintTo(const Scene& s, std::ostream* os) { *os << s.name; }

class DrawDifferential : public ::testing::TestWithParam<Scene> {};

TEST_P(DrawDifferential, AgreesWithMesaGles1) {
    // The scene compares pictures and array settings after its draws; the state queries are added
    // once, at the end, to catch other state the draws have disturbed.
    const std::string script = GetParam().body + every_state_query(false);
    // An empty string means that both sides agreed. The whole script is printed on failure, so the
    // scene can be read as it was played.
    EXPECT_EQ(differences(script), "") << script;
}

// The element scenes cover both index types, each from client memory and from a buffer. A new
// scene has to be listed here to be run.
INSTANTIATE_TEST_SUITE_P(
    Scenes, DrawDifferential,
    ::testing::Values(Scene{"vertex_short", vertex_types(kShort)}, Scene{"vertex_float", vertex_types(kFloat)},
                      Scene{"vertex_fixed", vertex_types(kFixed)}, Scene{"colour_types", color_types()},
                      Scene{"normal_types", normal_types()},
                      Scene{"texture_coordinates_short", texture_coordinate_types(kShort)},
                      Scene{"texture_coordinates_float", texture_coordinate_types(kFloat)},
                      Scene{"texture_coordinates_fixed", texture_coordinate_types(kFixed)},
                      Scene{"interleaved", interleaved()}, Scene{"first_above_zero", first_above_zero()},
                      Scene{"elements_ubyte_client", elements("GL_UNSIGNED_BYTE", "u8", false)},
                      Scene{"elements_ushort_client", elements("GL_UNSIGNED_SHORT", "u16", false)},
                      Scene{"elements_ubyte_buffer", elements("GL_UNSIGNED_BYTE", "u8", true)},
                      Scene{"elements_ushort_buffer", elements("GL_UNSIGNED_SHORT", "u16", true)},
                      Scene{"buffer_arrays", buffer_arrays()}, Scene{"mapped_buffer", mapped_buffer()},
                      Scene{"fault_client_array_while_a_buffer_is_bound", fault_client_array_while_a_buffer_is_bound()},
                      Scene{"fault_client_draw_after_a_buffer_draw", fault_client_draw_after_a_buffer_draw()},
                      Scene{"fault_fixed_coordinates_on_another_unit", fault_fixed_coordinates_on_another_unit()}),
    [](const ::testing::TestParamInfo<Scene>& info) { return info.param.name; });

}  // namespace
}  // namespace qvx::testing
