/*
 * Keeps one process-wide stream that is off, recording or playing. While recording, the poll hook
 * copies each input into the frame being built, Note appends events to it, and EndFrame hands the
 * finished frame to the sink. While playing, PlayFrame selects a frame, the same hook puts that
 * frame's input in place of the live one, and Events and Answer read back what was noted. Answers
 * are matched by how many times a question has been asked, so a replay must ask each question as
 * often as the recording did.
 */
#include "engine/replay/ReplayLog.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <mutex>

namespace tl {
namespace {

enum class Mode { Off, Recording, Playing };

// The ask count is the clock that recorded changes are matched against. The last answer means
// nothing until known is set.
struct Asked {
  long long asks = 0;
  int last = 0;
  bool known = false;
  std::vector<std::pair<long long, int>> changes;  // playing: (ask number, answer), in order
  size_t next = 0;
};

struct Stream {
  std::atomic<Mode> mode{Mode::Off};  // read by a service's thread noting a report
  ReplayLog::FrameSink sink;
  std::mutex noteMutex;
  ReplayFrame recorded;
  // Borrowed from the caller, and current points into it, so the vector must stay alive and
  // unchanged while playing.
  const std::vector<ReplayFrame>* frames = nullptr;
  const ReplayFrame* current = nullptr;
  std::array<Asked, size_t(Question::Count)> asked;
  bool answersHeld = false;
  glm::vec2 pointerScale{1};
};

Stream& L() {
  static Stream log;
  return log;
}

void ResetAnswers() { L().asked = {}; }

// The answers a recording's frames hold, by question.
void ReadAnswers(const std::vector<ReplayFrame>& frames) {
  for (const ReplayFrame& f : frames)
    for (const ReplayEvent& e : f.events) {
      if (e.channel != ReplayChannel::Answer) continue;
      int question = -1, value = 0;
      long long ask = 0;
      const char* p = e.data.data();
      const char* end = p + e.data.size();
      // Each parse stops at a separator, so the next number starts one past it: "2 15 1" adds the
      // change (15, 1) to question 2. Text that doesn't parse, or an unknown question number, is
      // skipped.
      auto r = std::from_chars(p, end, question);
      if (r.ec != std::errc() || r.ptr == end) continue;
      r = std::from_chars(r.ptr + 1, end, ask);
      if (r.ec != std::errc() || r.ptr == end) continue;
      r = std::from_chars(r.ptr + 1, end, value);
      if (r.ec != std::errc() || question < 0 || question >= int(Question::Count)) continue;
      L().asked[size_t(question)].changes.emplace_back(ask, value);
    }
}

// When playing without a selected frame, the live input passes through untouched.
void PollHook(InputFrame& frame) {
  Stream& l = L();
  if (l.mode == Mode::Recording) l.recorded.input = frame;
  if (l.mode == Mode::Playing && l.current) {
    frame = l.current->input;
    frame.pointerPosition *= l.pointerScale;
  }
}

}  // namespace

void ReplayLog::Record(ReplayLog::FrameSink sink) {
  Stream& l = L();
  l.mode = Mode::Recording;
  l.sink = std::move(sink);
  l.recorded = {};
  l.current = nullptr;
  ResetAnswers();
  Input::SetPollHook(PollHook);
}

void ReplayLog::ResumeRecording(ReplayLog::FrameSink sink) {
  Stream& l = L();
  l.mode = Mode::Recording;
  l.sink = std::move(sink);
  l.recorded = {};
  l.frames = nullptr;
  l.current = nullptr;
  // Unlike Record, this keeps the ask counts and last answers, so numbering goes on and an
  // unchanged answer isn't noted again.
  for (Asked& a : l.asked) {
    a.changes.clear();
    a.next = 0;
  }
  Input::SetPollHook(PollHook);
}

void ReplayLog::StopRecording() {
  Stream& l = L();
  // Does nothing in another mode, so a late call can't remove the hook a replay has installed.
  if (l.mode != Mode::Recording) return;
  l.mode = Mode::Off;
  l.sink = {};
  Input::SetPollHook({});
}

bool ReplayLog::recording() { return L().mode == Mode::Recording; }

void ReplayLog::Play(const std::vector<ReplayFrame>* frames) {
  Stream& l = L();
  l.mode = Mode::Playing;
  l.sink = {};
  l.frames = frames;
  l.current = nullptr;
  l.pointerScale = glm::vec2(1);
  ResetAnswers();
  if (frames) ReadAnswers(*frames);
  Input::SetPollHook(PollHook);
}

void ReplayLog::StopPlaying() {
  Stream& l = L();
  if (l.mode != Mode::Playing) return;
  l.mode = Mode::Off;
  l.frames = nullptr;
  l.current = nullptr;
  Input::SetPollHook({});
}

bool ReplayLog::playing() { return L().mode == Mode::Playing; }

void ReplayLog::SetPointerScale(glm::vec2 scale) { L().pointerScale = scale; }

void ReplayLog::PlayFrame(size_t index) {
  Stream& l = L();
  // An index past the end selects no frame, which also makes Events return nothing.
  l.current = l.frames && index < l.frames->size() ? &(*l.frames)[index] : nullptr;
}

void ReplayLog::BeginFrame(double seconds) {
  Stream& l = L();
  if (l.mode != Mode::Recording) return;
  std::lock_guard lock(l.noteMutex);
  l.recorded.seconds = seconds;
}

void ReplayLog::EndFrame() {
  Stream& l = L();
  if (l.mode != Mode::Recording) return;
  ReplayFrame done;
  {
    // The frame is taken under the lock but delivered after it is released, so the sink can call
    // Note without deadlocking. Notes arriving from here on join the next frame.
    std::lock_guard lock(l.noteMutex);
    done = std::move(l.recorded);
    l.recorded = {};
  }
  if (l.sink) l.sink(std::move(done));
}

void ReplayLog::Note(ReplayChannel channel, std::string data) {
  Stream& l = L();
  if (l.mode != Mode::Recording) return;
  std::lock_guard lock(l.noteMutex);
  l.recorded.events.push_back({channel, std::move(data)});
}

std::vector<std::string_view> ReplayLog::Events(ReplayChannel channel) {
  std::vector<std::string_view> out;
  const Stream& l = L();
  if (l.mode != Mode::Playing || !l.current) return out;
  for (const ReplayEvent& e : l.current->events)
    if (e.channel == channel) out.emplace_back(e.data);
  return out;
}

void ReplayLog::HoldAnswers(bool held) { L().answersHeld = held; }

int ReplayLog::Answer(Question question, int live) {
  Stream& l = L();
  // Returning before the count moves keeps held asks out of the numbering.
  if (l.mode == Mode::Off || l.answersHeld) return live;
  Asked& a = l.asked[size_t(question)];
  const long long ask = a.asks++;
  if (l.mode == Mode::Recording) {
    // The first ask is noted whatever its answer. Live answers 0, 0, 1 at asks 0, 1, 2 leave notes
    // for asks 0 and 2 only.
    if (!a.known || a.last != live) {
      a.known = true;
      a.last = live;
      Note(ReplayChannel::Answer,
           std::to_string(int(question)) + ' ' + std::to_string(ask) + ' ' + std::to_string(live));
    }
    return live;
  }
  // Applies every change due by this ask, relying on their ascending order. With changes at asks 0
  // and 2, ask 1 still gets the answer from ask 0.
  while (a.next < a.changes.size() && a.changes[a.next].first <= ask) {
    a.last = a.changes[a.next++].second;
    a.known = true;
  }
  return a.known ? a.last : live;
}

}  // namespace tl
