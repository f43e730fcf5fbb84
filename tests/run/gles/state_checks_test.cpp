// What each checked state operation accepts and the exact stop of each
// rejected value, on a real desktop context.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <string>
#include <vector>

#include "gles/gles_params.h"
#include "layer_fixture.h"

namespace qvx::testing {
namespace {

// Equal to what stop_message returns when the call was not stopped.
constexpr const char* kAccepted = "";
// A marker, not message text: run_cases hands the message to is_assertion instead of comparing it.
constexpr const char* kAssertion = "assertion";

// One row of a table: a label for the trace, the call, and how the layer must respond to it.
struct CheckCase {
    const char* what;
    // A std::function rather than a plain function pointer, because some rows capture a table
    // entry, a driver limit or the test's result buffers.
    std::function<void(GLES&)> call;
    const char* expected;  // kAccepted, kAssertion, or the exact stop message
};

// Runs tables of calls against the layer. In these tests gles() is the layer being checked, gl2()
// reaches the desktop driver directly to set or read real state, and driver_error() gives the
// driver's error flag.
class StateChecks : public LayerTest {
protected:
    // Takes the rows in order on one context, so state set by an accepted row is still there for
    // the next. Expectations are non-fatal: a failing row does not keep later ones from running.
    void run_cases(const std::vector<CheckCase>& cases) {
        for (const CheckCase& c : cases) {
            // The rows share the same few EXPECT lines, so without this label a failure would not
            // tell which call it came from.
            SCOPED_TRACE(c.what);
            const std::string message = stop_message([&] { c.call(gles()); });
            // Comparing as std::string compares the text; two const char* would compare addresses,
            // which need not be equal for equal literals.
            if (std::string(c.expected) == kAccepted)
                EXPECT_EQ(message, "");
            else if (std::string(c.expected) == kAssertion)
                EXPECT_TRUE(is_assertion(message)) << message;
            else
                EXPECT_EQ(message, c.expected);
            // Takes the driver's error without judging it, so it does not carry over to a later
            // check. Accepted therefore means that the layer let the call through, not that the
            // driver liked it.
            driver_error();
        }
    }
};

// Sixteen elements, the size of a matrix, with the tail zero; the parameters that take these
// arrays here read four values or fewer.
const GLfloat kFour[16] = {0.25f, 0.5f, 0.75f, 1.0f};
// The same four numbers in 16.16 fixed point: 16384 / 65536 is 0.25, and 65536 is 1.0.
const GLfixed kFourFixed[16] = {16384, 32768, 49152, 65536};
// The first element is a valid texture environment mode, so the accepted glTexEnviv row passes a
// meaningful value.
const GLint kFourInt[16] = {GL_MODULATE, 0, 0, 0};

// Covers the two tables in full, then names at the borders of what each operation accepts.
// Enabling, disabling and querying have separate rules, so a name accepted by one can stop
// another.
TEST_F(StateChecks, Capabilities) {
    std::vector<CheckCase> cases;
    // The lambda copies cap, because it runs in run_cases, after the loop variable is gone.
    for (GLenum cap : CAPABILITIES)
        cases.push_back({"glEnable and glDisable of a capability", [cap](GLES& g) {
                             g.glEnable(cap);
                             g.glIsEnabled(cap);
                             g.glDisable(cap);
                         },
                         kAccepted});
    // The name is copied out of the entry for the same reason. The last call checks that glEnable
    // lets an array name through too, although arrays are normally switched with
    // glEnableClientState.
    for (const ArrayInfo& array : ARRAYS)
        cases.push_back({"the client-state operations of an array", [name = array.name](GLES& g) {
                             g.glEnableClientState(name);
                             g.glIsEnabled(name);
                             g.glDisableClientState(name);
                             g.glEnable(name);
                         },
                         kAccepted});
    // These rows fix the asymmetries. GL_SMOOTH passes glEnable but stops glDisable, while
    // GL_VIEWPORT stops glEnable. An unknown name gives glEnable and glDisable different exact
    // texts, and the messages print hexadecimal without leading zeros: 0x0C53 appears as 0xc53.
    // The glIsEnabled and client-state rejections are assertions instead.
    cases.insert(cases.end(), {
        {"glEnable(PERSPECTIVE_CORRECTION_HINT)", [](GLES& g) { g.glEnable(GL_PERSPECTIVE_CORRECTION_HINT); }, kAccepted},
        {"glEnable(SMOOTH)", [](GLES& g) { g.glEnable(GL_SMOOTH); }, kAccepted},
        {"glEnable(POLYGON_SMOOTH_HINT)", [](GLES& g) { g.glEnable(GL_POLYGON_SMOOTH_HINT); },
         "Unexpected capability for glEnable(0xc53)"},
        {"glEnable(VIEWPORT)", [](GLES& g) { g.glEnable(GL_VIEWPORT); }, "Unexpected capability for glEnable(0xba2)"},
        {"glDisable(0x8620)", [](GLES& g) { g.glDisable(0x8620); }, kAccepted},
        {"glDisable(COMPRESSED_TEXTURE_FORMATS)", [](GLES& g) { g.glDisable(GL_COMPRESSED_TEXTURE_FORMATS); }, kAccepted},
        {"glDisable(TEXTURE)", [](GLES& g) { g.glDisable(GL_TEXTURE); }, kAccepted},
        {"glDisable(SMOOTH)", [](GLES& g) { g.glDisable(GL_SMOOTH); }, "Unexpected glDisable(0x1d01)"},
        {"glIsEnabled(POLYGON_SMOOTH_HINT)", [](GLES& g) { g.glIsEnabled(GL_POLYGON_SMOOTH_HINT); }, kAssertion},
        {"glIsEnabled(SMOOTH)", [](GLES& g) { g.glIsEnabled(GL_SMOOTH); }, kAssertion},
        {"glEnableClientState(VIEWPORT)", [](GLES& g) { g.glEnableClientState(GL_VIEWPORT); }, kAssertion},
        {"glDisableClientState(TEXTURE)", [](GLES& g) { g.glDisableClientState(GL_TEXTURE); }, kAssertion},
    });
    run_cases(cases);
}

// Values outside the ES subset that the lists accept go to the driver,
// which only records an error.
TEST_F(StateChecks, AcceptedOutsideValuesReachTheDriver) {
    // No expected column is needed, since each of these calls must have the same outcome: no stop
    // from the layer and GL_INVALID_ENUM from the driver.
    const std::vector<std::pair<const char*, std::function<void(GLES&)>>> calls = {
        {"glEnable(BLEND_EQUATION)", [](GLES& g) { g.glEnable(GL_BLEND_EQUATION); }},
        {"glEnable(TEXTURE)", [](GLES& g) { g.glEnable(GL_TEXTURE); }},
        {"glDisable(VIEWPORT)", [](GLES& g) { g.glDisable(GL_VIEWPORT); }},
        {"glHint(FOG_HINT, 0)", [](GLES& g) { g.glHint(GL_FOG_HINT, 0); }},
        {"glMatrixMode(MODELVIEW_MATRIX)", [](GLES& g) { g.glMatrixMode(GL_MODELVIEW_MATRIX); }},
        {"glCullFace(CCW)", [](GLES& g) { g.glCullFace(GL_CCW); }},
    };
    for (const auto& [what, call] : calls) {
        SCOPED_TRACE(what);
        // An empty message alone would not show that the call was forwarded; the driver's error in
        // the next check does.
        EXPECT_EQ(stop_message([&] { call(gles()); }), "");
        // Reading the flag also clears it for the next call. OpenGL ignores a command that raises
        // this error, so the matrix mode and cull face keep their values.
        EXPECT_EQ(driver_error(), static_cast<GLenum>(GL_INVALID_ENUM));
    }
}

// Checks enumerations by trying members of the accepted set and values just outside it, with both
// the float and the fixed form where the operation has one.
TEST_F(StateChecks, HintsAndPerFragmentOperations) {
    // The comparison functions run from GL_NEVER, 0x0200, to GL_ALWAYS, 0x0207, so 0x01FF and
    // 0x0208 are the nearest values on either side. Blend factors have two ranges: 2 follows
    // GL_ONE, and 0x0309 follows GL_SRC_ALPHA_SATURATE. GL_CONSTANT_COLOR and GL_MIN are real
    // desktop values that the layer still refuses. Of the rejected hints, an unknown target is an
    // assertion, but an unknown mode has its own text.
    std::vector<CheckCase> cases = {
        {"glHint(GENERATE_MIPMAP_HINT, NICEST)", [](GLES& g) { g.glHint(GL_GENERATE_MIPMAP_HINT, GL_NICEST); }, kAccepted},
        {"glHint(POINT_SMOOTH_HINT, DONT_CARE)", [](GLES& g) { g.glHint(GL_POINT_SMOOTH_HINT, GL_DONT_CARE); }, kAccepted},
        {"glHint(POLYGON_SMOOTH_HINT, NICEST)", [](GLES& g) { g.glHint(GL_POLYGON_SMOOTH_HINT, GL_NICEST); }, kAssertion},
        {"glHint(FOG_HINT, 0x1234)", [](GLES& g) { g.glHint(GL_FOG_HINT, 0x1234); },
         "Unexpected mode in glHint(0xc54, 0x1234)"},
        {"glAlphaFunc(NEVER)", [](GLES& g) { g.glAlphaFunc(GL_NEVER, 0.5f); }, kAccepted},
        {"glAlphaFuncx(ALWAYS)", [](GLES& g) { g.glAlphaFuncx(GL_ALWAYS, 32768); }, kAccepted},
        {"glAlphaFunc(0x0208)", [](GLES& g) { g.glAlphaFunc(0x0208, 0.5f); }, kAssertion},
        {"glAlphaFuncx(0x01FF)", [](GLES& g) { g.glAlphaFuncx(0x01FF, 0); }, kAssertion},
        {"glDepthFunc(LEQUAL)", [](GLES& g) { g.glDepthFunc(GL_LEQUAL); }, kAccepted},
        {"glDepthFunc(0x0208)", [](GLES& g) { g.glDepthFunc(0x0208); }, kAssertion},
        {"glStencilFunc(GEQUAL)", [](GLES& g) { g.glStencilFunc(GL_GEQUAL, 1, 0xFF); }, kAccepted},
        {"glStencilFunc(KEEP)", [](GLES& g) { g.glStencilFunc(GL_KEEP, 1, 0xFF); }, kAssertion},
        {"glBlendFunc(ZERO, ONE)", [](GLES& g) { g.glBlendFunc(GL_ZERO, GL_ONE); }, kAccepted},
        {"glBlendFunc(SRC_ALPHA_SATURATE, SRC_COLOR)",
         [](GLES& g) { g.glBlendFunc(GL_SRC_ALPHA_SATURATE, GL_SRC_COLOR); }, kAccepted},
        {"glBlendFunc(0x0309, ONE)", [](GLES& g) { g.glBlendFunc(0x0309, GL_ONE); }, kAssertion},
        {"glBlendFunc(ONE, 2)", [](GLES& g) { g.glBlendFunc(GL_ONE, 2); }, kAssertion},
        {"glBlendFunc(CONSTANT_COLOR, ONE)", [](GLES& g) { g.glBlendFunc(GL_CONSTANT_COLOR, GL_ONE); }, kAssertion},
        {"glBlendEquationOES(FUNC_ADD)", [](GLES& g) { g.glBlendEquationOES(GL_FUNC_ADD); }, kAccepted},
        {"glBlendEquationOES(FUNC_SUBTRACT)", [](GLES& g) { g.glBlendEquationOES(GL_FUNC_SUBTRACT); }, kAccepted},
        {"glBlendEquationOES(FUNC_REVERSE_SUBTRACT)",
         [](GLES& g) { g.glBlendEquationOES(GL_FUNC_REVERSE_SUBTRACT); }, kAccepted},
        {"glBlendEquationOES(MIN)", [](GLES& g) { g.glBlendEquationOES(GL_MIN); }, kAssertion},
        {"glStencilOp(the six)", [](GLES& g) {
             // Each operation is tried in all three positions at once. The rejecting rows that
             // follow put a bad value in the first, second and third position in turn, so a check
             // that missed one argument would show.
             for (GLenum op : {GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT}) g.glStencilOp(op, op, op);
         }, kAccepted},
        {"glStencilOp(INCR_WRAP, ...)", [](GLES& g) { g.glStencilOp(GL_INCR_WRAP, GL_KEEP, GL_KEEP); }, kAssertion},
        {"glStencilOp(..., DECR_WRAP, ...)", [](GLES& g) { g.glStencilOp(GL_KEEP, GL_DECR_WRAP, GL_KEEP); }, kAssertion},
        {"glStencilOp(..., 1)", [](GLES& g) { g.glStencilOp(GL_KEEP, GL_KEEP, 1); }, kAssertion},
        {"glLogicOp(CLEAR) and (SET)", [](GLES& g) {
             // GL_CLEAR, 0x1500, and GL_SET, 0x150F, are the ends of the sixteen logic operations;
             // the rejected 0x1510 comes right after them.
             g.glLogicOp(GL_CLEAR);
             g.glLogicOp(GL_SET);
         }, kAccepted},
        {"glLogicOp(0x1510)", [](GLES& g) { g.glLogicOp(0x1510); }, kAssertion},
        {"glClear(all three)", [](GLES& g) {
             // The three bits together form the largest accepted mask. In the next row a valid
             // colour bit does not save the mask: one bit outside the three is enough to stop the
             // call.
             g.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
         }, kAccepted},
        {"glClear(ACCUM_BUFFER_BIT)", [](GLES& g) { g.glClear(GL_COLOR_BUFFER_BIT | GL_ACCUM_BUFFER_BIT); }, kAssertion},
    };
    run_cases(cases);
}

// Checks clip planes against the driver's own limit, and the small enumerations for culling,
// winding, shading and matrix mode against fixed sets.
TEST_F(StateChecks, GeometryState) {
    GLint max_planes = 0;
    // Asks the driver directly, because the number of planes differs between drivers and the
    // layer's upper bound is expected to follow it.
    gl2().glGetIntegerv(GL_MAX_CLIP_PLANES, &max_planes);
    // With no planes, last would fall below GL_CLIP_PLANE0 and the accepted rows would make no
    // sense, so the test ends here.
    ASSERT_GT(max_planes, 0);
    // Plane names are consecutive: a driver with 6 planes gives 0x3005 for last and 0x3006 for
    // past.
    const GLenum last = GL_CLIP_PLANE0 + max_planes - 1;
    const GLenum past = GL_CLIP_PLANE0 + max_planes;
    // The float and fixed forms are held to the same upper bound, and GL_CLIP_PLANE0 - 1 tests the
    // lower one. Lambdas capture last and past by value.
    std::vector<CheckCase> cases = {
        {"glClipPlanef(CLIP_PLANE0)", [](GLES& g) { g.glClipPlanef(GL_CLIP_PLANE0, kFour); }, kAccepted},
        {"glClipPlanef(the last plane)", [last](GLES& g) { g.glClipPlanef(last, kFour); }, kAccepted},
        {"glClipPlanef(one past the driver's planes)", [past](GLES& g) { g.glClipPlanef(past, kFour); }, kAssertion},
        {"glClipPlanex(the last plane)", [last](GLES& g) { g.glClipPlanex(last, kFourFixed); }, kAccepted},
        {"glClipPlanex(one past)", [past](GLES& g) { g.glClipPlanex(past, kFourFixed); }, kAssertion},
        {"glClipPlanef(CLIP_PLANE0 - 1)", [](GLES& g) { g.glClipPlanef(GL_CLIP_PLANE0 - 1, kFour); }, kAssertion},
        {"glCullFace(FRONT, BACK, FRONT_AND_BACK)", [](GLES& g) {
             // The three faces OpenGL defines. GL_CW, in the next row, stops with an exact text,
             // whereas GL_CCW is let through to the driver, as AcceptedOutsideValuesReachTheDriver
             // shows.
             g.glCullFace(GL_FRONT);
             g.glCullFace(GL_BACK);
             g.glCullFace(GL_FRONT_AND_BACK);
         }, kAccepted},
        {"glCullFace(CW)", [](GLES& g) { g.glCullFace(GL_CW); }, "Unexpected glCullFace(0x900)"},
        {"glFrontFace(CW, CCW)", [](GLES& g) {
             // The order ends on GL_CCW, OpenGL's initial winding, so the row leaves the default
             // in place.
             g.glFrontFace(GL_CW);
             g.glFrontFace(GL_CCW);
         }, kAccepted},
        {"glFrontFace(FRONT)", [](GLES& g) { g.glFrontFace(GL_FRONT); }, kAssertion},
        {"glShadeModel(FLAT, SMOOTH)", [](GLES& g) {
             // Ends on GL_SMOOTH, which is likewise the initial shade model.
             g.glShadeModel(GL_FLAT);
             g.glShadeModel(GL_SMOOTH);
         }, kAccepted},
        {"glShadeModel(0)", [](GLES& g) { g.glShadeModel(0); }, kAssertion},
        {"glMatrixMode(MODELVIEW, PROJECTION, TEXTURE)", [](GLES& g) {
             // GL_MODELVIEW goes last, so later matrix operations find the mode a new context
             // starts with. GL_COLOR, a matrix of the desktop imaging subset, is refused in the
             // next row.
             g.glMatrixMode(GL_PROJECTION);
             g.glMatrixMode(GL_TEXTURE);
             g.glMatrixMode(GL_MODELVIEW);
         }, kAccepted},
        {"glMatrixMode(COLOR)", [](GLES& g) { g.glMatrixMode(GL_COLOR); }, kAssertion},
    };
    run_cases(cases);
}

// Checks how the scalar and vector setters look up a parameter name and compare its component
// count. Scalar forms refuse parameters of several components, which must go through a vector
// form.
TEST_F(StateChecks, SetterRules) {
    // For the same mistake the two scalar forms stop differently: glFogf(GL_FOG_COLOR) reports the
    // counts, 4 against 1, while glFogx asserts. A name outside the table gives "Unhandled
    // parameter name" in either form. Point parameters differ again: the float form lets any name
    // through, and GL_POINT_SMOOTH reaches the unreachable-code stop in the fixed forms. Materials
    // must name GL_FRONT_AND_BACK in glMaterialf and glMaterialx; one face alone asserts.
    std::vector<CheckCase> cases = {
        // Point parameters: the float form is not looked up at all.
        {"glPointParameterf(0x1234)", [](GLES& g) { g.glPointParameterf(0x1234, 1.0f); }, kAccepted},
        {"glPointParameterx(POINT_SIZE_MIN)", [](GLES& g) { g.glPointParameterx(GL_POINT_SIZE_MIN, 65536); }, kAccepted},
        {"glPointParameterx(POINT_DISTANCE_ATTENUATION)",
         [](GLES& g) { g.glPointParameterx(GL_POINT_DISTANCE_ATTENUATION, 65536); }, kAssertion},
        {"glPointParameterx(POINT_SMOOTH)", [](GLES& g) { g.glPointParameterx(GL_POINT_SMOOTH, 1); },
         "internal error: entered unreachable code"},
        {"glPointParameterx(0x1234)", [](GLES& g) { g.glPointParameterx(0x1234, 1); }, "Unhandled parameter name: 0x1234"},
        {"glPointParameterxv(POINT_DISTANCE_ATTENUATION)",
         [](GLES& g) { g.glPointParameterxv(GL_POINT_DISTANCE_ATTENUATION, kFourFixed); }, kAccepted},
        {"glPointParameterxv(POINT_SMOOTH)", [](GLES& g) { g.glPointParameterxv(GL_POINT_SMOOTH, kFourFixed); },
         "internal error: entered unreachable code"},
        // Fog.
        {"glFogf(FOG_COLOR)", [](GLES& g) { g.glFogf(GL_FOG_COLOR, 1.0f); }, "Parameter 0xb66 has component count 4, 1 given."},
        {"glFogf(FOG_INDEX)", [](GLES& g) { g.glFogf(GL_FOG_INDEX, 1.0f); }, "Unhandled parameter name: 0xb61"},
        {"glFogf(FOG_MODE) takes any type", [](GLES& g) { g.glFogf(GL_FOG_MODE, static_cast<GLfloat>(GL_EXP)); }, kAccepted},
        {"glFogx(FOG_COLOR)", [](GLES& g) { g.glFogx(GL_FOG_COLOR, 65536); }, kAssertion},
        {"glFogx(0x1234)", [](GLES& g) { g.glFogx(0x1234, 1); }, "Unhandled parameter name: 0x1234"},
        {"glFogfv(FOG_COLOR)", [](GLES& g) { g.glFogfv(GL_FOG_COLOR, kFour); }, kAccepted},
        {"glFogfv(FOG_INDEX)", [](GLES& g) { g.glFogfv(GL_FOG_INDEX, kFour); }, "Unhandled parameter name: 0xb61"},
        {"glFogxv(FOG_MODE)", [](GLES& g) {
             // The enumeration is stored as it is, not shifted to 16.16, because the fixed forms
             // hand enumerations on raw.
             const GLfixed mode[1] = {GL_LINEAR};
             g.glFogxv(GL_FOG_MODE, mode);
         }, kAccepted},
        // Lights.
        {"glLightf(SPOT_CUTOFF)", [](GLES& g) { g.glLightf(GL_LIGHT0, GL_SPOT_CUTOFF, 45.0f); }, kAccepted},
        {"glLightf(DIFFUSE)", [](GLES& g) { g.glLightf(GL_LIGHT0, GL_DIFFUSE, 1.0f); },
         "Parameter 0x1201 has component count 4, 1 given."},
        {"glLightx(POSITION)", [](GLES& g) { g.glLightx(GL_LIGHT0, GL_POSITION, 65536); }, kAssertion},
        {"glLightfv(0x120A)", [](GLES& g) { g.glLightfv(GL_LIGHT0, 0x120A, kFour); }, "Unhandled parameter name: 0x120a"},
        {"glLightxv(SPOT_DIRECTION)", [](GLES& g) { g.glLightxv(GL_LIGHT1, GL_SPOT_DIRECTION, kFourFixed); }, kAccepted},
        {"glLightModelf(LIGHT_MODEL_AMBIENT)", [](GLES& g) { g.glLightModelf(GL_LIGHT_MODEL_AMBIENT, 1.0f); },
         "Parameter 0xb53 has component count 4, 1 given."},
        {"glLightModelx(LIGHT_MODEL_AMBIENT)", [](GLES& g) { g.glLightModelx(GL_LIGHT_MODEL_AMBIENT, 65536); }, kAssertion},
        {"glLightModelfv(LIGHT_MODEL_LOCAL_VIEWER)",
         [](GLES& g) { g.glLightModelfv(GL_LIGHT_MODEL_LOCAL_VIEWER, kFour); }, "Unhandled parameter name: 0xb51"},
        {"glLightModelxv(LIGHT_MODEL_TWO_SIDE)", [](GLES& g) {
             // A plain 1 for the same reason: taken as fixed point it would mean 1/65536.
             const GLfixed on[1] = {1};
             g.glLightModelxv(GL_LIGHT_MODEL_TWO_SIDE, on);
         }, kAccepted},
        // Materials.
        {"glMaterialf(FRONT_AND_BACK, SHININESS)", [](GLES& g) { g.glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 8.0f); },
         kAccepted},
        {"glMaterialf(FRONT, SHININESS)", [](GLES& g) { g.glMaterialf(GL_FRONT, GL_SHININESS, 8.0f); }, kAssertion},
        {"glMaterialf(FRONT_AND_BACK, DIFFUSE)", [](GLES& g) { g.glMaterialf(GL_FRONT_AND_BACK, GL_DIFFUSE, 1.0f); },
         "Parameter 0x1201 has component count 4, 1 given."},
        {"glMaterialx(FRONT_AND_BACK, AMBIENT)", [](GLES& g) { g.glMaterialx(GL_FRONT_AND_BACK, GL_AMBIENT, 1); },
         kAssertion},
        {"glMaterialx(BACK, SHININESS)", [](GLES& g) { g.glMaterialx(GL_BACK, GL_SHININESS, 65536); }, kAssertion},
        {"glMaterialxv(FRONT_AND_BACK, EMISSION)",
         [](GLES& g) { g.glMaterialxv(GL_FRONT_AND_BACK, GL_EMISSION, kFourFixed); }, kAccepted},
        {"glMaterialxv(FRONT_AND_BACK, COLOR_INDEXES)",
         [](GLES& g) { g.glMaterialxv(GL_FRONT_AND_BACK, GL_COLOR_INDEXES, kFourFixed); },
         "Unhandled parameter name: 0x1603"},
        {"glMaterialfv(0x1234, DIFFUSE)", [](GLES& g) { g.glMaterialfv(0x1234, GL_DIFFUSE, kFour); }, kAssertion},
        {"glMaterialfv(FRONT_AND_BACK, 0x1234)", [](GLES& g) { g.glMaterialfv(GL_FRONT_AND_BACK, 0x1234, kFour); },
         "Unhandled parameter name: 0x1234"},
    };
    run_cases(cases);
}

// The fixed forms pass integer and enumeration parameters on raw and
// convert the float ones.
TEST_F(StateChecks, FixedFormsConvertOnlyFloatParameters) {
    // All five calls share one stop_message, so a stop in an early one skips the rest; the
    // assertion then ends the test before state that was not set is read.
    ASSERT_EQ(stop_message([&] {
                  gles().glFogx(GL_FOG_MODE, GL_LINEAR);
                  // A float parameter, so it is divided by 65536 and reaches the driver as 1.0.
                  gles().glFogx(GL_FOG_START, 65536);
                  gles().glLightModelx(GL_LIGHT_MODEL_TWO_SIDE, 1);
                  // GL_DECAL is an enumeration and must arrive unchanged; scaled down by 65536 it
                  // would no longer name a mode.
                  gles().glTexEnvx(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
                  // Becomes 2.0. OpenGL takes only 1, 2 and 4 for this scale, so passing the fixed
                  // value on raw would raise an error and leave the old scale.
                  gles().glTexEnvx(GL_TEXTURE_ENV, GL_RGB_SCALE, 2 * 65536);
              }),
              "");
    // Zero matches none of the expected values, so a query that wrote nothing would fail its
    // check.
    GLint mode = 0, two_side = 0, env_mode = 0;
    GLfloat start = 0, rgb_scale = 0;
    // Read from the driver rather than through the layer, so a conversion in the layer's own
    // queries cannot hide a wrong setter.
    gl2().glGetIntegerv(GL_FOG_MODE, &mode);
    gl2().glGetFloatv(GL_FOG_START, &start);
    gl2().glGetIntegerv(GL_LIGHT_MODEL_TWO_SIDE, &two_side);
    gl2().glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &env_mode);
    gl2().glGetTexEnvfv(GL_TEXTURE_ENV, GL_RGB_SCALE, &rgb_scale);
    // None of the five expected values is OpenGL's initial one: those are GL_EXP, a start of 0,
    // one-sided lighting, GL_MODULATE and a scale of 1. A call that was dropped would therefore be
    // noticed.
    EXPECT_EQ(mode, GL_LINEAR);
    EXPECT_EQ(start, 1.0f);
    EXPECT_EQ(two_side, 1);
    EXPECT_EQ(env_mode, GL_DECAL);
    EXPECT_EQ(rgb_scale, 2.0f);
    // Confirms that the driver took all five values without complaint.
    EXPECT_EQ(driver_error(), static_cast<GLenum>(GL_NO_ERROR));
}

// Setting a material for one face through glMaterialfv neither stops nor changes anything: it
// writes a line to stderr and leaves the earlier colour. The scalar glMaterialf asserts on the
// same face, as SetterRules shows.
TEST_F(StateChecks, MaterialOfOneFaceIsIgnoredWithALine) {
    const GLfloat red[4] = {1, 0, 0, 1};
    const GLfloat green[4] = {0, 1, 0, 1};
    // Gives both faces a known colour through the accepted form, so that a red written by mistake
    // can be told from it.
    ASSERT_EQ(stop_message([&] { gles().glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, green); }), "");
    // The capture is restarted for each face, so each message is compared alone and an extra line
    // would fail the comparison.
    for (GLenum face : {GL_FRONT, GL_BACK}) {
        ::testing::internal::CaptureStderr();
        // The ignored call must return normally; a stop here would mean the layer treats the wrong
        // face as fatal.
        EXPECT_EQ(stop_message([&] { gles().glMaterialfv(face, GL_DIFFUSE, red); }), "");
        const std::string err = ::testing::internal::GetCapturedStderr();
        // The line contains the address of the array, which changes from run to run, so the
        // expected text is built from red itself. GL_DIFFUSE is the fixed 0x1201.
        EXPECT_EQ(err, fmt::format("GL: App is calling glMaterialfv({:#x}, 0x1201, {:#x}) with wrong face value, "
                                   "ignoring\n",
                                   face, reinterpret_cast<uintptr_t>(red)));
    }
    // Reads each face separately, since the refused calls named them separately.
    GLfloat front[4] = {}, back[4] = {};
    gl2().glGetMaterialfv(GL_FRONT, GL_DIFFUSE, front);
    gl2().glGetMaterialfv(GL_BACK, GL_DIFFUSE, back);
    // Green is still 1 on both faces, so neither red call got through; the arrays began as zeros,
    // so the value must come from the driver.
    EXPECT_EQ(front[1], 1.0f);
    EXPECT_EQ(back[1], 1.0f);
    EXPECT_EQ(front[0], 0.0f);
}

