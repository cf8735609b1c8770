/*
 * Turns a batch of waveforms into token ids, each with the encoder frame it was emitted at.
 * run_transducer_pipeline runs the preprocessor, then the encoder, lays the encoder output out
 * frame by frame, and decodes each row in turn. Runner does the runtime work: it wraps existing
 * memory as input tensors, runs a session and checks outputs before they are read. decode_row
 * hides the decoder session behind a step function, and greedy_decode drives that function.
 * Outputs read in place stay valid only while their values live, so the order of moves and
 * releases matters.
 */
#include "vocantra/pipeline.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <string>
#include <utility>

#include "onnx/ort.hpp"

namespace vocantra {
namespace {

using onnx::ValuePtr;

// Owns its elements, unlike Runner::View, so it may outlive the value it was copied from.
template <class T>
struct Array {
  std::vector<std::int64_t> shape;
  std::vector<T> data;
};

// Only the specialisations below have a body, so a tensor of another element type does not build
// until one is added.
template <class T>
constexpr ONNXTensorElementDataType element_of();
template <>
constexpr ONNXTensorElementDataType element_of<float>() {
  return ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT;
}
template <>
constexpr ONNXTensorElementDataType element_of<std::int32_t>() {
  return ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32;
}
template <>
constexpr ONNXTensorElementDataType element_of<std::int64_t>() {
  return ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64;
}

std::string shape_text(const std::vector<std::int64_t>& shape) {
  std::string out = "[";
  for (std::size_t i = 0; i < shape.size(); ++i) {
    out += (i > 0 ? ", " : "") + std::to_string(shape[i]);
  }
  return out + "]";
}

struct TensorShapeDeleter {
  void operator()(OrtTensorTypeAndShapeInfo* info) const noexcept { onnx::api()->ReleaseTensorTypeAndShapeInfo(info); }
};

// Runs sessions and moves tensors across the runtime boundary for one pipeline call.
class Runner {
 public:
  explicit Runner(PipelineStats* stats) : stats_(stats) {}

  // Must succeed before tensor() is called, because each input tensor is created with the memory
  // description made here.
  Result<Unit, SpeechEngineError> init() {
    OrtMemoryInfo* info = nullptr;
    if (OrtStatus* s = ort_->CreateCpuMemoryInfo(OrtDeviceAllocator, OrtMemTypeDefault, &info)) {
      return fail(SpeechEngineError::from_ort(onnx::take_status(s)));
    }
    memory_.reset(info);
    return Unit{};
  }

  // A tensor over the caller's memory; the memory must outlive the value. The runtime only reads
  // inputs.
  template <class T>
  Result<ValuePtr, SpeechEngineError> tensor(const std::vector<T>& data, const std::vector<std::int64_t>& shape) {
    return tensor(std::span<const T>(data), shape);
  }

  template <class T>
  Result<ValuePtr, SpeechEngineError> tensor(std::span<const T> data, const std::vector<std::int64_t>& shape) {
    static T empty_storage{};
    // An empty span may carry a null pointer, so the runtime gets the address of a static instead,
    // with a size of zero bytes. The cast is needed because the C API takes a mutable pointer for
    // inputs too.
    void* pointer = data.empty() ? static_cast<void*>(&empty_storage) : const_cast<T*>(data.data());
    OrtValue* value = nullptr;
    if (OrtStatus* s = ort_->CreateTensorWithDataAsOrtValue(memory_.get(), pointer, data.size() * sizeof(T),
                                                            shape.data(), shape.size(), element_of<T>(), &value)) {
      return fail(SpeechEngineError::from_ort(onnx::take_status(s)));
    }
    return ValuePtr(value);
  }

