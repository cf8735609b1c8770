/*
 * Turns audio samples into text with timed segments. Control runs from transcribe_padded, which
 * puts silence before the audio, to transcribe_samples, which runs the model, maps token ids to
 * texts and turns frames into seconds. Texts and times are paired by position, then kept as tokens
 * or grouped into words and from there into sentences. Times stay on the padded clock until
 * transcribe_padded shifts them back, so the lead-in constants in milliseconds and in seconds must
 * describe the same length.
 */
#include "vocantra/transcript.hpp"

#include <unicode/utf8.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

#include "text/unicode.hpp"

namespace vocantra {
namespace {

constexpr std::string_view kWordMarker = "\xE2\x96\x81";  // U+2581

// The mark may stand anywhere in the word, so a word with a quote after its full stop still closes
// a sentence.
bool ends_sentence(std::string_view word) { return word.find_first_of(".!?") != std::string_view::npos; }

bool starts_word(std::string_view text) {
  return (!text.empty() && text.front() == ' ') || text.starts_with(kWordMarker);
}

// Both ends of a segment pass through here, so one that lies wholly inside the lead-in collapses
// to 0..0 instead of going negative.
float shift_back(float value) {
  const float shifted = value - kLeadInSeconds;
  return shifted > 0.0F ? shifted : 0.0F;  // NaN and negatives become 0
}

}  // namespace

std::vector<float> pad_leading_silence(std::span<const float> samples, std::uint32_t millis) {
  // The division comes first and gives whole samples per millisecond: a rate of 16000 would give
  // 16, so 250 ms would become 4000 zeros. A rate that is not a multiple of 1000 would lose its
  // remainder.
  const std::size_t lead = static_cast<std::size_t>(millis) * (kSampleRate / 1000);
  std::vector<float> padded;
  padded.reserve(lead + samples.size());
  padded.assign(lead, 0.0F);
  padded.insert(padded.end(), samples.begin(), samples.end());
  return padded;
}

std::vector<std::string> token_texts(const SpeechModel& model, std::span<const std::int32_t> ids) {
  std::vector<std::string> texts;
  texts.reserve(ids.size());
  for (const auto id : ids) {
    // A negative id stands for a huge index: past the table like any other unknown id.
    if (id >= 0 && static_cast<std::size_t>(id) < model.vocab.size()) {
      texts.push_back(model.vocab[static_cast<std::size_t>(id)]);
    }
  }
  return texts;
}

// Joins the tokens before looking at white space, because the character that decides whether a
// space survives may be in the next token. " Hello", "," and " world" become "Hello, world".
std::string assemble_text(std::span<const std::string> texts) {
  std::string joined;
  std::size_t total = 0;
  for (const auto& t : texts) {
    total += t.size();
  }
  joined.reserve(total);
  for (const auto& t : texts) {
    joined += t;
  }

  // Each white-space character is dropped at the start of the text or when no word character
  // follows it, and becomes one plain space before a word character.
  std::string out;
  out.reserve(joined.size());
  const auto* s = reinterpret_cast<const std::uint8_t*>(joined.data());
  const auto length = static_cast<std::int32_t>(joined.size());
  std::int32_t i = 0;
  while (i < length) {
    const std::int32_t begin = i;
    UChar32 c = 0;
    // U8_NEXT moves i past the whole character, so begin..i are its bytes and are copied
    // unchanged.
    U8_NEXT(s, i, length, c);
    if (!text::is_white_space(c)) {
      out.append(joined, static_cast<std::size_t>(begin), static_cast<std::size_t>(i - begin));
      continue;
    }
    if (begin == 0) {
      continue;
    }
    // U8_NEXT must not be called at the end of the text, so trailing white space falls through and
    // is dropped. The peek advances a copy, j, which leaves the next character for the main loop.
    if (i < length) {
      std::int32_t j = i;
      UChar32 next = 0;
      U8_NEXT(s, j, length, next);
      if (text::is_word_char(next)) {
        out.push_back(' ');
      }
    }
  }
  return out;
}

std::vector<float> frames_to_seconds(std::span<const std::uint64_t> frames) {
  std::vector<float> seconds;
  seconds.reserve(frames.size());
  for (const auto frame : frames) {
    seconds.push_back(static_cast<float>(frame) * kSecondsPerFrame);
  }
  return seconds;
}

// Pairs texts and times by index and stops at the shorter list. A token ends where the next
// timestamp begins, even if that timestamp has no token: with times 0.5, 0.8 and 1.2 and two
// tokens, the second ends at 1.2. With no later timestamp it lasts kLastTokenSeconds.
std::vector<TimedToken> timed_tokens(std::span<const std::string> tokens, std::span<const float> timestamps) {
  const std::size_t count = std::min(tokens.size(), timestamps.size());
  std::vector<TimedToken> timed;
  timed.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    TimedToken token;
    token.text = tokens[i];
    token.start = timestamps[i];
    token.end = i + 1 < timestamps.size() ? timestamps[i + 1] : token.start + kLastTokenSeconds;
    token.blank = text::trim_white_space(token.text).empty();
    timed.push_back(std::move(token));
  }
  return timed;
}

// Strips at most one leading marker or space from each token, then trims the joined text. Tokens
// that leave no text, such as a lone marker, give no word.
std::optional<TimedWord> make_word(std::vector<TimedToken> tokens) {
  if (tokens.empty()) {
    return std::nullopt;
  }
  std::string joined;
  for (const auto& token : tokens) {
    std::string_view fragment = token.text;
    if (fragment.starts_with(kWordMarker)) {
      fragment.remove_prefix(kWordMarker.size());
    } else if (fragment.starts_with(' ')) {
      fragment.remove_prefix(1);
    }
    joined += fragment;
  }
  const auto trimmed = text::trim_white_space(joined);
  if (trimmed.empty()) {
    return std::nullopt;
  }
  TimedWord word;
  word.text = std::string(trimmed);
  // Both times must be read before the tokens are moved into the word.
  word.start = tokens.front().start;
  word.end = tokens.back().end;
  word.tokens = std::move(tokens);
  return word;
}

