// Info.plist as guest objects: each kind of value, file order, the uids,
// dates and integers past 64 bits that have no guest form, an array root,
// lists that are none or nest too deep; built once, 0 included.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "foundation_fixture.h"
#include "objc/host_objects.h"
#include "objc/info_plist.h"

namespace {

namespace fs = std::filesystem;

// Runs the loader against Info.plist files written by a script. SetUp has the files made once per
// test; use_variant then swaps the whole guest file system for one whose bundle holds the chosen
// file, so one test can go through several lists.
class InfoPlist : public objc_test::FoundationTest {
protected:
    // The base goes first because it makes the root folder and the home that the lines below build
    // on.
    void SetUp() override {
        FoundationTest::SetUp();
        variants = *root / "variants";
        fs::create_directories(variants);
        // A script that exits with an error fails the test here with its output, before a missing
        // variant could look like a loader fault.
        const qvx::testing::CommandRun made = qvx::testing::run_command(
            std::string(QVX_PYTHON3) + " " + QVX_SOURCE_DIR "/tests/run/objc/info_plist_variants.py " +
            variants.string());
        ASSERT_EQ(made.code, 0) << made.out;
    }
    // Attaches a bundle whose Info.plist is the variant (none when empty).
    void use_variant(const std::string& name) {
        // Each variant gets a bundle folder of its own, such as bundle-dict.bin/Payload/Tarn.app;
        // going two parents up from there gives bundle-dict.bin, the folder that setup_guest_fs is
        // handed.
        const fs::path source = *root / ("bundle-" + name) / "Payload" / "Tarn.app";
        fs::create_directories(source);
        ASSERT_TRUE(qvx::testing::write_file_text(source / "Tarn", "binary"));
        if (!name.empty()) fs::copy_file(variants / name, source / "Info.plist");
        // The new file system alone is not enough: the loader keeps its answer in singletons, so
        // without the clear a second variant would get the first one's dictionary.
        machine.fs = qvx::guest_fs_new();
        machine.app.singletons.clear();
        ASSERT_TRUE(qvx::setup_guest_fs(machine.fs, source.parent_path().parent_path(), home).ok());
    }
    // Reads the pairs in their stored order, which is what lets a test check file order.
    std::vector<std::string> keys(uint32_t dict) {
        std::vector<std::string> texts;
        for (const auto& [k, v] : qvx::host_object_as<qvx::HostDictionary>(machine, dict)->pairs) texts.push_back(text_of(k));
        return texts;
    }
    uint32_t value(uint32_t dict, const std::string& key) { return qvx::info_dictionary_value(machine, dict, key); }
    // Answers -12345 for an object that is no number, a value that no test expects, so the
    // caller's comparison fails as well.
    double number(uint32_t obj) {
        EXPECT_EQ(qvx::class_name(machine, word(obj)), "NSNumber");
        const qvx::HostNumber* n = qvx::host_object_as<qvx::HostNumber>(machine, obj);
        return n ? n->value : -12345;
    }
    std::vector<uint32_t> items(uint32_t array) {
        EXPECT_EQ(qvx::class_name(machine, word(array)), "NSArray");
        return qvx::host_object_as<qvx::HostArray>(machine, array)->items;
    }

