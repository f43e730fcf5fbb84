/*
 * Hashes the code section of the game's executable and compares the result with an expected
 * number. code_fingerprint opens the bundle, parses the executable and hashes its text bytes; the
 * two checks build on it, one with the built-in value and one with the caller's.
 */
#include "ipa/fingerprint.h"

#include <fmt/format.h>

#include "ipa/game_bundle.h"
#include "macho/macho_image.h"

#ifndef QVX_EXPECTED_FINGERPRINT
#define QVX_EXPECTED_FINGERPRINT 0x0ull
#endif

namespace qvx {

// The XOR comes before the multiply, as FNV-1a requires, and the product wraps modulo 2^64. No
// bytes at all give the offset basis.
uint64_t fnv1a64(std::span<const uint8_t> bytes) {
    uint64_t h = kFnv1a64OffsetBasis;
    for (uint8_t b : bytes) {
        h ^= b;
        h *= kFnv1a64Prime;
    }
    return h;
}

uint64_t expected_game_fingerprint() { return QVX_EXPECTED_FINGERPRINT; }

Result<uint64_t> code_fingerprint(const std::filesystem::path& path) {
    auto not_the_game = [](const std::string& cause) {
        return make_error(fmt::format("not an iOS game .ipa ({})", cause));
    };
    auto exe = open_game_bundle(path);
    if (!exe) return not_the_game(exe.error());
    auto image = parse_macho_file(exe->bytes);
    if (!image) return not_the_game(image.error());
    // An image without code gets the hash of no bytes, without looking up an empty range.
    if (image->text_size == 0) return kFnv1a64OffsetBasis;
    auto code = image_bytes_at(*image, image->text_addr, image->text_size);
    if (!code) return make_error("the game's code section is unreadable");
    return fnv1a64(*code);
}

Status check_game_version(const std::filesystem::path& path) {
    return check_game_version_against(path, expected_game_fingerprint());
}

Status check_game_version_against(const std::filesystem::path& path, uint64_t expected) {
    auto fingerprint = code_fingerprint(path);
    // A copy that can't be read keeps its own error, apart from the mismatch text below.
    if (!fingerprint) return std::move(fingerprint).take_error();
    if (*fingerprint == expected) return ok_status();
    return make_error(fmt::format(
        "this isn't the unedited game the port needs (version {}, Grimsworth 4 for iOS): its code "
        "doesn't match (fingerprint {:016x}).",
        kSupportedGameRelease, *fingerprint));
}

}  // namespace qvx