// A word runs until the next non-blank token that opens with a space or the marker: " he", "llo",
// " you" gives "hello" and "you". Blank tokens are skipped, but their start has already set the
// end of the token before them.
std::vector<TimedWord> group_words(std::span<const TimedToken> tokens) {
  std::vector<TimedWord> words;
  std::vector<TimedToken> current;
  auto close = [&] {
    if (auto word = make_word(std::move(current))) {
      words.push_back(std::move(*word));
    }
    // A moved-from vector has no guaranteed content, so it is cleared before it collects the next
    // word.
    current.clear();
  };
  for (const auto& token : tokens) {
    if (token.blank) {
      continue;
    }
    if (starts_word(token.text) && !current.empty()) {
      close();
    }
    current.push_back(token);
  }
  if (!current.empty()) {
    close();
  }
  return words;
}

std::vector<TranscriptSegment> group_sentences(std::span<const TimedWord> words) {
  std::vector<TranscriptSegment> sentences;
  std::size_t group_start = 0;
  for (std::size_t i = 0; i < words.size(); ++i) {
    // The last word closes its group even without a mark: "Hi.", "How", "are" gives "Hi." and "How
    // are".
    if (!ends_sentence(words[i].text) && i + 1 != words.size()) {
      continue;
    }
    std::string joined;
    for (std::size_t w = group_start; w <= i; ++w) {
      if (words[w].text.empty()) {
        continue;
      }
      if (!joined.empty()) {
        joined.push_back(' ');
      }
      joined += words[w].text;
    }
    if (!joined.empty()) {
      sentences.push_back(TranscriptSegment{words[group_start].start, words[i].end, std::move(joined)});
    }
    // Moves on even when the group had no text, so its words cannot leak into the next sentence.
    group_start = i + 1;
  }
  return sentences;
}

// Token segments keep their text as it is, blank ones included, while words and sentences without
// visible text are left out.
std::vector<TranscriptSegment> build_segments(const DecodedTranscript& transcript, TimestampGranularity granularity) {
  const auto& tokens = transcript.tokens;
  const auto& times = transcript.timestamps;
  std::vector<TranscriptSegment> segments;
  switch (granularity) {
    case TimestampGranularity::Token: {
      const std::size_t count = std::min(tokens.size(), times.size());
      segments.reserve(count);
      for (std::size_t i = 0; i < count; ++i) {
        const float end = i + 1 < times.size() ? times[i + 1] : times[i] + kLastTokenSeconds;
        segments.push_back(TranscriptSegment{times[i], end, tokens[i]});
      }
      break;
    }
    case TimestampGranularity::Word:
    case TimestampGranularity::Sentence: {
      if (tokens.empty() || times.empty()) {
        break;
      }
      // The timed tokens are a temporary, which is fine because group_words copies them into the
      // words it returns.
      const auto words = group_words(timed_tokens(tokens, times));
      if (granularity == TimestampGranularity::Word) {
        for (const auto& word : words) {
          if (!text::trim_white_space(word.text).empty()) {
            segments.push_back(TranscriptSegment{word.start, word.end, word.text});
          }
        }
      } else {
        for (auto& sentence : group_sentences(words)) {
          if (!text::trim_white_space(sentence.text).empty()) {
            segments.push_back(std::move(sentence));
          }
        }
      }
      break;
    }
  }
  return segments;
}

Result<TranscriptResult, SpeechEngineError> transcribe_samples(const SpeechModel& model, std::span<const float> samples,
                                                               TimestampGranularity granularity, PipelineStats* stats) {
  using Clock = std::chrono::steady_clock;
  const WaveformBatch batch{samples, 1, samples.size()};
  const std::int64_t lengths[] = {static_cast<std::int64_t>(samples.size())};
  ASSIGN_OR_RETURN(auto decoded, run_transducer_pipeline(model, batch, lengths, stats));
  // The clock starts after the model has run, so assembly covers text and segment work alone. It
  // is added to the caller's total, and a failed call adds nothing.
  const auto assembly_started = Clock::now();
  if (decoded.empty()) {
    return fail(SpeechEngineError::inference("No transcription result returned"));
  }
  const auto& first = decoded.front();

  DecodedTranscript transcript;
  transcript.tokens = token_texts(model, first.token_ids);
  transcript.text = assemble_text(transcript.tokens);
  transcript.timestamps = frames_to_seconds(first.frames);

  TranscriptResult result;
  result.text = transcript.text;
  result.segments = build_segments(transcript, granularity);
  if (stats != nullptr) {
    stats->assembly += Clock::now() - assembly_started;
  }
  return result;
}

Result<TranscriptResult, SpeechEngineError> transcribe_padded(const SpeechModel& model, std::span<const float> samples,
                                                              const TranscribeOptions& options) {
  const auto granularity = options.granularity.value_or(TimestampGranularity::Token);
  // transcribe_samples sees the audio through a span, so this buffer has to outlive the call.
  const auto padded = pad_leading_silence(samples, kLeadInMillis);
  auto result = transcribe_samples(model, padded, granularity);
  if (!result) {
    return result;
  }
  if (result->segments) {
    for (auto& segment : *result->segments) {
      segment.start = shift_back(segment.start);
      segment.end = shift_back(segment.end);
    }
  }
  return result;
}

}  // namespace vocantra