  // Runs with every declared output requested; results come back in the session's output order.
  Result<std::vector<ValuePtr>, SpeechEngineError> run(const ModelSession& session,
                                                       const std::vector<const char*>& input_names,
                                                       const std::vector<const OrtValue*>& inputs) {
    std::vector<const char*> output_names;
    output_names.reserve(session.outputs().size());
    for (const auto& port : session.outputs()) {
      // Points into the session's own port names, which outlive the call because the caller holds
      // the session.
      output_names.push_back(port.name.c_str());
    }
    // Null entries ask the runtime to allocate the outputs itself.
    std::vector<OrtValue*> outputs(output_names.size(), nullptr);
    const auto started = std::chrono::steady_clock::now();
    OrtStatus* s = ort_->Run(session.handle(), nullptr, input_names.data(), inputs.data(), inputs.size(),
                             output_names.data(), output_names.size(), outputs.data());
    // Counted before the status is looked at, so a failed run adds its time as well.
    if (stats_ != nullptr) {
      stats_->run_time += std::chrono::steady_clock::now() - started;
    }
    // The outputs get owners before the status is checked, so whatever a failed run left behind is
    // released on the early return.
    std::vector<ValuePtr> owned;
    owned.reserve(outputs.size());
    for (OrtValue* v : outputs) {
      owned.emplace_back(v);
    }
    if (s != nullptr) {
      return fail(SpeechEngineError::from_ort(onnx::take_status(s)));
    }
    return owned;
  }

  // An output's shape and data, checked, read in place: valid while the value lives.
  template <class T>
  struct View {
    std::vector<std::int64_t> shape;
    // Stays null when count is 0, so check count before dereferencing.
    const T* data = nullptr;
    std::size_t count = 0;
  };

  // For results needed after the run's values are gone, such as decoder states and lengths; large
  // tensors use read() to avoid the copy.
  template <class T>
  Result<Array<T>, SpeechEngineError> copy_out(const OrtValue* value, const std::string& name) {
    ASSIGN_OR_RETURN(auto view, read<T>(value, name));
    Array<T> out;
    out.shape = std::move(view.shape);
    out.data.assign(view.data, view.data + view.count);
    return out;
  }

  // Checks run from the outside in: a value exists, is a tensor, has element type T, lies in CPU
  // memory and has no negative dimension. Only then is the data pointer fetched, since casting it
  // to T earlier could misread the buffer.
  template <class T>
  Result<View<T>, SpeechEngineError> read(const OrtValue* value, const std::string& name) {
    const auto expected =
        "Output " + name + " must be a CPU tensor of " + element_type_name(static_cast<ElementType>(element_of<T>()));
    if (value == nullptr) {
      return fail(SpeechEngineError::inference(expected + ", found no value"));
    }
    int is_tensor = 0;
    if (OrtStatus* s = ort_->IsTensor(value, &is_tensor)) {
      return fail(SpeechEngineError::from_ort(onnx::take_status(s)));
    }
    if (is_tensor == 0) {
      return fail(SpeechEngineError::inference(expected + ", found a value that is not a tensor"));
    }
    OrtTensorTypeAndShapeInfo* raw_info = nullptr;
    if (OrtStatus* s = ort_->GetTensorTypeAndShape(value, &raw_info)) {
      return fail(SpeechEngineError::from_ort(onnx::take_status(s)));
    }
    // Owned from here on, so each of the returns below releases it.
    std::unique_ptr<OrtTensorTypeAndShapeInfo, TensorShapeDeleter> info(raw_info);
    ONNXTensorElementDataType element = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
    std::size_t rank = 0;
    OrtStatus* s = ort_->GetTensorElementType(info.get(), &element);
    // Each query runs only if the one before succeeded, so a single check further down handles the
    // first failure and no status is overwritten.
    if (s == nullptr) {
      s = ort_->GetDimensionsCount(info.get(), &rank);
    }
    View<T> out;
    out.shape.assign(rank, 0);
    if (s == nullptr) {
      s = ort_->GetDimensions(info.get(), out.shape.data(), rank);
    }
    if (s != nullptr) {
      return fail(SpeechEngineError::from_ort(onnx::take_status(s)));
    }
    if (element != element_of<T>()) {
      return fail(SpeechEngineError::inference(expected + ", found a tensor of " +
                                               element_type_name(static_cast<ElementType>(element))));
    }
    // Borrowed from the value, so it is not released here.
    const OrtMemoryInfo* memory = nullptr;
    if ((s = ort_->GetTensorMemoryInfo(value, &memory)) != nullptr) {
      return fail(SpeechEngineError::from_ort(onnx::take_status(s)));
    }
    OrtMemoryInfoDeviceType device = OrtMemoryInfoDeviceType_CPU;
    ort_->MemoryInfoGetDeviceType(memory, &device);
    if (device != OrtMemoryInfoDeviceType_CPU) {
      return fail(SpeechEngineError::inference(expected + ", found a tensor outside CPU memory"));
    }
    // Starting at 1 makes a tensor without dimensions hold one element. A shape of [1, 128, 300]
    // gives 38,400, and a zero dimension gives 0.
    std::size_t count = 1;
    for (const auto dim : out.shape) {
      if (dim < 0) {
        return fail(SpeechEngineError::inference("Output " + name + " has a negative dimension"));
      }
      count *= static_cast<std::size_t>(dim);
    }
    out.count = count;
    if (count > 0) {
      void* data = nullptr;
      if ((s = ort_->GetTensorMutableData(const_cast<OrtValue*>(value), &data)) != nullptr) {
        return fail(SpeechEngineError::from_ort(onnx::take_status(s)));
      }
      out.data = static_cast<const T*>(data);
    }
    return out;
  }

