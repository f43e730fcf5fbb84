#include "exercise_bundle.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <plist/plist.h>

#include "ipa/app_bundle.h"
#include "ipa/game_bundle.h"
#include "ipa/zip_archive.h"
#include "macho/macho_image.h"

namespace bundle_fuzz {

namespace {

// Entries, bundle files and property-list values looked at per input: enough
// for every seed, few enough to keep each run short.
constexpr uint64_t kMaxEntries = 64;
constexpr size_t kMaxBundleFiles = 64;
constexpr size_t kMaxValues = 1 << 16;

// The readers open archives by path and only regular files: one file in
// memory, rewritten for each input, serves.
const std::filesystem::path& archive_path(std::span<const uint8_t> bytes) {
    static const int fd = ::memfd_create("bundle.ipa", MFD_CLOEXEC);
    static const std::filesystem::path path = "/proc/self/fd/" + std::to_string(fd);
    if (fd < 0) std::abort();
    if (::ftruncate(fd, 0) != 0) std::abort();
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n <= 0) std::abort();
        done += static_cast<size_t>(n);
    }
    return path;
}

// Every value of a parsed property list, as a reader of Info.plist would
// take them: without recursion, so depth cannot matter here.
void walk_plist(plist_t root) {
    std::vector<plist_t> pending{root};
    size_t seen = 0;
    while (!pending.empty() && seen++ < kMaxValues) {
        plist_t node = pending.back();
        pending.pop_back();
        switch (plist_get_node_type(node)) {
        case PLIST_DICT: {
            plist_dict_iter it = nullptr;
            plist_dict_new_iter(node, &it);
            for (;;) {
                // Never a key's text through plist_dict_next_item or
                // plist_get_key_val: they assert, and so abort, on a key
                // holding a NUL byte. Comparing the key node is safe.
                plist_t value = nullptr;
                plist_dict_next_item(node, it, nullptr, &value);
                if (value == nullptr) break;
                (void)plist_key_val_compare(plist_dict_item_get_key(value), "CFBundleExecutable");
                pending.push_back(value);
            }
            std::free(it);
            break;
        }
        case PLIST_ARRAY:
            for (uint32_t i = 0, n = plist_array_get_size(node); i < n; ++i)
                pending.push_back(plist_array_get_item(node, i));
            break;
        case PLIST_STRING: {
            // Never plist_get_string_val: it asserts, and so aborts, on a
            // string holding a NUL byte. The pointer and length are safe.
            uint64_t length = 0;
            const char* text = plist_get_string_ptr(node, &length);
            if (text != nullptr && length != 0) (void)std::string(text, length);
            break;
        }
        case PLIST_DATA: {
            char* data = nullptr;
            uint64_t length = 0;
            plist_get_data_val(node, &data, &length);
            std::free(data);
            break;
        }
        case PLIST_UINT: {
            uint64_t v = 0;
            plist_get_uint_val(node, &v);
            break;
        }
        case PLIST_REAL: {
            double v = 0;
            plist_get_real_val(node, &v);
            break;
        }
        case PLIST_BOOLEAN: {
            uint8_t v = 0;
            plist_get_bool_val(node, &v);
            break;
        }
        case PLIST_DATE: {
            int32_t sec = 0, usec = 0;
            plist_get_date_val(node, &sec, &usec);
            break;
        }
        default:
            break;
        }
    }
}

void read_plist(std::span<const uint8_t> bytes) {
    plist_t plist = nullptr;
    plist_from_memory(reinterpret_cast<const char*>(bytes.data()), static_cast<uint32_t>(bytes.size()), &plist);
    if (plist == nullptr) return;
    walk_plist(plist);
    plist_free(plist);
}

}  // namespace

void exercise_bundle(std::span<const uint8_t> bytes) {
    // An extracted folder's Info.plist is read as it lies: anything that is
    // no ZIP archive goes to the property-list reader whole, since inside an
    // archive a changed byte only breaks the entry's checksum.
    if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] != 'K') {
        read_plist(bytes);
        return;
    }
    const std::filesystem::path& path = archive_path(bytes);
    if (auto exe = qvx::open_game_bundle(path); exe.ok()) (void)qvx::parse_macho_file(exe->bytes);

    // The runtime's view: the bundle indexed once, its folders walked, its
    // files read, Info.plist and the artwork read afresh.
    if (auto bundle = qvx::open_bundle(path); bundle.ok()) {
        std::vector<std::string> pending{""};
        size_t visited = 0;
        while (!pending.empty() && visited < kMaxBundleFiles) {
            const std::string folder = std::move(pending.back());
            pending.pop_back();
            for (const std::string& name : qvx::list_bundle_folder(*bundle, folder)) {
                if (++visited > kMaxBundleFiles) break;
                const std::string child = folder.empty() ? name : folder + "/" + name;
                if (qvx::bundle_is_folder(*bundle, child)) {
                    pending.push_back(child);
                } else if (qvx::bundle_file_info(*bundle, child).found) {
                    (void)qvx::read_bundle_file(*bundle, child);
                }
            }
        }
    }
    if (auto plist = qvx::read_app_file(path, "Info.plist"); plist.ok()) read_plist(*plist);
    (void)qvx::read_archive_root_file(path, "iTunesArtwork");

    auto archive = qvx::zip_open_archive(path);
    if (!archive.ok()) return;
    const uint64_t count = qvx::zip_entry_count(*archive);
    for (uint64_t i = 0; i < count && i < kMaxEntries; ++i) {
        auto name = qvx::zip_entry_name(*archive, i);
        if (!name) continue;
        auto data = qvx::zip_read_entry(*archive, *name);
        if (data.ok() && name->ends_with("Info.plist")) read_plist(*data);
    }
}

}  // namespace bundle_fuzz
