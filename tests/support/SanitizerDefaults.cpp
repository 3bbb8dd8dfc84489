// Sanitizer defaults compiled into every test program, so a test run straight from the shell
// (or by ctest's test discovery) behaves like one under ctest. GLib allocates one buffer while
// the libraries load that only the loader references; a slow unwind shows that frame. Sixteen
// frames still reach it and keep TLS handshakes, which allocate a lot, within their time limit.
extern "C" {
// Programs that dlopen the plug-in (the demo host) keep dynamic TLS tracking off: with it on,
// the leak check at exit sometimes dies walking the unloaded library's TLS blocks.
#ifdef SANITIZER_DLOPEN_HOST
const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0:malloc_context_size=16:detect_leaks=1:intercept_tls_get_addr=0";
}
#else
const char* __asan_default_options() { return "fast_unwind_on_malloc=0:malloc_context_size=16:detect_leaks=1"; }
#endif
// The second: the sanitizer's own set-up of a thread that is still starting when the program
// exits (detached asio workers) allocates its stack attributes; nothing of ours is involved.
// The third: the HTTP source element's private session thread sometimes ends with a socket
// source of its last read still attached (seen about once in ten runs); we create no such
// sources, and an element we leak would still show as a direct leak of its own.
// The fourth and fifth: the same over HTTPS, where the TLS backend's read source and a list
// cell freed by the HTTP source's session close are left behind when the source stops mid-read.
// The sixth: that list cell again when the session's last reference goes with the context a
// pipeline kept of it (only seen when one process runs several HTTP pipelines).
const char* __lsan_default_suppressions() {
    return "leak:_dl_init\n"
           "leak:__sanitizer::GetThreadStackTopAndBottom\n"
           "leak:g_socket_create_source\n"
           "leak:libgiognutls.so\n"
           "leak:libgstsoup.so\n"
           "leak:gst_structure_free\n";
}
const char* __lsan_default_options() { return "print_suppressions=0"; }
const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }
const char* __tsan_default_options() { return "ignore_noninstrumented_modules=1:halt_on_error=1"; }
// The standard library fills ctype<char>'s narrow cache from inline code without a lock; every
// writer stores the same byte, so two threads formatting text at once is no real race.
const char* __tsan_default_suppressions() { return "race:std::ctype<char>::narrow\n"; }
}
