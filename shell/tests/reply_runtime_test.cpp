/*
 * Checks that a Reply gives one answer however it ends, that ThreadRuntime runs nested and
 * mutually waiting jobs, and that AppHandle filters event names and keeps state by type. The Reply
 * tests collect answers in a Sink, in order of arrival. The runtimes receive a callable that runs
 * posted work at once on the posting thread, so no main loop is needed. Both runtime tests call
 * shutdown before reading their results.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "murtavine/shell/app.hpp"
#include "murtavine/shell/ipc.hpp"
#include "murtavine/shell/runtime.hpp"

namespace murtavine::shell {
namespace {

// The returned function holds a pointer to this Sink, so the Sink is declared before the replies
// that use it and outlives them.
struct Sink {
  std::vector<std::pair<bool, nlohmann::json>> answers;
  ReplySink fn() {
    return [this](bool ok, nlohmann::json v) { answers.emplace_back(ok, std::move(v)); };
  }
};

TEST(Reply, ExactlyOneAnswer) {
  Sink sink;
  {
    Reply r(sink.fn(), "c");
    r.resolve(1);
    // The first answer wins: this reject adds no entry to the sink.
    r.reject("late");
    EXPECT_TRUE(r.answered());
  }
  ASSERT_EQ(sink.answers.size(), 1u);
  EXPECT_TRUE(sink.answers[0].first);
  EXPECT_EQ(sink.answers[0].second, 1);
}

// Three scopes each leave one answer, checked by index: the dropped reply, the overwritten one,
// then the moved one.
TEST(Reply, DroppedOrOverwrittenReplyRejectsWithText) {
  Sink sink;
  { Reply r(sink.fn(), "lost_command"); }
  {
    Reply a(sink.fn(), "replaced");
    // A default Reply has no sink, so it adds nothing to the count of three.
    Reply b;
    a = std::move(b);  // the old answer channel is closed, not leaked
  }
  {
    Reply moved_from(sink.fn(), "moved");
    // After the move only target may answer. If moved_from still rejected on destruction, the sink
    // would hold four answers.
    Reply target(std::move(moved_from));
    target.resolve("ok");
  }
  ASSERT_EQ(sink.answers.size(), 3u);
  EXPECT_FALSE(sink.answers[0].first);
  EXPECT_EQ(sink.answers[0].second, unanswered_message("lost_command"));
  EXPECT_FALSE(sink.answers[1].first);
  EXPECT_TRUE(sink.answers[2].first);
}

TEST(ThreadRuntime, RunsTasksBlockingJobsAndPostsInOrder) {
  std::mutex m;
  std::condition_variable cv;
  std::vector<int> main_order;
  ThreadRuntime rt([&](const std::function<void()>& fn) {
    std::lock_guard lock(m);
    fn();  // the "main thread" here is whoever posts; order is what matters
    cv.notify_all();
  });
  std::promise<void> blocking_done;
  rt.spawn([&] {
    rt.spawn_blocking([&] {
      for (int i = 0; i < 5; ++i) rt.post_main([&, i] { main_order.push_back(i); });
      blocking_done.set_value();
    });
  });
  // Waiting here makes sure the nested job was queued and has posted all five numbers before
  // shutdown begins.
  ASSERT_EQ(blocking_done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  rt.shutdown();
  // This read takes no lock, so it relies on no posted function running after shutdown returns.
  EXPECT_EQ(main_order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(ThreadRuntime, BlockingPoolGrowsSoWaitsDoNotStarve) {
  ThreadRuntime rt([](const std::function<void()>& fn) { fn(); });
  // Eight jobs that each wait for all the others: needs eight threads at once.
  constexpr int kJobs = 8;
  std::mutex m;
  std::condition_variable cv;
  int arrived = 0;
  std::atomic<int> finished{0};
  for (int i = 0; i < kJobs; ++i)
    rt.spawn_blocking([&] {
      std::unique_lock lock(m);
      ++arrived;
      cv.notify_all();
      // The wait releases the mutex so that other jobs can arrive. With a pool fixed at four
      // threads, the first four jobs would time out uncounted and finished would end at 4.
      if (cv.wait_for(lock, std::chrono::seconds(10), [&] { return arrived == kJobs; })) ++finished;
    });
  // The jobs use locals by reference, so shutdown has to wait for them before the count is read.
  rt.shutdown();
  EXPECT_EQ(finished.load(), kJobs);
}

TEST(AppHandle, EmitChecksEventNamesAndStateIsByType) {
  struct Counter {
    int n = 0;
  };
  auto app = std::make_shared<HeadlessApp>(std::make_shared<ThreadRuntime>([](const std::function<void()>& f) { f(); }),
                                           Paths("x"));
  AppHandle handle(app);
  EXPECT_TRUE(handle.emit("speech://recording-state", {{"a", 1}}));
  EXPECT_FALSE(handle.emit("bad event", 1));
  EXPECT_FALSE(handle.emit("", 1));
  ASSERT_EQ(app->emitted().size(), 1u);
  EXPECT_EQ(app->emitted()[0].event, "speech://recording-state");
  EXPECT_TRUE(handle.manage(std::make_shared<Counter>()));
  EXPECT_FALSE(handle.manage(std::make_shared<Counter>()));  // one per type
  ASSERT_NE(handle.state<Counter>(), nullptr);
  EXPECT_EQ(handle.state<int>(), nullptr);
}

}  // namespace
}  // namespace murtavine::shell
