// A machine with a bundle folder and a home of the test's own, for sends to
// the Foundation table's host methods.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "dispatch_fixture.h"
#include "libc/guest_fs.h"
#include "test_support.h"

namespace objc_test {

inline const std::string kGuestHome(qvx::GUEST_HOME);
inline const std::string kGuestBundle = kGuestHome + "/Tarn.app";

class FoundationTest : public DispatchTest {
protected:
    void SetUp() override {
        DispatchTest::SetUp();
        root = std::make_unique<qvx::testing::TempDir>("foundation");
        app = *root / "source" / "Payload" / "Tarn.app";
        home = *root / "home";
        put_bundle_file("Tarn", "binary");
        put_bundle_file("hello.txt", "hello from the bundle\n");
        put_bundle_file("empty.txt", "");
        put_bundle_file("art/face.png", "PNG!");
        PrepareBundle();
        ASSERT_TRUE(qvx::setup_guest_fs(machine.fs, *root / "source", home).ok());
    }
    // Lets a test add bundle files before the bundle is attached.
    virtual void PrepareBundle() {}
    void put_bundle_file(const std::string& name, const std::string& text) {
        ASSERT_TRUE(qvx::testing::write_file_text(app / name, text));
    }

    uint32_t cls(const std::string& name) { return qvx::class_by_name(machine, name); }
    std::string text_of(uint32_t obj) { return qvx::nsstring_to_string(machine, obj).value_or("<none>"); }
    // The bytes of a data object through its own messages.
    std::string data_text(uint32_t obj) {
        const uint32_t at = send(obj, "bytes");
        const uint32_t n = send(obj, "length");
        return std::string(reinterpret_cast<const char*>(machine.mem + at), n);
    }
    uint32_t data_of(const std::string& bytes) {
        put_bytes(0x28000, bytes);
        return send(cls("NSData"), "dataWithBytes:length:", {0x28000, static_cast<uint32_t>(bytes.size())});
    }
    void put_bytes(uint32_t at, const std::string& bytes) { std::memcpy(machine.mem + at, bytes.data(), bytes.size()); }
    // The length the heap was asked for when it handed out the block at addr.
    uint32_t block_length(uint32_t addr) const { return word(addr - 4); }
    uint32_t manager() { return send(cls("NSFileManager"), "defaultManager"); }

    std::unique_ptr<qvx::testing::TempDir> root;
    std::filesystem::path app, home;
};

}  // namespace objc_test
