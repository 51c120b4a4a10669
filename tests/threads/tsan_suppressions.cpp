// ThreadSanitizer suppressions of the threaded tests (read by ThreadSanitizer when the tests are built
// with it; unused otherwise). The HTTP library (cpprestsdk, with its pplx task runtime and the asio code
// it runs on) is not built for ThreadSanitizer: it counts the references to its tasks, continuations,
// requests and responses, and drops the last one, in code that ThreadSanitizer does not see, so the
// frees and teardowns that end those objects are reported against the uses before them. Every rule
// names a function of the library (a rule matches a report when the function stands anywhere in one of
// its stacks); none names the driver's code, a module, or a bare free or teardown, which the driver's
// own code calls too:
// - the library's task objects: completing a task (which locks the task and schedules its
//   continuations, never running one in place: the driver's continuations run on a chore of their own),
//   waiting for a task (on the task's own event), a task's destructor, its shared block, its start, the
//   handles of its continuations and chores (destroyed after they ran), its events (torn down with the
//   task);
// - pplx::details::event_impl::set: a cancel (SQLCancel cancels the request's token source) runs the
//   library's callback on the connection and then sets the event on which the library's own
//   deregistration of that callback waits, in its frame, until the callback has run; the wait and the
//   event are the library's (the driver's own callback is deregistered by StopWake, whose frame outlives
//   the wait);
// - the library's request: sending it, completing its headers, tearing its connection context down;
//   the handler that writes a body frees the library's tasks and buffers inline. The handlers that read
//   a chunked or a sized body are not named: the driver's body stream runs beneath them, and a rule on
//   them would hide its races (AddressSanitizer does not look for races; nothing else would see them);
// - the response and its stream helper, shared by the library's reading tasks;
// - web::http::http_exception: the C++ runtime counts the references to a thrown exception for every
//   thread that holds it (the caller that rethrows it from the request's task, the continuation that
//   sees it), uninstrumented; the driver reads it only inside its handler, which holds a reference;
// - the response held as a task's result; the creation of the library's scheduler on first use.
extern "C" const char* __tsan_default_suppressions() {
    return "race:pplx::details::_Task_impl<*>::_FinalizeAndRunContinuations\n"
           "race:pplx::details::_Task_impl_base::_Wait\n"
           "race:pplx::details::_Task_impl_base::~_Task_impl_base\n"
           "race:std::_Sp_counted_ptr_inplace<pplx::details::_Task_impl<\n"
           "race:pplx::details::_Task_impl_base::_AsyncInit<\n"
           "race:~_ContinuationTaskHandle\n"
           "race:~_PPLTaskHandle\n"
           "race:pplx::details::_AutoDeleter<pplx::details::_TaskProcHandle>::~_AutoDeleter\n"
           "race:pplx::details::event_impl::~event_impl\n"
           "race:pplx::details::event_impl::set\n"
           "race:web::http::client::details::_http_client_communicator::async_send_request_impl\n"
           "race:web::http::client::details::request_context::complete_headers\n"
           "race:web::http::client::details::asio_context::~asio_context\n"
           "race:web::http::client::details::asio_context::handle_write_large_body\n"
           "race:web::http::http_response::~http_response\n"
           "race:web::http::http_exception::~http_exception\n"
           "race:Concurrency::streams::details::basic_ostream_helper<\n"
           "race:pplx::details::_ResultHolder<web::http::http_response>\n"
           "race:pplx::_pplx_g_sched_t::get_scheduler\n";
}
