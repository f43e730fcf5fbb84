/*
 * Translates a game image and any number of library images to C and writes the sources with their
 * JSON lists into one recomp folder. Each image is loaded, translated by translate_image and
 * reported; the texts to keep are then merged into one map by address, which drives the C files
 * and the entry table. The mode filters only the game's functions. Addresses must be unique among
 * the emitted functions of all images. The recomp folder is not touched until every image has been
 * translated, so an image that fails to load leaves the earlier output there intact.
 */
#include "commands/recompile_command.h"

#include <algorithm>
#include <optional>
#include <ostream>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "commands/generated_sources.h"
#include "commands/recompile_results.h"
#include "ipa/open_image.h"
#include "macho/helper_names.h"
#include "support/json_file.h"
#include "support/stop.h"
#include "support/utf8.h"
#include "translate/function_translate.h"

namespace qvx {

namespace {

constexpr size_t kReasonLines = 25;
constexpr const char* kHelperReason = "compiler-runtime helper, served by the host";

// Length of the white-space character at s[i] (Unicode White_Space, UTF-8
// encoded), or 0 when there is none.
size_t white_space_at(std::string_view s, size_t i) {
    // Reading past the end gives 0, so a sequence cut off at the end of the text matches nothing.
    const auto b = [&](size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u; };
    const unsigned c0 = b(i);
    // The ASCII range runs from tab (0x09) to carriage return (0x0D).
    if (c0 == ' ' || (c0 >= 0x09 && c0 <= 0x0D)) return 1;
    if (c0 == 0xC2 && (b(i + 1) == 0x85 || b(i + 1) == 0xA0)) return 2;
    if (c0 == 0xE1 && b(i + 1) == 0x9A && b(i + 2) == 0x80) return 3;  // U+1680
    if (c0 == 0xE2 && b(i + 1) == 0x80) {
        const unsigned c2 = b(i + 2);
        // U+2000..U+200A, U+2028, U+2029, U+202F
        if ((c2 >= 0x80 && c2 <= 0x8A) || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF) return 3;
    }
    if (c0 == 0xE2 && b(i + 1) == 0x81 && b(i + 2) == 0x9F) return 3;  // U+205F
    if (c0 == 0xE3 && b(i + 1) == 0x80 && b(i + 2) == 0x80) return 3;  // U+3000
    return 0;
}

// These texts go into images.json, so a path that is not valid UTF-8 stops the program instead of
// being altered.
std::string path_text(const std::filesystem::path& path) {
    std::string text = path_bytes(path);
    if (!is_valid_utf8(text)) stop_program("path contains invalid UTF-8 characters");
    return text;
}

// The last component of a library folder, for the report: trailing
// separators don't count, and "." or ".." name no library.
std::string library_name(const std::filesystem::path& dir) {
    // At least one character is kept, so "/" stays a root, which has no file name and gives "".
    // "libs/foo//" gives "foo".
    std::u8string text = dir.u8string();
    while (text.size() > 1 && (text.back() == u8'/' || text.back() == u8'\\')) text.pop_back();
    const std::filesystem::path trimmed(text);
    if (!trimmed.has_filename()) return "";
    const std::u8string name = trimmed.filename().u8string();
    if (name == u8"." || name == u8"..") return "";
    return utf8_with_replacements(std::string(name.begin(), name.end()));
}

// canonical() makes the path absolute and resolves links; when it fails, the path is used as
// given.
std::string game_path_text(const std::filesystem::path& game_path) {
    std::error_code ec;
    const std::filesystem::path canonical = std::filesystem::canonical(game_path, ec);
    return path_text(ec ? game_path : canonical);
}

// Why an entry cannot be handed to the translator: some byte it would read
// lies outside the file. Functions whose first instruction the translator
// refuses without reading (size 0, misaligned) are left to it.
std::optional<std::string> unreadable_code(const MachoImage& image, const FunctionListEntry& fn) {
    if (fn.size == 0) return std::nullopt;
    // Instructions start at multiples of 2 bytes in Thumb code and of 4 in ARM code.
    const uint32_t step = fn.thumb ? 2 : 4;
    if (fn.addr % step != 0) return std::nullopt;
    // Up to the end of the last instruction slot that starts inside.
    uint64_t need = ((uint64_t(fn.size) - 1) & ~uint64_t(step - 1)) + step;
    const auto reason = [&] { return fmt::format("code outside the file-backed segments at {:#x}", fn.addr); };
    // For a size of 5, Thumb needs (4 & ~1) + 2 = 6 bytes and ARM (4 & ~3) + 4 = 8. The range test
    // comes first because the cast to 32 bits would cut a larger need down to a small one that
    // might pass.
    if (need > 0xFFFFFFFFull || !image_bytes_at(image, fn.addr, uint32_t(need))) return reason();
    if (fn.thumb) {
        // A 32-bit Thumb instruction in the last slot reads two bytes more.
        const uint32_t last = fn.addr + uint32_t(need) - 2;
        const uint16_t h = image_read_u16(image, last);
        // Top five bits of 0x1D, 0x1E or 0x1F mark the first half of a 32-bit instruction: 0xF000
        // >> 11 is 0x1E and needs the next two bytes, while 0x4770 >> 11 is 8 and stands alone.
        if ((h >> 11) >= 0x1D && !image_bytes_at(image, last + 2, 2)) return reason();
    }
    return std::nullopt;
}

// Deletes the .c files directly inside recomp. A run that emits fewer functions writes fewer
// files, and without this the higher-numbered ones of an earlier run would remain beside the new
// ones.
Status clear_old_sources(const std::filesystem::path& recomp) {
    std::error_code ec;
    std::filesystem::directory_iterator it(recomp, ec);
    if (ec) return make_error(ec.message());
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().string();
        const size_t dot = name.rfind('.');
        // Only the last extension counts: "a.b.c" goes, while a file named just ".c" stays.
        if (dot == std::string::npos || dot == 0 || name.substr(dot + 1) != "c") continue;
        // remove() neither recurses nor follows a link: only this entry goes.
        std::error_code ignored;
        std::filesystem::remove(it->path(), ignored);
    }
    return ok_status();
}

// recomp must be a folder of its own: were it a link, the old sources
// deleted would be those of wherever it points.
Status make_recomp_folder(const std::filesystem::path& recomp) {
    std::error_code ec;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(recomp, ec)))
        return make_error(fmt::format("{}: is a symbolic link, not a folder", recomp.string()));
    std::filesystem::create_directories(recomp, ec);
    if (ec) return make_error(ec.message());
    return ok_status();
}

