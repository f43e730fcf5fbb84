/*
 * Assigns subsystem labels by function name and then fills gaps by address. classify_subsystem
 * handles absent names and Objective-C methods first, then takes the first matching prefix rule,
 * and falls back to "other". spread_label recognises the fallback texts "unnamed" and "other" by
 * comparison, so a change to either text must be made in both functions.
 */
#include "discover/labels.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <vector>

namespace qvx {
namespace {

// The game's own store and receipt code. These are placeholders until the
// real class prefixes and words are known; replace them here only.
constexpr std::array<std::string_view, 2> kStorePrefixes = {"PLACEHOLDER_STORE_", "PLACEHOLDER_RECEIPT_"};
// These are searched anywhere in an Objective-C name, selector included, whereas kStorePrefixes
// must stand at the front of a name.
constexpr std::array<std::string_view, 3> kStoreWords = {"PlaceholderStore", "PlaceholderReceipt",
                                                        "PlaceholderPurchase"};

// The label is returned to callers as a view, so it must refer to static text such as a literal.
struct PrefixRule {
    std::string_view label;
    std::vector<std::string_view> prefixes;
};

constexpr std::string_view kOpensslLabel = "lib:openssl";

// Tried in this order; the first rule with a matching prefix gives the label.
const PrefixRule kPrefixRules[] = {
    {"gm_hud", {"GM_CtrlLyt_"}},
    {"gm_match", {"GM_"}},
    {"app", {"VyrVS_", "IVyrVS_"}},
    {"oxlo", {"Oxlo_"}},
    {"menus", {"LYT_", "SLYT_", "script::", "LAS_", "STED_"}},
    {"network", {"net::", "gkcpp::"}},
    {"engine", {"rcx::"}},
    {"engine3d", {"mce"}},
    {"system", {"CGC_", "CT_", "CMN_", "ERP_", "ct::"}},
    {"drop:store", {kStorePrefixes[0], kStorePrefixes[1]}},
    {"lib:c++",
     {"std::", "__gnu_cxx::", "__cxxabiv1::", "__cxa_", "__gxx_", "operator new", "operator delete", "typeinfo",
      "vtable for", "__static_initialization", "__GLOBAL__", "__tcf_"}},
    {kOpensslLabel,
     {"SSL",   "ssl",      "EVP_",   "BN_",    "RSA_",   "DSA_",  "DH_",    "EC_",   "ECDSA_", "ECDH_",
      "X509",  "x509",     "PEM_",   "ASN1_",  "asn1",   "d2i_",  "i2d_",   "BIO_",  "ERR_",   "CRYPTO_",
      "OBJ_",  "RAND_",    "SHA",    "MD5",    "MD4",    "HMAC",  "AES_",   "DES_",  "RC4",    "BF_",
      "CAST_", "PKCS",     "OPENSSL", "CONF_", "ENGINE_", "UI_",  "lh_",    "sk_",   "COMP_",  "X9_",
      "v2i_",  "i2v_",     "i2s_",   "s2i_",   "NCONF_", "OCSP_", "TS_",    "CMS_",  "EVP",    "NETSCAPE_",
      "BUF_",  "OBJ",      "dtls1",  "tls1",   "ssl3"}},
    {"lib:zlib",
     {"inflate", "deflate", "crc32", "adler32", "zlib", "zError", "zcalloc", "zcfree", "_tr_", "unz", "zip"}},
};

bool contains_any(std::string_view name, std::initializer_list<std::string_view> words) {
    return std::any_of(words.begin(), words.end(),
                       [&](std::string_view w) { return name.find(w) != std::string_view::npos; });
}

}  // namespace

std::string_view classify_subsystem(std::optional<std::string_view> name) {
    if (!name) return "unnamed";
    std::string_view full = *name;
    // One leading underscore, as Mach-O puts before C symbols, is dropped: "_SSL_new" matches
    // through "SSL_new". The full name is tried too, since prefixes such as "__cxa_" begin with
    // underscores themselves.
    std::string_view stripped = full.starts_with('_') ? full.substr(1) : full;
    if (full.size() > 1 && (full.starts_with("-[") || full.starts_with("+["))) {
        if (contains_any(full, {"Movie", kStoreWords[0], kStoreWords[1], kStoreWords[2]})) return "drop:objc";
        return "objc_app";
    }
    // Order matters where prefixes overlap: "GM_CtrlLyt_A" also begins with "GM_", so gm_hud has
    // to come before gm_match.
    for (const PrefixRule& rule : kPrefixRules) {
        for (std::string_view prefix : rule.prefixes) {
            if (full.starts_with(prefix) || stripped.starts_with(prefix)) return rule.label;
        }
    }
    return "other";
}

void spread_label(std::vector<AddressLabel>& records, std::string_view label) {
    bool found = false;
    uint32_t lo = 0;
    uint32_t hi = 0;
    for (const AddressLabel& r : records) {
        if (r.label != label) continue;
        // The first carrier sets both bounds, so the records need not be sorted. With a single
        // carrier the range is just its own address.
        lo = found ? std::min(lo, r.addr) : r.addr;
        hi = found ? std::max(hi, r.addr) : r.addr;
        found = true;
    }
    if (!found) return;
    for (AddressLabel& r : records) {
        // The bounds are fixed before this pass. With carriers at 0x100 and 0x300, an "other" at
        // 0x200 is relabelled and one at 0x400 is not; a more specific label inside the range
        // stays.
        if (r.addr >= lo && r.addr <= hi && (r.label == "unnamed" || r.label == "other")) r.label = label;
    }
}

}  // namespace qvx
