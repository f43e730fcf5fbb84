// The C that recompile writes into recomp: the rc_funcs_ files holding the
// translated functions and rc_table.c, the entry table of the game library.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "support/result.h"

namespace qvx {

inline constexpr uint32_t kFunctionsPerFile = 400;

// "rc_f_" and the address as eight lower-case hexadecimal digits.
std::string generated_function_name(uint32_t addr);

// One "void rc_f_...(Cpu *c);" line per declared address, ascending; the
// same block stands in every generated file.
std::string declarations_block(const std::map<uint32_t, bool>& declared);

// The text of one function file holding the functions of chunk, in order.
std::string function_file_text(std::span<const uint32_t> chunk,
                               const std::map<uint32_t, std::string>& texts,
                               const std::string& declarations);

// "rc_funcs_" and the chunk number, at least three digits, then ".c".
std::string function_file_name(size_t chunk);

// rc_table.c: the entry record, the declarations, a stub calling rc_miss for
// every declared address without a text, then one row per emitted address.
std::string entry_table_text(const std::vector<uint32_t>& emitted,
                             const std::string& declarations,
                             const std::map<uint32_t, bool>& declared,
                             const std::map<uint32_t, std::string>& texts);

// The emitted addresses go kFunctionsPerFile to a file, in ascending order;
// nothing is written when there are none. Both write into the recomp folder; the error is the system's text of the
// first file that cannot be written.
Status write_function_files(const std::filesystem::path& recomp_dir,
                            const std::vector<uint32_t>& emitted,
                            const std::map<uint32_t, std::string>& texts,
                            const std::string& declarations);
Status write_entry_table(const std::filesystem::path& recomp_dir,
                         const std::vector<uint32_t>& emitted, const std::string& declarations,
                         const std::map<uint32_t, bool>& declared,
                         const std::map<uint32_t, std::string>& texts);

}  // namespace qvx