// Checks which parameter types each query form accepts. The form has to suit the type recorded for
// the name; few conversions exist, and the rest stop.
TEST_F(StateChecks, QueryRules) {
    // Sixteen elements hold the largest answer asked for here, a matrix. The lambdas capture the
    // buffers by reference, which works because run_cases finishes before they go out of scope.
    GLboolean b[16] = {};
    GLfloat f[16] = {};
    GLint i[16] = {};
    // glGetBooleanv converts float and integer state, but asserts on GL_VIEWPORT and on matrices
    // and has no conversion for FloatSpecial. glGetFloatv takes float names, FloatSpecial and
    // matrices, and reports Int and Boolean as not implemented. glGetIntegerv asserts on GL_BLEND
    // and GL_LINE_WIDTH, yet accepts GL_POINT_SIZE_MAX. The texture environment queries insist on
    // the GL_TEXTURE_ENV target and on the form that fits the name.
    std::vector<CheckCase> cases = {
        {"glGetBooleanv(BLEND)", [&](GLES& g) { g.glGetBooleanv(GL_BLEND, b); }, kAccepted},
        {"glGetBooleanv(COLOR_WRITEMASK)", [&](GLES& g) { g.glGetBooleanv(GL_COLOR_WRITEMASK, b); }, kAccepted},
        {"glGetBooleanv(LINE_WIDTH)", [&](GLES& g) { g.glGetBooleanv(GL_LINE_WIDTH, b); }, kAccepted},
        {"glGetBooleanv(MATRIX_MODE)", [&](GLES& g) { g.glGetBooleanv(GL_MATRIX_MODE, b); }, kAccepted},
        {"glGetBooleanv(MAX_VIEWPORT_DIMS)", [&](GLES& g) { g.glGetBooleanv(GL_MAX_VIEWPORT_DIMS, b); }, kAccepted},
        {"glGetBooleanv(VIEWPORT)", [&](GLES& g) { g.glGetBooleanv(GL_VIEWPORT, b); }, kAssertion},
        {"glGetBooleanv(MODELVIEW_MATRIX)", [&](GLES& g) { g.glGetBooleanv(GL_MODELVIEW_MATRIX, b); }, kAssertion},
        {"glGetBooleanv(CURRENT_COLOR)", [&](GLES& g) { g.glGetBooleanv(GL_CURRENT_COLOR, b); },
         "not implemented: TODO: type conversion for FloatSpecial"},
        {"glGetBooleanv(FOG_COLOR)", [&](GLES& g) { g.glGetBooleanv(GL_FOG_COLOR, b); }, "Unhandled parameter name: 0xb66"},
        {"glGetFloatv(CURRENT_COLOR)", [&](GLES& g) { g.glGetFloatv(GL_CURRENT_COLOR, f); }, kAccepted},
        {"glGetFloatv(PROJECTION_MATRIX)", [&](GLES& g) { g.glGetFloatv(GL_PROJECTION_MATRIX, f); }, kAccepted},
        {"glGetFloatv(MATRIX_MODE)", [&](GLES& g) { g.glGetFloatv(GL_MATRIX_MODE, f); },
         "not implemented: TODO: type conversion for Int"},
        {"glGetFloatv(BLEND)", [&](GLES& g) { g.glGetFloatv(GL_BLEND, f); },
         "not implemented: TODO: type conversion for Boolean"},
        {"glGetIntegerv(VIEWPORT)", [&](GLES& g) { g.glGetIntegerv(GL_VIEWPORT, i); }, kAccepted},
        {"glGetIntegerv(POINT_SIZE_MAX)", [&](GLES& g) { g.glGetIntegerv(GL_POINT_SIZE_MAX, i); }, kAccepted},
        {"glGetIntegerv(LINE_WIDTH)", [&](GLES& g) { g.glGetIntegerv(GL_LINE_WIDTH, i); }, kAssertion},
        {"glGetIntegerv(BLEND)", [&](GLES& g) { g.glGetIntegerv(GL_BLEND, i); }, kAssertion},
        {"glGetIntegerv(ALPHA_TEST_REF)", [&](GLES& g) { g.glGetIntegerv(GL_ALPHA_TEST_REF, i); }, kAssertion},
        {"glGetIntegerv(0x1234)", [&](GLES& g) { g.glGetIntegerv(0x1234, i); }, "Unhandled parameter name: 0x1234"},
        {"glGetTexEnviv(TEXTURE_ENV, TEXTURE_ENV_MODE)",
         [&](GLES& g) { g.glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, i); }, kAccepted},
        {"glGetTexEnviv(TEXTURE_ENV, TEXTURE_ENV_COLOR)",
         [&](GLES& g) { g.glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, i); }, kAssertion},
        {"glGetTexEnviv(TEXTURE_2D, TEXTURE_ENV_MODE)",
         [&](GLES& g) { g.glGetTexEnviv(GL_TEXTURE_2D, GL_TEXTURE_ENV_MODE, i); }, kAssertion},
        {"glGetTexEnviv(TEXTURE_ENV, 0x1234)", [&](GLES& g) { g.glGetTexEnviv(GL_TEXTURE_ENV, 0x1234, i); },
         "Unhandled parameter name: 0x1234"},
        {"glGetTexEnvfv(TEXTURE_ENV, RGB_SCALE)", [&](GLES& g) { g.glGetTexEnvfv(GL_TEXTURE_ENV, GL_RGB_SCALE, f); },
         kAccepted},
        {"glGetTexEnvfv(TEXTURE_ENV, COMBINE_RGB)", [&](GLES& g) { g.glGetTexEnvfv(GL_TEXTURE_ENV, GL_COMBINE_RGB, f); },
         kAssertion},
        {"glGetTexEnvfv(POINT_SPRITE, TEXTURE_ENV_COLOR)",
         [&](GLES& g) { g.glGetTexEnvfv(GL_POINT_SPRITE, GL_TEXTURE_ENV_COLOR, f); }, kAssertion},
    };
    run_cases(cases);
}

