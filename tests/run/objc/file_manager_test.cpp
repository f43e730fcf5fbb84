// NSFileManager through real sends on a bundle folder and a home of the
// test's own: existence and folders, whole files, folders made and removed,
// listings, copies and moves; and a save rewritten in a loop by a child
// killed at random moments.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <thread>

#include "foundation_fixture.h"
#include "objc/host_objects.h"

namespace {

namespace fs = std::filesystem;
using ::testing::UnorderedElementsAre;
using Manager = objc_test::FoundationTest;
using qvx::testing::read_file_text;

// Guest path of the bundle folder. The tests send paths built on it and check the outcome in app,
// the same folder seen from the host; home is likewise the host's view of the guest's home.
const std::string kBundle = objc_test::kGuestBundle;

TEST_F(Manager, IsTheSharedInstanceAndAnswersExistenceAndKinds) {
    const uint32_t m = manager();
    EXPECT_EQ(manager(), m);
    EXPECT_EQ(word(m), cls("NSFileManager"));
    ASSERT_TRUE(qvx::testing::write_file_text(home / "Documents" / "a.sav", "A"));
    struct Case {
        std::string path;
        uint32_t exists, readable;
        int folder;  // the byte written through the flag pointer; -1: none written
    };
    // Relative paths start at the guest's home, so Documents/a.sav and the same path under
    // kGuestHome name one file. Folders exist but do not count as readable files. /etc/passwd lies
    // outside both guest folders, so it is absent for the guest even where the host has such a
    // file.
    const std::vector<Case> cases = {
        {kBundle + "/hello.txt", 1, 1, 0},
        {kBundle + "/art", 1, 0, 1},
        {kBundle, 1, 0, 1},
        {"Documents", 1, 0, 1},
        {"Documents/a.sav", 1, 1, 0},
        {objc_test::kGuestHome + "/Documents/a.sav", 1, 1, 0},
        {"Documents/none.sav", 0, 0, -1},
        {kBundle + "/none.png", 0, 0, -1},
        {"/etc/passwd", 0, 0, -1},
        {"", 1, 0, 1},  // nil and empty name the home itself
    };
    for (const Case& c : cases) {
        const uint32_t path = qvx::make_ns_string(machine, c.path);
        EXPECT_EQ(send(m, "fileExistsAtPath:", {path}), c.exists) << c.path;
        EXPECT_EQ(send(m, "isReadableFileAtPath:", {path}), c.readable) << c.path;
        // 0x55 is neither 0 nor 1, so a byte nobody wrote can be told from an answer. It is set
        // again for each case because the case before may have overwritten it.
        machine.mem[0x21000] = 0x55;
        EXPECT_EQ(send(m, "fileExistsAtPath:isDirectory:", {path, 0x21000}), c.exists) << c.path;
        // A folder value of -1 expects the 0x55 still in place: for a missing path the flag is not
        // written at all, not even with 0.
        EXPECT_EQ(machine.mem[0x21000], c.folder < 0 ? 0x55 : c.folder) << c.path;
        EXPECT_EQ(send(m, "fileExistsAtPath:isDirectory:", {path, 0}), c.exists) << c.path;
    }
}

TEST_F(Manager, ReadsAndCreatesWholeFiles) {
    const uint32_t m = manager();
    const uint32_t hello = send(m, "contentsAtPath:", {qvx::make_ns_string(machine, kBundle + "/hello.txt")});
    EXPECT_EQ(word(hello), cls("NSData"));
    EXPECT_EQ(data_text(hello), "hello from the bundle\n");
    // An empty file must give a data object of length 0, not nil, because nil is how a failed read
    // answers, as the folder and the missing file below show.
    const uint32_t empty = send(m, "contentsAtPath:", {qvx::make_ns_string(machine, kBundle + "/empty.txt")});
    ASSERT_NE(empty, 0u);
    EXPECT_EQ(send(empty, "length"), 0u);
    EXPECT_EQ(block_length(send(empty, "bytes")), 1u);
    EXPECT_EQ(send(m, "contentsAtPath:", {qvx::make_ns_string(machine, kBundle + "/art")}), 0u);
    EXPECT_EQ(send(m, "contentsAtPath:", {qvx::make_ns_string(machine, "Documents/none")}), 0u);

    const uint32_t made = qvx::make_ns_string(machine, "Documents/made.bin");
    // The first call creates the file and the second replaces it: three bytes become none, so nil
    // contents empty an existing file instead of leaving it alone.
    EXPECT_EQ(send(m, "createFileAtPath:contents:attributes:", {made, data_of("new"), 0}), 1u);
    EXPECT_EQ(read_file_text((home / "Documents" / "made.bin").string()), "new");
    EXPECT_EQ(send(m, "createFileAtPath:contents:attributes:", {made, 0, 0}), 1u);  // nil: empty
    EXPECT_TRUE(fs::exists(home / "Documents" / "made.bin"));
    EXPECT_EQ(fs::file_size(home / "Documents" / "made.bin"), 0u);
    EXPECT_EQ(send(m, "createFileAtPath:contents:attributes:",
                   {qvx::make_ns_string(machine, kBundle + "/new.txt"), data_of("x"), 0}),
              0u);
    EXPECT_FALSE(fs::exists(app / "new.txt"));
    // A failed write leaves no temporary behind.
    EXPECT_EQ(send(m, "createFileAtPath:contents:attributes:",
                   {qvx::make_ns_string(machine, "Documents/none/x"), data_of("x"), 0}),
              0u);
    // The exact listing also shows that the failed write did not make the missing folder none.
    EXPECT_THAT(qvx::list_guest_folder(machine.fs, "Documents").value(), UnorderedElementsAre("made.bin"));
}

TEST_F(Manager, MakesRemovesAndListsFolders) {
    const uint32_t m = manager();
    const uint32_t deep = qvx::make_ns_string(machine, "Documents/slots/one/two");
    // The intermediate flag is 0 here, and the missing parents slots and one are made all the
    // same.
    EXPECT_EQ(send(m, "createDirectoryAtPath:withIntermediateDirectories:attributes:error:", {deep, 0, 0, 0}), 1u);
    EXPECT_TRUE(fs::is_directory(home / "Documents" / "slots" / "one" / "two"));
    ASSERT_TRUE(qvx::testing::write_file_text(home / "Documents" / "slots" / "one" / "f.txt", "f"));
    put_word(0x21000, 0x12345678);  // an NSError** the methods leave alone
    EXPECT_EQ(send(m, "createDirectoryAtPath:withIntermediateDirectories:attributes:error:",
                   {qvx::make_ns_string(machine, kBundle + "/newfolder"), 1, 0, 0x21000}),
              0u);
    EXPECT_EQ(word(0x21000), 0x12345678u);

    // Both selectors must list alike, so they share one set of checks. directoryContentsAtPath:
    // declares a single argument; the error address sent along with it must stay untouched too.
    for (const char* selector : {"contentsOfDirectoryAtPath:error:", "directoryContentsAtPath:"}) {
        const uint32_t list = send(m, selector, {qvx::make_ns_string(machine, "Documents/slots/one"), 0x21000});
        ASSERT_NE(list, 0u) << selector;
        EXPECT_EQ(word(list), cls("NSArray"));
        std::vector<std::string> names;
        for (uint32_t item : qvx::host_object_as<qvx::HostArray>(machine, list)->items) names.push_back(text_of(item));
        // The array keeps the order of list_guest_folder; which order that is stays open, so the
        // names themselves are compared unordered.
        EXPECT_EQ(names, qvx::list_guest_folder(machine.fs, "Documents/slots/one").value()) << selector;
        EXPECT_THAT(names, UnorderedElementsAre("two", "f.txt")) << selector;
        const uint32_t art = send(m, selector, {qvx::make_ns_string(machine, kBundle + "/art")});
        ASSERT_NE(art, 0u);
        EXPECT_EQ(text_of(qvx::host_object_as<qvx::HostArray>(machine, art)->items.at(0)), "face.png");
        EXPECT_EQ(send(m, selector, {qvx::make_ns_string(machine, "Documents/slots/one/f.txt")}), 0u);
        EXPECT_EQ(send(m, selector, {qvx::make_ns_string(machine, "Documents/none")}), 0u);
    }
    EXPECT_EQ(word(0x21000), 0x12345678u);

    const uint32_t slots = qvx::make_ns_string(machine, "Documents/slots");
    // slots still holds one, two and f.txt, so a removal takes the whole tree. The second removal
    // finds nothing and answers 0.
    EXPECT_EQ(send(m, "removeItemAtPath:error:", {slots, 0}), 1u);
    EXPECT_FALSE(fs::exists(home / "Documents" / "slots"));
    EXPECT_EQ(send(m, "removeItemAtPath:error:", {slots, 0}), 0u);
    EXPECT_EQ(send(m, "removeItemAtPath:error:", {qvx::make_ns_string(machine, kBundle + "/hello.txt"), 0}), 0u);
    EXPECT_TRUE(fs::exists(app / "hello.txt"));
}

TEST_F(Manager, CopiesAndMovesSingleFiles) {
    const uint32_t m = manager();
    auto path = [&](const std::string& p) { return qvx::make_ns_string(machine, p); };
    ASSERT_TRUE(qvx::testing::write_file_text(home / "Documents" / "old.sav", "old"));
    ASSERT_TRUE(qvx::testing::write_file_text(home / "Documents" / "taken.sav", "taken"));
    struct Case {
        const char* selector;
        std::string from, to;
        uint32_t answer;
    };
    // The cases build on each other, so their order matters: the third needs the
    // Documents/hello.txt made by the first, and the copies from old.sav must come before the move
    // that takes it away.
    const std::vector<Case> cases = {
        {"copyItemAtPath:toPath:error:", kBundle + "/hello.txt", "Documents/hello.txt", 1},
        {"copyItemAtPath:toPath:error:", "Documents/old.sav", "Documents/taken.sav", 0},  // destination exists
        {"copyItemAtPath:toPath:error:", "Documents/old.sav", "Documents/hello.txt", 0},
        {"copyItemAtPath:toPath:error:", kBundle + "/art", "Documents/art", 0},  // folders are not copied
        {"copyItemAtPath:toPath:error:", "Documents/none", "Documents/none2", 0},
        {"copyItemAtPath:toPath:error:", "Documents/old.sav", kBundle + "/old.sav", 0},
        {"moveItemAtPath:toPath:error:", "Documents/old.sav", "Documents/new.sav", 1},
        // The bundle keeps its file, so the move fails and takes its copy back.
        {"moveItemAtPath:toPath:error:", kBundle + "/art/face.png", "Documents/face.png", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(send(m, c.selector, {path(c.from), path(c.to), 0}), c.answer) << c.selector << " " << c.from;
    EXPECT_EQ(read_file_text((home / "Documents" / "hello.txt").string()), "hello from the bundle\n");
    EXPECT_EQ(read_file_text((home / "Documents" / "taken.sav").string()), "taken");
    EXPECT_EQ(read_file_text((home / "Documents" / "new.sav").string()), "old");
    EXPECT_FALSE(fs::exists(home / "Documents" / "old.sav"));
    EXPECT_FALSE(fs::exists(home / "Documents" / "face.png"));
    EXPECT_FALSE(fs::exists(home / "Documents" / "art"));
    EXPECT_TRUE(fs::exists(app / "art" / "face.png"));
    // The whole listing also catches leftovers that no single check names, such as none2 or a
    // temporary file.
    EXPECT_THAT(qvx::list_guest_folder(machine.fs, "Documents").value(),
                UnorderedElementsAre("hello.txt", "taken.sav", "new.sav"));
}

// A child rewrites a multi-megabyte save in a loop, alternating two contents,
// through -[NSData writeToFile:atomically:]; killed at a random moment, it
// leaves one of them whole, never a cut or mixed file.
TEST_F(Manager, ASaveKilledMidWriteLeavesAWholeFile) {
    // The contents differ in both letter and length, 3145728 bytes of a and 3158073 of b, so a cut
    // or mixed file equals neither.
    const std::string a(3 << 20, 'a'), b((3 << 20) + 12345, 'b');
    const fs::path save = home / "Documents" / "save6.dat";
    // A whole file is in place before the first fork, so a child killed before it finishes a
    // single write still leaves valid contents.
    ASSERT_TRUE(qvx::testing::write_file_text(save, a));
    const uint32_t data_a = data_of(a);
    const uint32_t data_b = data_of(b);
    const uint32_t path = qvx::make_ns_string(machine, "Documents/save6.dat");
    std::mt19937 random(20261219);
    int saw_b = 0;
    for (int round = 0; round < 12; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        // The child must not return into the test, or the rest would run twice. It loops until
        // killed, writing b first since i starts at 0; a failed write leaves through _exit, which
        // skips the exit handlers and destructors inherited from the parent.
        if (child == 0) {
            for (uint32_t i = 0;; ++i)
                if (send(i % 2 ? data_a : data_b, "writeToFile:atomically:", {path, 1}) != 1) _exit(3);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(2000 + random() % 60000));
        // kill also succeeds on a child that has ended but has not been waited for, so this alone
        // does not prove it was still writing; the WIFSIGNALED check does.
        ASSERT_EQ(kill(child, SIGKILL), 0);
        int status = 0;
        // Waiting makes sure the child is gone before the file is read.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped writing: " << status;
        const std::string now = read_file_text(save.string());
        ASSERT_TRUE(now == a || now == b) << "round " << round << ": " << now.size() << " bytes";
        saw_b += now == b;
    }
    // Both contents were seen in place at some kill, so the kills met the loop.
    EXPECT_GT(saw_b, 0);
}

}  // namespace
