// What the runtime's tests share: a machine over fresh guest memory.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "guest_memory.h"
#include "host/guest_access.h"
#include "host/machine.h"
#include "objc/objc_runtime.h"
#include "uikit/uikit_clock.h"

namespace objc_test {

// A game class as the game's image lays one out, in 0x100 bytes at `at`:
// class, metaclass, their read-only records and the name, under superclass
// (its metaclass under the superclass's, the root metaclass as isa),
// registered by name as the loader does.
inline uint32_t put_game_class(qvx::Machine& machine, uint32_t at, const std::string& name, uint32_t superclass,
                               uint32_t instance_size = 16) {
    const auto word = [&](uint32_t addr) { return qvx::read_guest_u32(machine.mem, addr); };
    const auto put_word = [&](uint32_t addr, uint32_t value) { qvx::write_guest_u32(machine.mem, addr, value); };
    const uint32_t meta = at + 0x20, ro = at + 0x40, meta_ro = at + 0x80, name_at = at + 0xC0;
    const uint32_t root_meta = word(qvx::class_by_name(machine, "NSObject"));
    put_word(at, meta);
    put_word(at + 4, superclass);
    put_word(at + 16, ro);
    put_word(meta, root_meta);
    put_word(meta + 4, superclass ? word(superclass) : at);
    put_word(meta + 16, meta_ro);
    put_word(ro + 8, instance_size);
    std::memcpy(machine.mem + name_at, name.c_str(), name.size() + 1);
    put_word(ro + 16, name_at);
    put_word(meta_ro, 1);
    put_word(meta_ro + 8, 20);
    put_word(meta_ro + 16, name_at);
    machine.objc.classes[name] = at;
    return at;
}

class MachineTest : public ::testing::Test {
protected:
    void SetUp() override {
        uint8_t* mem = qvx::platform::reserve_guest_memory();
        ASSERT_NE(mem, nullptr);
        machine = qvx::machine_new(mem, {});
        // A run loop entered by UIApplicationMain ends at once when idle.
        machine.app.uikit_clock = std::make_shared<qvx::ManualClock>(0.0);
    }

    uint32_t word(uint32_t addr) const { return qvx::read_guest_u32(machine.mem, addr); }
    void put_word(uint32_t addr, uint32_t value) { qvx::write_guest_u32(machine.mem, addr, value); }
    // Writes a NUL-terminated string; answers its address.
    uint32_t put_cstr(uint32_t addr, const std::string& text) {
        std::memcpy(machine.mem + addr, text.c_str(), text.size() + 1);
        return addr;
    }

    // The game class above, on this machine.
    uint32_t put_game_class(uint32_t at, const std::string& name, uint32_t superclass, uint32_t instance_size = 16) {
        return objc_test::put_game_class(machine, at, name, superclass, instance_size);
    }
    // A game method: cls answers the selector of name with the IMP.
    void put_method(uint32_t cls, const std::string& name, uint32_t imp) {
        machine.objc.methods[cls][qvx::sel_register_name(machine, name)] = imp;
    }

    qvx::Machine machine;
};

}  // namespace objc_test
