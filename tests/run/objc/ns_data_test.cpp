// NSData and NSMutableData through real sends: fresh 1-byte buffers for
// empty data, objects of the receiving class, the game's own memory kept by
// the NoCopy forms, files read and written whole, and appends that grow a
// buffer in place.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "foundation_fixture.h"
#include "objc/foundation_methods.h"
#include "objc/method_matchers.h"

namespace {

using Data = objc_test::FoundationTest;
using qvx::testing::read_file_text;

// Each row must give an object of the class in made, with length 0 and a bytes pointer that is not
// null but leads to a block of one zero byte. An object fresh from alloc differs: its bytes are 0,
// as a later test checks.
TEST_F(Data, EmptyDataHasARealOneByteBuffer) {
    struct Case {
        const char* cls;
        const char* selector;
        std::vector<uint32_t> args;
        const char* made;
    };
    const std::vector<Case> cases = {
        {"NSData", "data", {}, "NSData"},
        {"NSMutableData", "data", {}, "NSMutableData"},
        {"NSData", "dataWithLength:", {0}, "NSData"},
        {"NSData", "dataWithBytes:length:", {0x20000, 0}, "NSData"},
        {"NSMutableData", "dataWithLength:", {0}, "NSMutableData"},
        {"NSData", "dataWithContentsOfFile:", {0}, "NSData"},  // the empty bundle file, below
    };
    // The path is a guest string made at run time, so the file row of the table holds a 0 that the
    // loop replaces.
    const uint32_t empty_path = qvx::make_ns_string(machine, objc_test::kGuestBundle + "/empty.txt");
    // Taken by value, since cases is const and the file row's arguments are rewritten in the body.
    for (Case c : cases) {
        if (std::string(c.selector) == "dataWithContentsOfFile:") c.args = {empty_path};
        const uint32_t d = send(cls(c.cls), c.selector, c.args);
        // Stops here on nil, because the next check reads the object's first word as its class.
        ASSERT_NE(d, 0u) << c.cls << " " << c.selector;
        EXPECT_EQ(qvx::class_name(machine, word(d)), c.made) << c.selector;
        EXPECT_EQ(send(d, "length"), 0u) << c.selector;
        const uint32_t bytes = send(d, "bytes");
        EXPECT_NE(bytes, 0u) << c.selector;
        EXPECT_EQ(block_length(bytes), 1u) << c.selector;
        EXPECT_EQ(machine.mem[bytes], 0) << c.selector;
    }
}

// A game class derived from NSMutableData tells a method that uses its receiver from one that
// names a fixed class; with an Apple class alone both would give the same result.
TEST_F(Data, ClassMethodsMakeObjectsOfTheReceivingClass) {
    const uint32_t game_data = put_game_class(0x10000, "SaveBlob", cls("NSMutableData"));
    const uint32_t m = send(cls("NSMutableData"), "dataWithLength:", {16});
    EXPECT_EQ(word(m), cls("NSMutableData"));
    EXPECT_EQ(send(m, "length"), 16u);
    // The new bytes must read as zeros, not as whatever the heap held before.
    EXPECT_EQ(data_text(m), std::string(16, '\0'));
    put_bytes(0x20000, "abc");
    const uint32_t g = send(game_data, "dataWithBytes:length:", {0x20000, 3});
    EXPECT_EQ(word(g), game_data);
    EXPECT_EQ(data_text(g), "abc");
    EXPECT_NE(send(g, "bytes"), 0x20000u);  // a copy
    // +data is the one row that names its class.
    EXPECT_EQ(word(send(game_data, "data")), cls("NSMutableData"));
}

// An initialiser fills in the object from alloc and returns that same address. The copying forms
// are told from the NoCopy ones by comparing bytes with the address the game passed.
TEST_F(Data, InitialisersSetTheReceiverAndNoCopyKeepsTheGamesPointer) {
    put_bytes(0x20000, "game bytes");
    const uint32_t a = send(cls("NSData"), "alloc");
    EXPECT_EQ(send(a, "initWithBytes:length:", {0x20000, 4}), a);
    EXPECT_EQ(data_text(a), "game");
    EXPECT_NE(send(a, "bytes"), 0x20000u);

    // The third argument is the value for freeWhenDone: and belongs to the longer selector only.
    // Even when it is 1, the object points at the game's address and not at a copy.
    for (const char* selector : {"initWithBytesNoCopy:length:", "initWithBytesNoCopy:length:freeWhenDone:"}) {
        const uint32_t b = send(cls("NSData"), "alloc");
        EXPECT_EQ(send(b, selector, {0x20000, 10, 1}), b) << selector;
        EXPECT_EQ(send(b, "bytes"), 0x20000u) << selector;
        EXPECT_EQ(send(b, "length"), 10u) << selector;
    }
    // 0x20005 is where "bytes" starts within "game bytes". An odd address must come back exactly
    // as given, without rounding to a word boundary.
    const uint32_t c = send(cls("NSData"), "dataWithBytesNoCopy:length:", {0x20005, 5});
    EXPECT_EQ(send(c, "mutableBytes"), 0x20005u);

    const uint32_t d = send(send(cls("NSData"), "alloc"), "initWithData:", {a});
    EXPECT_EQ(data_text(d), "game");
    // Equal text at different addresses: the new object has its own buffer and does not share the
    // source's.
    EXPECT_NE(send(d, "bytes"), send(a, "bytes"));
    const uint32_t e = send(cls("NSData"), "alloc");
    // A nil source is no failure: the receiver comes back, holding nothing.
    EXPECT_EQ(send(e, "initWithData:", {0}), e);
    EXPECT_EQ(send(e, "length"), 0u);
    const uint32_t f = send(cls("NSData"), "alloc");
    EXPECT_EQ(send(f, "initWithLength:", {3}), f);
    EXPECT_EQ(data_text(f), std::string(3, '\0'));
    // No Data payload at all: nothing to point at.
    const uint32_t bare = send(cls("NSData"), "alloc");
    EXPECT_EQ(send(bare, "bytes"), 0u);
    EXPECT_EQ(send(bare, "length"), 0u);
}

// A file that cannot be read gives nil, while an empty one gives an object of length 0, so a
// caller can tell the two apart. The bundle can be read but not written; Documents takes both.
TEST_F(Data, FilesAreReadAndWrittenWhole) {
    const uint32_t hello = qvx::make_ns_string(machine, objc_test::kGuestBundle + "/hello.txt");
    const uint32_t missing = qvx::make_ns_string(machine, "Documents/none.dat");
    const uint32_t a = send(cls("NSData"), "alloc");
    const uint32_t read = send(a, "initWithContentsOfFile:", {hello});
    // The file initialiser returns a new object instead of filling in the receiver, so a caller
    // must go on with the returned address; the one from alloc stays empty.
    EXPECT_NE(read, a);
    EXPECT_EQ(data_text(read), "hello from the bundle\n");
    EXPECT_EQ(send(a, "length"), 0u);  // left as alloc made it
    EXPECT_EQ(send(send(cls("NSData"), "alloc"), "initWithContentsOfFile:", {missing}), 0u);
    EXPECT_EQ(send(cls("NSData"), "dataWithContentsOfFile:", {missing}), 0u);
    EXPECT_EQ(word(send(cls("NSMutableData"), "dataWithContentsOfFile:", {hello})), cls("NSMutableData"));

    const uint32_t save = qvx::make_ns_string(machine, "Documents/save.dat");
    // The explicit 4 keeps the zero byte inside the std::string, which would otherwise end after
    // "s". All four bytes must reach the file, so the write goes by length and not by a
    // terminator.
    EXPECT_EQ(send(data_of(std::string("s\0ve", 4)), "writeToFile:atomically:", {save, 0}), 1u);
    EXPECT_EQ(read_file_text((home / "Documents" / "save.dat").string()), std::string("s\0ve", 4));
    // No payload: an empty file.
    EXPECT_EQ(send(send(cls("NSData"), "alloc"), "writeToFile:atomically:", {save, 1}), 1u);
    // The file held four bytes from the write before, so a size of 0 shows that a write replaces
    // the old contents.
    EXPECT_EQ(std::filesystem::file_size(home / "Documents" / "save.dat"), 0u);
    // Nowhere to write: the bundle, a folder that does not exist.
    for (const std::string& where : {objc_test::kGuestBundle + "/hello.txt", std::string("Documents/no/such.dat")}) {
        EXPECT_EQ(send(data_of("x"), "writeToFile:atomically:", {qvx::make_ns_string(machine, where), 1}), 0u)
            << where;
    }
    // The refused writes must leave no trace: the bundle file keeps its text, and the missing
    // parent folder is not made.
    EXPECT_EQ(read_file_text((app / "hello.txt").string()), "hello from the bundle\n");
    EXPECT_FALSE(std::filesystem::exists(home / "Documents" / "no"));
}

TEST_F(Data, AppendsKeepEveryByteAndNeverWriteTheGamesMemory) {
    const uint32_t m = send(cls("NSMutableData"), "data");
    // The address of the one-byte buffer of empty data, kept to check later that the first append
    // wrote elsewhere.
    const uint32_t first = send(m, "bytes");
    put_bytes(0x20000, "0123456789");
    send(m, "appendBytes:length:", {0x20000, 4});
    EXPECT_EQ(data_text(m), "0123");
    send(m, "appendData:", {data_of("abc")});
    send(m, "appendData:", {0});  // nil appends nothing
    // Source and destination are the same object, so its 7 bytes must be read correctly even if
    // the buffer moves while growing: "0123abc" becomes 14 bytes.
    send(m, "appendData:", {m});  // itself
    EXPECT_EQ(data_text(m), "0123abc0123abc");
    EXPECT_EQ(send(m, "length"), 14u);
    EXPECT_EQ(machine.mem[first], 0);  // the first buffer is left alone

    // A pointer taken before an append still reads the bytes it had.
    const uint32_t before = send(m, "bytes");
    // Six bytes from offset 4 of the source, "456789", bring the length from 14 to 20. The old
    // pointer is checked for its first 14 bytes only.
    send(m, "appendBytes:length:", {0x20004, 6});
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(machine.mem + before), 14), "0123abc0123abc");
    EXPECT_EQ(data_text(m), "0123abc0123abc456789");

    // The game's own bytes are never grown into: the data moves out first.
    put_bytes(0x30000, "GAME....");
    // Only 4 of the 8 bytes at 0x30000 belong to the data. The dots behind them stand for other
    // game memory, and an append in place would turn them into "01..".
    const uint32_t n = send(send(cls("NSMutableData"), "alloc"), "initWithBytesNoCopy:length:", {0x30000, 4});
    send(n, "appendBytes:length:", {0x20000, 2});
    EXPECT_EQ(data_text(n), "GAME01");
    EXPECT_NE(send(n, "bytes"), 0x30000u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(machine.mem + 0x30000), 8), "GAME....");

    // An object that held no data starts from nothing.
    const uint32_t bare = send(cls("NSMutableData"), "alloc");
    send(bare, "appendData:", {data_of("xy")});
    EXPECT_EQ(data_text(bare), "xy");
}