  PipelineStats* stats() const noexcept { return stats_; }

 private:
  const OrtApi* ort_ = onnx::api();
  onnx::MemoryInfoPtr memory_;
  PipelineStats* stats_;
};

// Index of `name` among the session's outputs, which is also its place in a run's results.
const OrtValue* find_output(const ModelSession& session, const std::vector<ValuePtr>& results, std::string_view name) {
  for (std::size_t i = 0; i < session.outputs().size() && i < results.size(); ++i) {
    // Relies on run() requesting the outputs in port order, so that index i means the same output
    // in both lists. An absent name gives null, which callers turn into an error.
    if (session.outputs()[i].name == name) {
      return results[i].get();
    }
  }
  return nullptr;
}

SpeechEngineError missing_output(std::string_view name) {
  return SpeechEngineError::inference("Missing output: " + std::string(name));
}

// Builds the all-zero state a row starts from. The middle dimension is the batch and is set to 1
// because rows are decoded one at a time: declared dims of [2, -1, 640] give the shape [2, 1, 640]
// and 1,280 zeros.
Result<DecoderState, SpeechEngineError> initial_state(const SessionPort& port) {
  if (port.dims.size() < 3) {
    return fail(SpeechEngineError::inference("Input " + port.name + " must have at least 3 dimensions, found " +
                                             std::to_string(port.dims.size())));
  }
  // A symbolic dimension arrives as -1 and would leave the size of the state unknown; only
  // dimension 1 may be symbolic.
  if (port.dims[0] < 0 || port.dims[2] < 0) {
    return fail(SpeechEngineError::inference(
        "Input " + port.name + " must have fixed sizes in dimensions 0 and 2, found " + port.type_text()));
  }
  DecoderState state;
  state.shape = {port.dims[0], 1, port.dims[2]};
  state.data.assign(static_cast<std::size_t>(port.dims[0]) * static_cast<std::size_t>(port.dims[2]), 0.0F);
  return state;
}

Result<DecoderState, SpeechEngineError> to_state(Array<float> array, const std::string& name) {
  if (array.shape.size() != 3) {
    return fail(SpeechEngineError::inference("Output " + name + " must have 3 dimensions, found shape " +
                                             shape_text(array.shape)));
  }
  return DecoderState{std::move(array.shape), std::move(array.data)};
}

// Decodes one row from fresh states, so nothing carries over from the row before. Both state ports
// are looked up first, because their declared shapes size those states.
Result<DecodedTokens, SpeechEngineError> decode_row(Runner& runner, const SpeechModel& model,
                                                    std::span<const float> frames, std::size_t frame_count,
                                                    std::size_t width, std::uint64_t encoded_length) {
  const auto& decoder = model.decoder_joint;
  const SessionPort* port_1 = decoder.find_input("input_states_1");
  if (port_1 == nullptr) {
    return fail(SpeechEngineError::inference("Missing input: input_states_1"));
  }
  if (!port_1->is_tensor) {
    return fail(SpeechEngineError::inference("Failed to get tensor shape for input_states_1"));
  }
  const SessionPort* port_2 = decoder.find_input("input_states_2");
  if (port_2 == nullptr) {
    return fail(SpeechEngineError::inference("Missing input: input_states_2"));
  }
  if (!port_2->is_tensor) {
    return fail(SpeechEngineError::inference("Failed to get tensor shape for input_states_2"));
  }
  ASSIGN_OR_RETURN(auto state_1, initial_state(*port_1));
  ASSIGN_OR_RETURN(auto state_2, initial_state(*port_2));

  // The order must match the inputs list in the step below, since names and values are paired by
  // position.
  static const std::vector<const char*> kInputNames = {"encoder_outputs", "targets", "target_length", "input_states_1",
                                                       "input_states_2"};
  // One batch entry, width values and one time step: the decoder sees a single frame per run.
  const std::vector<std::int64_t> frame_shape = {1, static_cast<std::int64_t>(width), 1};
  const std::vector<std::int64_t> target_shape = {1, 1};
  const std::vector<std::int64_t> length_shape = {1};
  const std::vector<std::int32_t> target_length = {1};

  // Captures by reference, which holds because the step is used only inside the greedy_decode call
  // at the end of this function.
  DecoderStep step = [&](std::span<const float> frame, std::int32_t target, const DecoderState& s1,
                         const DecoderState& s2) -> Result<DecoderStepResult, SpeechEngineError> {
    // The tensors below point into these two vectors. They are declared before the values, so they
    // are destroyed after them.
    const std::vector<float> frame_data(frame.begin(), frame.end());
    const std::vector<std::int32_t> target_data = {target};
    std::array<ValuePtr, 5> values;
    std::array<Result<ValuePtr, SpeechEngineError>, 5> made = {
        runner.tensor(frame_data, frame_shape), runner.tensor(target_data, target_shape),
        runner.tensor(target_length, length_shape), runner.tensor(s1.data, s1.shape), runner.tensor(s2.data, s2.shape)};
    // All five tensors have been attempted by now; on a failure the first error is returned and
    // the ones that were made are released.
    for (std::size_t i = 0; i < made.size(); ++i) {
      if (!made[i]) {
        return fail(std::move(made[i].error()));
      }
      values[i] = std::move(made[i].value());
    }
    const std::vector<const OrtValue*> inputs = {values[0].get(), values[1].get(), values[2].get(), values[3].get(),
                                                 values[4].get()};
    if (runner.stats() != nullptr) {
      ++runner.stats()->decoder_runs;
    }
    ASSIGN_OR_RETURN(auto results, runner.run(decoder, kInputNames, inputs));
    const OrtValue* scores_value = find_output(decoder, results, "outputs");
    if (scores_value == nullptr) {
      return fail(missing_output("outputs"));
    }
    const OrtValue* state_1_value = find_output(decoder, results, "output_states_1");
    if (state_1_value == nullptr) {
      return fail(missing_output("output_states_1"));
    }
    const OrtValue* state_2_value = find_output(decoder, results, "output_states_2");
    if (state_2_value == nullptr) {
      return fail(missing_output("output_states_2"));
    }
    // The states are copied out because results ends with this step, while the states feed the
    // next one.
    ASSIGN_OR_RETURN(auto raw_state_1, runner.copy_out<float>(state_1_value, "output_states_1"));
    ASSIGN_OR_RETURN(auto next_1, to_state(std::move(raw_state_1), "output_states_1"));
    ASSIGN_OR_RETURN(auto raw_state_2, runner.copy_out<float>(state_2_value, "output_states_2"));
    ASSIGN_OR_RETURN(auto next_2, to_state(std::move(raw_state_2), "output_states_2"));
    ASSIGN_OR_RETURN(auto scores, runner.copy_out<float>(scores_value, "outputs"));
    if (scores.shape.empty()) {
      return fail(SpeechEngineError::inference("Output outputs has no batch axis"));
    }
    if (scores.shape[0] < 1) {
      return fail(SpeechEngineError::inference("Output outputs has an empty batch axis"));
    }
    // Index 0 of the batch axis is the first 1/batch of the row-major data.
    const std::size_t per_batch = scores.data.size() / static_cast<std::size_t>(scores.shape[0]);
    // With shape [2, 1, 1, 5] there are 10 scores and the first 5 are kept.
    scores.data.resize(per_batch);
    return DecoderStepResult{std::move(scores.data), std::move(next_1), std::move(next_2)};
  };

  return greedy_decode(frames, frame_count, width, encoded_length, model.blank_idx, model.vocab_size,
                       std::move(state_1), std::move(state_2), step);
}

}  // namespace

// The negated comparison is what favours the later index: {0.2, 0.7, 0.7} gives 2. A NaN replaces
// the running best and is itself replaced by the next score, so {5, NaN, 1} also gives 2. Empty
// input gives 0, which looks like a real index, so callers must check for it first.
std::size_t argmax_last(std::span<const float> scores) noexcept {
  std::size_t best = 0;
  if (scores.empty()) {
    return best;
  }
  float running = scores[0];
  for (std::size_t i = 1; i < scores.size(); ++i) {
    if (!(running > scores[i])) {
      best = i;
      running = scores[i];
    }
  }
  return best;
}

// Each pass calls step once and then either moves to the next frame or emits a token and stays.
// The cap on tokens per frame bounds the loop at limit × kMaxSymbolsPerFrame steps, even if the
// network never predicts a blank. An error from step discards the tokens gathered so far.
Result<DecodedTokens, SpeechEngineError> greedy_decode(std::span<const float> frames, std::size_t frame_count,
                                                       std::size_t frame_width, std::uint64_t encoded_length,
                                                       std::int32_t blank_idx, std::size_t vocab_size,
                                                       DecoderState state_1, DecoderState state_2,
                                                       const DecoderStep& step) {
  DecodedTokens decoded;
  // The model's length may exceed (or, read from a negative value, wrap past) the frames it
  // returned; frames beyond those are never read.
  const std::uint64_t limit = std::min<std::uint64_t>(encoded_length, frame_count);
  std::uint64_t t = 0;
  std::uint64_t emitted = 0;
  while (t < limit) {
    // Needs frames to hold at least limit × frame_width values; subspan does not check this.
    const auto frame = frames.subspan(static_cast<std::size_t>(t) * frame_width, frame_width);
    // The network is conditioned on the last emitted token, not on blanks; the blank id stands in
    // only until there is one.
    const std::int32_t target = decoded.token_ids.empty() ? blank_idx : decoded.token_ids.back();
    ASSIGN_OR_RETURN(auto result, step(frame, target, state_1, state_2));
    auto& out = result;
    // Only scores that have a vocabulary entry compete, so the chosen index can be looked up in
    // the vocabulary. Extra scores at the end are ignored.
    const std::size_t count = std::min(out.scores.size(), vocab_size);
    // Without any score to compare, the frame counts as blank, which keeps the loop moving.
    bool blank = count == 0;
    std::size_t k = 0;
    if (!blank) {
      k = argmax_last(std::span<const float>(out.scores.data(), count));
      blank = static_cast<std::int64_t>(k) == static_cast<std::int64_t>(blank_idx);
    }
    // The new states are dropped here: they advance only with an emitted token, so the next frame
    // starts from the states that followed the last token.
    if (blank) {
      ++t;
      emitted = 0;
      continue;
    }
    state_1 = std::move(out.state_1);
    state_2 = std::move(out.state_2);
    decoded.token_ids.push_back(static_cast<std::int32_t>(k));
    decoded.frames.push_back(t);
    // Emitting the tenth token at frame 3 moves decoding on to frame 4 with the count back at
    // zero. The states and the last token carry over.
    if (++emitted >= kMaxSymbolsPerFrame) {
      ++t;
      emitted = 0;
    }
  }
  return decoded;
}

Result<std::vector<DecodedTokens>, SpeechEngineError> run_transducer_pipeline(const SpeechModel& model,
                                                                              const WaveformBatch& waveforms,
                                                                              std::span<const std::int64_t> lengths,
                                                                              PipelineStats* stats) {
  // The tensor is made over the caller's memory with the shape rows × cols, so a mismatch has to
  // be caught before the runtime reads by that shape.
  if (waveforms.samples.size() != waveforms.rows * waveforms.cols) {
    return fail(SpeechEngineError::inference("Waveform batch holds " + std::to_string(waveforms.samples.size()) +
                                             " samples, expected " + std::to_string(waveforms.rows) + " x " +
                                             std::to_string(waveforms.cols)));
  }
  Runner runner(stats);
  // Each stage's wall time and its share of the runtime's time, added when the stage ends.
  using Clock = std::chrono::steady_clock;
  auto stage_started = Clock::now();
  // Stats may already hold time from earlier calls, so a stage's share is taken as the difference
  // from this starting value.
  auto stage_run_before = stats != nullptr ? stats->run_time : std::chrono::nanoseconds{0};
  // Closes one stage and opens the next at the same instant, so no time falls between them. Call
  // it once at the end of each stage, in order; a stage that returns early with an error adds
  // nothing to its StageTime.
  const auto end_stage = [&](StageTime PipelineStats::*stage) {
    if (stats == nullptr) {
      return;
    }
    const auto now = Clock::now();
    (stats->*stage).wall += now - stage_started;
    (stats->*stage).run += stats->run_time - stage_run_before;
    stage_started = now;
    stage_run_before = stats->run_time;
  };
  RETURN_IF_ERROR(runner.init());

  // Stage 1: features.
  const std::vector<std::int64_t> wave_shape = {static_cast<std::int64_t>(waveforms.rows),
                                                static_cast<std::int64_t>(waveforms.cols)};
  const std::vector<std::int64_t> length_data(lengths.begin(), lengths.end());
  const std::vector<std::int64_t> length_shape = {static_cast<std::int64_t>(length_data.size())};
  // The encoder reads the features in place, from the preprocessor's output.
  std::vector<ValuePtr> feature_results;
  // Points into memory owned by feature_results, which must therefore outlive the last use of this
  // view.
  Runner::View<float> features;
  Array<std::int64_t> feature_lengths;
  {
    // The tensor reads the caller's batch in place: a waveform is long, and copies of it add up.
    ASSIGN_OR_RETURN(auto waves, runner.tensor(waveforms.samples, wave_shape));
    ASSIGN_OR_RETURN(auto lens, runner.tensor(length_data, length_shape));
    ASSIGN_OR_RETURN(auto results,
                     runner.run(model.preprocessor, {"waveforms", "waveforms_lens"}, {waves.get(), lens.get()}));
    const OrtValue* f = find_output(model.preprocessor, results, "features");
    if (f == nullptr) {
      return fail(missing_output("features"));
    }
    const OrtValue* fl = find_output(model.preprocessor, results, "features_lens");
    if (fl == nullptr) {
      return fail(missing_output("features_lens"));
    }
    ASSIGN_OR_RETURN(auto f_view, runner.read<float>(f, "features"));
    ASSIGN_OR_RETURN(auto fl_array, runner.copy_out<std::int64_t>(fl, "features_lens"));
    features = std::move(f_view);
    feature_lengths = std::move(fl_array);
    // Moving the vector hands over the owning pointers, while the tensors stay where they are, so
    // the view taken above remains valid.
    feature_results = std::move(results);
  }
  end_stage(&PipelineStats::preprocessing);

  // Stage 2: encoder. Its output is read in place, straight into the decoder's frame layout.
  std::vector<ValuePtr> encoder_results;
  Runner::View<float> encoded;
  Array<std::int64_t> encoded_lengths;
  {
    ASSIGN_OR_RETURN(auto audio, runner.tensor(std::span<const float>(features.data, features.count), features.shape));
    ASSIGN_OR_RETURN(auto lens, runner.tensor(feature_lengths.data, feature_lengths.shape));
    ASSIGN_OR_RETURN(auto results, runner.run(model.encoder, {"audio_signal", "length"}, {audio.get(), lens.get()}));
    // The encoder has finished with the features, so their memory is freed before its output is
    // processed. The features view must not be read after this.
    feature_results.clear();
    const OrtValue* o = find_output(model.encoder, results, "outputs");
    if (o == nullptr) {
      return fail(missing_output("outputs"));
    }
    const OrtValue* ol = find_output(model.encoder, results, "encoded_lengths");
    if (ol == nullptr) {
      return fail(missing_output("encoded_lengths"));
    }
    ASSIGN_OR_RETURN(auto o_view, runner.read<float>(o, "outputs"));
    ASSIGN_OR_RETURN(auto ol_array, runner.copy_out<std::int64_t>(ol, "encoded_lengths"));
    encoded = std::move(o_view);
    encoded_lengths = std::move(ol_array);
    encoder_results = std::move(results);
  }
  // The shape is indexed up to position 2 just below, so the rank has to be settled first.
  if (encoded.shape.size() != 3) {
    return fail(SpeechEngineError::inference("Encoder output outputs must have 3 dimensions, found shape " +
                                             shape_text(encoded.shape)));
  }
  // The axes are batch, width and time. The casts cannot wrap, because read() has refused negative
  // dimensions.
  const auto batch = static_cast<std::size_t>(encoded.shape[0]);
  const auto width = static_cast<std::size_t>(encoded.shape[1]);
  const auto frame_count = static_cast<std::size_t>(encoded.shape[2]);

  // [B, D, T] -> [B, T, D]: one frame's values side by side. In tiles, so that both sides stay in
  // cache: a minute of audio is a few megabytes, and a plain double loop misses on every write.
  // Within a tile the writes run along a frame: a frame of 1024 values is 4 KB, and writes that
  // step from frame to frame would all fall into one cache set.
  constexpr std::size_t kTile = 32;
  std::vector<float> frames(encoded.count);
  for (std::size_t b = 0; b < batch; ++b) {
    const float* src = encoded.data + b * width * frame_count;
    float* dst = frames.data() + b * width * frame_count;
    // With width 1024 and 750 frames this makes 32 tiles along the width and 24 along time, the
    // last of them only 14 frames long; the min calls trim such partial tiles.
    for (std::size_t d0 = 0; d0 < width; d0 += kTile) {
      const std::size_t d_end = std::min(width, d0 + kTile);
      for (std::size_t t0 = 0; t0 < frame_count; t0 += kTile) {
        const std::size_t t_end = std::min(frame_count, t0 + kTile);
        for (std::size_t t = t0; t < t_end; ++t) {
          for (std::size_t d = d0; d < d_end; ++d) {
            // For width 2 and 3 frames, value d = 1 of frame t = 0 moves from index 1 × 3 + 0 = 3
            // to index 0 × 2 + 1 = 1, right beside value 0 of the same frame.
            dst[t * width + d] = src[d * frame_count + t];
          }
        }
      }
    }
  }

  end_stage(&PipelineStats::encoder);

  // Stage 3: greedy decoding, row by row.
  std::vector<DecodedTokens> decoded;
  // Takes the smaller count, so neither the frames nor the lengths are indexed past their end if
  // the encoder returns differing numbers of them.
  const std::size_t rows = std::min(batch, encoded_lengths.data.size());
  const std::span<const float> all_frames(frames);
  for (std::size_t b = 0; b < rows; ++b) {
    const auto row = all_frames.subspan(b * width * frame_count, width * frame_count);
    // A length of -1 becomes the largest 64-bit value here and is cut to frame_count in
    // greedy_decode. An error in one row ends the call, and the rows already decoded are dropped.
    ASSIGN_OR_RETURN(auto tokens, decode_row(runner, model, row, frame_count, width,
                                             static_cast<std::uint64_t>(encoded_lengths.data[b])));
    decoded.push_back(std::move(tokens));
  }
  end_stage(&PipelineStats::decoding);
  return decoded;
}

}  // namespace vocantra
