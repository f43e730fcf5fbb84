// NSString's paths, text files and comparisons, and the main bundle's paths
// and resources, sent as messages on a machine with a bundle and a home of
// the test's own. Case-insensitive order is checked against Python's own
// full lower-case mapping.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "foundation_fixture.h"
#include "objc/host_objects.h"

namespace {

namespace fs = std::filesystem;
using objc_test::kGuestBundle;
using objc_test::kGuestHome;

// Fixture for the tests below. PrepareBundle adds this suite's own bundle files, and the helpers
// turn host texts into string objects before sending, so a test can name paths as plain literals.
class StringPaths : public objc_test::FoundationTest {
protected:
    // README has no extension, so a nil type and an empty type can both be tried on it. The file
    // in levels is found only when the folder is given, and bad.txt exercises the reader on bytes
    // that are not UTF-8.
    void PrepareBundle() override {
        put_bundle_file("README", "bare name");
        put_bundle_file("levels/one.dat", "level one");
        // The literal is in two parts because a hex escape takes as many hex digits as follow it,
        // so the b would be read as part of \xFF. The last byte, 0xC3, opens a two-byte sequence
        // that the file's end cuts off.
        put_bundle_file("bad.txt", "a\xFF" "b\xC3");
    }
    // Sends with a text receiver and text arguments (a null text is nil).
    uint32_t send_texts(const std::string& receiver, const std::string& selector,
                        std::vector<const char*> texts = {}) {
        std::vector<uint32_t> args;
        for (const char* t : texts) args.push_back(t ? string(t) : 0);
        return send(string(receiver), selector, args);
    }
    // The folder has three states. Without a value the two-argument selector is sent; with a null
    // pointer the three-argument selector is sent with nil as its directory; with a text, that
    // text is the directory. A null name or type goes out as nil.
    uint32_t resource(const char* name, const char* type, std::optional<const char*> folder = std::nullopt) {
        const uint32_t bundle = send(cls("NSBundle"), "mainBundle");
        std::vector<uint32_t> args = {name ? string(name) : 0, type ? string(type) : 0};
        if (!folder) return send(bundle, "pathForResource:ofType:", args);
        args.push_back(*folder ? string(*folder) : 0);
        return send(bundle, "pathForResource:ofType:inDirectory:", args);
    }
    // Answers the noted paths in the order they were noted, repeats included, and checks on the
    // way that each carries error 2. The check is an EXPECT, so a wrong error still leaves the
    // list complete for the caller to compare.
    std::vector<std::string> missing() const {
        std::vector<std::string> paths;
        for (const qvx::MissingFile& m : machine.fs.missing_files) {
            EXPECT_EQ(m.error, 2u) << m.path;
            paths.push_back(m.path);
        }
        return paths;
    }
};

// Every row sends one selector to one text and compares the answer. The receiver is made anew for
// each row, so no row depends on an earlier one.
TEST_F(StringPaths, PathMethodsSplitAndJoinTexts) {
    struct Case {
        const char* selector;
        std::string text;
        const char* argument;  // for the selectors with one; null for nil
        std::string expected;
    };
    const std::string home = kGuestHome;
    // The rows fix the edge rules. Trailing slashes are dropped before the last part is taken, so
    // "a/b.png/" has the extension "png". A leading dot starts no extension, and a lone final dot
    // stays: "a." is unchanged. Deleting the last part of "a//b" removes one slash and leaves
    // "a/". Standardizing expands the tilde but keeps "..", and "~x" is the home path with x put
    // straight after it.
    const Case cases[] = {
        {"lastPathComponent", "/a/b/", nullptr, "b"},
        {"lastPathComponent", "/", nullptr, "/"},
        {"lastPathComponent", "//", nullptr, "/"},
        {"lastPathComponent", "", nullptr, ""},
        {"lastPathComponent", "abc", nullptr, "abc"},
        {"pathExtension", "a/b.tar.gz", nullptr, "gz"},
        {"pathExtension", "a/.profile", nullptr, ""},
        {"pathExtension", "a.b/c", nullptr, ""},
        {"pathExtension", "a.", nullptr, ""},
        {"pathExtension", "a/b.png/", nullptr, "png"},
        {"stringByDeletingPathExtension", "a/b.txt", nullptr, "a/b"},
        {"stringByDeletingPathExtension", "a/b.txt/", nullptr, "a/b"},
        {"stringByDeletingPathExtension", "a.", nullptr, "a."},
        {"stringByDeletingPathExtension", "/", nullptr, ""},
        {"stringByDeletingPathExtension", "a/.profile", nullptr, "a/.profile"},
        {"stringByDeletingLastPathComponent", "/a/b", nullptr, "/a"},
        {"stringByDeletingLastPathComponent", "/a", nullptr, "/"},
        {"stringByDeletingLastPathComponent", "a", nullptr, ""},
        {"stringByDeletingLastPathComponent", "/", nullptr, ""},
        {"stringByDeletingLastPathComponent", "a/b/", nullptr, "a"},
        {"stringByDeletingLastPathComponent", "a//b", nullptr, "a/"},
        {"stringByAppendingPathComponent:", "a/", "/b", "a/b"},
        {"stringByAppendingPathComponent:", "", "/b", "/b"},
        {"stringByAppendingPathComponent:", "/", "b", "/b"},
        {"stringByAppendingPathComponent:", "a", "", "a/"},
        {"stringByAppendingPathComponent:", "a", nullptr, "a/"},
        {"stringByAppendingPathComponent:", "a//", "//b/", "a/b/"},
        {"stringByAppendingPathExtension:", "a/", "txt", "a.txt"},
        {"stringByAppendingPathExtension:", "", "txt", ".txt"},
        {"stringByAppendingPathExtension:", "a", nullptr, "a."},
        {"stringByExpandingTildeInPath", "~", nullptr, home},
        {"stringByExpandingTildeInPath", "~/Documents", nullptr, home + "/Documents"},
        {"stringByExpandingTildeInPath", "/tmp/~x", nullptr, "/tmp/~x"},
        {"stringByStandardizingPath", "/a/../b", nullptr, "/a/../b"},
        {"stringByStandardizingPath", "~x", nullptr, home + "x"},
        {"lastPathComponent", "/f\xC3\xBCr/\xE2\x82\xAC.txt", nullptr, "\xE2\x82\xAC.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.selector) + " of '" + c.text + "'");
        const uint32_t receiver = string(c.text);
        // A null argument in a row cannot tell "takes none" from "is nil", so the selector's final
        // colon decides. This is how "a" with a null argument sends nil and gets "a/".
        const bool takes_argument = std::string_view(c.selector).ends_with(':');
        const uint32_t result =
            takes_argument ? send(receiver, c.selector, {c.argument ? string(c.argument) : 0}) : send(receiver, c.selector);
        // This has to stop the test, since the class check below reads the word at the result's
        // address, which would mean nothing for nil.
        ASSERT_NE(result, 0u);
        EXPECT_NE(result, receiver);  // always a new string
        EXPECT_EQ(qvx::class_name(machine, word(result)), "NSString");
        EXPECT_EQ(text_of(result), c.expected);
    }
    // A receiver that is no string reads as the empty text.
    const uint32_t not_a_string = instance_of(cls("NSString"));
    // An empty receiver adds no slash, so the answer is "x" and not "/x".
    EXPECT_EQ(text_of(send(not_a_string, "stringByAppendingPathComponent:", {string("x")})), "x");
}

TEST_F(StringPaths, FileSystemRepresentationIsAFreshTerminatedBlock) {
    for (const std::string text : {"", "Documents/s\xC3\xA4ve.dat"}) {
        SCOPED_TRACE(text);
        const uint32_t s = string(text);
        const uint32_t first = send(s, "fileSystemRepresentation");
        const uint32_t second = send(s, "fileSystemRepresentation");
        EXPECT_NE(first, second);
        // The size counts bytes, not characters: "Documents/s\xC3\xA4ve.dat" is 19 bytes, as its
        // third-last part of two bytes is one letter, so its block is 20 long. The empty text
        // still takes a block of one byte for the NUL.
        EXPECT_EQ(block_length(first), text.size() + 1);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(machine.mem + first)), text);
    }
}