// Booleans from float and integer state: non-zero is true.
TEST_F(StateChecks, BooleanAnswersOfFloatAndIntegerState) {
    // Starts at 7, which is neither answer, so a query that wrote nothing fails the first check.
    // After that the expected values alternate 1, 0, 1, 0, so a stale answer fails as well.
    GLboolean answer = 7;
    // The state is set on the driver directly, which keeps the layer's setters out of this test.
    gl2().glLineWidth(2.0f);
    ASSERT_EQ(stop_message([&] { gles().glGetBooleanv(GL_LINE_WIDTH, &answer); }), "");
    EXPECT_EQ(answer, 1);
    // A float state of exactly zero, the false case; the factor is the one queried next.
    gl2().glPolygonOffset(0.0f, 0.0f);
    ASSERT_EQ(stop_message([&] { gles().glGetBooleanv(GL_POLYGON_OFFSET_FACTOR, &answer); }), "");
    EXPECT_EQ(answer, 0);
    // An integer state whose value is an enumeration: any matrix mode is non-zero, so the answer
    // is 1 rather than the low byte of the value.
    gl2().glMatrixMode(GL_PROJECTION);
    ASSERT_EQ(stop_message([&] { gles().glGetBooleanv(GL_MATRIX_MODE, &answer); }), "");
    EXPECT_EQ(answer, 1);
    // The false case for integer state.
    gl2().glClearStencil(0);
    ASSERT_EQ(stop_message([&] { gles().glGetBooleanv(GL_STENCIL_CLEAR_VALUE, &answer); }), "");
    EXPECT_EQ(answer, 0);
    // Puts back the initial matrix mode, which was changed above just to have a value to query.
    gl2().glMatrixMode(GL_MODELVIEW);
}

