/*
 * Delivers Objective-C messages sent by the game and by host code. send_message and send_selector
 * put receiver, selector and up to two arguments into the guest registers and enter msg_send.
 * msg_send picks the start class, runs a pending +initialize unless the send is to super, and asks
 * lookup_imp for a body, which it finds by walking up the superclasses and caches in machine.objc.
 * A game body runs on the cpu, a host body is called with MsgArgs, and an unanswered message is
 * counted by record_missing. A send can halt the cpu, so cpu.halt needs a test before the caller
 * goes on.
 */
#include "objc/dispatch.h"

#include <array>
#include <mutex>

#include "host/game_library.h"
#include "host/guest_access.h"
#include "host/guest_call.h"
#include "host/machine.h"
#include "objc/method_matchers.h"
#include "support/stop.h"

namespace qvx {
namespace {

// A chain longer than this (or one that loops) resolves to nothing.
constexpr uint32_t kLookupDepth = 64;

// Order matters: the first matcher with an answer wins, so a row in a later one cannot replace a
// basic_method row for the same class and selector.
constexpr std::array<MethodMatcher, 5> kMatchers = {basic_method, native_method, foundation_method,
                                                    avaudioplayer_method, touch_method};

// The argument registers, r12 and the link register, which a called function may overwrite while
// an outer call still needs them.
struct SavedRegisters {
    uint32_t r[4], r12, lr;
};
SavedRegisters save_registers(const Cpu& cpu) {
    return {{cpu.r[0], cpu.r[1], cpu.r[2], cpu.r[3]}, cpu.r[12], cpu.r[14]};
}
void restore_registers(Cpu& cpu, const SavedRegisters& saved) {
    for (int i = 0; i < 4; ++i) cpu.r[i] = saved.r[i];
    cpu.r[12] = saved.r12;
    cpu.r[14] = saved.lr;
}

// "-[UIView setFoo:]", "+[NSObject foo]".
std::string missing_key(bool meta, std::string_view class_name, std::string_view selector) {
    std::string key(1, meta ? '+' : '-');
    key += '[';
    key += class_name;
    key += ' ';
    key += selector;
    key += ']';
    return key;
}

// Counts a message nothing answered under the nearest Apple class above the
// start class, which is the class that lacks a host method.
void record_missing(Machine& machine, const Cpu& cpu, ObjcClass start, ObjcId receiver, std::string_view selector) {
    const ObjcRuntime& rt = machine.objc;
    std::string name = "nil";
    bool meta = false;
    if (start != 0) {
        const ClassInfo* info = nullptr;
        ObjcClass current = start;
        for (uint32_t visited = 0; current != 0 && visited <= kLookupDepth; ++visited) {
            if (auto it = rt.class_info.find(current); it != rt.class_info.end()) {
                info = &it->second;
                break;
            }
            current = class_superclass(machine, current);
        }
        if (info) {
            name = info->name;
            meta = info->is_meta;
        } else {
            name = class_name(machine, start);
            meta = class_is_meta(machine, start);
        }
    }
    std::string key = missing_key(meta, name, selector);
    const ObjcId receiver_handle = meta ? receiver : start;
    std::string receiver_class = receiver_handle == 0 ? std::string("nil") : class_name(machine, receiver_handle);

    ObjcRuntime& writable = machine.objc;
    std::lock_guard lock(*writable.report_lock.mutex);
    // Only the first sighting of a key sets the class, the order (0 for the first key, 1 for the
    // second) and the caller, taken from the link register.
    auto [it, added] = writable.missing.try_emplace(std::move(key));
    if (added) {
        it->second.receiver_class = std::move(receiver_class);
        it->second.order = static_cast<uint32_t>(writable.missing.size() - 1);
        it->second.first_caller = cpu.r[14];
    }
    ++it->second.count;
}

}  // namespace

std::span<const MethodMatcher> method_matchers() { return kMatchers; }

NativeMethod match_method_rows(std::span<const MethodRow> rows, std::string_view class_name, bool is_meta,
                               std::string_view selector) {
    for (const MethodRow& row : rows)
        if (row.class_method == is_meta && row.selector == selector && row.class_name == class_name) return row.body;
    return nullptr;
}

uint32_t message_argument_slot(const Machine& machine, const Cpu& cpu, uint32_t k) {
    // Slots 0 to 3 are registers and later ones stack words: slot 5 is read at r13 + 4.
    if (k < 4) return cpu.r[k];
    return read_guest_u32(machine.mem, cpu.r[13] + 4 * (k - 4));
}

ResolvedImp lookup_imp(Machine& machine, ObjcClass cls, ObjcSel selector) {
    ObjcRuntime& rt = machine.objc;
    const uint64_t key = imp_cache_key(cls, selector);
    if (auto it = rt.imp_cache.find(key); it != rt.imp_cache.end()) return it->second;
    const std::string name = selector_name(machine, selector);
    ResolvedImp result;
    ObjcClass current = cls;
    for (uint32_t visited = 0; current != 0 && visited < kLookupDepth; ++visited) {
        // At each class the game's own methods come before the host's, so a game override wins
        // over a host method of that class or one above.
        if (auto methods = rt.methods.find(current); methods != rt.methods.end()) {
            if (auto imp = methods->second.find(selector); imp != methods->second.end()) {
                result = {ResolvedImp::Guest, imp->second, nullptr};
                break;
            }
        }
        if (auto info = rt.class_info.find(current); info != rt.class_info.end()) {
            NativeMethod found = nullptr;
            for (MethodMatcher matcher : kMatchers)
                if ((found = matcher(info->second.name, info->second.is_meta, name))) break;
            if (found) {
                result = {ResolvedImp::Native, 0, found};
                break;
            }
        }
        current = class_superclass(machine, current);
    }
    // A failed search is cached too, so the game's methods must be registered before the first
    // lookup that should see them.
    rt.imp_cache.emplace(key, result);
    return result;
}

void msg_send(Machine& machine, Cpu& cpu, SendMode mode) {
    ObjcId receiver;
    ObjcSel selector;
    ObjcClass start;
    uint32_t first_arg = 2;
    if (mode == SendMode::Super) {
        // r0 points to two words, the receiver and a class; the search starts above that class,
        // not above the receiver's own, or an inherited method's super call would find itself
        // again.
        const uint32_t record = cpu.r[0];
        receiver = read_guest_u32(machine.mem, record);
        const ObjcClass cls = read_guest_u32(machine.mem, record + 4);
        cpu.r[0] = receiver;
        start = class_superclass(machine, cls);
        selector = cpu.r[1];
    } else {
        if (mode == SendMode::Plain) {
            receiver = cpu.r[0];
            selector = cpu.r[1];
            if (receiver == 0) {
                // r0 is already 0; clearing r1 makes a 64-bit result zero as well.
                cpu.r[1] = 0;
                return;
            }
        } else {
            // r0 holds the address for the returned struct, so everything else sits one register
            // later.
            receiver = cpu.r[1];
            selector = cpu.r[2];
            first_arg = 3;
            if (receiver == 0) return;
        }
        start = object_class(machine, receiver);
        // A class receiving a message is initialised itself, not its metaclass.
        send_initialize(machine, cpu, class_is_meta(machine, start) ? receiver : start);
        if (cpu.halt != 0) return;
    }

    const ResolvedImp imp = lookup_imp(machine, start, selector);
    switch (imp.kind) {
        case ResolvedImp::Guest: {
            const GameLibrary& library = game_library();
            // A game body takes its arguments from the registers and leaves its result there; an
            // address without a function in the library goes to rc_trap.
            if (RcFn fn = library.rc_lookup(imp.imp))
                fn(&cpu);
            else
                library.rc_trap(&cpu, imp.imp, HALT_UNTRANSLATED);
            return;
        }
        case ResolvedImp::Native: {
            const uint32_t value = imp.native(machine, cpu, MsgArgs{receiver, selector, first_arg});
            if (mode != SendMode::Stret) cpu.r[0] = value;
            return;
        }
        case ResolvedImp::Missing: {
            const std::string name = selector_name(machine, selector);
            record_missing(machine, cpu, start, receiver, name);
            if (mode == SendMode::Stret) return;
            // initWithFoo: gives back the receiver, so that an alloc and init chain keeps its
            // object; a name without that prefix yields 0.
            cpu.r[0] = name.size() >= 4 && name.starts_with("init") ? receiver : 0;
            cpu.r[1] = 0;
            return;
        }
    }
}

void send_initialize(Machine& machine, Cpu& cpu, ObjcClass cls) {
    if (cls == 0) return;
    // Counted as initialised from here on, so nothing sent while its
    // +initialize runs starts it again.
    if (!machine.objc.initialized.insert(cls).second) return;
    const ObjcClass superclass = class_superclass(machine, cls);
    // Superclasses come first, as a class's +initialize may rely on theirs.
    if (superclass != 0 && !class_is_meta(machine, superclass)) send_initialize(machine, cpu, superclass);
    // The message that set this off still has its arguments in these registers.
    const SavedRegisters saved = save_registers(cpu);
    cpu.r[0] = cls;
    cpu.r[1] = sel_register_name(machine, "initialize");
    msg_send(machine, cpu, SendMode::Plain);
    restore_registers(cpu, saved);
}

uint32_t send_selector(Machine& machine, Cpu& cpu, ObjcId receiver, ObjcSel selector,
                       std::initializer_list<uint32_t> args) {
    // Receiver and selector fill r0 and r1, which leaves r2 and r3. Only r0 comes back; the
    // restore drops the high half of a 64-bit result in r1.
    if (args.size() > 2) stop_program("send: too many arguments");
    const SavedRegisters saved = save_registers(cpu);
    cpu.r[0] = receiver;
    cpu.r[1] = selector;
    uint32_t reg = 2;
    for (uint32_t arg : args) cpu.r[reg++] = arg;
    msg_send(machine, cpu, SendMode::Plain);
    const uint32_t result = cpu.r[0];
    restore_registers(cpu, saved);
    return result;
}

uint32_t send_message(Machine& machine, Cpu& cpu, ObjcId receiver, std::string_view selector,
                      std::initializer_list<uint32_t> args) {
    if (args.size() > 2) stop_program("send: too many arguments");
    return send_selector(machine, cpu, receiver, sel_register_name(machine, selector), args);
}

}  // namespace qvx