TEST_F(StringPaths, BundlePathsAndResources) {
    const uint32_t bundle = send(cls("NSBundle"), "mainBundle");
    // Asking twice gives the same object, so a game may compare or keep the address.
    EXPECT_EQ(send(cls("NSBundle"), "mainBundle"), bundle);
    EXPECT_EQ(text_of(send(bundle, "bundlePath")), kGuestBundle);
    EXPECT_EQ(text_of(send(bundle, "resourcePath")), kGuestBundle);
    EXPECT_EQ(text_of(send(bundle, "executablePath")), kGuestBundle + "/Tarn");
    // Any bundle object answers as the main bundle.
    EXPECT_EQ(text_of(send(instance_of(cls("NSBundle")), "bundlePath")), kGuestBundle);

    struct Case {
        const char* name;
        const char* type;
        std::optional<const char*> folder;
        std::string found;  // empty for a miss
    };
    // A nil or empty type adds no dot to the name, and a nil or empty folder means the bundle's
    // top. Extra slashes around a folder or before a name are not doubled in the answer: "face",
    // "png" in "/art/" gives "/art/face.png" under the bundle.
    const Case cases[] = {
        {"hello", "txt", std::nullopt, kGuestBundle + "/hello.txt"},
        {"README", nullptr, std::nullopt, kGuestBundle + "/README"},
        {"README", "", std::nullopt, kGuestBundle + "/README"},
        {"art", nullptr, std::nullopt, kGuestBundle + "/art"},  // a folder counts
        {"face", "png", "art", kGuestBundle + "/art/face.png"},
        {"face", "png", "/art/", kGuestBundle + "/art/face.png"},
        {"one", "dat", "levels", kGuestBundle + "/levels/one.dat"},
        {"hello", "txt", "", kGuestBundle + "/hello.txt"},
        {"hello", "txt", nullptr, kGuestBundle + "/hello.txt"},
        {"/art/face", "png", std::nullopt, kGuestBundle + "/art/face.png"},
    };
    for (const Case& c : cases) {
        // The trace keeps the three folder states apart: "-" for the selector without a folder,
        // "(nil)" for a nil one, else the text itself.
        SCOPED_TRACE(std::string(c.name) + "." + (c.type ? c.type : "(nil)") + " in " +
                     (c.folder ? (*c.folder ? *c.folder : "(nil)") : "-"));
        EXPECT_EQ(text_of(resource(c.name, c.type, c.folder)), c.found);
    }
    // Lookups that succeed must note nothing. The exact list checked further down also depends on
    // this, since it starts from an empty one.
    EXPECT_THAT(missing(), ::testing::IsEmpty());

    // A nil name is no lookup at all; a miss is noted on every call.
    EXPECT_EQ(resource(nullptr, "png"), 0u);
    EXPECT_EQ(resource(nullptr, "png", "art"), 0u);
    EXPECT_THAT(missing(), ::testing::IsEmpty());
    EXPECT_EQ(resource("ghost", "png"), 0u);
    EXPECT_EQ(resource("ghost", "png"), 0u);
    EXPECT_EQ(resource("face", "jpg", "/art/"), 0u);
    EXPECT_EQ(resource("hello", "TXT"), 0u);
    // The noted path is the joined one, so "/art/" appears without its extra slash. "hello.TXT" is
    // a miss although hello.txt exists: letter case counts in names.
    EXPECT_THAT(missing(), ::testing::ElementsAre(kGuestBundle + "/ghost.png", kGuestBundle + "/ghost.png",
                                                  kGuestBundle + "/art/face.jpg", kGuestBundle + "/hello.TXT"));
    // With the four misses above, these make 304. The size check below therefore needs a limit of
    // at most 304; a higher limit needs more rounds here.
    for (int i = 0; i < 300; ++i) resource("ghost", "png");
    EXPECT_EQ(machine.fs.missing_files.size(), qvx::kMaxMissingFiles);
}

