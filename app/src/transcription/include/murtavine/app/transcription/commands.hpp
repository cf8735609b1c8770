/*
 * Exposes the speech command table as a read-only span, together with the event names, fixed
 * message texts and two one-string payload types that go with it.
 */
#pragma once
// The speech commands of the dispatcher's table and the events they send.
#include <span>
#include <string>
#include <string_view>

#include "murtavine/app/dispatch/command.hpp"
#include "murtavine/client/record.hpp"

namespace murtavine::app::transcription {

inline constexpr std::string_view kRecordingStateEvent = "speech://recording-state";
inline constexpr std::string_view kTextEvent = "speech://text";
inline constexpr std::string_view kNotRecording = "not recording";
inline constexpr std::string_view kNoModelSelected = "no model selected";
// This text and the next end in a colon and a space, so they are prefixes, unlike the two complete
// messages above.
inline constexpr std::string_view kTaskPanicked = "transcription task panicked: ";
inline constexpr std::string_view kDownloadTaskFailed = "download task failed: ";

struct SpeechText {
  std::string text;
};
// The pointer only picks the overload by type; callers may pass null, so it must not be
// dereferenced.
const Record<SpeechText>& murtavine_record(const SpeechText*);

struct RecordingStatePayload {
  std::string status;
};
const Record<RecordingStatePayload>& murtavine_record(const RecordingStatePayload*);

// The eleven speech commands.
std::span<const dispatch::CommandSpec> commands();

}  // namespace murtavine::app::transcription