// Guards against a buffer copied on each append with the old one kept: 100000 appends of 4 bytes
// would then add up to about 20 GB, for 400000 bytes of data.
TEST_F(Data, ManySmallAppendsKeepHeapUseNearTheFinalLength) {
    const uint32_t m = send(cls("NSMutableData"), "data");
    put_bytes(0x20000, "wxyz");
    const uint64_t before = machine.heap.bytes_in_use;
    constexpr uint32_t kAppends = 100000;
    for (uint32_t i = 0; i < kAppends; ++i) {
        // Each append carries its own index, so a lost, repeated or misplaced one shows as a word
        // that differs from its position.
        put_word(0x20000, i);
        send(m, "appendBytes:length:", {0x20000, 4});
    }
    ASSERT_EQ(send(m, "length"), 4 * kAppends);
    const uint32_t bytes = send(m, "bytes");
    for (uint32_t i = 0; i < kAppends; i += 997) ASSERT_EQ(word(bytes + 4 * i), i) << i;
    // The steps of 997 end at index 99700, so the last word is checked on its own.
    EXPECT_EQ(word(bytes + 4 * (kAppends - 1)), kAppends - 1);
    // The bound is eight times the final length, 3200000 bytes, which leaves room for spare
    // capacity and some outgrown buffers.
    EXPECT_LT(machine.heap.bytes_in_use - before, 8ull * 4 * kAppends);
}

