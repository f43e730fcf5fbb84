// State scripts played on Mesa's own OpenGL ES 1.1 and through the layer on
// desktop OpenGL: after each, every state answer (driver limits and bit
// depths aside) and every picture must agree.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>

#include "gles_compare.h"
#include "scripts.h"

namespace qvx::testing {
namespace {

// Each entry of a table pairs a name with a command script, and one parameterised test runs once
// per entry. The test adds a fixed set of state queries to the script, has the result played and
// compared, and passes when the returned text of differences is empty. Scripts hold no expected
// values, so a new case needs only a new table row. Every script starts by asking for its own 8 by
// 8 framebuffer, and the code here shares nothing between entries except the constant table.
struct StateScript {
    // Becomes the last part of the test's name, so it must be non-empty, unique in the table and
    // made of ASCII letters, digits and underscores, or GoogleTest refuses it when tests are
    // registered. The pointer is not owned; the table gives it string literals, which live as long
    // as the program.
    const char* name;
    // A std::string rather than a literal, because several scripts are joined at run time from raw
    // literals and the text returned by helpers. Each literal begins and ends with a line break,
    // so joined text starts on its own line. Order inside a script matters: OpenGL transforms a
    // clip plane by the modelview matrix current when it is set. The plane 1 1 0 -0.5, given under
    // a 90 degree turn about z, is stored as -1 1 0 -0.5, and the later glLoadIdentity leaves it
    // so.
    std::string body;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// StateScript. Without it, a failing parameter would be printed as the raw bytes of the struct;
// with it, the report shows just the short name, and the full script comes from the assertion's
// own message.
void PrintTo(const StateScript& s, std::ostream* os) { *os << s.name; }

// Adds no members or set-up of its own; it exists to give the test GetParam and to tie the test to
// the instantiation at the end. Whatever state a case needs must therefore be set by its script,
// not here.
class StateDifferential : public ::testing::TestWithParam<StateScript> {};

// Neither side is checked against a number written by hand. The first picture of blend_equations,
// for instance, works out as 0.5 of the colour 1 0.5 0 plus 0.5 of the background 0.2 0.4 0.6,
// which is 0.6 0.45 0.3, yet the script only asks for the pixels, and the test asks that both
// sides give the same ones.
TEST_P(StateDifferential, AgreesWithMesaGles1) {
    // The queries go last so that they read the state the whole script leaves behind. That is what
    // covers settings made after the final draw, such as the closing glAlphaFuncx in alpha_test. A
    // value that is later overwritten or popped needs its own query at that point, as
    // fixed_point_matrices does between glPushMatrix and glPopMatrix. The body must end with a
    // line break, or the first query would run into its last command.
    const std::string script = GetParam().body + every_state_query();
    // An empty string means agreement; otherwise the failure shows the differences, followed by
    // the whole script including the added queries, so the case can be replayed from the log.
    EXPECT_EQ(differences(script), "") << script;
}

const StateScript kScripts[] = {
    {"cleared_pixels", R"(
framebuffer 8 8
glClearColorx 0.25x 0.5x 0.75x 1x
glClear GL_COLOR_BUFFER_BIT
pixels 0 0 8 8
glEnable GL_SCISSOR_TEST
glScissor 2 1 4 3
glClearColor 1 0 0.5 0
glClear GL_COLOR_BUFFER_BIT|GL_DEPTH_BUFFER_BIT|GL_STENCIL_BUFFER_BIT
pixels 0 0 8 8
glColorMask 1 0 1 1
glScissor 0 0 3 8
glClearColor 0 1 0 1
glClear GL_COLOR_BUFFER_BIT
pixels 0 0 8 8
)"},
    {"fog", R"(
framebuffer 8 8
glClearColor 0 0 0 1
glClear GL_COLOR_BUFFER_BIT|GL_DEPTH_BUFFER_BIT
glMatrixMode GL_PROJECTION
glFrustumf -1 1 -1 1 1 10
glMatrixMode GL_MODELVIEW
glEnable GL_FOG
glFogx GL_FOG_MODE GL_LINEAR
glFogx GL_FOG_START 65536
glFogf GL_FOG_END 5
data fog_color x 0.25 0.5 1 1
glFogxv GL_FOG_COLOR @fog_color
glHint GL_FOG_HINT GL_NICEST
glColor4f 1 0 0 1
)" + quad("near", -2.0f) + R"(
pixels 0 0 8 8
glClear GL_COLOR_BUFFER_BIT
glFogf GL_FOG_MODE 2048
data density f32 0.3
glFogfv GL_FOG_DENSITY @density
)" + quad("far", -4.0f) + R"(
pixels 0 0 8 8
glFogx GL_FOG_MODE GL_EXP2
data densityx x 0.45
glFogxv GL_FOG_DENSITY @densityx
glClear GL_COLOR_BUFFER_BIT
glDrawArrays GL_TRIANGLE_STRIP 0 4
pixels 0 0 8 8
glFogfv GL_FOG_START @density
)"},
    {"lights_and_materials", R"(
framebuffer 8 8
glClearColor 0 0 0 1
glClear GL_COLOR_BUFFER_BIT
glEnable GL_LIGHTING
glEnable GL_LIGHT0
glEnable GL_LIGHT1
data position f32 0 0 1 0
glLightfv GL_LIGHT0 GL_POSITION @position
data diffuse x 0.5 0.4 0.3 1
glLightxv GL_LIGHT0 GL_DIFFUSE @diffuse
data ambient f32 0.1 0.15 0.2 1
glLightfv GL_LIGHT0 GL_AMBIENT @ambient
data specular x 0.5 0.5 0.5 1
glLightxv GL_LIGHT0 GL_SPECULAR @specular
data spot_position x 0.5 0.5 1 1
glLightxv GL_LIGHT1 GL_POSITION @spot_position
data spot_direction x 0 0 -1
glLightxv GL_LIGHT1 GL_SPOT_DIRECTION @spot_direction
glLightx GL_LIGHT1 GL_SPOT_CUTOFF 60x
glLightf GL_LIGHT1 GL_SPOT_EXPONENT 2
glLightx GL_LIGHT1 GL_CONSTANT_ATTENUATION 0.5x
glLightx GL_LIGHT1 GL_LINEAR_ATTENUATION 0.25x
glLightf GL_LIGHT1 GL_QUADRATIC_ATTENUATION 0.125
data grey f32 0.4 0.4 0.4 1
glLightfv GL_LIGHT1 GL_DIFFUSE @grey
data model_ambient x 0.2 0.1 0.05 1
glLightModelxv GL_LIGHT_MODEL_AMBIENT @model_ambient
glLightModelx GL_LIGHT_MODEL_TWO_SIDE 1
data material f32 0.6 0.5 0.4 1
glMaterialfv GL_FRONT_AND_BACK GL_AMBIENT_AND_DIFFUSE @material
glMaterialx GL_FRONT_AND_BACK GL_SHININESS 16x
data material_specular x 0.3 0.3 0.3 1
glMaterialxv GL_FRONT_AND_BACK GL_SPECULAR @material_specular
data emission x 0.05 0 0.1 1
glMaterialxv GL_FRONT_AND_BACK GL_EMISSION @emission
glNormal3x 0 0 1x
)" + quad("lit", 0.0f) + R"(
pixels 0 0 8 8
glEnable GL_NORMALIZE
glNormal3f 0.5 0 2
glDrawArrays GL_TRIANGLE_STRIP 0 4
pixels 0 0 8 8
glFrontFace GL_CW
glDrawArrays GL_TRIANGLE_STRIP 0 4
pixels 0 0 8 8
glEnable GL_COLOR_MATERIAL
glColor4x 0.2x 1x 0.4x 1x
glDrawArrays GL_TRIANGLE_STRIP 0 4
pixels 0 0 8 8
glMaterialf GL_FRONT_AND_BACK GL_SHININESS 4
glEnable GL_RESCALE_NORMAL
glShadeModel GL_FLAT
glDrawArrays GL_TRIANGLE_STRIP 0 4
pixels 0 0 8 8
)"},
    {"fixed_point_matrices", R"(
framebuffer 8 8
glMatrixMode GL_MODELVIEW
data m x 1 0 0 0  0 2 0 0  0 0 1 0  0.5 0.25 0 1
glLoadMatrixx @m
glMultMatrixx @m
glRotatex 30x 0 0 1x
glScalex 2x 0.5x 1x
glTranslatex 1x -2x 0.125x
glGetFloatv GL_MODELVIEW_MATRIX ?16
glPushMatrix
glRotatef 45 1 0 0
glGetFloatv GL_MODELVIEW_MATRIX ?16
glGetIntegerv GL_MODELVIEW_STACK_DEPTH ?1
glPopMatrix
data mf f32 1 0 0 0  0 1 0 0  0 0 1 0  0.25 -0.5 0 1
glMatrixMode GL_TEXTURE
glLoadMatrixf @mf
glMultMatrixf @mf
glTranslatex 0.5x 0 0
glPushMatrix
glScalef 2 2 1
glMatrixMode GL_MODELVIEW
glRotatex -90x 1x 1x 0
glMultiTexCoord4x GL_TEXTURE0 0.5x 0.25x 0 1x
glMultiTexCoord4f GL_TEXTURE1 0.75 0.5 0.25 1
glNormal3x 0 1x 0
)"},
    {"ortho_and_frustum", R"(
framebuffer 8 8
glMatrixMode GL_PROJECTION
glOrthof -2 2 -1 1 -1 1
glGetFloatv GL_PROJECTION_MATRIX ?16
glLoadIdentity
glOrthox -2x 2x -1.5x 1.5x 0.5x 100x
glGetFloatv GL_PROJECTION_MATRIX ?16
glLoadIdentity
glFrustumf -1 1 -0.75 0.75 1 50
glGetFloatv GL_PROJECTION_MATRIX ?16
glLoadIdentity
glFrustumx -0.5x 0.5x -0.375x 0.375x 0.25x 8x
glGetFloatv GL_PROJECTION_MATRIX ?16
glPushMatrix
glOrthox 0 480x 320x 0 -1x 1x
glMatrixMode GL_TEXTURE
glOrthof 0 2 0 2 -1 1
)"},
    {"alpha_test", R"(
framebuffer 8 8
glClearColor 0 0 0 1
glClear GL_COLOR_BUFFER_BIT
glEnable GL_ALPHA_TEST
glAlphaFuncx GL_GREATER 0.5x
data colors u8 255 0 0 0  0 255 0 255  0 0 255 128  255 255 255 255
glColorPointer 4 GL_UNSIGNED_BYTE 0 @colors
glEnableClientState GL_COLOR_ARRAY
)" + quad("alpha", 0.0f) + R"(
pixels 0 0 8 8
glClear GL_COLOR_BUFFER_BIT
glAlphaFunc GL_LEQUAL 0.25
glDrawArrays GL_TRIANGLE_STRIP 0 4
pixels 0 0 8 8
glAlphaFuncx GL_NOTEQUAL 0x8000
)"},
    {"depth", R"(
framebuffer 8 8
glEnable GL_DEPTH_TEST
glDepthFunc GL_LESS
glClearDepthx 0.75x
glDepthRangex 0.25x 0.75x
glClearColor 0 0 0 1
glClear GL_COLOR_BUFFER_BIT|GL_DEPTH_BUFFER_BIT
glColor4f 1 0 0 1
)" + quad("back", 0.5f) + R"(
glColor4f 0 1 0 1
data front f32 -1 -1 -0.5  0 -1 -0.5  -1 1 -0.5  0 1 -0.5
glVertexPointer 3 GL_FLOAT 0 @front
glDrawArrays GL_TRIANGLE_STRIP 0 4
pixels 0 0 8 8
glDepthMask 0
glDepthFunc GL_GREATER
glColor4f 0 0 1 1
glVertexPointer 3 GL_FLOAT 0 @back
glDrawArrays GL_TRIANGLE_STRIP 0 4
pixels 0 0 8 8
glDepthRangef 0.1 0.9
glClearDepthf 0.5
glEnable GL_POLYGON_OFFSET_FILL
glPolygonOffsetx 1x 2x
)"},
    {"stencil", R"(
framebuffer 8 8
glEnable GL_STENCIL_TEST
glClearStencil 1
glClearColor 0 0 0 1
glClear GL_COLOR_BUFFER_BIT|GL_STENCIL_BUFFER_BIT
glStencilFunc GL_EQUAL 1 0xff
glStencilOp GL_KEEP GL_KEEP GL_INCR
glColor4f 1 0 0 1
data left f32 -1 -1 0  0 -1 0  -1 1 0  0 1 0
glVertexPointer 3 GL_FLOAT 0 @left
glEnableClientState GL_VERTEX_ARRAY
glDrawArrays GL_TRIANGLE_STRIP 0 4
glStencilFunc GL_EQUAL 2 0xff
glStencilMask 0x0f
glStencilOp GL_KEEP GL_ZERO GL_INVERT
glColor4f 0 1 0 1
)" + quad("all", 0.0f) + R"(
pixels 0 0 8 8
glStencilFunc GL_NOTEQUAL 0 0x03
glStencilOp GL_REPLACE GL_DECR GL_KEEP
glColor4f 0 0 1 1
glDrawArrays GL_TRIANGLE_STRIP 0 4
pixels 0 0 8 8
)"},
    {"blend_equations", R"(
framebuffer 8 8
glClearColor 0.2 0.4 0.6 1
glClear GL_COLOR_BUFFER_BIT
glEnable GL_BLEND
glBlendFunc GL_SRC_ALPHA GL_ONE_MINUS_SRC_ALPHA
glColor4f 1 0.5 0 0.5
)" + quad("blend", 0.0f) + R"(
pixels 0 0 8 8
glBlendEquationOES GL_FUNC_REVERSE_SUBTRACT_OES
glBlendFunc GL_ONE GL_ONE
glColor4f 0.1 0.1 0.1 0.1
glDrawArrays GL_TRIANGLE_STRIP 0 4
pixels 0 0 8 8
glBlendEquationOES GL_FUNC_SUBTRACT_OES
glBlendFunc GL_SRC_ALPHA_SATURATE GL_DST_COLOR
glDrawArrays GL_TRIANGLE_STRIP 0 4
pixels 0 0 8 8
glBlendEquationOES GL_FUNC_ADD_OES
glBlendFunc GL_ONE_MINUS_DST_ALPHA GL_SRC_COLOR
glDrawArrays GL_TRIANGLE_STRIP 0 4
pixels 0 0 8 8
glEnable GL_COLOR_LOGIC_OP
glLogicOp GL_XOR
glColor4ub 255 0 255 255
glDrawArrays GL_TRIANGLE_STRIP 0 4
pixels 0 0 8 8
)"},
    {"clip_planes", R"(
framebuffer 8 8
glClearColor 0 0 0 1
glClear GL_COLOR_BUFFER_BIT
data plane f32 1 0 0 0
glClipPlanef GL_CLIP_PLANE0 @plane
glEnable GL_CLIP_PLANE0
data planex x 0 -1 0 0.25
glClipPlanex GL_CLIP_PLANE1 @planex
glEnable GL_CLIP_PLANE1
glColor4f 1 1 0 1
)" + quad("clipped", 0.0f) + R"(
pixels 0 0 8 8
glMatrixMode GL_MODELVIEW
glRotatef 90 0 0 1
data diagonal x 1 1 0 -0.5
glClipPlanex GL_CLIP_PLANE5 @diagonal
glEnable GL_CLIP_PLANE5
glDisable GL_CLIP_PLANE1
glLoadIdentity
glClear GL_COLOR_BUFFER_BIT
glDrawArrays GL_TRIANGLE_STRIP 0 4
pixels 0 0 8 8
)"},
    {"texture_environment", R"(
framebuffer 8 8
glClearColor 0 0 0 1
glClear GL_COLOR_BUFFER_BIT
hex texels ff000080 00ff00ff 0000ffff ffffff40
glBindTexture GL_TEXTURE_2D 1
glTexParameteri GL_TEXTURE_2D GL_TEXTURE_MIN_FILTER GL_NEAREST
glTexParameteri GL_TEXTURE_2D GL_TEXTURE_MAG_FILTER GL_NEAREST
glTexImage2D GL_TEXTURE_2D 0 GL_RGBA 2 2 0 GL_RGBA GL_UNSIGNED_BYTE @texels
glEnable GL_TEXTURE_2D
data coords f32 0 0  1 0  0 1  1 1
glTexCoordPointer 2 GL_FLOAT 0 @coords
glEnableClientState GL_TEXTURE_COORD_ARRAY
glColor4f 0.5 1 0.25 1
glTexEnvi GL_TEXTURE_ENV GL_TEXTURE_ENV_MODE GL_MODULATE
)" + quad("textured", 0.0f) + R"(
pixels 0 0 8 8
glTexEnvx GL_TEXTURE_ENV GL_TEXTURE_ENV_MODE GL_COMBINE
glTexEnvx GL_TEXTURE_ENV GL_COMBINE_RGB GL_INTERPOLATE
glTexEnvi GL_TEXTURE_ENV GL_SRC0_RGB GL_TEXTURE
glTexEnvi GL_TEXTURE_ENV GL_SRC1_RGB GL_CONSTANT
glTexEnvf GL_TEXTURE_ENV GL_SRC2_RGB 34167
data operand x 0
write operand 0 i32 770
glTexEnvxv GL_TEXTURE_ENV GL_OPERAND2_RGB @operand
data operand_int i32 769
glTexEnviv GL_TEXTURE_ENV GL_OPERAND0_RGB @operand_int
glTexEnvi GL_TEXTURE_ENV GL_OPERAND1_RGB GL_SRC_COLOR
glTexEnvf GL_TEXTURE_ENV GL_RGB_SCALE 2
glTexEnvx GL_TEXTURE_ENV GL_ALPHA_SCALE 1x
glTexEnvi GL_TEXTURE_ENV GL_COMBINE_ALPHA GL_ADD
glTexEnvi GL_TEXTURE_ENV GL_SRC0_ALPHA GL_TEXTURE
glTexEnvi GL_TEXTURE_ENV GL_SRC1_ALPHA GL_PREVIOUS
glTexEnvi GL_TEXTURE_ENV GL_SRC2_ALPHA GL_PRIMARY_COLOR
glTexEnvi GL_TEXTURE_ENV GL_OPERAND0_ALPHA GL_SRC_ALPHA
glTexEnvi GL_TEXTURE_ENV GL_OPERAND1_ALPHA GL_ONE_MINUS_SRC_ALPHA
glTexEnvi GL_TEXTURE_ENV GL_OPERAND2_ALPHA GL_SRC_ALPHA
data env_color f32 0.2 0.4 0.8 0.5
glTexEnvfv GL_TEXTURE_ENV GL_TEXTURE_ENV_COLOR @env_color
glDrawArrays GL_TRIANGLE_STRIP 0 4
pixels 0 0 8 8
data env_colorx x 0.9 0.1 0.3 1
glTexEnvxv GL_TEXTURE_ENV GL_TEXTURE_ENV_COLOR @env_colorx
glTexEnvx GL_TEXTURE_ENV GL_RGB_SCALE 4x
glTexEnvf GL_TEXTURE_FILTER_CONTROL_EXT GL_TEXTURE_LOD_BIAS_EXT 0.5
glTexEnvx GL_TEXTURE_FILTER_CONTROL_EXT GL_TEXTURE_LOD_BIAS_EXT 0.25x
glTexEnvi GL_POINT_SPRITE_OES GL_COORD_REPLACE_OES 1
glDrawArrays GL_TRIANGLE_STRIP 0 4
pixels 0 0 8 8
)" + every_texture_environment_query()},
    {"rasterisation_and_hints", R"(
framebuffer 8 8
glPolygonOffsetx 0x18000 -2x
glLineWidthx 3x
glPointSizex 4.5x
glPointParameterx GL_POINT_SIZE_MIN 2x
glPointParameterx GL_POINT_SIZE_MAX 6x
glPointParameterx GL_POINT_FADE_THRESHOLD_SIZE 1.5x
data attenuation x 1 0.5 0.25
glPointParameterxv GL_POINT_DISTANCE_ATTENUATION @attenuation
glPointParameterf GL_POINT_SIZE_MIN 1.5
data attenuationf f32 0.5 0.25 0.125
glPointParameterfv GL_POINT_DISTANCE_ATTENUATION @attenuationf
glSampleCoveragex 0.5x 1
glEnable GL_SAMPLE_COVERAGE
glEnable GL_SAMPLE_ALPHA_TO_COVERAGE
glEnable GL_SAMPLE_ALPHA_TO_ONE
glDisable GL_MULTISAMPLE
glDisable GL_DITHER
glColorMask 1 0 1 0
glDepthMask 0
glStencilMask 0x5a
glEnable GL_CULL_FACE
glCullFace GL_FRONT_AND_BACK
glFrontFace GL_CW
glShadeModel GL_FLAT
glHint GL_PERSPECTIVE_CORRECTION_HINT GL_NICEST
glHint GL_POINT_SMOOTH_HINT GL_FASTEST
glHint GL_LINE_SMOOTH_HINT GL_NICEST
glHint GL_GENERATE_MIPMAP_HINT GL_FASTEST
glEnable GL_POINT_SMOOTH
glEnable GL_LINE_SMOOTH
glEnable GL_POINT_SPRITE_OES
glEnable GL_COLOR_LOGIC_OP
glLogicOp GL_OR_REVERSE
glEnable GL_SCISSOR_TEST
glScissor 1 2 30 40
glViewport 3 4 50 60
glClearColorx 0.5x 0.25x 0.125x 1x
glClearStencil 7
glColor4x 0.5x 0.25x 1x 0.75x
glNormal3x 0 0 -1x
glActiveTexture GL_TEXTURE1
glClientActiveTexture GL_TEXTURE1
glEnable GL_TEXTURE_2D
glEnableClientState GL_TEXTURE_COORD_ARRAY
glBindTexture GL_TEXTURE_2D 3
glEnableClientState GL_NORMAL_ARRAY
glEnableClientState GL_COLOR_ARRAY
glIsEnabled GL_TEXTURE_COORD_ARRAY
glIsEnabled GL_COLOR_ARRAY
glIsEnabled GL_CULL_FACE
glDisableClientState GL_COLOR_ARRAY
glIsEnabled GL_COLOR_ARRAY
glFlush
glFinish
)"},
};

// ValuesIn takes the whole table, so an added row becomes a test with no change here. The lambda
// replaces GoogleTest's default index suffix with the script's name, giving for example
// Scripts/StateDifferential.AgreesWithMesaGles1/fog. A filter on that name keeps working when rows
// are inserted or reordered.
INSTANTIATE_TEST_SUITE_P(Scripts, StateDifferential, ::testing::ValuesIn(kScripts),
                         [](const ::testing::TestParamInfo<StateScript>& info) { return info.param.name; });

}  // namespace
}  // namespace qvx::testing
