// What the in-process host tests share: a machine over fresh guest memory,
// published for the library callbacks, with the hand-written test game
// library loaded.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "guest_memory.h"
#include "host/game_library.h"
#include "host/machine.h"

namespace host_test {

inline const std::string kLibraries = HOST_TEST_LIBRARIES;

// The folder below kLibraries of the test program's game library.
#ifndef HOST_TEST_GAME
#define HOST_TEST_GAME "game"
#endif

// The first library loaded in a process stays for its life; every test that
// runs guest code wants this one.
inline void load_test_game() {
    qvx::Status loaded = qvx::load_game_library(kLibraries + "/" HOST_TEST_GAME);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
}

class HostTest : public ::testing::Test {
protected:
    void SetUp() override {
        load_test_game();
        uint8_t* mem = qvx::platform::reserve_guest_memory();
        ASSERT_NE(mem, nullptr);
        machine = qvx::machine_new(mem, {});
        qvx::publish_machine(&machine);
    }
    void TearDown() override { qvx::publish_machine(nullptr); }

    qvx::Machine machine;
};

}  // namespace host_test
