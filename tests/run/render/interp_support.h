// What the interpolation tests share: matrices of known turns and moves,
// and a machine over fresh guest memory with interpolation set up.
#pragma once

#include <gtest/gtest.h>

#include <cmath>

#include "guest_memory.h"
#include "host/hooks.h"
#include "host/machine.h"
#include "render/interpolation.h"

namespace interp_test {

// A turn about the y axis by degrees, every axis of length scale.
inline qvx::Matrix rot_y(float degrees, float scale = 1) {
    const float a = degrees * 3.14159265358979f / 180.0f;
    const float c = std::cos(a) * scale, s = std::sin(a) * scale;
    return {c, 0, -s, 0, 0, scale, 0, 0, s, 0, c, 0, 0, 0, 0, 1};
}

inline qvx::Matrix with_translation(qvx::Matrix m, float x, float y, float z) {
    m[12] = x;
    m[13] = y;
    m[14] = z;
    return m;
}

// The identity moved along x (no negative zeros, so printed values stay plain).
inline qvx::Matrix at_x(float x) { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, 0, 0, 1}; }

class InterpTest : public ::testing::Test {
protected:
    void SetUp() override {
        uint8_t* mem = qvx::platform::reserve_guest_memory();
        ASSERT_NE(mem, nullptr);
        machine = qvx::machine_new(mem, {});
        cpu.mem = mem;
        cpu.r[13] = kStack;
    }
    void TearDown() override {
        qvx::interp_init_mode(machine, qvx::INTERP_OFF);
        qvx::set_extra_pass(false);
    }

    static constexpr uint32_t kStack = 0xF0700000u;
    qvx::Machine machine;
    Cpu cpu{};
};

}  // namespace interp_test