// foundation_method answers for one class and one kind of method and does not look at
// superclasses. A row added under the wrong class or kind changes which sends are answered, so the
// refusals matter as much as the hits.
TEST_F(Data, TheTableAnswersItsRowsByKindAndExactName) {
    struct Case {
        const char* cls;
        // True asks for a class method, shown with + in the failure text, and false for an
        // instance method.
        bool meta;
        const char* selector;
        bool answered;
    };
    const std::vector<Case> cases = {
        {"NSData", false, "bytes", true},
        {"NSData", true, "bytes", false},
        {"NSData", true, "dataWithLength:", true},
        {"NSData", false, "dataWithLength:", false},
        {"NSMutableData", false, "bytes", false},  // reached by the walk to NSData
        {"NSMutableData", false, "appendBytes:length:", true},
        {"NSMutableData", true, "data", true},
        {"NSMutableData", true, "dataWithLength:", false},
        {"NSData", false, "Length", false},
        {"NSFileHandle", false, "closeFile", true},
        {"NSFileHandle", true, "fileHandleForReadingAtPath:", true},
        {"NSFileHandle", false, "fileHandleForReadingAtPath:", false},
        {"NSFileManager", false, "fileExistsAtPath:", true},
        {"NSFileManager", false, "attributesOfItemAtPath:error:", false},
        {"NSFileManager", true, "fileExistsAtPath:", false},
        {"NSFileManager", true, "defaultManager", false},  // the UIKit table's row
    };
    for (const Case& c : cases)
        EXPECT_EQ(qvx::foundation_method(c.cls, c.meta, c.selector) != nullptr, c.answered)
            << (c.meta ? "+[" : "-[") << c.cls << " " << c.selector << "]";
    // What NSMutableData inherits comes by the superclass walk.
    const uint32_t m = send(cls("NSMutableData"), "dataWithLength:", {5});
    // NSMutableData has no length row of its own to rely on here; the send climbs to NSData, which
    // the direct lookup above does not do.
    EXPECT_EQ(send(m, "length"), 5u);
}

}  // namespace
