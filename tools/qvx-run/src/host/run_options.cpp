/*
 * Reads the command line in a fixed order from a working list, removing each option's arguments
 * after reading them, so that what remains at the front is the build folder. Small helpers carry
 * the rules for repeated options: the first one given, or the first one that parses. Values that
 * do not parse are mostly passed over and leave the default, while a bad dump frame ends the
 * reading with an error. Some later results depend on earlier ones, such as windowed mode on the
 * frame limit and the player option.
 */
#include "host/run_options.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <system_error>

#include <fmt/format.h>

namespace qvx {
namespace {

using Args = std::vector<std::string>;

// Strips at most one sign, then demands digits only, so an empty text, a lone "+" and "+-5" all
// give nothing.
template <class T>
std::optional<T> parse_decimal(std::string_view text, bool allow_minus) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || (allow_minus && text[0] == '-'))) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // Read the magnitude wide enough for the most negative value, then range-check.
    uint64_t magnitude = 0;
    // A number beyond 64 bits is reported through ec and refused, not wrapped.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (negative) {
        // The negative side reaches one further than the positive: for int32_t the limit is
        // 2147483648, so "-2147483648" is accepted and "-2147483649" is not.
        const uint64_t limit = uint64_t(std::numeric_limits<T>::max()) + 1;
        if (magnitude > limit) return std::nullopt;
        return static_cast<T>(-static_cast<int64_t>(magnitude));
    }
    if (magnitude > uint64_t(std::numeric_limits<T>::max())) return std::nullopt;
    return static_cast<T>(magnitude);
}

bool present(const Args& args, std::string_view exact) {
    return std::find(args.begin(), args.end(), exact) != args.end();
}

bool any_with_prefix(const Args& args, std::string_view prefix) {
    return std::any_of(args.begin(), args.end(), [&](const std::string& a) { return a.starts_with(prefix); });
}

// Rule "first": the value of the first argument with the prefix.
std::optional<std::string> first_with(const Args& args, std::string_view prefix) {
    // An empty value still counts as given: "--home=" yields an empty string, not nullopt.
    for (const std::string& a : args)
        if (a.starts_with(prefix)) return a.substr(prefix.size());
    return std::nullopt;
}

// Rule "first valid": the first value of the prefix that parses.
template <class Parse>
auto first_valid(const Args& args, std::string_view prefix, Parse parse) -> decltype(parse(std::string_view())) {
    // The test is whether a value was parsed, not whether it is nonzero: "--frames=x --frames=0"
    // gives 0.
    for (const std::string& a : args)
        if (a.starts_with(prefix))
            if (auto v = parse(std::string_view(a).substr(prefix.size()))) return v;
    return std::nullopt;
}

void remove_exact(Args& args, std::string_view exact) { std::erase(args, exact); }

void remove_prefixes(Args& args, std::initializer_list<std::string_view> prefixes) {
    std::erase_if(args, [&](const std::string& a) {
        return std::any_of(prefixes.begin(), prefixes.end(), [&](std::string_view p) { return a.starts_with(p); });
    });
}

// A missing option or a value without a colon means no dump and no error; only a bad frame number
// before the colon is an error.
Result<std::optional<DumpRequest>> read_dump_request(const std::optional<std::string>& value) {
    if (!value) return std::optional<DumpRequest>();
    // The first colon splits, so the file name may hold more of them: "10:a:b" is frame 10 and
    // file "a:b".
    const size_t colon = value->find(':');
    if (colon == std::string::npos) return std::optional<DumpRequest>();
    const std::string frame = value->substr(0, colon);
    if (auto n = parse_u64(frame)) return std::optional<DumpRequest>(DumpRequest{*n, value->substr(colon + 1)});
    // The plus sign is set aside so that an oversized "+99999999999999999999" is reported as too
    // large and not as no number.
    const std::string_view digits = frame.starts_with('+') ? std::string_view(frame).substr(1) : frame;
    std::string reason;
    if (frame.empty())
        reason = "the frame number is empty";
    else if (!digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        reason = fmt::format("frame number {} is too large", frame);
    else
        reason = fmt::format("{} is not a frame number", frame);
    return make_error(fmt::format("--dump=FRAME:FILE: {}", reason));
}

}  // namespace

