// The capture library on this platform: libpulse with a threaded main loop per connection.
// Streams are released with a plain disconnect (never a drain, which can wait forever).
#include <chrono>
#include <thread>

#include "murtavine/app/transcription/audio.hpp"
#include "pulse_library.hpp"

namespace murtavine::app::transcription {
namespace {

// Applies to each wait separately: opening a stream can take about 10 seconds, 5 for the context
// and 5 for the stream.
constexpr auto kPulseTimeout = std::chrono::seconds(5);
constexpr auto kPulsePoll = std::chrono::milliseconds(2);
constexpr std::uint32_t kFragmentMillis = 20;
constexpr const char* kClientName = "Murtavine speech";

// Only after library_ready() has succeeded.
const pulse::Calls& lib() { return *pulse::calls(); }

// Callers must check this before they reach lib(), which dereferences the table without a test.
Result<void, std::string> library_ready() {
  if (pulse::calls() == nullptr) return pulse::failure();
  return {};
}

std::string pulse_text(int error) { return lib().strerror(error); }

// Waits, with the main loop unlocked, until `done` holds or the time is up.
template <class Pred>
bool wait_until(pa_threaded_mainloop* loop, Pred done) {
  // The caller must hold the loop lock, and holds it again on return whether the result is true or
  // false. Calling this on the loop's own thread would block the events it waits for.
  const auto deadline = std::chrono::steady_clock::now() + kPulseTimeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    lib().threaded_mainloop_unlock(loop);
    std::this_thread::sleep_for(kPulsePoll);
    lib().threaded_mainloop_lock(loop);
  }
  return true;
}

// One connection to the sound server: a main loop thread and a context.
class Connection {
 public:
  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() {
    // Also runs after a failed open(), so the loop and the context may each be missing.
    if (loop_ == nullptr) return;
    lib().threaded_mainloop_lock(loop_);
    if (ctx_ != nullptr) {
      lib().context_set_state_callback(ctx_, nullptr, nullptr);
      lib().context_disconnect(ctx_);
      lib().context_unref(ctx_);
    }
    // The lock has to go before the stop: stopping waits for the loop thread to end, and that
    // thread may need the lock to get there.
    lib().threaded_mainloop_unlock(loop_);
    lib().threaded_mainloop_stop(loop_);
    lib().threaded_mainloop_free(loop_);
  }

