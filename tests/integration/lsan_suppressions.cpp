// Leak-checker suppressions of the integration tests (read by LeakSanitizer when the tests are built with
// sanitizers; unused otherwise).
//
// OpenSSL keeps per-thread state (error queue, random generator) for every thread that did TLS work. The HTTP
// library's worker threads live until the process ends and are never joined, so that state is still held at exit.
extern "C" const char* __lsan_default_suppressions() { return "leak:libcrypto.so\n"; }
