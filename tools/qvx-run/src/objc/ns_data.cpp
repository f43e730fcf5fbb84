// NSData and NSMutableData: byte buffers in guest memory that the game reads
// and writes directly. Buffers are never freed, so a pointer the game took
// stays valid; a buffer the host made keeps room to grow, so appends fill it
// in place and move to a block twice the needed size only when full.
#include <algorithm>
#include <array>

#include "host/machine.h"
#include "libc/guest_fs.h"
#include "libc/guest_heap.h"
#include "libc/guest_range.h"
#include "objc/foundation_methods.h"
#include "objc/foundation_rows.h"
#include "objc/host_objects.h"
#include "support/stop.h"
#include "uikit/shared_instances.h"

namespace qvx {
namespace {

// Wraps a buffer that already exists: the class methods make the HostData first, while the init
// methods store theirs into the object alloc made.
uint32_t make_in_class(Machine& machine, std::string_view class_name, HostData data) {
    return new_host_object(machine, class_name, data);
}

uint32_t data_class_empty(Machine& machine, Cpu&, const MsgArgs&) {
    return make_in_class(machine, "NSData", fresh_guest_data(machine, std::nullopt, 0));
}

uint32_t mutable_data_class_empty(Machine& machine, Cpu&, const MsgArgs&) {
    return make_in_class(machine, "NSMutableData", fresh_guest_data(machine, std::nullopt, 0));
}

// The new object takes the class name read from the receiver instead of a fixed one, so a message
// to a subclass gives an object of that subclass. The other constructors that call
// receiving_class_name do the same.
uint32_t data_with_length(Machine& machine, Cpu& cpu, const MsgArgs& args) {
    const uint32_t n = foundation_arg(machine, cpu, args, 0);
    return make_in_class(machine, receiving_class_name(machine, args.receiver),
                         fresh_guest_data(machine, std::nullopt, n));
}

uint32_t data_with_bytes(Machine& machine, Cpu& cpu, const MsgArgs& args) {
    const uint32_t p = foundation_arg(machine, cpu, args, 0), n = foundation_arg(machine, cpu, args, 1);
    return make_in_class(machine, receiving_class_name(machine, args.receiver), fresh_guest_data(machine, p, n));
}

// Keeps the game's own pointer, so later writes by the game through p show in the object. Capacity
// 0 marks a buffer with no room known to the host: append_guest_bytes then moves to a new block
// instead of writing past the end of the game's. The freeWhenDone: form comes here too and its
// flag is not read.
uint32_t data_with_bytes_no_copy(Machine& machine, Cpu& cpu, const MsgArgs& args) {
    const uint32_t p = foundation_arg(machine, cpu, args, 0), n = foundation_arg(machine, cpu, args, 1);
    return make_in_class(machine, receiving_class_name(machine, args.receiver), HostData{p, n, 0});
}

uint32_t data_with_contents_of_file(Machine& machine, Cpu& cpu, const MsgArgs& args) {
    const std::optional<std::vector<uint8_t>> bytes =
        read_guest_file(machine.fs, foundation_text_arg(machine, cpu, args, 0));
    // An unreadable path gives nil before any object is made; a file that reads as zero bytes
    // still gives a data object.
    if (!bytes) return 0;
    return make_data_object(machine, receiving_class_name(machine, args.receiver), *bytes);
}

// The init methods that build their buffer in place replace the receiver's HostData and return the
// receiver, so the pointer from alloc stays the object's identity.
uint32_t init_with_length(Machine& machine, Cpu& cpu, const MsgArgs& args) {
    store_host_object(machine, args.receiver,
                      fresh_guest_data(machine, std::nullopt, foundation_arg(machine, cpu, args, 0)));
    return args.receiver;
}

uint32_t init_with_bytes(Machine& machine, Cpu& cpu, const MsgArgs& args) {
    const uint32_t p = foundation_arg(machine, cpu, args, 0), n = foundation_arg(machine, cpu, args, 1);
    store_host_object(machine, args.receiver, fresh_guest_data(machine, p, n));
    return args.receiver;
}

// The init twin of data_with_bytes_no_copy, with the same capacity 0 and the same effect on a
// later append.
uint32_t init_with_bytes_no_copy(Machine& machine, Cpu& cpu, const MsgArgs& args) {
    const uint32_t p = foundation_arg(machine, cpu, args, 0), n = foundation_arg(machine, cpu, args, 1);
    store_host_object(machine, args.receiver, HostData{p, n, 0});
    return args.receiver;
}

// The bytes pass through a host vector into a buffer of the receiver's own, so the two objects
// share no memory and appending to one leaves the other alone.
uint32_t init_with_data(Machine& machine, Cpu& cpu, const MsgArgs& args) {
    const std::vector<uint8_t> bytes = foundation_bytes_arg(machine, cpu, args, 0);
    store_host_object(machine, args.receiver, fresh_host_data(machine, bytes));
    return args.receiver;
}

// The receiver stays as alloc left it; the answer is a new object.
uint32_t init_with_contents_of_file(Machine& machine, Cpu& cpu, const MsgArgs& args) {
    const std::optional<std::vector<uint8_t>> bytes =
        read_guest_file(machine.fs, foundation_text_arg(machine, cpu, args, 0));
    if (!bytes) return 0;
    return make_data_object(machine, receiving_class_name(machine, args.receiver), *bytes);
}

// Gives the address of the present buffer. An append that outgrows the capacity moves the object
// to another block; a pointer taken earlier still reads, but it shows the old block and not the
// appended bytes.
uint32_t data_bytes(Machine& machine, Cpu&, const MsgArgs& args) {
    const HostData* data = host_object_as<HostData>(machine, args.receiver);
    return data ? data->bytes : 0;
}

uint32_t data_length(Machine& machine, Cpu&, const MsgArgs& args) {
    const HostData* data = host_object_as<HostData>(machine, args.receiver);
    return data ? data->length : 0;
}

uint32_t data_write_to_file(Machine& machine, Cpu& cpu, const MsgArgs& args) {
    // A receiver without data bytes counts as empty, so the write still goes ahead with zero
    // bytes.
    const std::vector<uint8_t> bytes = ns_data_bytes(machine, args.receiver).value_or(std::vector<uint8_t>());
    return write_guest_file(machine.fs, foundation_text_arg(machine, cpu, args, 0), bytes) ? 1 : 0;
}

// Appends the n guest bytes at src to the receiver's bytes. They are copied
// from guest to guest, so a source inside the receiver's own buffer (or
// beyond what the host could copy at once) is read before anything moves.
void append_guest_bytes(Machine& machine, ObjcId receiver, uint32_t src, uint32_t n) {
    // The fields are copied to old because the move path below needs the former address and length
    // until the new block is filled. A receiver with no HostData starts from an empty one.
    HostData* found = host_object_as<HostData>(machine, receiver);
    const HostData old = found ? *found : HostData{};
    // The sum is taken in 64 bits: a length of 0xFFFFFFF0 plus 0x20 would wrap to 0x10 in 32 bits
    // and pass the size test.
    const uint64_t needed = uint64_t{old.length} + n;
    // The min keeps the cast from cutting high bits off a huge sum. A size the heap cannot serve
    // ends the program here, so the narrowing of needed below loses nothing.
    if (!heap_has_class(static_cast<uint32_t>(std::min<uint64_t>(needed, HEAP_MAX_REQUEST))))
        stop_program("guest heap full");
    const uint32_t length = static_cast<uint32_t>(needed);
    // With length 60 and capacity 200, appending 30 bytes writes at offset 60 and sets the length
    // to 90. The test for capacity 0 matters when nothing is stored and nothing is added: 0 >= 0
    // holds, yet there is no buffer of the host's to stay in.
    if (found && old.capacity >= length && old.capacity != 0) {
        if (n != 0) move_guest_range(machine.mem, old.bytes + old.length, src, n);
        found->length = length;
        return;
    }
    // Needing 100 bytes gives a block of 200, so a run of small appends moves seldom. The lower
    // bound turns 0 into a one-byte request, and the upper bound keeps the doubled size below the
    // heap's limit.
    const uint32_t capacity =
        static_cast<uint32_t>(std::clamp<uint64_t>(2 * needed, 1, HEAP_MAX_REQUEST - 1));
    const uint32_t buffer = heap_alloc(machine, capacity);
    // The old block is left allocated, so src may still lie inside it when the next line reads
    // from there.
    if (old.length != 0) move_guest_range(machine.mem, buffer, old.bytes, old.length);
    if (n != 0) move_guest_range(machine.mem, buffer + old.length, src, n);
    store_host_object(machine, receiver, HostData{buffer, length, capacity});
}

// Nil or an object that is no data appends nothing. Appending an object to itself doubles it: the
// source's address and length are taken before the receiver changes, so 10 bytes become 20.
uint32_t append_data(Machine& machine, Cpu& cpu, const MsgArgs& args) {
    const ObjcId other = foundation_arg(machine, cpu, args, 0);
    const HostData* data = other ? host_object_as<HostData>(machine, other) : nullptr;
    const HostData source = data ? *data : HostData{};
    append_guest_bytes(machine, args.receiver, source.bytes, source.length);
    return 0;
}

uint32_t append_bytes(Machine& machine, Cpu& cpu, const MsgArgs& args) {
    append_guest_bytes(machine, args.receiver, foundation_arg(machine, cpu, args, 0),
                       foundation_arg(machine, cpu, args, 1));
    return 0;
}

// bytes and mutableBytes share one function because both hand out the object's real buffer, not a
// copy. The append methods are listed for NSMutableData alone, and "data" appears once per class
// because each of its functions names a fixed class.
constexpr std::array kRows = {
    MethodRow{"NSData", false, "bytes", data_bytes},
    MethodRow{"NSData", false, "mutableBytes", data_bytes},
    MethodRow{"NSData", false, "length", data_length},
    MethodRow{"NSData", false, "initWithData:", init_with_data},
    MethodRow{"NSData", false, "initWithLength:", init_with_length},
    MethodRow{"NSData", false, "initWithBytes:length:", init_with_bytes},
    MethodRow{"NSData", false, "initWithBytesNoCopy:length:", init_with_bytes_no_copy},
    MethodRow{"NSData", false, "initWithBytesNoCopy:length:freeWhenDone:", init_with_bytes_no_copy},
    MethodRow{"NSData", false, "initWithContentsOfFile:", init_with_contents_of_file},
    MethodRow{"NSData", false, "writeToFile:atomically:", data_write_to_file},
    MethodRow{"NSData", true, "data", data_class_empty},
    MethodRow{"NSData", true, "dataWithLength:", data_with_length},
    MethodRow{"NSData", true, "dataWithBytes:length:", data_with_bytes},
    MethodRow{"NSData", true, "dataWithBytesNoCopy:length:", data_with_bytes_no_copy},
    MethodRow{"NSData", true, "dataWithBytesNoCopy:length:freeWhenDone:", data_with_bytes_no_copy},
    MethodRow{"NSData", true, "dataWithContentsOfFile:", data_with_contents_of_file},
    MethodRow{"NSMutableData", false, "appendData:", append_data},
    MethodRow{"NSMutableData", false, "appendBytes:length:", append_bytes},
    MethodRow{"NSMutableData", true, "data", mutable_data_class_empty},
};

}  // namespace

std::span<const MethodRow> ns_data_rows() { return kRows; }

}  // namespace qvx