TEST_F(StringPaths, TextFilesAreReadAndWrittenAsUtf8) {
    const uint32_t alloced = instance_of(cls("NSString"));
    const uint32_t hello = send(alloced, "initWithContentsOfFile:", {string(kGuestBundle + "/hello.txt")});
    // The initialiser answers a new object and not its receiver, so the caller has to go on with
    // the answer.
    EXPECT_NE(hello, alloced);
    EXPECT_EQ(text_of(hello), "hello from the bundle\n");
    EXPECT_EQ(text_of(alloced), "<none>");  // left as alloc made it
    EXPECT_EQ(text_of(send(cls("NSString"), "stringWithContentsOfFile:", {string("Tarn.app/empty.txt")})), "");
    EXPECT_EQ(text_of(send(cls("NSString"), "stringWithContentsOfFile:encoding:error:",
                           {string("Tarn.app/bad.txt"), 30, 0x28000})),
              "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
    EXPECT_EQ(word(0x28000), 0u);  // no error written
    EXPECT_EQ(send(cls("NSString"), "stringWithContentsOfFile:", {string("Tarn.app/nothing.txt")}), 0u);
    // A folder is no text file, so the answer is nil as for the missing file above, here with a
    // null address for the error.
    EXPECT_EQ(send(instance_of(cls("NSString")), "initWithContentsOfFile:encoding:error:",
                   {string("Documents"), 4, 0}),
              0u);

    const std::string text = "caf\xC3\xA9 \xE2\x82\xAC";
    // A relative path starts at the home: this one names the same file as the full path used for
    // the second write. The result is read back through the host's file, not the runtime's own
    // reader, so matching mistakes in both cannot cancel out.
    EXPECT_EQ(send(string(text), "writeToFile:atomically:", {string("Documents/note.txt"), 1}), 1u);
    EXPECT_EQ(qvx::testing::read_file_text((home / "Documents" / "note.txt").string()), text);
    EXPECT_EQ(send(string("second"), "writeToFile:atomically:encoding:error:",
                   {string(kGuestHome + "/Documents/note.txt"), 0, 4, 0}),
              1u);
    // The new text has 6 bytes and the old one 9, so this also shows that a write replaces the
    // whole file and leaves no tail.
    EXPECT_EQ(qvx::testing::read_file_text((home / "Documents" / "note.txt").string()), "second");
    // A write into the bundle is refused with 0, and so is the next one, whose parent folders do
    // not exist and are not made.
    EXPECT_EQ(send(string("x"), "writeToFile:atomically:", {string("Tarn.app/hello.txt"), 1}), 0u);
    EXPECT_EQ(send(string("x"), "writeToFile:atomically:", {string("Documents/no/such/folder.txt"), 1}), 0u);

    struct DataCase {
        std::string bytes;
        std::string text;
    };
    // NULs at the end are dropped but one inside stays, so the four bytes a, NUL, b, NUL give a
    // text of three. The sizes are explicit because a string built from a bare literal ends at its
    // first NUL. In the last row only the broken byte is replaced and the bracket after it
    // survives.
    const DataCase data_cases[] = {
        {std::string("abc\0\0", 5), "abc"},
        {std::string("a\0b\0", 4), std::string("a\0b", 3)},
        {std::string("\0", 1), ""},
        {"\xC3(", "\xEF\xBF\xBD("},
    };
    for (const DataCase& c : data_cases) {
        const uint32_t s = send(instance_of(cls("NSString")), "initWithData:encoding:", {data_of(c.bytes), 4});
        EXPECT_EQ(text_of(s), c.text);
    }
    // Nil data still gives a string object, with the empty text.
    const uint32_t from_nil = send(instance_of(cls("NSString")), "initWithData:encoding:", {0, 4});
    ASSERT_NE(from_nil, 0u);
    EXPECT_EQ(text_of(from_nil), "");
}

TEST_F(StringPaths, ComparisonsOrderBytesAfterFullLowerCase) {
    // Neither text of a pair may hold a tab or a newline, which separate texts and pairs in the
    // file below. The order can flip between the two columns: "Zebra" with "apple" is -1 by bytes
    // (0x5A before 0x61) and 1 in lower case (z after a).
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {"a", "ab"},
        {"B", "a"},
        {"abc", "ABD"},
        {"abc", "abc"},
        {"", ""},
        {"", "a"},
        {"Zebra", "apple"},
        {"\xC3\xA9", "f"},                                            // é after every ASCII letter
        {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},  // ΟΔΟΣ, οδος (final sigma)
        {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x83"},  // ΟΔΟΣ, οδοσ
        {"\xCE\xA3", "\xCF\x83"},                                     // a lone Σ is no final sigma
        {"\xCE\x91\xCE\xA3 \xCE\x92", "\xCE\xB1\xCF\x82 \xCE\xB2"},   // ΑΣ Β, ας β
        {"STRASSE", "stra\xC3\x9F" "e"},                               // straße
        {"\xE1\xBA\x9E", "\xC3\x9F"},                                  // capital ẞ, ß
        {"\xC4\xB0stanbul", "istanbul"},                               // İ becomes i and a dot
        {"\xC4\xB0", "i\xCC\x87"},
        {"I", "\xC4\xB1"},                                             // dotless ı stays apart
        {"\xC3\x84pfel", "\xC3\xA4pfel"},
    };
    // Python's own order of the same pairs: by UTF-8 bytes, and after
    // str.lower(), one line "sensitive insensitive" per pair.
    qvx::testing::TempDir dir("compare");
    const fs::path input = dir / "pairs.txt";
    {
        // Binary mode keeps the bytes and line ends exactly as written here.
        std::ofstream out(input, std::ios::binary);
        for (const auto& [a, b] : pairs) out << a << '\t' << b << '\n';
    }
    const fs::path script = dir / "order.py";
    // The script prints -1, 0 or 1 for each order. It drops the empty piece after the last newline
    // but keeps the pair of two empty texts, whose line is a single tab.
    ASSERT_TRUE(qvx::testing::write_file_text(script,
        "import sys\n"
        "def order(a, b): return (a > b) - (a < b)\n"
        "for line in open(sys.argv[1], encoding='utf-8').read().split('\\n')[:-1]:\n"
        "    a, b = line.split('\\t')\n"
        "    print(order(a.encode(), b.encode()), order(a.lower().encode(), b.lower().encode()))\n"));
    const qvx::testing::CommandRun oracle = qvx::testing::run_command(
        std::string(QVX_PYTHON3) + " " + script.string() + " " + input.string(), false);
    ASSERT_EQ(oracle.code, 0) << oracle.out;
    const std::vector<std::string> lines = qvx::testing::split_lines(oracle.out);
    // The loop indexes the lines by pair, so the counts must agree first.
    ASSERT_EQ(lines.size(), pairs.size());

    // An answer comes back as an unsigned word, so -1 is expected as 0xFFFFFFFF.
    auto as_word = [](int order) { return static_cast<uint32_t>(order); };
    for (size_t i = 0; i < pairs.size(); ++i) {
        const auto& [a, b] = pairs[i];
        SCOPED_TRACE("'" + a + "' with '" + b + "'");
        int sensitive = 9, insensitive = 9;
        ASSERT_EQ(std::sscanf(lines[i].c_str(), "%d %d", &sensitive, &insensitive), 2);
        EXPECT_EQ(send(string(a), "compare:", {string(b)}), as_word(sensitive));
        EXPECT_EQ(send(string(a), "compare:options:", {string(b), 0}), as_word(sensitive));
        // Option 0x40 leaves the order as it is, while 1 ignores case, alone or together with
        // 0x40.
        EXPECT_EQ(send(string(a), "compare:options:", {string(b), 0x40}), as_word(sensitive));
        EXPECT_EQ(send(string(a), "caseInsensitiveCompare:", {string(b)}), as_word(insensitive));
        EXPECT_EQ(send(string(a), "compare:options:", {string(b), 1}), as_word(insensitive));
        EXPECT_EQ(send(string(a), "compare:options:", {string(b), 0x41}), as_word(insensitive));
    }
    // By bytes a capital sorts before any small letter; ignoring case it does not.
    EXPECT_EQ(send(string("B"), "compare:", {string("a")}), 0xFFFFFFFFu);
    // B becomes b, 0x62, which comes after a, 0x61.
    EXPECT_EQ(send(string("B"), "caseInsensitiveCompare:", {string("a")}), 1u);
    // nil reads as the empty text.
    EXPECT_EQ(send(string("a"), "compare:", {0}), 1u);
    EXPECT_EQ(send(string(""), "caseInsensitiveCompare:", {0}), 0u);
}

}  // namespace