    fs::path variants;
};

TEST_F(InfoPlist, EveryKindBecomesItsGuestObjectInFileOrder) {
    for (const std::string variant : {"dict.xml", "dict.bin"}) {
        SCOPED_TRACE(variant);
        use_variant(variant);
        const uint32_t info = qvx::load_info_plist(machine);
        ASSERT_NE(info, 0u);
        EXPECT_EQ(qvx::class_name(machine, word(info)), "NSDictionary");
        // When is listed although its date has no guest form: the key stays and its value is 0.
        std::vector<std::string> expected = {"CFBundleIdentifier", "Name", "Count", "Negative", "Max", "Above",
                                             "Huge", "Ratio", "Yes", "No", "When", "Blob", "Empty", "List", "Nested"};
        // Only the binary variant has these three keys, so looking up Ref in the XML one gives 0
        // because the key is absent, not because of a uid.
        if (variant == "dict.bin") expected.insert(expected.end(), {"Ref", "a<b&c", "nul"});
        EXPECT_EQ(keys(info), expected);

        EXPECT_EQ(text_of(value(info, "CFBundleIdentifier")), "com.example.tarn");
        EXPECT_EQ(text_of(value(info, "Name")), "T\xC3\xA4rn");
        EXPECT_EQ(number(value(info, "Count")), 42.0);
        EXPECT_EQ(number(value(info, "Negative")), -7.0);
        // The literal rounds to 2^63 as a double, so this holds to double precision only.
        EXPECT_EQ(number(value(info, "Max")), 9223372036854775807.0);
        // The helper also checks the class, so Above and Huge are NSNumber objects that hold 0,
        // unlike the date, whose value is no object at all.
        EXPECT_EQ(number(value(info, "Above")), 0.0);
        EXPECT_EQ(number(value(info, "Huge")), 0.0);
        EXPECT_EQ(number(value(info, "Ratio")), 1.5);
        EXPECT_EQ(number(value(info, "Yes")), 1.0);
        EXPECT_EQ(number(value(info, "No")), 0.0);
        EXPECT_EQ(value(info, "When"), 0u);
        EXPECT_EQ(value(info, "Ref"), 0u);
        if (variant == "dict.bin") {
            EXPECT_EQ(text_of(value(info, "a<b&c")), "z");
            EXPECT_EQ(text_of(value(info, "nul")), "y");
        }

        const uint32_t blob = value(info, "Blob");
        EXPECT_EQ(qvx::class_name(machine, word(blob)), "NSData");
        // The length is given because the data starts with a zero byte, which would end a plain C
        // string at once.
        EXPECT_EQ(data_text(blob), std::string("\0\1\2", 3));
        const uint32_t empty = value(info, "Empty");
        EXPECT_EQ(send(empty, "length"), 0u);
        EXPECT_NE(send(empty, "bytes"), 0u);
        // Empty data still owns a block, of one byte, so its bytes pointer is not null.
        EXPECT_EQ(block_length(send(empty, "bytes")), 1u);

        const std::vector<uint32_t> list = items(value(info, "List"));
        // The date keeps its place as 0, so the dictionary after it stays at index 3.
        ASSERT_EQ(list.size(), 4u);
        EXPECT_EQ(text_of(list[0]), "a");
        EXPECT_EQ(number(list[1]), 3.0);
        EXPECT_EQ(list[2], 0u);  // the date
        EXPECT_EQ(qvx::class_name(machine, word(list[3])), "NSDictionary");
        EXPECT_EQ(text_of(value(list[3], "k")), "v");
        const std::vector<uint32_t> deeper = items(value(value(info, "Nested"), "deeper"));
        ASSERT_EQ(deeper.size(), 1u);
        EXPECT_EQ(text_of(deeper[0]), "x");
    }
}

TEST_F(InfoPlist, IsBuiltOnceAndKeptZeroIncluded) {
    use_variant("dict.bin");
    const uint32_t first = qvx::load_info_plist(machine);
    ASSERT_NE(first, 0u);
    // With the bundle gone, only the kept answer can be given.
    machine.fs.bundle.reset();
    // Both the bundle and its cache must go, or a second load could still find the file and build
    // it again.
    machine.fs.bundle_cache.clear();
    EXPECT_EQ(qvx::load_info_plist(machine), first);
    EXPECT_EQ(machine.app.singletons.at("Info.plist"), first);
    // Through the main bundle: the same dictionary.
    const uint32_t bundle = send(cls("NSBundle"), "mainBundle");
    EXPECT_EQ(send(bundle, "infoDictionary"), first);
    EXPECT_EQ(text_of(send(bundle, "bundleIdentifier")), "com.example.tarn");
    EXPECT_EQ(text_of(send(bundle, "objectForInfoDictionaryKey:", {qvx::make_ns_string(machine, "Name")})),
              "T\xC3\xA4rn");
    EXPECT_EQ(send(bundle, "objectForInfoDictionaryKey:", {0}), 0u);

    // No file, an unreadable list and one nested too deep all end in 0.
    for (const std::string variant : {"", "broken.plist", "deep.xml"}) {
        use_variant(variant);
        EXPECT_EQ(qvx::load_info_plist(machine), 0u) << variant;
        // use_variant emptied the singletons, so an entry here was stored by this load: 0 is kept
        // as an answer too.
        EXPECT_EQ(machine.app.singletons.count("Info.plist"), 1u) << variant;
        EXPECT_EQ(send(send(cls("NSBundle"), "mainBundle"), "bundleIdentifier"), 0u) << variant;
    }
}

TEST_F(InfoPlist, AnArrayRootIsAnArray) {
    use_variant("array.bin");
    const std::vector<uint32_t> root_items = items(qvx::load_info_plist(machine));
    ASSERT_EQ(root_items.size(), 3u);
    EXPECT_EQ(text_of(root_items[0]), "one");
    EXPECT_EQ(number(root_items[1]), 2.0);
    EXPECT_EQ(root_items[2], 0u);
    // A key lookup in an array root answers 0 even for text that is one of its items.
    EXPECT_EQ(qvx::info_dictionary_value(machine, qvx::load_info_plist(machine), "one"), 0u);
}

}  // namespace