double percentage(uint64_t part, uint64_t whole) {
    // An empty whole is divided by 1, giving 0.0 rather than a NaN in the report.
    return static_cast<double>(part) * 100.0 / static_cast<double>(whole == 0 ? 1 : whole);
}

}  // namespace

// Any mode other than "all" keeps leaves only: functions with no recorded callees whose text
// mentions neither rc_call nor rc_trap. The empty callee set is not enough by itself, as the text
// may still leave the function through one of those.
bool keep_for_mode(std::string_view mode, const std::map<uint32_t, std::set<uint32_t>>& callees,
                   uint32_t addr, std::string_view text) {
    if (mode == "all") return true;
    // translate_image must leave a callee set, even an empty one, for each text; a missing one
    // stops the program, as it cannot be told from a leaf.
    auto it = callees.find(addr);
    if (it == callees.end())
        stop_program(fmt::format("translated function {:#x} has no callee set", addr));
    if (!it->second.empty()) return false;
    // This is a substring search, so longer names that begin with rc_call count as well.
    if (text.find("rc_call") != std::string_view::npos) return false;
    if (text.find("rc_trap") != std::string_view::npos) return false;
    return true;
}

// Reduces a reason to the words without digits, joined by single spaces, so that refusals
// differing only in an address fall into one group. "code outside the file-backed segments at
// 0x1f00" becomes "code outside the file-backed segments at".
std::string reason_key(std::string_view reason) {
    std::string key;
    size_t i = 0;
    while (i < reason.size()) {
        if (size_t n = white_space_at(reason, i)) {
            i += n;
            continue;
        }
        // Going byte by byte cannot split a character wrongly: white space is recognised only at
        // its first byte, never at a UTF-8 continuation byte.
        const size_t start = i;
        while (i < reason.size() && white_space_at(reason, i) == 0) ++i;
        const std::string_view word = reason.substr(start, i - start);
        // One digit anywhere drops the whole word, so "r12" and "0x1f00," both go.
        if (std::any_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        if (!key.empty()) key += ' ';
        key += word;
    }
    return key;
}

// Counts list entries by function and by byte. It runs on the translation before the mode filter,
// so a function that leaf mode holds back still counts as translated.
GameStatistics game_statistics(const RecompileInputs& game, const FunctionTranslations& done) {
    GameStatistics stats;
    std::map<std::string, ReasonGroup> groups;  // byte-wise key order
    for (const FunctionListEntry& fn : game.functions) {
        auto label = game.subsystems.find(fn.addr);
        if (label == game.subsystems.end())
            stop_program(fmt::format("listed function {:#x} has no label", fn.addr));
        // These labels are left out of both totals, so neither the percentage nor the reason
        // groups reflect them.
        if (label->second == "drop:objc" || label->second == "drop:store" ||
            label->second == "lib:openssl")
            continue;
        ++stats.counted_functions;
        stats.counted_bytes += fn.size;
        auto refused = done.refusals.find(fn.addr);
        // Without a refusal a function counts as translated, so each counted entry lands on
        // exactly one side and the two sides add up to the total.
        if (refused != done.refusals.end()) {
            const std::string key = reason_key(refused->second);
            ReasonGroup& group = groups[key];
            group.key = key;
            ++group.functions;
            group.bytes += fn.size;
        } else {
            ++stats.translated_functions;
            stats.translated_bytes += fn.size;
        }
    }
    for (auto& [key, group] : groups) stats.groups.push_back(std::move(group));
    // Largest byte count first. The groups arrive in key order and the sort is stable, so ties
    // stay alphabetical: a with 40, b with 90 and c with 40 come out as b, a, c.
    std::stable_sort(stats.groups.begin(), stats.groups.end(),
                     [](const ReasonGroup& a, const ReasonGroup& b) { return a.bytes > b.bytes; });
    return stats;
}

std::string game_report(const GameStatistics& stats) {
    std::string text = fmt::format(
        "translated {} of {} game functions ({:.1f} % of {} code bytes)\n",
        stats.translated_functions, stats.counted_functions,
        percentage(stats.translated_bytes, stats.counted_bytes), stats.counted_bytes);
    text += "not translated, by first reason (functions, bytes):\n";
    // Groups past the limit are not printed, though their functions still count in the totals
    // above.
    for (size_t i = 0; i < stats.groups.size() && i < kReasonLines; ++i)
        text += fmt::format("  {:>6} {:>9}  {}\n", stats.groups[i].functions, stats.groups[i].bytes,
                            stats.groups[i].key);
    return text;
}

// Sorts the image's functions into refused and readable, hands the readable ones to the
// translator, then lays the refusals over its result. Both the game and the libraries go through
// here.
FunctionTranslations translate_image(const RecompileInputs& inputs) {
    // An image's own copy of a compiler-runtime helper gets no translation:
    // every call of it, direct branches too, then reaches the entry table's
    // stub and so the host, which serves the helper itself.
    std::unordered_set<uint32_t> helpers;
    // The low bit of a Thumb symbol marks the instruction set and is no part of the address:
    // 0x2001 is looked up as 0x2000.
    for (const ImageSymbol& s : inputs.image.code_symbols)
        if (is_helper_symbol(s.name)) helpers.insert(s.addr & ~1u);
    // A later entry of an address replaces an earlier one, so only the last
    // entry of an address decides whether it is refused here.
    std::unordered_map<uint32_t, size_t> last_entry;
    for (size_t i = 0; i < inputs.functions.size(); ++i) last_entry[inputs.functions[i].addr] = i;
    std::vector<FunctionListEntry> readable;
    readable.reserve(inputs.functions.size());
    std::map<uint32_t, std::string> refused;
    for (size_t i = 0; i < inputs.functions.size(); ++i) {
        const FunctionListEntry& fn = inputs.functions[i];
        if (helpers.contains(fn.addr)) {
            refused[fn.addr] = kHelperReason;
        } else if (auto reason = unreadable_code(inputs.image, fn)) {
            // With one address at entries 3 and 7, an unreadable entry 3 is just skipped and entry
            // 7 decides. If only entry 7 is unreadable, entry 3 still goes to the translator, and
            // the loop after translation discards its result.
            if (last_entry[fn.addr] == i) refused[fn.addr] = std::move(*reason);
        } else {
            readable.push_back(fn);
        }
    }
    FunctionTranslations done = translate_functions(translation_context(inputs), readable);
    // A refused address loses its text and callees, so it can't be both translated and refused;
    // statistics and output rely on that.
    for (auto& [addr, reason] : refused) {
        done.texts.erase(addr);
        done.callees.erase(addr);
        done.refusals[addr] = std::move(reason);
    }
    return done;
}

Status recompile_command(const std::filesystem::path& game_path,
                         const std::filesystem::path& out_dir, const std::string& mode,
                         const std::vector<std::filesystem::path>& library_dirs,
                         std::ostream& out) {
    // The game is loaded without a base of its own; each library below is loaded at the base its
    // image.json records.
    auto game = load_recompile_inputs(game_path, out_dir, std::nullopt);
    if (!game) return std::move(game).take_error();
    FunctionTranslations game_done = translate_image(*game);

    out << game_report(game_statistics(*game, game_done)) << std::flush;

    std::vector<uint32_t> emitted_game;
    std::map<uint32_t, std::string> emitted;
    // The map yields ascending addresses, so emitted_game is sorted. The texts are copied, and
    // game_done is still needed for its callees and refusals.
    for (const auto& [addr, text] : game_done.texts) {
        if (!keep_for_mode(mode, game_done.callees, addr, text)) continue;
        emitted_game.push_back(addr);
        emitted.emplace(addr, text);
    }

    std::vector<ImageEntry> images;
    images.push_back({std::nullopt, path_text(out_dir), game_path_text(game_path)});
    // Starts from all functions the game lists, refused and held-back ones included, because each
    // declared address without a text gets a stub in the entry table.
    std::map<uint32_t, bool> declared = game->thumb_flags;
    std::vector<uint32_t> library_addresses;

    for (const std::filesystem::path& dir : library_dirs) {
        // The library's earlier `functions` run leaves its image path and base here; without them
        // it cannot be loaded at the right addresses.
        auto ref = read_library_image_json(dir);
        if (!ref)
            return make_error(fmt::format(
                "{}: no image.json (run `functions` on the library first)", dir.string()));
        auto lib = load_recompile_inputs(ref->path, dir, ref->base);
        if (!lib) return std::move(lib).take_error();
        FunctionTranslations done = translate_image(*lib);

        uint64_t total_bytes = 0;
        uint64_t translated_bytes = 0;
        // Counts the bytes before the loop below moves the texts out.
        for (const FunctionListEntry& fn : lib->functions) {
            total_bytes += fn.size;
            if (done.texts.contains(fn.addr)) translated_bytes += fn.size;
        }
        out << fmt::format("library {}: translated {} of {} functions ({:.1f} % of {} code bytes)\n",
                           library_name(dir), done.texts.size(), lib->functions.size(),
                           done.texts.empty() ? 0.0 : percentage(translated_bytes, total_bytes),
                           total_bytes)
            << std::flush;

        // The mode is not consulted for libraries: all their translated functions are emitted.
        for (auto& [addr, text] : done.texts) {
            // The address alone forms the C name and the table key, so a second function at the
            // same address cannot be told apart and ends the command. emplace leaves the first
            // text in place and reports the clash.
            if (!emitted.emplace(addr, std::move(text)).second)
                return make_error(fmt::format("{:#x} is in two images", addr));
            library_addresses.push_back(addr);
        }
        for (const auto& [addr, thumb] : lib->thumb_flags) declared[addr] = thumb;

        // A library's refusals go into its own folder, written as soon as it is done; the game's
        // go into recomp at the end.
        Status failed = write_text_file(dir, "failed.json", write_failed_json(done.refusals));
        if (!failed) return failed;
        images.push_back({ref->base, path_text(dir), path_text(ref->path)});
    }

    std::vector<uint32_t> all_emitted;
    all_emitted.reserve(emitted.size());
    // Walking the merged map puts game and library functions in one ascending order, so one source
    // file can hold functions of several images.
    for (const auto& [addr, text] : emitted) all_emitted.push_back(addr);

    const std::filesystem::path recomp = out_dir / "recomp";
    // The link check must come before the clearing, which deletes files in whatever folder the
    // path leads to.
    if (Status made = make_recomp_folder(recomp); !made) return made;
    if (Status cleared = clear_old_sources(recomp); !cleared) return cleared;

    const std::string declarations = declarations_block(declared);
    if (Status s = write_function_files(recomp, all_emitted, emitted, declarations); !s) return s;
    // Passing emitted, not the full translation, is what gives a function dropped by leaf mode its
    // stub.
    if (Status s = write_entry_table(recomp, all_emitted, declarations, declared, emitted); !s)
        return s;

    // Lists only game functions. at() throws if an emitted address has no flag, so the flags must
    // cover each function the game translates.
    std::vector<uint32_t> emitted_thumb;
    for (uint32_t addr : emitted_game)
        if (game->thumb_flags.at(addr)) emitted_thumb.push_back(addr);
    const std::pair<const char*, std::string> results[] = {
        {"translated.json", hex_address_list_json(emitted_game)},
        {"translated_libs.json", hex_address_list_json(library_addresses)},
        {"translated_thumb.json", hex_address_list_json(emitted_thumb)},
        {"failed.json", write_failed_json(game_done.refusals)},
        {"images.json", write_images_json(images)},
    };
    // Clearing removed only .c files, so the JSON files of an earlier run stay until they are
    // overwritten here, after the C sources. The first failed write ends the command.
    for (const auto& [name, text] : results)
        if (Status s = write_text_file(recomp, name, text); !s) return s;

    // Counts what was emitted after the mode filter, so the game figure can be lower than the
    // translated count reported earlier.
    out << fmt::format("wrote {} game + {} library functions ({}) to {}\n", emitted_game.size(),
                       library_addresses.size(), mode, recomp.string())
        << std::flush;
    return ok_status();
}

}  // namespace qvx
