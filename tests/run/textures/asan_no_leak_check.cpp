// Mesa's llvmpipe keeps threads of its own, among which LeakSanitizer's
// check at exit sometimes crashes; this program checks bounds, not leaks.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
