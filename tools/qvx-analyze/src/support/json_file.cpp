/*
 * Reads JSON inputs under a nesting limit and writes JSON and text files, handing errors back as
 * values. A read takes the whole file into memory, then parse_json_input drives the library's
 * event parser through DepthLimitedBuilder, which fills the tree and can stop the parse early.
 * When a parse fails, the half-built tree goes through release_json before the error text is made.
 * Writing runs from json_text through write_text_file, which reports the system's error.
 */
#include "support/json_file.h"

#include <array>
#include <cerrno>
#include <fstream>
#include <new>
#include <system_error>

#include <fmt/format.h>

#include "ipa/open_image.h"
#include "ipa/read_file.h"

namespace qvx {

namespace {

using ordered_json = nlohmann::ordered_json;

// Builds the tree as the library's own builder does, counting the open
// arrays and objects: one level too many stops the parse at once.
class DepthLimitedBuilder {
public:
    // The tree is filled in place, so root must outlive the builder, and a stopped parse leaves it
    // half built.
    explicit DepthLimitedBuilder(ordered_json& root) : dom_(root, false) {}

    bool null() { return dom_.null(); }
    bool boolean(bool v) { return dom_.boolean(v); }
    bool number_integer(ordered_json::number_integer_t v) { return dom_.number_integer(v); }
    bool number_unsigned(ordered_json::number_unsigned_t v) { return dom_.number_unsigned(v); }
    bool number_float(ordered_json::number_float_t v, const ordered_json::string_t& s) {
        return dom_.number_float(v, s);
    }
    bool string(ordered_json::string_t& v) { return dom_.string(v); }
    bool binary(ordered_json::binary_t& v) { return dom_.binary(v); }
    bool key(ordered_json::string_t& v) { return dom_.key(v); }
    bool start_object(std::size_t n) { return enter() && dom_.start_object(n); }
    bool end_object() {
        --depth_;
        return dom_.end_object();
    }
    bool start_array(std::size_t n) { return enter() && dom_.start_array(n); }
    bool end_array() {
        --depth_;
        return dom_.end_array();
    }
    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& e) {
        // Keeps the reader's text for parse_json_input; the false ends the parse without an
        // exception.
        message_ = e.what();
        return false;
    }

    bool too_deep() const { return too_deep_; }
    const std::string& message() const { return message_; }

private:
    // Runs before the library sees the new container: 64 open levels pass, the 65th sets too_deep_
    // and ends the parse. The end methods lower the count again, so containers side by side do not
    // add up.
    bool enter() {
        if (++depth_ <= kMaxJsonDepth) return true;
        too_deep_ = true;
        return false;
    }

    nlohmann::detail::json_sax_dom_parser<ordered_json> dom_;
    int depth_ = 0;
    bool too_deep_ = false;
    std::string message_;
};

}  // namespace

void release_json(ordered_json& value) noexcept {
    // The library's own teardown first moves a container's elements into a
    // second list of the same length; taking the tree apart from the back,
    // one element at a time, allocates nothing.
    std::array<ordered_json, kMaxJsonDepth + 2> pending;
    // pending holds the path from the root to the container being emptied. For [[1],2] the 2 goes
    // first, then [1] is pushed, emptied and dropped, and the root comes last.
    size_t depth = 0;
    pending[depth++] = std::move(value);
    while (depth > 0) {
        ordered_json& top = pending[depth - 1];
        ordered_json child;
        if (top.is_array() && !top.empty()) {
            auto& list = top.get_ref<ordered_json::array_t&>();
            child = std::move(list.back());
            list.pop_back();
        } else if (top.is_object() && !top.empty()) {
            auto& members = top.get_ref<ordered_json::object_t&>();
            child = std::move(members.back().second);
            members.pop_back();
        } else {
            // Reached by an emptied container and by a root that held no elements, so the library
            // finds nothing to move when it frees the slot.
            top = nullptr;
            --depth;
            continue;
        }
        // Deeper than any parsed input can be: left to the library.
        if (child.is_structured() && !child.empty() && depth < pending.size())
            pending[depth++] = std::move(child);
    }
    value = nullptr;
}

