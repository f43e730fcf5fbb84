// The runtime's reader of the game's bundle: the .ipa fixture packer's form,
// odd archive shapes written here with libzip (and patched where libzip
// won't write them), extracted folders, and the two single-file readers.
#include <gtest/gtest.h>

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ipa/app_bundle.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using qvx::testing::TempDir;

// Checks that the bundle functions give the expected answers for an .ipa archive and for an
// extracted folder. Most tests build a source, open it with open_bundle, then query the resulting
// index through the listing, lookup and reading calls. Archives libzip will not write are made in
// two steps: write_zip makes a valid one, then its bytes are changed in place without altering any
// length, so the stored offsets stay right. The last two tests cover the readers that take a
// source path directly, with no opened bundle.
const fs::path kFilesIpa = fs::path(QVX_FIXTURE_DIR) / "files_game.ipa";
const fs::path kBundleDir = fs::path(QVX_FIXTURE_DIR) / "bundle";

// Turns file bytes into a string so that a failed comparison prints readable text.
std::string text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Works on its own copy, so callers can pass a temporary or keep their vector as it was.
std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// Sorted so that the expected lists do not depend on the order in which the index holds its
// entries.
std::vector<std::string> keys(const qvx::AppBundle& b) {
    std::vector<std::string> out;
    for (const auto& [k, f] : b.files) out.push_back(k);
    return sorted(out);
}

std::vector<std::string> folders(const qvx::AppBundle& b) {
    return sorted(std::vector<std::string>(b.folders.begin(), b.folders.end()));
}

// An archive written by libzip: a name ending in '/' is a folder entry, any
// other a stored file with the given contents.
struct Entry {
    std::string name;
    std::string data;
};

// Writes a whole archive, replacing any file at path, so a loop can reuse one name. The entries
// must outlive zip_close, because their data is read only then.
void write_zip(const fs::path& path, const std::vector<Entry>& entries) {
    int err = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(za, nullptr) << err;
    for (const Entry& e : entries) {
        if (e.name.ends_with('/')) {
            // The raw flag stores the name's bytes as given, with no guess at their encoding.
            ASSERT_GE(zip_dir_add(za, e.name.c_str(), ZIP_FL_ENC_RAW), 0) << zip_strerror(za);
            continue;
        }
        // libzip copies the buffer only when the archive is closed.
        zip_source_t* src = zip_source_buffer(za, e.data.data(), e.data.size(), 0);
        ASSERT_NE(src, nullptr);
        // On success the archive takes over the source, so it is not freed here.
        zip_int64_t index = zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_RAW);
        ASSERT_GE(index, 0) << zip_strerror(za);
        // Stored without compression, the data appears in the archive byte for byte. The tests
        // that patch an archive rely on this to know which byte they change.
        ASSERT_EQ(zip_set_file_compression(za, index, ZIP_CM_STORE, 0), 0);
    }
    // Nothing is written to path before this call, so a failure to write shows up here.
    ASSERT_EQ(zip_close(za), 0);
}

std::string read_all(const fs::path& path) { return qvx::testing::read_file_text(path.string()); }

void write_all(const fs::path& path, const std::string& bytes) {
    ASSERT_TRUE(qvx::testing::write_file_text(path, bytes)) << path;
}

// The local and central records of the entry named name: where each record
// starts (its name follows a 30- and a 46-byte fixed part).
std::pair<size_t, size_t> records_of(const std::string& zip, const std::string& name) {
    // A ZIP keeps the local records first and the central directory after them, so the first match
    // is the local name and the second the central one. This holds only while the name occurs
    // nowhere else, either in the data or as the start of another entry's name.
    size_t local = zip.find(name);
    size_t central = zip.find(name, local + 1);
    EXPECT_NE(local, std::string::npos);
    EXPECT_NE(central, std::string::npos);
    return {local - 30, central - 46};
}

// ZIP fields are little-endian: 1 is written as 01 00. The bytes are overwritten, not inserted.
void put_u16(std::string& s, size_t at, uint16_t v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>(v >> 8);
}

