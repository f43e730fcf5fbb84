// The operation table on a real desktop context: one offscreen window for
// the whole test program, and the layer's stops caught as values.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "gles/gl2_functions.h"
#include "gles/gles.h"
#include "render/window.h"

namespace qvx::testing {

// The message of the layer's stop, or empty when the call ran through.
std::string stop_message(const std::function<void()>& call);

// True when a stop message is an assertion failure.
inline bool is_assertion(const std::string& message) { return message.rfind("assertion failed: ", 0) == 0; }

class LayerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    GLES& gles() { return *gles_; }
    // Drains the driver's error flag; answers the first error found.
    GLenum driver_error();

    static Gfx* gfx_;
    std::unique_ptr<GLES> gles_;
};

}  // namespace qvx::testing