// Each glTexEnv form looks at the target first and then at which names that target allows, and the
// six forms do not agree on either, so they are listed one after another.
TEST_F(StateChecks, TextureEnvironmentByTarget) {
    // GL_TEXTURE_2D with GL_TEXTURE_ENV_MODE passes glTexEnvf and glTexEnvi, but is not
    // implemented in the other four. The filter control target takes the LOD bias and the point
    // sprite target GL_COORD_REPLACE; other names tried there assert. Texts for an unknown target
    // differ too: glTexEnvf prints it in decimal, so 0x1234 becomes 4660, glTexEnvi prints target
    // and name in upper-case hexadecimal, and the rest say just "not implemented".
    std::vector<CheckCase> cases = {
        // glTexEnvf
        {"glTexEnvf(TEXTURE_ENV, TEXTURE_ENV_MODE)",
         [](GLES& g) { g.glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE); }, kAccepted},
        {"glTexEnvf(TEXTURE_ENV, TEXTURE_ENV_COLOR)",
         [](GLES& g) { g.glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, 1.0f); },
         "Parameter 0x2201 has component count 4, 1 given."},
        {"glTexEnvf(TEXTURE_ENV, 0x1234)", [](GLES& g) { g.glTexEnvf(GL_TEXTURE_ENV, 0x1234, 1.0f); },
         "Unhandled parameter name: 0x1234"},
        {"glTexEnvf(TEXTURE_2D, TEXTURE_ENV_MODE)",
         [](GLES& g) { g.glTexEnvf(GL_TEXTURE_2D, GL_TEXTURE_ENV_MODE, GL_MODULATE); }, kAccepted},
        {"glTexEnvf(TEXTURE_2D, RGB_SCALE)", [](GLES& g) { g.glTexEnvf(GL_TEXTURE_2D, GL_RGB_SCALE, 1.0f); }, kAssertion},
        {"glTexEnvf(TEXTURE_FILTER_CONTROL, TEXTURE_LOD_BIAS)",
         [](GLES& g) { g.glTexEnvf(GL_TEXTURE_FILTER_CONTROL_EXT, GL_TEXTURE_LOD_BIAS_EXT, 0.5f); }, kAccepted},
        {"glTexEnvf(TEXTURE_FILTER_CONTROL, TEXTURE_ENV_MODE)",
         [](GLES& g) { g.glTexEnvf(GL_TEXTURE_FILTER_CONTROL_EXT, GL_TEXTURE_ENV_MODE, 0.5f); }, kAssertion},
        {"glTexEnvf(POINT_SPRITE, COORD_REPLACE)", [](GLES& g) { g.glTexEnvf(GL_POINT_SPRITE, GL_COORD_REPLACE, 1.0f); },
         kAccepted},
        {"glTexEnvf(POINT_SPRITE, TEXTURE_ENV_MODE)",
         [](GLES& g) { g.glTexEnvf(GL_POINT_SPRITE, GL_TEXTURE_ENV_MODE, 1.0f); }, kAssertion},
        {"glTexEnvf(0x1234, ...)", [](GLES& g) { g.glTexEnvf(0x1234, GL_TEXTURE_ENV_MODE, 1.0f); },
         "not implemented: TexEnvf target 4660"},
        // glTexEnvx
        {"glTexEnvx(TEXTURE_ENV, TEXTURE_ENV_COLOR)",
         [](GLES& g) { g.glTexEnvx(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, 65536); }, kAssertion},
        {"glTexEnvx(TEXTURE_2D, ...)", [](GLES& g) { g.glTexEnvx(GL_TEXTURE_2D, GL_TEXTURE_ENV_MODE, GL_MODULATE); },
         "not implemented"},
        {"glTexEnvx(TEXTURE_FILTER_CONTROL, TEXTURE_LOD_BIAS)",
         [](GLES& g) { g.glTexEnvx(GL_TEXTURE_FILTER_CONTROL_EXT, GL_TEXTURE_LOD_BIAS_EXT, 32768); }, kAccepted},
        {"glTexEnvx(POINT_SPRITE, RGB_SCALE)", [](GLES& g) { g.glTexEnvx(GL_POINT_SPRITE, GL_RGB_SCALE, 65536); },
         kAssertion},
        {"glTexEnvx(0x1234, ...)", [](GLES& g) { g.glTexEnvx(0x1234, GL_TEXTURE_ENV_MODE, 1); }, "not implemented"},
        // glTexEnvi
        {"glTexEnvi(TEXTURE_ENV, COMBINE_RGB)", [](GLES& g) { g.glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_ADD); },
         kAccepted},
        {"glTexEnvi(TEXTURE_ENV, TEXTURE_ENV_COLOR)",
         [](GLES& g) { g.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, 1); },
         "Parameter 0x2201 has component count 4, 1 given."},
        {"glTexEnvi(TEXTURE_2D, TEXTURE_ENV_MODE)",
         [](GLES& g) { g.glTexEnvi(GL_TEXTURE_2D, GL_TEXTURE_ENV_MODE, GL_MODULATE); }, kAccepted},
        {"glTexEnvi(TEXTURE_2D, RGB_SCALE)", [](GLES& g) { g.glTexEnvi(GL_TEXTURE_2D, GL_RGB_SCALE, 1); }, kAssertion},
        {"glTexEnvi(POINT_SPRITE, COORD_REPLACE)", [](GLES& g) { g.glTexEnvi(GL_POINT_SPRITE, GL_COORD_REPLACE, 1); },
         kAccepted},
        {"glTexEnvi(0x1234, TEXTURE_ENV_MODE)", [](GLES& g) { g.glTexEnvi(0x1234, GL_TEXTURE_ENV_MODE, 1); },
         "not implemented: target 0x1234, pname 0x2200"},
        {"glTexEnvi(0xABCD, 0x8ABC)", [](GLES& g) { g.glTexEnvi(0xABCD, 0x8ABC, 1); },
         "not implemented: target 0xABCD, pname 0x8ABC"},
        // glTexEnvfv
        {"glTexEnvfv(TEXTURE_ENV, TEXTURE_ENV_COLOR)",
         [](GLES& g) { g.glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, kFour); }, kAccepted},
        {"glTexEnvfv(TEXTURE_ENV, 0x1234)", [](GLES& g) { g.glTexEnvfv(GL_TEXTURE_ENV, 0x1234, kFour); },
         "Unhandled parameter name: 0x1234"},
        {"glTexEnvfv(TEXTURE_2D, ...)", [](GLES& g) { g.glTexEnvfv(GL_TEXTURE_2D, GL_TEXTURE_ENV_MODE, kFour); },
         "not implemented"},
        {"glTexEnvfv(TEXTURE_FILTER_CONTROL, TEXTURE_LOD_BIAS)",
         [](GLES& g) { g.glTexEnvfv(GL_TEXTURE_FILTER_CONTROL_EXT, GL_TEXTURE_LOD_BIAS_EXT, kFour); }, kAccepted},
        {"glTexEnvfv(POINT_SPRITE, COORD_REPLACE)",
         [](GLES& g) { g.glTexEnvfv(GL_POINT_SPRITE, GL_COORD_REPLACE, kFour); }, kAccepted},
        {"glTexEnvfv(0x1234, ...)", [](GLES& g) { g.glTexEnvfv(0x1234, GL_TEXTURE_ENV_MODE, kFour); }, "not implemented"},
        // glTexEnvxv
        {"glTexEnvxv(TEXTURE_ENV, COMBINE_ALPHA)", [](GLES& g) {
             // One element is enough, because the combine function has a component count of one,
             // and it is given raw as an enumeration.
             const GLfixed value[1] = {GL_MODULATE};
             g.glTexEnvxv(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, value);
         }, kAccepted},
        {"glTexEnvxv(TEXTURE_2D, ...)", [](GLES& g) { g.glTexEnvxv(GL_TEXTURE_2D, GL_TEXTURE_ENV_MODE, kFourFixed); },
         "not implemented"},
        {"glTexEnvxv(TEXTURE_FILTER_CONTROL, TEXTURE_LOD_BIAS)",
         [](GLES& g) { g.glTexEnvxv(GL_TEXTURE_FILTER_CONTROL_EXT, GL_TEXTURE_LOD_BIAS_EXT, kFourFixed); }, kAccepted},
        {"glTexEnvxv(POINT_SPRITE, TEXTURE_ENV_MODE)",
         [](GLES& g) { g.glTexEnvxv(GL_POINT_SPRITE, GL_TEXTURE_ENV_MODE, kFourFixed); }, kAssertion},
        {"glTexEnvxv(0x1234, ...)", [](GLES& g) { g.glTexEnvxv(0x1234, GL_TEXTURE_ENV_MODE, kFourFixed); },
         "not implemented"},
        // glTexEnviv
        {"glTexEnviv(TEXTURE_ENV, TEXTURE_ENV_MODE)",
         [](GLES& g) { g.glTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, kFourInt); }, kAccepted},
        {"glTexEnviv(TEXTURE_2D, ...)", [](GLES& g) { g.glTexEnviv(GL_TEXTURE_2D, GL_TEXTURE_ENV_MODE, kFourInt); },
         "not implemented"},
        {"glTexEnviv(TEXTURE_FILTER_CONTROL, TEXTURE_ENV_MODE)",
         [](GLES& g) { g.glTexEnviv(GL_TEXTURE_FILTER_CONTROL_EXT, GL_TEXTURE_ENV_MODE, kFourInt); }, kAssertion},
        {"glTexEnviv(0x1234, ...)", [](GLES& g) { g.glTexEnviv(0x1234, GL_TEXTURE_ENV_MODE, kFourInt); },
         "not implemented"},
    };
    // Accepted rows are judged by the layer alone. GL_TEXTURE_2D is no environment target in
    // OpenGL, so a driver may well record an error for those rows, which run_cases discards.
    run_cases(cases);
}