void put_u32(std::string& s, size_t at, uint32_t v) {
    // Low byte first: 0xFFFFFF00 becomes 00 FF FF FF.
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

TEST(OpenBundle, ThePackersIpaIsIndexedOnce) {
    auto b = qvx::open_bundle(kFilesIpa);
    ASSERT_TRUE(b.ok()) << b.error();
    EXPECT_EQ(b->app_name, "Tarn.app");
    EXPECT_FALSE(b->app_folder);
    EXPECT_TRUE(b->archive);
    // Keys are relative to the .app folder, without the Payload/Tarn.app/ in front.
    EXPECT_EQ(keys(*b), (std::vector<std::string>{"Info.plist", "Sub.bundle/Info.plist", "Tarn",
                                                  "a/b/c.png", "a/d.png", "empty.txt", "sized.bin"}));
    // The empty string stands for the .app folder itself.
    EXPECT_EQ(folders(*b), (std::vector<std::string>{"", "Sub.bundle", "a", "a/b"}));

    // Not sorted before comparing, so the order of an archive listing is part of what is checked.
    // Only direct children appear: a/b/c.png adds just "a" here.
    EXPECT_EQ(qvx::list_bundle_folder(*b, ""),
              (std::vector<std::string>{"Info.plist", "Sub.bundle", "Tarn", "a", "empty.txt",
                                        "sized.bin"}));
    EXPECT_EQ(qvx::list_bundle_folder(*b, "a"), (std::vector<std::string>{"b", "d.png"}));
    EXPECT_EQ(qvx::list_bundle_folder(*b, "a/b"), (std::vector<std::string>{"c.png"}));
    // An unknown path and a path that is a file both give an empty list, not an error.
    EXPECT_TRUE(qvx::list_bundle_folder(*b, "nope").empty());
    EXPECT_TRUE(qvx::list_bundle_folder(*b, "a/d.png").empty());

    auto c = qvx::read_bundle_file(*b, "a/b/c.png");
    ASSERT_TRUE(c.ok()) << c.error();
    EXPECT_EQ(text(*c), "c.png stand-in\n");
    // A folder cannot be read as a file, and the error is the same as for a name the archive
    // lacks.
    auto folder = qvx::read_bundle_file(*b, "a");
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error(), "a: not in the ipa");

    struct Info {
        const char* path;
        bool found;
        uint64_t size;
        bool is_folder;
    };
    // The rows tell apart an empty file, which is found with size 0, and a folder, which is not
    // found as a file. "a/b/" is neither, since a trailing slash is not stripped.
    for (const Info& i : {Info{"sized.bin", true, 1234, false}, Info{"empty.txt", true, 0, false},
                          Info{"a", false, 0, true}, Info{"", false, 0, true},
                          Info{"a/b/", false, 0, false}, Info{"missing", false, 0, false}}) {
        SCOPED_TRACE(i.path);
        auto info = qvx::bundle_file_info(*b, i.path);
        EXPECT_EQ(info.found, i.found);
        // The size is checked only for a file that was found.
        if (i.found) {
            EXPECT_EQ(info.size, i.size);
        }
        EXPECT_EQ(qvx::bundle_is_folder(*b, i.path), i.is_folder);
    }
}

