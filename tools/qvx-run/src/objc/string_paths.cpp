/*
 * Cuts, joins and compares path texts as plain bytes. The functions that cut or extend a path
 * first drop its trailing slashes through without_trailing_slashes, so "a/b/" and "a/b" give the
 * same result. That helper returns a view into the caller's text, while the public path functions
 * return strings of their own.
 */
#include "objc/string_paths.h"

#include "libc/guest_fs.h"
#include "text_case.h"

namespace qvx {
namespace {

std::string_view without_trailing_slashes(std::string_view path) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    return path;
}

}  // namespace

std::string last_path_component(std::string_view path) {
    const std::string_view t = without_trailing_slashes(path);
    if (t.empty()) return path.empty() ? std::string() : std::string("/");
    const size_t slash = t.rfind('/');
    return std::string(slash == std::string_view::npos ? t : t.substr(slash + 1));
}

std::string path_extension_of(std::string_view path) {
    const std::string component = last_path_component(path);
    const size_t dot = component.rfind('.');
    // A dot at the front marks a hidden file, not an extension: ".profile" has none, "a.tar.gz"
    // has "gz".
    if (dot == std::string::npos || dot == 0) return {};
    return component.substr(dot + 1);
}

std::string delete_last_path_component(std::string_view path) {
    const std::string_view t = without_trailing_slashes(path);
    const size_t slash = t.rfind('/');
    if (slash == std::string_view::npos) return {};
    if (slash == 0) return "/";
    return std::string(t.substr(0, slash));
}

std::string delete_path_extension(std::string_view path) {
    const std::string extension = path_extension_of(path);
    const std::string_view t = without_trailing_slashes(path);
    if (extension.empty()) return std::string(t);
    // The extension is the tail of t, so its length plus the dot can be cut off: "dir/a.tar.gz/"
    // becomes "dir/a.tar".
    return std::string(t.substr(0, t.size() - extension.size() - 1));
}

std::string join_path_component(std::string_view base, std::string_view component) {
    if (base.empty()) return std::string(component);
    while (!component.empty() && component.front() == '/') component.remove_prefix(1);
    // A base of "/" shrinks to nothing here and gets its slash back on the next line, so "/" and
    // "a" give "/a".
    std::string joined(without_trailing_slashes(base));
    joined += '/';
    joined += component;
    return joined;
}

std::string append_path_extension(std::string_view path, std::string_view extension) {
    std::string out(without_trailing_slashes(path));
    out += '.';
    out += extension;
    return out;
}

std::string expand_tilde(std::string_view path) {
    if (!path.starts_with('~')) return std::string(path);
    std::string out(GUEST_HOME);
    out += path.substr(1);
    return out;
}

int compare_texts(std::string_view a, std::string_view b, bool case_insensitive) {
    // Declared outside the if because a and b may view these strings until the comparison is done.
    std::string lower_a, lower_b;
    if (case_insensitive) {
        lower_a = platform::lower_case_text(a);
        lower_b = platform::lower_case_text(b);
        a = lower_a;
        b = lower_b;
    }
    // string_view compares its chars as unsigned bytes.
    const int order = a.compare(b);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

}  // namespace qvx
