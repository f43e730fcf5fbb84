// The texture folders of a build folder and the texture state made from them
// at start-up.
#include <algorithm>
#include <cstdio>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "support/utf8.h"
#include "textures/textures.h"

namespace qvx {
namespace {

// The key a file of textures/load replaces: a name ending with ".png" (any
// case) whose first 16 characters are a hexadecimal number.
std::optional<uint64_t> replacement_key(const std::string& name) {
    if (name.size() < 16) return std::nullopt;
    std::string tail = name.substr(name.size() - 4);
    std::transform(tail.begin(), tail.end(), tail.begin(),
                   [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    if (tail != ".png") return std::nullopt;
    // Sixteen hexadecimal characters are sixteen bytes, so bytes decide here.
    return parse_hex_u64(std::string_view(name).substr(0, 16));
}

// Every file of textures/load that names a key, in byte order of the names so
// that the later of two files for one key is the same on every file system.
std::map<uint64_t, std::filesystem::path> list_replacements(const std::filesystem::path& load) {
    std::vector<std::pair<std::string, std::filesystem::path>> entries;
    std::error_code ec;
    std::filesystem::directory_iterator it(load, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const std::filesystem::path& path = it->path();
        entries.emplace_back(path_bytes(path.filename()), path);
    }
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::map<uint64_t, std::filesystem::path> found;
    for (const auto& [bytes, path] : entries)
        if (const auto key = replacement_key(utf8_with_replacements(bytes))) found[*key] = path;
    return found;
}

}  // namespace

SharedTextureState& shared_texture_state() {
    static SharedTextureState shared;
    return shared;
}

TextureStart load_texture_state(const std::filesystem::path& build_folder, bool dump, bool builtin,
                                bool replacements) {
    TextureStart start;
    TextureState& state = start.state;
    const std::filesystem::path textures = build_folder / "textures";
    const std::filesystem::path load = textures / "load";
    if (replacements) state.replacements = list_replacements(load);
    if (dump) {
        const std::filesystem::path folder = textures / "dump";
        std::error_code ec;  // a folder that cannot be made only makes the dumps fail later
        std::filesystem::create_directories(folder, ec);
        state.dump_folder = folder;
        start.lines.push_back(fmt::format("textures: saving 2D images to {}", folder.string()));
    }
    if (!state.replacements.empty())
        start.lines.push_back(
            fmt::format("textures: {} replacements in {}", state.replacements.size(), load.string()));
    if (builtin) {
        state.kinds = parse_texture_list(builtin_texture_list());
        if (!state.kinds.empty())
            start.lines.push_back(fmt::format(
                "textures: the port enlarges {} 2D images itself (--upscale=off: as the game drew them)",
                state.kinds.size()));
    }
    return start;
}

void textures_init(const std::filesystem::path& build_folder, bool dump, bool builtin,
                   bool replacements) {
    TextureStart start = load_texture_state(build_folder, dump, builtin, replacements);
    for (const std::string& line : start.lines) std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
    SharedTextureState& shared = shared_texture_state();
    std::lock_guard lock(shared.mutex);
    shared.state = std::move(start.state);
}

}  // namespace qvx
