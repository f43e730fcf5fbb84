// Class names from the symbols of C++ typeinfo objects and vtables.
#pragma once

#include <string>
#include <string_view>

namespace qvx {

// "typeinfo for Foo" and "{typeinfo(Foo)}" give Foo; a symbol that does not
// demangle is its own class name.
std::string class_name_of(std::string_view symbol_name);

// The same for a vtable symbol: "vtable for Foo" and "{vtable(Foo)}".
std::string vtable_class_name_of(std::string_view symbol_name);

// The same two, from a demangled text.
std::string class_name_from_demangled(std::string_view text);
std::string vtable_class_name_from_demangled(std::string_view text);

}  // namespace qvx
