// A machine on the manual clock with a test class whose methods are host
// functions of the test: each message to it is recorded (receiver, selector,
// r2) and may run an action of the test inside the message.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "objc/dispatch.h"
#include "objc/host_objects.h"
#include "objc_machine.h"
#include "uikit/uikit_clock.h"

namespace uikit_test {

struct Received {
    uint32_t receiver = 0;
    std::string selector;
    uint32_t argument = 0;  // r2: the timer or the notification
    bool operator==(const Received&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Received& r) {
    return os << "{" << std::hex << r.receiver << " " << r.selector << " " << r.argument << std::dec << "}";
}

class UikitTest : public objc_test::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        current = this;
        clock = std::make_shared<qvx::ManualClock>(0.0);
        machine.app.uikit_clock = clock;
        std::memset(&cpu, 0, sizeof cpu);
        cpu.mem = machine.mem;
        cpu.r[13] = 0xF0000000;
        cpu.r[14] = 0x4321;
        test_class = put_game_class(0x2000, "Listener", qvx::class_by_name(machine, "NSObject"));
        other_class = put_game_class(0x2100, "OtherListener", qvx::class_by_name(machine, "NSObject"));
    }
    void TearDown() override { current = nullptr; }

public:  // the cases' own lambdas use them too

    // Messages selector to instances of cls go to the recorder.
    void answer(uint32_t cls, const std::string& selector) {
        machine.objc.imp_cache[qvx::imp_cache_key(cls, sel(selector))] = {qvx::ResolvedImp::Native, 0, &record};
    }
    // ... and run action inside the message, after it is recorded.
    void answer(uint32_t cls, const std::string& selector, std::function<void()> action) {
        answer(cls, selector);
        actions[{cls, selector}] = std::move(action);
    }
    uint32_t object(uint32_t cls) { return qvx::allocate_object(machine, cls); }
    uint32_t sel(const std::string& name) { return qvx::sel_register_name(machine, name); }
    uint32_t string(const std::string& text) { return qvx::make_ns_string(machine, text); }

    // A plain send as the guest makes it: two arguments in r2 and r3, the
    // rest on the stack.
    uint32_t send(uint32_t receiver, const std::string& name, std::vector<uint32_t> args = {}) {
        cpu.r[0] = receiver;
        cpu.r[1] = sel(name);
        for (size_t i = 0; i < args.size(); ++i) {
            if (i < 2)
                cpu.r[2 + i] = args[i];
            else
                put_word(cpu.r[13] + 4 * static_cast<uint32_t>(i - 2), args[i]);
        }
        qvx::msg_send(machine, cpu, qvx::SendMode::Plain);
        return cpu.r[0];
    }
    uint32_t class_named(const std::string& name) { return qvx::class_by_name(machine, name); }

    static uint32_t record(qvx::Machine& m, Cpu& c, const qvx::MsgArgs& a) {
        UikitTest& t = *current;
        const std::string name = qvx::selector_name(m, a.selector);
        t.received.push_back({a.receiver, name, c.r[2]});
        if (auto it = t.actions.find({qvx::object_class(m, a.receiver), name}); it != t.actions.end()) it->second();
        return 0;
    }

    inline static UikitTest* current = nullptr;
    std::shared_ptr<qvx::ManualClock> clock;
    Cpu cpu;
    uint32_t test_class = 0, other_class = 0;
    std::vector<Received> received;
    std::map<std::pair<uint32_t, std::string>, std::function<void()>> actions;
};

}  // namespace uikit_test
