// Message dispatch: a message resolved along the receiver's superclass chain
// to a translated game method, a host method or nothing; +initialize sent
// once per class; the register conventions of the three send functions.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "objc/objc_runtime.h"

namespace qvx {

enum class SendMode { Plain = 0, Stret = 1, Super = 2 };  // objc_msgSend, _stret, objc_msgSendSuper2

// Argument index k of a message: register k below 4, else the stack word at
// sp + 4 (k - 4).
uint32_t message_argument_slot(const Machine& machine, const Cpu& cpu, uint32_t k);
// The j-th real argument (from 0) of a message.
inline uint32_t msg_arg(const Machine& machine, const Cpu& cpu, const MsgArgs& args, uint32_t j) {
    return message_argument_slot(machine, cpu, args.first_arg + j);
}

// How class answers selector; cached for the run, Missing included. Any
// result other than Missing means the class responds.
ResolvedImp lookup_imp(Machine& machine, ObjcClass cls, ObjcSel selector);

// Runs the message in the Cpu's registers; its result is in r0 (and r1).
void msg_send(Machine& machine, Cpu& cpu, SendMode mode);

// Sends +initialize to cls (superclasses first) unless it has had it.
void send_initialize(Machine& machine, Cpu& cpu, ObjcClass cls);

// A message from host code: the registers are saved around a plain send of
// receiver, selector and up to two arguments in r2 and r3; answers r0. More
// than two arguments stop the program.
uint32_t send_selector(Machine& machine, Cpu& cpu, ObjcId receiver, ObjcSel selector,
                       std::initializer_list<uint32_t> args = {});
uint32_t send_message(Machine& machine, Cpu& cpu, ObjcId receiver, std::string_view selector,
                      std::initializer_list<uint32_t> args = {});

}  // namespace qvx
