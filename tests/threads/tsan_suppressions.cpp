// ThreadSanitizer suppressions of the threaded tests (read by ThreadSanitizer when the tests are built
// with it; unused otherwise). The HTTP library (cpprestsdk, with its pplx task runtime and the asio code
// it runs on) is not built for ThreadSanitizer: the library synchronises its tasks and frees its objects
// in code that ThreadSanitizer does not see, so every request gives reports about the library's own
// objects. Each rule names one such library internal, by what the library does there:
// - it frees its tasks, continuations, requests, responses and receive buffers (a free as the top frame);
// - it tears down the condition variables of its tasks and events (the same);
// - it assigns and drops the response held as a task's result;
// - it creates its task scheduler on first use.
// None names the driver's code or a module as a whole: a module rule would hide every access made on the
// library's threads, the driver's continuations and body receiving among them. Frees of the driver's own
// objects are checked by the AddressSanitizer build, which runs these tests too.
extern "C" const char* __tsan_default_suppressions() {
    return "race_top:^operator delete\n"
           "race_top:pthread_cond_destroy\n"
           "race:pplx::details::_ResultHolder<web::http::http_response>\n"
           "race:pplx::_pplx_g_sched_t::get_scheduler\n";
}
