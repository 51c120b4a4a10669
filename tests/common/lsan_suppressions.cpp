// Leak-checker suppressions of the test programs (read by LeakSanitizer when the tests are built with
// sanitizers; unused otherwise). Both concern objects that third-party libraries still hold when the
// process exits, not the driver's own memory:
// - OpenSSL keeps per-thread state (error queue, random generator) for every thread that did TLS
//   work; the HTTP library's worker threads live until the process ends and are never joined.
// - The HTTP library closes a request's body stream with a task that its thread pool may not have
//   run yet when the process exits after a failed request.
extern "C" const char* __lsan_default_suppressions() { return "leak:libcrypto.so\nleak:libcpprest.so\n"; }
