// NSString's path, file and comparison methods. Every text result is a new
// NSString, even one equal to its receiver; paths go to the guest file
// system as the game wrote them.
#include <array>

#include "host/machine.h"
#include "libc/guest_fs.h"
#include "libc/guest_heap.h"
#include "libc/guest_range.h"
#include "objc/foundation_methods.h"
#include "objc/foundation_rows.h"
#include "objc/host_objects.h"
#include "objc/string_paths.h"
#include "support/utf8.h"

namespace qvx {
namespace {

// A receiver that holds no string reads as empty text, so the methods below need no check of their
// own.
std::string receiver_text(const Machine& machine, const MsgArgs& args) {
    return nsstring_to_string(machine, args.receiver).value_or(std::string());
}

// The routine is a template argument, so each use in kRows becomes a plain function of the type a
// row holds, with nothing to store beside it. The temporary string outlives the call, which keeps
// the routine's string_view valid.
template <std::string (*Routine)(std::string_view)>
uint32_t path_of_receiver(Machine& machine, Cpu&, const MsgArgs& args) {
    return make_ns_string(machine, Routine(receiver_text(machine, args)));
}

// The two-text form: the receiver comes first and the method's argument second, an order that
// matters to the joining routines.
template <std::string (*Routine)(std::string_view, std::string_view)>
uint32_t path_with_argument(Machine& machine, Cpu& cpu, const MsgArgs& args) {
    return make_ns_string(machine, Routine(receiver_text(machine, args), foundation_text_arg(machine, cpu, args, 0)));
}

uint32_t file_system_representation(Machine& machine, Cpu&, const MsgArgs& args) {
    const std::string text = receiver_text(machine, args);
    // The extra byte means even an empty string gets a block of its own. Each call allocates anew,
    // so an earlier result is not overwritten by a later one.
    const uint32_t block = heap_alloc(machine, static_cast<uint32_t>(text.size()) + 1);
    write_guest_range(machine.mem, block, text.data(), text.size());
    return block;
}

// Malformed UTF-8 is replaced rather than refused, so a file that can be read gives a string
// whatever its bytes.
std::string decoded(std::span<const uint8_t> bytes) {
    return utf8_with_replacements(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Also answers the initWithContentsOfFile: forms, where the result is a new string and not the
// receiver. Only the path is read from the arguments, and the bytes are taken as UTF-8 whatever
// encoding was named.
uint32_t string_from_file(Machine& machine, Cpu& cpu, const MsgArgs& args) {
    const std::optional<std::vector<uint8_t>> bytes =
        read_guest_file(machine.fs, foundation_text_arg(machine, cpu, args, 0));
    return bytes ? make_ns_string(machine, decoded(*bytes)) : 0;
}

// Games hand over C buffers with their terminating zeros counted.
uint32_t string_from_data(Machine& machine, Cpu& cpu, const MsgArgs& args) {
    // The loop below strips zeros from the end only: "abc" with two trailing zeros becomes "abc",
    // a zero between letters stays, and a buffer of nothing but zeros gives an empty string.
    std::string text = decoded(foundation_bytes_arg(machine, cpu, args, 0));
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return make_ns_string(machine, std::move(text));
}

uint32_t write_string_to_file(Machine& machine, Cpu& cpu, const MsgArgs& args) {
    const std::string text = receiver_text(machine, args);
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    // The size is passed explicitly, so zeros inside the text are written and no terminator is
    // added.
    return write_guest_file(machine.fs, foundation_text_arg(machine, cpu, args, 0), {bytes, text.size()}) ? 1 : 0;
}

uint32_t compare(Machine& machine, Cpu& cpu, const MsgArgs& args) {
    const std::string selector = selector_name(machine, args.selector);
    // Argument 1 exists only for compare:options:, so the selector is tested before it is read.
    // Bit 0 is NSCaseInsensitiveSearch: options 3 ignores case, options 2 does not, and other bits
    // have no effect here.
    const bool case_insensitive = selector == "caseInsensitiveCompare:" ||
                                  (selector == "compare:options:" && (foundation_arg(machine, cpu, args, 1) & 1) != 0);
    const int order =
        compare_texts(receiver_text(machine, args), foundation_text_arg(machine, cpu, args, 0), case_insensitive);
    // The sign survives the cast as a bit pattern: -1 becomes 0xFFFFFFFF, which the game reads
    // back as NSOrderedAscending.
    return static_cast<uint32_t>(order);
}

// stringByStandardizingPath shares expand_tilde with stringByExpandingTildeInPath, so both give
// the same text.
constexpr std::array kRows = {
    MethodRow{"NSString", false, "lastPathComponent", path_of_receiver<last_path_component>},
    MethodRow{"NSString", false, "pathExtension", path_of_receiver<path_extension_of>},
    MethodRow{"NSString", false, "stringByDeletingLastPathComponent", path_of_receiver<delete_last_path_component>},
    MethodRow{"NSString", false, "stringByDeletingPathExtension", path_of_receiver<delete_path_extension>},
    MethodRow{"NSString", false, "stringByAppendingPathComponent:", path_with_argument<join_path_component>},
    MethodRow{"NSString", false, "stringByAppendingPathExtension:", path_with_argument<append_path_extension>},
    MethodRow{"NSString", false, "stringByStandardizingPath", path_of_receiver<expand_tilde>},
    MethodRow{"NSString", false, "stringByExpandingTildeInPath", path_of_receiver<expand_tilde>},
    MethodRow{"NSString", false, "fileSystemRepresentation", file_system_representation},
    MethodRow{"NSString", false, "initWithContentsOfFile:", string_from_file},
    MethodRow{"NSString", false, "initWithContentsOfFile:encoding:error:", string_from_file},
    MethodRow{"NSString", false, "initWithData:encoding:", string_from_data},
    MethodRow{"NSString", false, "writeToFile:atomically:", write_string_to_file},
    MethodRow{"NSString", false, "writeToFile:atomically:encoding:error:", write_string_to_file},
    MethodRow{"NSString", false, "compare:", compare},
    MethodRow{"NSString", false, "compare:options:", compare},
    MethodRow{"NSString", false, "caseInsensitiveCompare:", compare},
    MethodRow{"NSString", true, "stringWithContentsOfFile:", string_from_file},
    MethodRow{"NSString", true, "stringWithContentsOfFile:encoding:error:", string_from_file},
};

}  // namespace

std::span<const MethodRow> ns_string_path_rows() { return kRows; }

}  // namespace qvx