// Vector fixed forms convert exactly the entry's count of values.
TEST_F(StateChecks, VectorFixedFormsConvertTheEntrysCount) {
    // In 16.16 these are 1.0, 0.5, 0.25 and 0.0: four different values, so a swapped or repeated
    // component would show.
    const GLfixed color[4] = {65536, 32768, 16384, 0};
    // The array has exactly the four elements of the entry's count; converting more would read
    // past its end.
    ASSERT_EQ(stop_message([&] { gles().glTexEnvxv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, color); }), "");
    GLfloat read[4] = {};
    // The initial environment colour is all zeros, so the first three components prove that the
    // values arrived; the fourth would read 0 either way.
    gl2().glGetTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, read);
    EXPECT_EQ(read[0], 1.0f);
    EXPECT_EQ(read[1], 0.5f);
    EXPECT_EQ(read[2], 0.25f);
    EXPECT_EQ(read[3], 0.0f);
    // A single element, to match a count of one. As an enumeration it has to come through
    // unconverted, unlike the colour above.
    const GLfixed combine[1] = {GL_INTERPOLATE};
    ASSERT_EQ(stop_message([&] { gles().glTexEnvxv(GL_TEXTURE_ENV, GL_COMBINE_RGB, combine); }), "");
    GLint mode = 0;
    gl2().glGetTexEnviv(GL_TEXTURE_ENV, GL_COMBINE_RGB, &mode);
    // The initial combine function is GL_MODULATE, so this value can only come from the call.
    EXPECT_EQ(mode, GL_INTERPOLATE);
}