  // On failure the parts made so far stay in the members for the destructor to release. Meant to
  // be called once per object, as a second call would overwrite the pointers.
  Result<void, std::string> open() {
    loop_ = lib().threaded_mainloop_new();
    if (loop_ == nullptr) return std::string("cannot create the audio main loop");
    ctx_ = lib().context_new(lib().threaded_mainloop_get_api(loop_), kClientName);
    if (ctx_ == nullptr) return std::string("cannot create the audio context");
    // The null server name picks the default server, and the flag keeps the library from starting
    // one when none is running.
    if (lib().context_connect(ctx_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      return pulse_text(lib().context_errno(ctx_));
    }
    // Until here no loop thread exists, so the calls above need no lock; from here on they do.
    if (lib().threaded_mainloop_start(loop_) < 0) return std::string("cannot start the audio main loop");
    Lock lock(loop_);
    pa_context_state_t st = PA_CONTEXT_UNCONNECTED;
    const bool settled = wait_until(loop_, [&] {
      st = lib().context_get_state(ctx_);
      // Stops on failure as well as on success, so a refused connection is reported at once
      // instead of after the full timeout.
      return st == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(st);
    });
    if (!settled) return std::string("timed out connecting to the sound server");
    if (st != PA_CONTEXT_READY) return pulse_text(lib().context_errno(ctx_));
    return {};
  }

  // Runs an operation started under the lock until it is done (bounded).
  Result<void, std::string> run(pa_operation* op) {
    // A null operation means that the request could not even be sent; the reason is in the
    // context.
    if (op == nullptr) return pulse_text(lib().context_errno(ctx_));
    const bool done = wait_until(loop_, [&] { return lib().operation_get_state(op) != PA_OPERATION_RUNNING; });
    // Cancelling guarantees that the callback will not run later, when the caller's listing it
    // points to may be gone. The reference is then dropped on both paths, so callers must not use
    // op afterwards.
    if (!done) lib().operation_cancel(op);
    lib().operation_unref(op);
    if (!done) return std::string("timed out waiting for the sound server");
    return {};
  }

  // Must be released before its Connection is destroyed, so declare it after the connection it
  // locks.
  struct Lock {
    explicit Lock(pa_threaded_mainloop* l) : loop(l) { lib().threaded_mainloop_lock(loop); }
    ~Lock() { lib().threaded_mainloop_unlock(loop); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    pa_threaded_mainloop* loop;
  };

  pa_threaded_mainloop* loop() const { return loop_; }
  pa_context* context() const { return ctx_; }

 private:
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* ctx_ = nullptr;
};

// The format a stream of this source is opened with. 16-bit sources are read as they are; every
// other format is converted to float by the sound server, so no source is left unreadable.
SampleFormat stream_format(pa_sample_format_t f) {
  // A-law and u-law samples expand to no more than 14 bits, so 16 bits hold them in full. Wider
  // formats, such as 24-bit, take the float branch.
  switch (f) {
    case PA_SAMPLE_ALAW:
    case PA_SAMPLE_ULAW:
    case PA_SAMPLE_S16LE:
    case PA_SAMPLE_S16BE:
      return SampleFormat::I16;
    default:
      return SampleFormat::F32;
  }
}

struct SourceFacts {
  // The server's own identifier, used to open the stream and to match the default source;
  // display_name is the one for people.
  std::string pulse_name;
  std::string display_name;
  InputConfig config;
};

struct Listing {
  std::string default_source;
  std::vector<SourceFacts> sources;
};

// Each call opens its own connection and closes it on return, so the result is a snapshot.
Result<Listing, std::string> list_sources() {
  RETURN_IF_ERROR(library_ready());
  Connection conn;
  RETURN_IF_ERROR(conn.open());
  Listing listing;
  Connection::Lock lock(conn.loop());
  // The callbacks run on the loop thread while run() waits with the lock released. They are plain
  // C function pointers and cannot capture, so the listing travels through the user pointer.
  auto* op = lib().context_get_server_info(
      conn.context(),
      [](pa_context*, const pa_server_info* info, void* user) {
        if (info != nullptr && info->default_source_name != nullptr) {
          static_cast<Listing*>(user)->default_source = info->default_source_name;
        }
      },
      &listing);
  RETURN_IF_ERROR(conn.run(op));
  op = lib().context_get_source_info_list(
      conn.context(),
      [](pa_context*, const pa_source_info* info, int eol, void* user) {
        // The library calls this once per source and once more with eol set and no source; a
        // negative eol marks an error and is skipped the same way.
        if (eol != 0 || info == nullptr) return;
        if (info->monitor_of_sink != PA_INVALID_INDEX) return;  // playback monitors are not microphones
        SourceFacts facts;
        // The strings belong to the library and last only for this callback, so they are copied.
        facts.pulse_name = info->name != nullptr ? info->name : "";
        facts.display_name =
            info->description != nullptr && *info->description != '\0' ? info->description : facts.pulse_name;
        facts.config =
            InputConfig{info->sample_spec.channels, info->sample_spec.rate, stream_format(info->sample_spec.format)};
        static_cast<Listing*>(user)->sources.push_back(std::move(facts));
      },
      &listing);
  RETURN_IF_ERROR(conn.run(op));
  return listing;
}

class PulseStream final : public AudioStream {
 public:
  ~PulseStream() override {
    if (stream_ != nullptr) {
      Connection::Lock lock(conn_.loop());
      lib().stream_set_read_callback(stream_, nullptr, nullptr);
      lib().stream_set_state_callback(stream_, nullptr, nullptr);
      lib().stream_disconnect(stream_);
      lib().stream_unref(stream_);
    }
    // conn_ stops its loop thread after this: no callback runs once we return.
  }

  // Opens the connection and a paused recording stream; no audio flows until start(). If it fails,
  // the destructor cleans up whatever was made.
  Result<void, std::string> build(const SourceFacts& source, const InputConfig& config, SampleFormat format,
                                  DataCallback data, ErrorCallback error) {
    RETURN_IF_ERROR(library_ready());
    data_ = std::move(data);
    error_ = std::move(error);
    pa_sample_spec spec{};
    switch (format) {
      case SampleFormat::I16:
        // Native byte order, so the data callback can read the samples directly; the server
        // converts if the source differs.
        spec.format = PA_SAMPLE_S16NE;
        break;
      case SampleFormat::F32:
        spec.format = PA_SAMPLE_FLOAT32NE;
        break;
      default:
        return "sample type " + std::string(sample_format_name(format)) + " is not supported by the sound server";
    }
    spec.rate = config.sample_rate;
    spec.channels = static_cast<std::uint8_t>(config.channels);
    if (lib().sample_spec_valid(&spec) == 0) return std::string("invalid stream configuration");
    // The size of one sample of one channel, 2 or 4 bytes here, not of a whole frame.
    sample_bytes_ = lib().sample_size(&spec);
    RETURN_IF_ERROR(conn_.open());
    Connection::Lock lock(conn_.loop());
    stream_ = lib().stream_new(conn_.context(), "speech capture", &spec, nullptr);
    if (stream_ == nullptr) return pulse_text(lib().context_errno(conn_.context()));
    // Set before connecting, so no early event is missed.
    lib().stream_set_read_callback(stream_, &PulseStream::on_read, this);
    lib().stream_set_state_callback(stream_, &PulseStream::on_state, this);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    // 20 ms is 20,000 microseconds; at 48,000 Hz in mono float that is 960 samples, or 3,840 bytes
    // per fragment.
    attr.fragsize = static_cast<std::uint32_t>(lib().usec_to_bytes(kFragmentMillis * 1000ULL, &spec));
    // These three matter only for playback; all ones means the server's default.
    attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
    // Corked means paused until start(). The latency flag asks the server to adjust the source so
    // that the fragment size is met.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY);
    if (lib().stream_connect_record(stream_, source.pulse_name.c_str(), &attr, flags) < 0) {
      return pulse_text(lib().context_errno(conn_.context()));
    }
    pa_stream_state_t st = PA_STREAM_UNCONNECTED;
    // A failure during this wait comes back as the return value: started_ is still false, so
    // on_state stays silent.
    const bool settled = wait_until(conn_.loop(), [&] {
      st = lib().stream_get_state(stream_);
      return st == PA_STREAM_READY || !PA_STREAM_IS_GOOD(st);
    });
    if (!settled) return std::string("timed out opening the input stream");
    if (st != PA_STREAM_READY) return pulse_text(lib().context_errno(conn_.context()));
    return {};
  }

  Result<void, std::string> start() override {
    Connection::Lock lock(conn_.loop());
    // Zero uncorks the stream. Audio can reach the data callback before this returns, because the
    // wait lets the loop thread run.
    auto r = conn_.run(lib().stream_cork(stream_, 0, nullptr, nullptr));
    if (!r) return r;
    // Written under the loop lock, which the loop thread also holds while it runs on_state. From
    // now on a failed stream goes to the error callback.
    started_ = true;
    return {};
  }

 private:
  static void on_read(pa_stream* s, std::size_t, void* user) {
    auto* self = static_cast<PulseStream*>(user);
    // Runs on the loop thread and keeps going until the buffer is empty, since several fragments
    // may be waiting.
    for (;;) {
      const void* data = nullptr;
      std::size_t bytes = 0;
      if (lib().stream_peek(s, &data, &bytes) < 0) {
        self->error_(pulse_text(lib().context_errno(lib().stream_get_context(s))));
        return;
      }
      // Nothing was peeked, so there is nothing to drop.
      if (bytes == 0) return;
      // Null data with a size is a gap in the recording: it is not passed on but must still be
      // dropped. The count covers all channels, so 3,840 bytes of stereo float are 960 samples, or
      // 480 frames.
      if (data != nullptr) self->data_(data, bytes / self->sample_bytes_);
      // Ends the life of the peeked memory, so the data callback must not keep the pointer.
      lib().stream_drop(s);
    }
  }
  static void on_state(pa_stream* s, void* user) {
    auto* self = static_cast<PulseStream*>(user);
    if (self->started_ && lib().stream_get_state(s) == PA_STREAM_FAILED) {
      self->error_(pulse_text(lib().context_errno(lib().stream_get_context(s))));
    }
  }

  Connection conn_;  // declared first: destroyed last, after the stream is gone
  pa_stream* stream_ = nullptr;
  DataCallback data_;
  ErrorCallback error_;
  // Starts at 1 so that the division in on_read is defined before build() sets it.
  std::size_t sample_bytes_ = 1;
  bool started_ = false;
};

class PulseDevice final : public AudioDevice {
 public:
  explicit PulseDevice(SourceFacts facts) : facts_(std::move(facts)) {}
  std::optional<std::string> name() const override { return facts_.display_name; }
  Result<InputConfig, std::string> default_input_config() const override { return facts_.config; }
  Result<std::unique_ptr<AudioStream>, std::string> build_input_stream(const InputConfig& config, SampleFormat format,
                                                                       DataCallback data,
                                                                       ErrorCallback error) override {
    auto stream = std::make_unique<PulseStream>();
    RETURN_IF_ERROR(stream->build(facts_, config, format, std::move(data), std::move(error)));
    return std::unique_ptr<AudioStream>(std::move(stream));
  }

 private:
  SourceFacts facts_;
};

class PulseHost final : public AudioHost {
 public:
  std::shared_ptr<AudioDevice> default_input_device() override {
    auto listing = list_sources();
    // The reason is lost here: a listing failure looks the same as having no default device.
    if (!listing) return nullptr;
    for (auto& s : listing.value().sources) {
      // Playback monitors were left out of the listing, so a default source that is a monitor
      // finds no match and gives null.
      if (s.pulse_name == listing.value().default_source) return std::make_shared<PulseDevice>(std::move(s));
    }
    return nullptr;
  }
  Result<std::vector<std::shared_ptr<AudioDevice>>, std::string> input_devices() override {
    ASSIGN_OR_RETURN(auto listing, list_sources());
    std::vector<std::shared_ptr<AudioDevice>> out;
    for (auto& s : listing.sources) out.push_back(std::make_shared<PulseDevice>(std::move(s)));
    return out;
  }
  std::string_view library_phrase() const override { return "PulseAudio"; }
};

}  // namespace

std::shared_ptr<AudioHost> make_pulse_host() { return std::make_shared<PulseHost>(); }

}  // namespace murtavine::app::transcription
