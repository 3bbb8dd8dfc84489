// Sanitizer defaults of the simulator when it is built with them: GLib allocates one buffer
// while the libraries load that only the loader references; a slow unwind shows that frame.
extern "C" {
const char* __asan_default_options() { return "fast_unwind_on_malloc=0:detect_leaks=1"; }
const char* __lsan_default_options() { return "print_suppressions=0"; }
const char* __lsan_default_suppressions() { return "leak:_dl_init\n"; }
const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }
}