TEST(OpenBundle, OddArchiveShapes) {
    TempDir dir("app-bundle");
    struct Case {
        const char* label;
        std::vector<Entry> entries;
        const char* app_name;
        std::vector<std::string> files;
        std::vector<std::string> folders;
    };
    // Parent folders are derived from file paths as well as from folder entries: a/b/c.png alone
    // gives "", "a" and "a/b". The match on .app is case-sensitive, so nothing below Tarn.APP
    // reaches the index.
    const std::vector<Case> cases = {
        {"lone folder entry", {{"Payload/Tarn.app/", ""}}, "Tarn.app", {}, {""}},
        {"no folder entries", {{"Payload/Tarn.app/a/b/c.png", "c"}}, "Tarn.app", {"a/b/c.png"},
         {"", "a", "a/b"}},
        {"root entries and the Payload folder are not indexed",
         {{"iTunesArtwork", "art"}, {"Payload/", ""}, {"Payload/readme", "x"},
          {"Payload/Tarn.app/Info.plist", "p"}},
         "Tarn.app", {"Info.plist"}, {""}},
        // Entries below every .app folder share one index; the first names it.
        {"two .app folders",
         {{"Payload/B.app/only-b", "b"}, {"Payload/A.app/only-a", "a"}, {"Payload/A.app/sub/", ""}},
         "B.app", {"only-a", "only-b"}, {"", "sub"}},
        {"upper-case APP is no bundle", {{"Payload/Tarn.APP/Tarn", "t"}, {"Payload/Z.app/z", "z"}},
         "Z.app", {"z"}, {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Every case writes the same name again. The bundle opened from it goes out of scope at
        // the end of each pass, before the next write.
        fs::path ipa = dir / "odd.ipa";
        write_zip(ipa, c.entries);
        auto b = qvx::open_bundle(ipa);
        ASSERT_TRUE(b.ok()) << b.error();
        EXPECT_EQ(b->app_name, c.app_name);
        EXPECT_EQ(keys(*b), c.files);
        EXPECT_EQ(folders(*b), c.folders);
    }
}

TEST(OpenBundle, ALaterEntryOfTheSamePathReplacesTheEarlier) {
    TempDir dir("app-bundle");
    fs::path ipa = dir / "dup.ipa";
    write_zip(ipa, {{"Payload/Tarn.app/dup1", "first"}, {"Payload/Tarn.app/dup2", "second"}});
    // libzip refuses to write two entries of one name; rename the second in place.
    std::string zip = read_all(ipa);
    // The name stands in both the local and the central record, and both must change or they would
    // disagree. The new name has the same length, and the CRC-32 covers only the data, so nothing
    // else needs an update.
    for (size_t at = zip.find("dup2"); at != std::string::npos; at = zip.find("dup2", at))
        zip[at + 3] = '1';
    write_all(ipa, zip);

    auto b = qvx::open_bundle(ipa);
    ASSERT_TRUE(b.ok()) << b.error();
    // One key is left for the two entries, and the read below shows that it leads to the later
    // one's data.
    EXPECT_EQ(keys(*b), std::vector<std::string>{"dup1"});
    auto bytes = qvx::read_bundle_file(*b, "dup1");
    ASSERT_TRUE(bytes.ok()) << bytes.error();
    EXPECT_EQ(text(*bytes), "second");
}

TEST(OpenBundle, BadEntriesFailToReadWithoutStoppingAnything) {
    TempDir dir("app-bundle");
    // Long enough for the patch at data offset 100 to fall inside it, and free of anything
    // records_of could take for the name.
    const std::string payload(4000, 'q');
    struct Case {
        const char* label;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*patch)(std::string& zip, size_t local, size_t central);
    };
    const Case cases[] = {
        {"a data byte changed under its CRC-32",
         [](std::string& zip, size_t local, size_t) {
             // The cast through uint8_t keeps a byte of 0x80 or more from being sign-extended
             // where char is signed.
             auto u16 = [&](size_t at) {
                 return static_cast<size_t>(static_cast<uint8_t>(zip[at])) |
                        static_cast<size_t>(static_cast<uint8_t>(zip[at + 1])) << 8;
             };
             // The data follows the fixed 30 bytes, the name and the extra field, whose lengths
             // are at offsets 26 and 28. With a 21-byte name and no extra field, the byte changed
             // is at local + 151, from 'q' to 'p'. The stored CRC-32 then no longer matches.
             zip[local + 30 + u16(local + 26) + u16(local + 28) + 100] ^= 1;
         }},
        {"encrypted",
         [](std::string& zip, size_t local, size_t central) {
             // Bit 0 of the flags marks an entry as encrypted. The flags are at offset 6 in the
             // local record and at 8 in the central one.
             put_u16(zip, local + 6, 1);
             put_u16(zip, central + 8, 1);
         }},
        {"a size too large to hold",
         [](std::string& zip, size_t local, size_t central) {
             // Only the uncompressed size is changed, in both records, to 4294967040. The value
             // stays below 0xFFFFFFFF, which in a ZIP means that the real size is in a ZIP64
             // field.
             put_u32(zip, local + 22, 0xFFFFFF00u);
             put_u32(zip, central + 24, 0xFFFFFF00u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::path ipa = dir / "bad.ipa";
        write_zip(ipa, {{"Payload/Tarn.app/", ""}, {"Payload/Tarn.app/data", payload}});
        std::string zip = read_all(ipa);
        auto [local, central] = records_of(zip, "Payload/Tarn.app/data");
        c.patch(zip, local, central);
        write_all(ipa, zip);

        auto b = qvx::open_bundle(ipa);
        // Opening must succeed, and the entry must be listed, although its data cannot be read.
        // One bad file then does not cost the rest of the bundle.
        ASSERT_TRUE(b.ok()) << b.error();
        EXPECT_TRUE(qvx::bundle_file_info(*b, "data").found);
        auto bytes = qvx::read_bundle_file(*b, "data");
        ASSERT_FALSE(bytes.ok());
        EXPECT_FALSE(bytes.error().empty());
        // The reader that takes a path must fail on the same entry too. Only a non-empty error is
        // asked for, as the wording differs with the cause.
        auto again = qvx::read_app_file(ipa, "data");
        ASSERT_FALSE(again.ok());
        EXPECT_FALSE(again.error().empty());
    }
}

TEST(OpenBundle, SourcesThatGiveNoBundle) {
    TempDir dir("app-bundle");
    write_all(dir / "not-zip.ipa", std::string(300, 'x'));
    // Two near misses: a folder without the .app ending, and an entry that has the ending but is a
    // file.
    write_zip(dir / "no-app.ipa", {{"Payload/Tarn/x", "x"}, {"Payload/Tarn.app", "file, not a folder"}});
    fs::create_directories(dir / "empty-folder" / "Payload");
    struct Case {
        fs::path source;
        std::string error;  // exact, or empty: the ZIP reader's own text
    };
    // The last two rows name the same empty tree from its top and from its Payload folder, and
    // must give the same error.
    const Case cases[] = {
        {dir / "absent.ipa", (dir / "absent.ipa").string() + ": No such file or directory"},
        {dir / "not-zip.ipa", ""},
        {dir / "no-app.ipa", "no Payload/*.app in the ipa"},
        {dir / "empty-folder", "no *.app in the Payload folder"},
        {dir / "empty-folder" / "Payload", "no *.app in the Payload folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        auto b = qvx::open_bundle(c.source);
        ASSERT_FALSE(b.ok());
        if (c.error.empty()) {
            EXPECT_FALSE(b.error().empty());
            // The reader's own text must come without the source path, unlike the error for an
            // absent file, which starts with it.
            EXPECT_EQ(b.error().find(c.source.string()), std::string::npos) << b.error();
        } else {
            EXPECT_EQ(b.error(), c.error);
        }
    }
}

TEST(OpenBundle, AFolderAndItsPayloadGiveOneBundle) {
    auto outer = qvx::open_bundle(kBundleDir / "folder");
    auto inner = qvx::open_bundle(kBundleDir / "folder" / "Payload");
    ASSERT_TRUE(outer.ok()) << outer.error();
    ASSERT_TRUE(inner.ok()) << inner.error();
    // Pointers let one loop check both bundles without copying them.
    for (const qvx::AppBundle* b : {&*outer, &*inner}) {
        EXPECT_EQ(b->app_name, "Tarn.app");
        // An ASSERT, because the next line dereferences it.
        ASSERT_TRUE(b->app_folder);
        // Compared in canonical form, so a different spelling of the same folder does not count as
        // a difference.
        EXPECT_EQ(fs::canonical(*b->app_folder), fs::canonical(kBundleDir / "folder/Payload/Tarn.app"));
        EXPECT_FALSE(b->archive);
        // A folder source is not indexed: there are no files and only the root folder, even though
        // the .app has contents.
        EXPECT_TRUE(b->files.empty());
        EXPECT_EQ(folders(*b), std::vector<std::string>{""});
    }
}

TEST(OpenBundle, FolderSourcesAnswerFromTheHost) {
    TempDir dir("app-bundle");
    const fs::path app = dir / "Payload" / "Tarn.app";
    write_all(app / "Info.plist", "plist");
    write_all(app / "a" / "b" / "c.png", "c");
    write_all(app / "empty.txt", "");
    // A link inside the .app must be listed under its own name like any other entry.
    fs::create_symlink(app / "Info.plist", app / "link");
    auto b = qvx::open_bundle(dir.path());
    ASSERT_TRUE(b.ok()) << b.error();

    // Sorted, unlike the archive listing, because the host gives directory entries in no fixed
    // order.
    EXPECT_EQ(sorted(qvx::list_bundle_folder(*b, "")),
              (std::vector<std::string>{"Info.plist", "a", "empty.txt", "link"}));
    EXPECT_EQ(qvx::list_bundle_folder(*b, "a/b"), std::vector<std::string>{"c.png"});
    EXPECT_TRUE(qvx::list_bundle_folder(*b, "nope").empty());
    EXPECT_TRUE(qvx::bundle_is_folder(*b, ""));
    EXPECT_TRUE(qvx::bundle_is_folder(*b, "a/b"));
    EXPECT_FALSE(qvx::bundle_is_folder(*b, "Info.plist"));

    auto info = qvx::bundle_file_info(*b, "Info.plist");
    EXPECT_TRUE(info.found);
    // The five bytes of "plist" written above.
    EXPECT_EQ(info.size, 5u);
    EXPECT_TRUE(qvx::bundle_file_info(*b, "empty.txt").found);
    // A folder is not found as a file, just as in an archive.
    EXPECT_FALSE(qvx::bundle_file_info(*b, "a").found);

    auto c = qvx::read_bundle_file(*b, "a/b/c.png");
    ASSERT_TRUE(c.ok()) << c.error();
    EXPECT_EQ(text(*c), "c");
    auto missing = qvx::read_bundle_file(*b, "a/x.png");
    ASSERT_FALSE(missing.ok());
    // The cause is the system's own text here, where an archive would answer "not in the ipa".
    EXPECT_EQ(missing.error(), "a/x.png: No such file or directory");
}

TEST(ReadAppFile, TakesTheFirstEntryAfterTheFirstDotApp) {
    auto plist = qvx::read_app_file(kFilesIpa, "Info.plist");
    ASSERT_TRUE(plist.ok()) << plist.error();
    // Binary property lists start with "bplist". This tells the app's own Info.plist from the
    // plain-text one in Sub.bundle, which the next read asks for by its full relative path.
    EXPECT_EQ(text(*plist).substr(0, 6), "bplist");
    auto inner = qvx::read_app_file(kFilesIpa, "Sub.bundle/Info.plist");
    ASSERT_TRUE(inner.ok()) << inner.error();
    EXPECT_EQ(text(*inner), "the inner bundle Info.plist\n");

    auto missing = qvx::read_app_file(kFilesIpa, "nope.txt");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "nope.txt: not in the ipa");
    auto bad = qvx::read_app_file(kBundleDir / "not-zip.ipa", "Info.plist");
    ASSERT_FALSE(bad.ok());
    EXPECT_FALSE(bad.error().empty());
}

TEST(ReadArchiveRootFile, ReadsBesidePayloadNeverBelowIt) {
    TempDir dir("app-bundle");
    fs::path ipa = dir / "art.ipa";
    // The same file name at both levels with different contents, so the text read back shows which
    // one was taken.
    write_zip(ipa, {{"iTunesArtwork", "root art"}, {"Payload/Tarn.app/iTunesArtwork", "inner art"}});
    write_all(dir / "folder" / "iTunesArtwork", "folder art");
    write_all(dir / "folder" / "Payload" / "Tarn.app" / "iTunesArtwork", "inner art");
    // This tree has the file only inside the .app, to show that the root reader does not fall back
    // to it.
    write_all(dir / "bare" / "Payload" / "Tarn.app" / "iTunesArtwork", "inner art");

    auto zipped = qvx::read_archive_root_file(ipa, "iTunesArtwork");
    ASSERT_TRUE(zipped.ok()) << zipped.error();
    EXPECT_EQ(text(*zipped), "root art");
    auto folder = qvx::read_archive_root_file(dir / "folder", "iTunesArtwork");
    ASSERT_TRUE(folder.ok()) << folder.error();
    EXPECT_EQ(text(*folder), "folder art");
    // The same folder and name through the other reader, which looks only inside the .app.
    auto inner = qvx::read_app_file(dir / "folder", "iTunesArtwork");
    ASSERT_TRUE(inner.ok()) << inner.error();
    EXPECT_EQ(text(*inner), "inner art");

    auto bare = qvx::read_archive_root_file(dir / "bare", "iTunesArtwork");
    ASSERT_FALSE(bare.ok());
    EXPECT_EQ(bare.error(), "iTunesArtwork: No such file or directory");
    auto none = qvx::read_archive_root_file(kFilesIpa, "iTunesArtwork");
    ASSERT_FALSE(none.ok());
    // The wording for a missing entry differs from read_app_file's "not in the ipa", so the two
    // are not interchangeable in checks.
    EXPECT_EQ(none.error(), "iTunesArtwork: specified file not found in archive");
    auto absent = qvx::read_archive_root_file(dir / "absent.ipa", "iTunesArtwork");
    ASSERT_FALSE(absent.ok());
    // When the source itself is missing, the error names its path and not the file asked for.
    EXPECT_EQ(absent.error(), (dir / "absent.ipa").string() + ": No such file or directory");
}

}  // namespace
