/*
 * In builds without NDEBUG, aborts off the main thread, recognised on Linux by its thread id
 * equalling the process id.
 */
#include "murtavine/shell/main_thread.hpp"

#ifndef NDEBUG
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace murtavine::shell {

void assert_main_thread() {
  if (static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid()) return;
  std::fputs("a main-thread-only call was made from another thread\n", stderr);
  std::abort();
}

}  // namespace murtavine::shell
#endif
