#pragma once
// What the windowing toolkit may only be asked on its own thread: the process's first thread,
// which runs the event loop. Debug builds stop the program at a call from any other thread;
// release builds check nothing.

namespace murtavine::shell {

#ifdef NDEBUG
inline void assert_main_thread() {}
#else
void assert_main_thread();
#endif

}  // namespace murtavine::shell