Result<ordered_json> parse_json_input(std::span<const uint8_t> bytes, std::string_view name) {
    ordered_json root;
    bool parsed = false;
    bool out_of_memory = false;
    bool too_deep = false;
    std::string message;
    try {
        DepthLimitedBuilder builder(root);
        // The parser is strict by default: anything but white space after the value is an error
        // too.
        parsed = ordered_json::sax_parse(bytes.begin(), bytes.end(), &builder);
        too_deep = builder.too_deep();
        if (!parsed) message = builder.message();
    } catch (const std::bad_alloc&) {
        // Only a flag is set here, because building the message would allocate while the partial
        // tree still holds its memory.
        out_of_memory = true;
    }
    if (parsed) return root;
    // Done before the messages below are formatted, so that they have memory to use.
    release_json(root);
    if (out_of_memory) return make_error(fmt::format("{}: out of memory while parsing it", name));
    // Must come before the last return: a parse stopped by the depth limit never reaches
    // parse_error, so message is empty.
    if (too_deep) return make_error(fmt::format("{}: nested deeper than {} levels", name, kMaxJsonDepth));
    return make_error(fmt::format("{}: {}", name, message));
}

Result<ordered_json> read_json_input(const std::filesystem::path& path, uint64_t max_bytes) {
    auto bytes = read_whole_file(path, max_bytes);
    if (!bytes) return std::move(bytes).take_error();
    return parse_json_input(*bytes, path.string());
}

std::string json_text(const nlohmann::ordered_json& value) {
    return value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Status write_json_file(const std::filesystem::path& out_dir, std::string_view file_name,
                       const nlohmann::ordered_json& value) {
    return write_text_file(out_dir, file_name, json_text(value));
}

Status write_text_file(const std::filesystem::path& out_dir, std::string_view file_name,
                       std::string_view text) {
    // Cleared so that failure() cannot report a code left by some earlier call. Streams need not
    // set errno, hence the fallback to EIO.
    errno = 0;
    std::ofstream file(out_dir / std::filesystem::path(std::string(file_name)),
                       std::ios::binary | std::ios::trunc);
    auto failure = [] {
        int code = errno != 0 ? errno : EIO;
        return make_error(std::generic_category().message(code));
    };
    if (!file) return failure();
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing flushes the buffer, so an error such as a full disk shows in the check below; left
    // to the destructor it would go unnoticed.
    file.close();
    if (!file) return failure();
    return ok_status();
}

Result<nlohmann::ordered_json> read_json_file(const std::filesystem::path& folder,
                                              std::string_view file_name) {
    const std::filesystem::path path = folder / std::filesystem::path(std::string(file_name));
    auto bytes = read_whole_file(path, kMaxMapFileBytes);
    if (!bytes) {
        // read_whole_file names the whole path; this message names the file
        // alone, then says what to do.
        std::string cause = bytes.error();
        const std::string prefix = path.string() + ": ";
        // For the folder "maps", "maps/a.json: No such file or directory" loses "maps/a.json: "
        // and is then reported under "a.json" alone.
        if (cause.starts_with(prefix)) cause.erase(0, prefix.size());
        return make_error(fmt::format("{}: {} (run `functions` first)", file_name, cause));
    }
    // Game and libraries each have files of the same names: say which one.
    return parse_json_input(*bytes, path.string());
}

uint32_t json_hex_u32(const nlohmann::ordered_json* value) {
    // get_ref throws on a value of another type, so the type is tested first. The result 0 also
    // stands for the text "0x0", which callers cannot tell from a bad one.
    if (value == nullptr || !value->is_string()) return 0;
    return parse_load_address(value->get_ref<const std::string&>()).value_or(0);
}

std::string address_text(uint32_t addr) { return fmt::format("{:#x}", addr); }

}  // namespace qvx