std::optional<uint64_t> parse_u64(std::string_view text) { return parse_decimal<uint64_t>(text, false); }
std::optional<uint32_t> parse_u32(std::string_view text) { return parse_decimal<uint32_t>(text, false); }
std::optional<int32_t> parse_i32(std::string_view text) { return parse_decimal<int32_t>(text, true); }

std::vector<uint64_t> parse_shot_list(std::string_view value) {
    std::vector<uint64_t> frames;
    for (size_t start = 0;;) {
        const size_t comma = value.find(',', start);
        // After a trailing comma start equals the size, where substr still gives an empty piece.
        // That piece fails to parse and ends the list: "3," gives 3, and "1,,5" gives 1.
        const auto n = parse_u64(value.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (!n) break;
        frames.push_back(*n);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return frames;
}

std::filesystem::path build_folder_fallback(const std::filesystem::path& folder,
                                            const std::filesystem::path& program_file) {
    // With the error code, a path that cannot be examined counts as absent instead of throwing.
    std::error_code ec;
    if (folder.is_absolute() || std::filesystem::exists(folder / "recomp" / "images.json", ec) ||
        program_file.empty())
        return folder;
    // The program's folder, its parent and that one's parent.
    std::filesystem::path up = program_file;
    // For the program /a/b/c/run the steps are /a/b/c, /a/b and /a, so the folder "build" becomes
    // the candidate /a/build.
    for (int level = 0; level < 3; ++level) {
        std::filesystem::path parent = up.parent_path();
        // A relative program path runs out into an empty parent and the root is its own parent; in
        // both cases there are too few levels and the folder stays as given.
        if (parent.empty() || parent == up) return folder;
        up = parent;
    }
    const std::filesystem::path candidate = up / folder;
    return std::filesystem::exists(candidate / "recomp" / "images.json", ec) ? candidate : folder;
}

Result<RunOptions> read_run_options(const std::vector<std::string>& args,
                                    const std::filesystem::path& program_file) {
    RunOptions o;
    StartupSettings& s = o.settings;
    // The program's path is never an option, whatever it is called.
    Args rest(args.empty() ? args.begin() : args.begin() + 1, args.end());
    // Puts the program's path back in front of the options not yet removed, for the parsers that
    // are handed a full argument list.
    auto whole_list = [&] {
        Args all;
        if (!args.empty()) all.push_back(args[0]);
        all.insert(all.end(), rest.begin(), rest.end());
        return all;
    };

    o.strict = present(rest, "--strict");
    remove_exact(rest, "--strict");
    o.watchdog_seconds = first_valid(rest, "--watchdog=", parse_u64);
    // Removes the invalid and repeated ones as well; a leftover "--watchdog=x" could otherwise be
    // taken for the build folder.
    remove_prefixes(rest, {"--watchdog="});
    o.frame_limit = first_valid(rest, "--frames=", parse_u64);
    remove_prefixes(rest, {"--frames="});
    if (auto v = first_with(rest, "--screenshot=")) o.screenshot = *v;
    remove_prefixes(rest, {"--screenshot="});
    if (auto v = first_with(rest, "--home=")) o.home = *v;
    remove_prefixes(rest, {"--home="});
    o.no_shortcut = present(rest, "--no-shortcut");
    remove_exact(rest, "--no-shortcut");
    o.no_movies = present(rest, "--no-movies");
    remove_exact(rest, "--no-movies");
    if (auto v = first_with(rest, "--import-save=")) o.import_save = *v;
    remove_prefixes(rest, {"--import-save="});

    const std::optional<uint32_t> player = first_valid(rest, "--player=", parse_u32);
    // True even when no value parses: "--player=x" leaves player 1 but still selects controller
    // index 0 and windowed mode. It has to be read before the removal below.
    const bool player_given = any_with_prefix(rest, "--player=");
    const std::optional<uint32_t> controller = first_valid(rest, "--controller=", parse_u32);
    remove_prefixes(rest, {"--player=", "--controller=", "--gk-peer="});
    // 0, 1 and a missing number all mean player 1.
    s.player_number = player && *player >= 2 ? *player : 1;
    // Controllers count from 1 on the command line and from 0 in the settings: 3 becomes index 2,
    // and 0 means none. An explicit controller wins over the one derived from the player number;
    // with neither option the default stays.
    if (controller)
        s.controller_index = *controller == 0 ? std::nullopt : std::optional<uint32_t>(*controller - 1);
    else if (player_given)
        s.controller_index = s.player_number - 1;

    const bool windowed = present(rest, "--windowed");
    remove_exact(rest, "--windowed");
    s.windowed_mode = windowed || o.frame_limit.has_value() || player_given;

    // Parsed as signed so that a negative scale is held to 1 rather than ignored; values above 8
    // become 8.
    if (auto scale = first_valid(rest, "--scale=", parse_i32)) s.render_scale = *scale < 2 ? 1 : std::min(*scale, 8);
    remove_prefixes(rest, {"--scale="});

    o.scripted_touches = parse_hold_tap_options(whole_list());
    // Only after the parser above has seen them, since whole_list is built from what is left in
    // rest.
    remove_prefixes(rest, {"--tap=", "--hold="});
    parse_key_option(whole_list());
    remove_prefixes(rest, {"--key="});

    if (auto v = first_with(rest, "--shots=")) o.shot_list = parse_shot_list(*v);
    remove_prefixes(rest, {"--shots="});

    if (auto v = first_with(rest, "--coverage=")) s.coverage_file = *v;
    // This prefix and "--coverage=" do not match each other's arguments. Only the first
    // "--coverage-from=" is looked at, so a bad number there keeps the default even if a good one
    // follows.
    if (auto v = first_with(rest, "--coverage-from="))
        if (auto n = parse_u64(*v)) s.coverage_from_frame = *n;
    // The shorter prefix removes both coverage options at once.
    remove_prefixes(rest, {"--coverage"});

    auto dump = read_dump_request(first_with(rest, "--dump="));
    if (!dump) return std::move(dump).take_error();
    s.dump_request = std::move(*dump);
    remove_prefixes(rest, {"--dump="});

    // Clamped to 20 to 60, then rounded down to a multiple of 20 by the integer division: 30 gives
    // 20, 59 gives 40 and 100 gives 60.
    if (auto fps = first_valid(rest, "--fps=", parse_u32)) s.fps_setting = std::clamp<uint32_t>(*fps, 20, 60) / 20 * 20;
    remove_prefixes(rest, {"--fps="});

    o.mute = present(rest, "--mute");
    remove_exact(rest, "--mute");
    o.dump_textures = present(rest, "--dump-textures");
    remove_exact(rest, "--dump-textures");
    o.extract_textures = present(rest, "--extract-textures");
    remove_exact(rest, "--extract-textures");
    o.prepare_textures = present(rest, "--prepare-textures");
    remove_exact(rest, "--prepare-textures");
    o.realesrgan = first_with(rest, "--realesrgan=");
    remove_prefixes(rest, {"--realesrgan="});
    // Only the exact "off" has an effect, wherever it stands among repeated options; other values
    // are removed unread.
    const bool upscale_off = present(rest, "--upscale=off");
    remove_prefixes(rest, {"--upscale="});
    o.textures_original = present(rest, "--textures=original");
    remove_prefixes(rest, {"--textures="});
    // Original textures also rule out enlarging, while turning the upscaler off leaves replacement
    // on.
    o.enlarge_textures = !o.textures_original && !upscale_off;
    o.replace_textures = !o.textures_original;

    o.shortcut_allowed = !o.frame_limit && !o.screenshot && !o.no_shortcut;
    // Takes whatever is now first in the list, so a new option must be read and removed above this
    // line.
    o.build_folder = build_folder_fallback(rest.empty() ? std::filesystem::path("build") : std::filesystem::path(rest[0]),
                                           program_file);
    return o;
}

}  // namespace qvx
