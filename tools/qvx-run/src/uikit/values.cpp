/*
 * Answers messages to date, number, dictionary and URL objects by working on payloads attached to
 * host objects. A body reads its argument words through arg, finds the payload with host_object_as
 * and returns one 32-bit word; a double also needs r1, which answer_double fills. A receiver whose
 * payload is of another kind is read as 0, 0.0 or an empty dictionary instead of stopping the run.
 * Dates are doubles counted from the reference date, so differences between them need no
 * conversion. Dictionary changes take the pair list out of the object, edit it and store a whole
 * new payload back.
 */
#include "uikit/values.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "host/machine.h"
#include "objc/dispatch.h"
#include "objc/host_objects.h"
#include "uikit/shared_instances.h"

namespace qvx {
namespace {

uint32_t arg(const Machine& machine, const Cpu& cpu, const MsgArgs& args, uint32_t j) {
    return msg_arg(machine, cpu, args, j);
}

// An f64 answer: low word in r0, high word in r1.
uint32_t answer_double(Cpu& cpu, double value) {
    // For 1.0 the bits are 0x3FF0000000000000, so r1 gets 0x3FF00000 and the returned low word is
    // 0. A caller must return this word unchanged, as r1 is already set.
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    cpu.r[1] = static_cast<uint32_t>(bits >> 32);
    return static_cast<uint32_t>(bits);
}

double number_of(const Machine& machine, ObjcId obj) {
    const HostNumber* number = host_object_as<HostNumber>(machine, obj);
    return number ? number->value : 0.0;
}

// The value's original type is not kept: a signed -1 is held as -1.0 and an unsigned 0xFFFFFFFF as
// 4294967295.0. Any 32-bit integer or float fits a double exactly.
uint32_t new_number(Machine& machine, double value) { return new_host_object(machine, "NSNumber", HostNumber{value}); }

// The pairs a mutation starts from: the receiver's own when it is a
// dictionary, else none (any other payload goes).
std::vector<std::pair<ObjcId, ObjcId>> take_pairs(Machine& machine, ObjcId dictionary) {
    // Moving leaves the stored payload with an empty list, so a caller has to store a dictionary
    // back or the receiver loses its pairs.
    HostDictionary* held = host_object_as<HostDictionary>(machine, dictionary);
    return held ? std::move(held->pairs) : std::vector<std::pair<ObjcId, ObjcId>>{};
}

// Removes every match, not just the first, because dictionary_with_objects_and_keys can put the
// same key in twice.
void drop_key(const Machine& machine, std::vector<std::pair<ObjcId, ObjcId>>& pairs, ObjcId key) {
    std::erase_if(pairs, [&](const auto& pair) { return dictionary_key_equal(machine, pair.first, key); });
}

// At most this many argument words are read by dictionaryWithObjectsAndKeys:
// (101 pairs) when the game's list has no nil where it should end.
constexpr uint32_t kLastPairStart = 200;

}  // namespace

double date_now(const Machine& machine) {
    // With no wall clock the time is taken as 1970, which gives -978307200.0 here.
    const int64_t ns = machine.app.wall_clock ? machine.app.wall_clock->nanoseconds_since_1970() : 0;
    // Whole seconds and the remainder are converted apart because a present-day nanosecond count
    // is above 2^53 and would be rounded as one double. 1500000000 ns becomes 1.0 + 0.5.
    const double since_1970 = ns < 0 ? 0.0 : static_cast<double>(ns / 1000000000) + static_cast<double>(ns % 1000000000) / 1e9;
    return since_1970 - kReferenceDateSince1970;
}

double date_seconds(const Machine& machine, ObjcId obj) {
    const HostDate* date = host_object_as<HostDate>(machine, obj);
    return date ? date->seconds : 0.0;
}

bool dictionary_key_equal(const Machine& machine, ObjcId a, ObjcId b) {
    // Identity is the only way keys without text can match: two separate number objects holding
    // the same value are different keys.
    if (a == b) return true;
    const auto text_a = nsstring_to_string(machine, a);
    if (!text_a) return false;
    const auto text_b = nsstring_to_string(machine, b);
    return text_b && *text_a == *text_b;
}

int64_t number_to_int64(double value) {
    // NaN compares false with both limits below, so it needs its own test before the cast.
    if (std::isnan(value)) return 0;
    // 2^63 is exact as a double; everything at or beyond it saturates.
    constexpr double kLimit = 9223372036854775808.0;
    // The limits are tested first because casting a double outside the int64_t range is undefined
    // in C++. The largest int64_t has no exact double, hence the comparison with 2^63 itself.
    if (value >= kLimit) return std::numeric_limits<int64_t>::max();
    if (value <= -kLimit) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}

uint32_t url_with_string(Machine& machine, Cpu& cpu, const MsgArgs& args) {
    // The text is kept as it stands, without parsing; an argument that has no text gives an empty
    // string object, not nil.
    return make_ns_string(machine, nsstring_to_string(machine, arg(machine, cpu, args, 0)).value_or(std::string()));
}

uint32_t date_class_date(Machine& machine, Cpu&, const MsgArgs&) {
    return new_host_object(machine, "NSDate", HostDate{date_now(machine)});
}

uint32_t date_class_since_reference(Machine& machine, Cpu& cpu, const MsgArgs&) {
    return answer_double(cpu, date_now(machine));
}

uint32_t date_since_reference(Machine& machine, Cpu& cpu, const MsgArgs& args) {
    return answer_double(cpu, date_seconds(machine, args.receiver));
}

uint32_t date_since_1970(Machine& machine, Cpu& cpu, const MsgArgs& args) {
    // A receiver with no date payload counts as the reference date, so it answers 978307200.0.
    return answer_double(cpu, date_seconds(machine, args.receiver) + kReferenceDateSince1970);
}

uint32_t date_since_now(Machine& machine, Cpu& cpu, const MsgArgs& args) {
    // Negative for a date in the past: a date at 100 s asked when now is 160 s answers -60. The
    // clock is read anew on each call.
    return answer_double(cpu, date_seconds(machine, args.receiver) - date_now(machine));
}

uint32_t date_since_date(Machine& machine, Cpu& cpu, const MsgArgs& args) {
    // Positive when the receiver is the later date.
    return answer_double(cpu, date_seconds(machine, args.receiver) - date_seconds(machine, arg(machine, cpu, args, 0)));
}

uint32_t number_with_signed_byte(Machine& machine, Cpu& cpu, const MsgArgs& args) {
    // Only the low byte counts, and the cast carries its sign: 0x000000FF becomes -1.
    return new_number(machine, static_cast<int8_t>(arg(machine, cpu, args, 0) & 0xFF));
}

// An unsigned char is 0 to 255: its byte is not taken as signed.
uint32_t number_with_unsigned_byte(Machine& machine, Cpu& cpu, const MsgArgs& args) {
    return new_number(machine, static_cast<uint8_t>(arg(machine, cpu, args, 0) & 0xFF));
}

uint32_t number_with_int(Machine& machine, Cpu& cpu, const MsgArgs& args) {
    // The cast to signed must come before the widening to double: 0xFFFFFFFF is -1 here but
    // 4294967295 in number_with_unsigned_int.
    return new_number(machine, static_cast<int32_t>(arg(machine, cpu, args, 0)));
}

uint32_t number_with_unsigned_int(Machine& machine, Cpu& cpu, const MsgArgs& args) {
    return new_number(machine, arg(machine, cpu, args, 0));
}

uint32_t number_with_float(Machine& machine, Cpu& cpu, const MsgArgs& args) {
    // The word holds the float's bits, not an integer to convert: 0x3F800000 is 1.0.
    return new_number(machine, std::bit_cast<float>(arg(machine, cpu, args, 0)));
}

uint32_t number_with_double(Machine& machine, Cpu& cpu, const MsgArgs& args) {
    // The low word comes first, as in answer_double. The high word is widened before the shift,
    // since shifting a 32-bit value by 32 is undefined.
    const uint64_t bits = uint64_t{arg(machine, cpu, args, 1)} << 32 | arg(machine, cpu, args, 0);
    return new_number(machine, std::bit_cast<double>(bits));
}

uint32_t number_int_value(Machine& machine, Cpu&, const MsgArgs& args) {
    // Going through 64 bits lets both signed and unsigned values keep their low word: -1.0 and
    // 4294967295.0 both answer 0xFFFFFFFF. Fractions are cut, so -2.7 gives -2.
    return static_cast<uint32_t>(number_to_int64(number_of(machine, args.receiver)));
}

uint32_t number_bool_value(Machine& machine, Cpu&, const MsgArgs& args) {
    // Tested on the double itself, so 0.5 is true although its integer value is 0.
    return number_of(machine, args.receiver) != 0.0 ? 1 : 0;
}

uint32_t number_float_value(Machine& machine, Cpu&, const MsgArgs& args) {
    return std::bit_cast<uint32_t>(static_cast<float>(number_of(machine, args.receiver)));
}

uint32_t number_double_value(Machine& machine, Cpu& cpu, const MsgArgs& args) {
    return answer_double(cpu, number_of(machine, args.receiver));
}

uint32_t dictionary_new_mutable(Machine& machine, Cpu&, const MsgArgs&) {
    return new_host_object(machine, "NSMutableDictionary", HostDictionary{});
}

uint32_t dictionary_with_object_for_key(Machine& machine, Cpu& cpu, const MsgArgs& args) {
    HostDictionary dictionary;
    // The message passes the object first and the key second, while a pair is stored key first.
    dictionary.pairs.emplace_back(arg(machine, cpu, args, 1), arg(machine, cpu, args, 0));
    return new_host_object(machine, "NSDictionary", std::move(dictionary));
}

uint32_t dictionary_with_objects_and_keys(Machine& machine, Cpu& cpu, const MsgArgs& args) {
    HostDictionary dictionary;
    for (uint32_t j = 0; j <= kLastPairStart; j += 2) {
        const ObjcId object = arg(machine, cpu, args, j);
        // Only a nil in an object's place ends the list, and it is tested before the key is read.
        // For A, k1, B, k2, nil the loop stores two pairs and stops at j = 4. Repeated keys are
        // not merged; lookup finds the earlier one.
        if (object == 0) break;
        dictionary.pairs.emplace_back(arg(machine, cpu, args, j + 1), object);
    }
    return new_host_object(machine, "NSDictionary", std::move(dictionary));
}

uint32_t dictionary_init(Machine& machine, Cpu&, const MsgArgs& args) {
    // Gives the already allocated receiver an empty pair list, so init answers the same object it
    // was sent to.
    store_host_object(machine, args.receiver, HostDictionary{});
    return args.receiver;
}

uint32_t dictionary_count(Machine& machine, Cpu&, const MsgArgs& args) {
    const HostDictionary* dictionary = host_object_as<HostDictionary>(machine, args.receiver);
    return dictionary ? static_cast<uint32_t>(dictionary->pairs.size()) : 0;
}

uint32_t dictionary_object_for_key(Machine& machine, Cpu& cpu, const MsgArgs& args) {
    const HostDictionary* dictionary = host_object_as<HostDictionary>(machine, args.receiver);
    if (dictionary == nullptr) return 0;
    const ObjcId key = arg(machine, cpu, args, 0);
    // A linear scan in stored order, which is what makes the first of two equal keys win.
    for (const auto& [k, value] : dictionary->pairs)
        if (dictionary_key_equal(machine, k, key)) return value;
    return 0;
}

// A replaced key moves to the end of the order.
uint32_t dictionary_set_object_for_key(Machine& machine, Cpu& cpu, const MsgArgs& args) {
    const ObjcId object = arg(machine, cpu, args, 0), key = arg(machine, cpu, args, 1);
    // The old pair has to go before the new one is appended, or lookup would still find the old
    // value first. A receiver without a dictionary payload starts from no pairs and becomes a
    // dictionary when stored.
    HostDictionary dictionary{take_pairs(machine, args.receiver)};
    drop_key(machine, dictionary.pairs, key);
    dictionary.pairs.emplace_back(key, object);
    store_host_object(machine, args.receiver, std::move(dictionary));
    return 0;
}

uint32_t dictionary_remove_object_for_key(Machine& machine, Cpu& cpu, const MsgArgs& args) {
    HostDictionary dictionary{take_pairs(machine, args.receiver)};
    // A key that is not there leaves the pairs and their order as they were; they still have to be
    // stored back, because take_pairs emptied the payload.
    drop_key(machine, dictionary.pairs, arg(machine, cpu, args, 0));
    store_host_object(machine, args.receiver, std::move(dictionary));
    return 0;
}

}  // namespace qvx
