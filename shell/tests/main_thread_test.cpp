/*
 * Tests that the main-thread check accepts the first thread and, in debug builds, ends the process
 * on another.
 */
#include "murtavine/shell/main_thread.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace murtavine::shell {
namespace {

TEST(MainThreadCheck, PassesOnTheFirstThreadAndStopsDebugBuildsElsewhere) {
  assert_main_thread();  // gtest runs tests on the process's first thread
#ifdef NDEBUG
  GTEST_SKIP() << "release builds do not check";
#else
  // This style runs the death test in a freshly started process, which suits a statement that
  // creates threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        std::thread other([] { assert_main_thread(); });
        other.join();
      },
      "main-thread-only call was made from another thread");
#endif
}

}  // namespace
}  // namespace murtavine::shell
