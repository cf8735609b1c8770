/*
 * Checks for updates and installs them, either on the calling thread or as jobs on one worker
 * thread that is started by the first job. A check asks the endpoints in turn and stores the
 * package it found in `offered`; an install takes that package, so it needs a successful check
 * before it. `state_mutex` guards `offered`, while `queue_mutex` guards the queue, the stop flag
 * and the worker's start. On destruction, waiting jobs still run their callbacks, with a failure.
 */
#include "murtavine/updater/updater_service.hpp"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "https.hpp"
#include "murtavine/updater/minisign.hpp"
#include "murtavine/updater/self_install.hpp"

namespace murtavine::updater {

using shell::Failure;
using shell::Result;
using shell::UpdateInfo;

struct UpdaterService::Impl {
  UpdaterOptions options;
  // Transfers hold a pointer to this flag, so it must outlive them. It is set only on destruction
  // and never cleared.
  std::atomic<bool> cancel{false};

  std::mutex state_mutex;
  std::optional<PackageEntry> offered;  // from the last check that found an update

  std::mutex queue_mutex;
  std::condition_variable queue_cv;
  std::deque<std::function<void(bool stopping)>> jobs;
  bool stopping = false;
  std::thread worker;

  detail::TransferOptions transfer() const { return {options.ca_file, &cancel}; }

  // A job is either queued or, once stopping, run at once on the caller's thread with `true`;
  // either way its callback gets an answer. That second call is made after the lock is released,
  // so the callback may call back in.
  void enqueue(std::function<void(bool)> job) {
    {
      std::lock_guard lock(queue_mutex);
      if (!stopping) {
        jobs.push_back(std::move(job));
        if (!worker.joinable()) worker = std::thread([this] { run(); });
        queue_cv.notify_one();
        return;
      }
    }
    if (job) job(true);  // the updater is stopping; `job` was not moved from on this path
  }

  void run() {
    for (;;) {
      std::function<void(bool)> job;
      bool stop = false;
      {
        std::unique_lock lock(queue_mutex);
        queue_cv.wait(lock, [this] { return stopping || !jobs.empty(); });
        // An empty queue here means `stopping` is set. Testing the queue rather than the flag
        // drains the remaining jobs before the thread ends.
        if (jobs.empty()) return;
        job = std::move(jobs.front());
        jobs.pop_front();
        stop = stopping;
      }
      // Run without the lock, so a long download does not block enqueue and a callback can queue
      // further jobs.
      job(stop);
    }
  }

  Result<std::optional<UpdateInfo>> check_endpoint(const std::string& endpoint) {
    if (!detail::is_https_url(endpoint)) return Failure{"the update endpoint must be an HTTPS address"};
    ASSIGN_OR_RETURN(auto response, detail::get_text(endpoint, transfer(), kMaxManifestBytes));
    const long status = response.status;
    if (status == 204) return std::optional<UpdateInfo>{};
    if (status < 200 || status > 299) return Failure{"the update endpoint answered status " + std::to_string(status)};
    ASSIGN_OR_RETURN(auto manifest, parse_manifest(response.body));
    // A manifest without a package for this build fails even when it offers nothing newer.
    ASSIGN_OR_RETURN(auto entry, select_package(manifest, options.platform_keys));
    // An equal or older version counts as no update, which is a success with an empty value.
    if (!(manifest.version > options.current_version)) return std::optional<UpdateInfo>{};
    {
      std::lock_guard lock(state_mutex);
      offered = std::move(entry);
    }
    auto& m = manifest;
    return std::optional<UpdateInfo>(UpdateInfo{options.current_version, m.version, m.pub_date, m.notes, m.raw});
  }

  Result<std::optional<UpdateInfo>> check() {
    {
      // Cleared first, so a failed check or one that finds nothing leaves no earlier package to
      // install.
      std::lock_guard lock(state_mutex);
      offered.reset();
    }
    if (options.endpoints.empty()) return Failure{"no update endpoint is configured"};
    if (!options.target.empty()) (void)remove_stale_update_downloads(options.target);
    std::string last_error;
    // The first endpoint that gives a valid answer ends the search, even if it has no update. If
    // the first answers 500 and the second 204, the result is "no update"; if all fail, only the
    // last error is reported.
    for (const auto& endpoint : options.endpoints) {
      auto r = check_endpoint(endpoint);
      if (r) return r;
      last_error = r.error();
    }
    return Failure{last_error};
  }

  Result<void> install() {
    std::optional<PackageEntry> entry;
    {
      std::lock_guard lock(state_mutex);
      // Copied out so that the lock is not held during the download. The offer is dropped only
      // after success, so a failed install can be tried again without a new check.
      entry = offered;
    }
    if (!entry) return Failure{"no update has been found to install"};
    ASSIGN_OR_RETURN(auto key, MinisignPublicKey::parse(options.public_key));
    auto r = install_over(options.target, entry->url, entry->signature, key, transfer());
    if (r) {
      std::lock_guard lock(state_mutex);
      offered.reset();
    }
    return r;
  }
};

UpdaterService::UpdaterService(UpdaterOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
}

// Sets `stopping` under the lock so the worker cannot miss it between its test and its wait, then
// cancels a running transfer so that join does not wait for the whole download. It must not run on
// the worker thread, for example from a callback, because a thread cannot join itself.
UpdaterService::~UpdaterService() {
  {
    std::lock_guard lock(impl_->queue_mutex);
    impl_->stopping = true;
  }
  impl_->cancel = true;
  impl_->queue_cv.notify_all();
  if (impl_->worker.joinable()) impl_->worker.join();
}

void UpdaterService::check(std::function<void(Result<std::optional<UpdateInfo>>)> done) {
  // Capturing `this` works because the destructor joins the worker before `impl_` is destroyed.
  impl_->enqueue([this, done = std::move(done)](bool stopping) {
    if (stopping) return done(Failure{"the updater has stopped"});
    done(impl_->check());
  });
}

void UpdaterService::download_and_install(std::function<void(Result<void>)> done) {
  impl_->enqueue([this, done = std::move(done)](bool stopping) {
    if (stopping) return done(Failure{"the updater has stopped"});
    done(impl_->install());
  });
}

Result<std::optional<UpdateInfo>> UpdaterService::check_now() { return impl_->check(); }
Result<void> UpdaterService::download_and_install_now() { return impl_->install(); }

Result<std::unique_ptr<shell::Updater>> make_updater(const shell::AppConfig& config) {
  ASSIGN_OR_RETURN(auto exe, current_executable_path());
  UpdaterOptions options;
  options.endpoints = config.updater.endpoints;
  options.public_key = config.updater.pubkey;
  options.current_version = config.version;
  options.target = std::move(exe);
  return std::unique_ptr<shell::Updater>(std::make_unique<UpdaterService>(std::move(options)));
}

}  // namespace murtavine::updater