// The description names the desktop driver on one line's worth of fields.
TEST_F(StateChecks, DescriptionNamesTheDriver) {
    // The text comes from the running context, so the checks look for fragments instead of
    // comparing the whole line.
    const std::string description = gles().description();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(description.rfind("OpenGL ", 0), 0u);
    // Ties the test to Mesa's software renderer: on another driver these two checks fail even if
    // the layer is right, and the description is printed to show why.
    EXPECT_NE(description.find(" / Mesa"), std::string::npos) << description;
    EXPECT_NE(description.find("llvmpipe"), std::string::npos) << description;
}

// Uses plain TEST without the fixture, because it looks only at the tables and needs no OpenGL
// context.
TEST(ParamTables, SizesAndLookups) {
    // The exact sizes make an accidental addition or loss visible; a deliberate change to either
    // table has to update its number here.
    EXPECT_EQ(GET_PARAMS.size(), 139u);
    EXPECT_EQ(CAPABILITIES.size(), 36u);
    // Compares each pair once, starting j after i, which is 9591 comparisons for 139 entries. With
    // a repeated name, a lookup could return one entry and hide the other.
    for (size_t i = 0; i < GET_PARAMS.size(); ++i)
        for (size_t j = i + 1; j < GET_PARAMS.size(); ++j) EXPECT_NE(GET_PARAMS[i].name, GET_PARAMS[j].name);
    const ParamEntry* entry = find_param(GET_PARAMS, GL_COLOR_CLEAR_VALUE);
    // Fatal, because the next checks dereference the pointer.
    ASSERT_NE(entry, nullptr);
    // FloatSpecial is the type that glGetBooleanv refuses to convert, so it has to stay distinct
    // from an ordinary float.
    EXPECT_EQ(entry->type, ParamType::FloatSpecial);
    EXPECT_EQ(entry->count, 4);
    EXPECT_EQ(find_param(TEX_ENV_PARAMS, GL_TEXTURE_ENV_COLOR)->count, 4);
    // A desktop name that is absent from the table: a failed lookup gives a null pointer, which
    // callers must test before use.
    EXPECT_EQ(find_param(TEX_PARAMS, GL_TEXTURE_MAX_LEVEL), nullptr);
    // The same spelling appears in the stop that QueryRules expects for glGetBooleanv of
    // GL_CURRENT_COLOR.
    EXPECT_EQ(param_type_name(ParamType::FloatSpecial), "FloatSpecial");
}

}  // namespace
}  // namespace qvx::testing
