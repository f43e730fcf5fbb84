// The text work of NSString's path methods and its comparisons. Paths are
// bytes here: slash and dot are single bytes in UTF-8, so no routine needs
// to decode characters, and none looks at the file system.
#pragma once

#include <string>
#include <string_view>

namespace qvx {

// The part after the last slash, trailing slashes ignored; "/" for a text of
// slashes only.
std::string last_path_component(std::string_view path);
// The text after the last dot of the last component, unless that dot starts
// the component; empty when there is none.
std::string path_extension_of(std::string_view path);
// Without trailing slashes, then without the last component and the slash
// before it; "/" when that slash is the first byte, empty with no slash.
std::string delete_last_path_component(std::string_view path);
// Without trailing slashes and without the extension and its dot.
std::string delete_path_extension(std::string_view path);
// The component after one slash; the component alone when base is empty.
std::string join_path_component(std::string_view base, std::string_view component);
// Without trailing slashes, then ".", then the extension (empty included).
std::string append_path_extension(std::string_view path, std::string_view extension);
// A leading "~" becomes the guest home path; anything else stays as it is.
std::string expand_tilde(std::string_view path);

// -1, 0 or 1 by the unsigned UTF-8 bytes, the shorter of a prefix pair first;
// both texts lower-cased by the full Unicode mapping first when asked.
int compare_texts(std::string_view a, std::string_view b, bool case_insensitive);

}  // namespace qvx
