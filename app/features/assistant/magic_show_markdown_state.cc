/*
 * Keeps an answer as it streams in, split into chunks that can be selected, deleted and saved.
 * start() spawns run(), whose callback gathers text in _pending; flushPending() moves it to
 * _assembler, and rebuildChunks() derives _chunks from the sections not marked in _deleted.
 * Positions given to the selection and delete methods count in _chunks, not in the answer's
 * sections. The coroutines take a watch on _alive before they suspend and test it before touching
 * members again.
 */
#include "app/features/assistant/magic_show_markdown_state.h"

#include "platform/backend/client_exception.h"
#include "platform/backend/failure_message.h"
#include "platform/core/log.h"

namespace korvel {

std::string saveFailureText(const std::exception& failure) {
  if (auto* ce = dynamic_cast<const ClientException*>(&failure)) return "Error saving: " + failureMessage(std::make_exception_ptr(*ce));
  return std::string("Error saving: ") + failure.what();
}

MagicShowMarkdownState::MagicShowMarkdownState(std::string documentTitle, AssistantServices services)
    : _title(std::move(documentTitle)), _services(std::move(services)) {}

MagicShowMarkdownState::~MagicShowMarkdownState() {
  _flush.cancel();
  // Killed before the cancel, so a coroutine that resumes because of it finds its watch dead and
  // leaves the members alone.
  _alive.kill();
  _scope.cancel();
}

void MagicShowMarkdownState::stop() {
  if (!_streaming || !_answer) return;
  // Once the token is cancelled, run() returns without touching the state, so the waiting text,
  // the flag and the notice are all settled here.
  _answer->cancel();
  flushPending();
  _streaming = false;
  _notice = "Stopped: the answer ends here.";
  _changed.emit();
}

void MagicShowMarkdownState::flushPending() {
  _flush.cancel();
  if (_pending.empty()) return;
  _assembler.append(std::exchange(_pending, {}));
  rebuildChunks();
}

void MagicShowMarkdownState::start(AiAction action, std::string text, bool cut) {
  if (!_services.answers || !_services.answers->configured()) {
    _notice = _services.answers ? _services.answers->setupHint() : "No assistant is set up.";
    _changed.emit();
    return;
  }
  if (cut)
    _notice = "The document was cut to its first " + std::to_string(_services.budget) + " characters for this answer.";
  spawn(run({action.title, action.description, _title, std::move(text)}));
}

void MagicShowMarkdownState::rebuildChunks() {
  const auto& all = _assembler.chunks();
  // Only grows: sections new in the answer start out visible, and marks already set keep their
  // index.
  if (_deleted.size() < all.size()) _deleted.resize(all.size(), false);
  _chunks.clear();
  for (size_t i = 0; i < all.size(); ++i)
    if (!_deleted[i]) _chunks.push_back(all[i]);
}

Task<void> MagicShowMarkdownState::run(AnswerRequest request) {
  auto watch = _alive.watch();
  auto source = _services.answers;
  _answer = std::make_unique<CancelScope>(_scope.token());
  auto token = _answer->token();
  _streaming = true;
  _changed.emit();
  std::string failure;
  std::string capped;
  try {
    co_await source->answer(
        std::move(request),
        [this, watch](const std::string& piece) {
          if (!watch) return;
          _pending += piece;
          // A running timer is left alone, so steady pieces cannot push the split back;
          // flushPending() cancels it and the next piece starts it again.
          if (!_flush.active())
            _flush.start(100, [this] {
              flushPending();
              _changed.emit();
            });
        },
        token);
  } catch (const OperationCancelled&) {
    co_return;
  } catch (const AnswerCapped& e) {
    capped = e.what();
  } catch (const std::exception& e) {
    if (token.cancelled()) co_return;  // stopped by the user: stop() said so
    failure = e.what();
  }
  if (!watch || token.cancelled()) co_return;
  // Capped and failed answers come through here too, so the text that arrived before the end is
  // kept.
  flushPending();
  _streaming = false;
  if (!capped.empty()) {
    log("Assistant answer capped: " + capped);
    _notice = capped;
  } else if (!failure.empty()) {
    log("Assistant answer failed: " + failure);
    _notice = "Error: " + failure;
  }
  _changed.emit();
}

void MagicShowMarkdownState::setSelectionMode(bool on) {
  _selectionMode = on;
  if (!on) _selection.clear();
  _changed.emit();
}

void MagicShowMarkdownState::setSelected(int position, bool selected) {
  if (position < 0 || position >= static_cast<int>(_chunks.size())) return;
  if (selected) _selection.insert(position);
  else _selection.erase(position);
  _changed.emit();
}

void MagicShowMarkdownState::deleteChunk(int position) {
  if (position < 0 || position >= static_cast<int>(_chunks.size())) return;
  // Counts undeleted sections until the position is met: with sections 0 to 3 and section 1
  // already deleted, position 1 skips it and marks section 2.
  int seen = -1;
  for (size_t i = 0; i < _deleted.size(); ++i) {
    if (_deleted[i]) continue;
    if (++seen == position) {
      _deleted[i] = true;
      break;
    }
  }
  rebuildChunks();
  _selection = selectionAfterDelete(_selection, position);
  _changed.emit();
}

Task<void> MagicShowMarkdownState::saveSelectedChunks() {
  if (_selection.empty() || _saving) co_return;
  auto watch = _alive.watch();
  // Built before the wait, so later changes to the chunks or the selection don't alter what is
  // sent.
  nlohmann::json body = {{"content", joinSelected(_chunks, _selection)},
                         {"file_name", _title},
                         {"user", _services.userId ? _services.userId() : std::string()}};
  _saving = true;
  _changed.emit();
  std::optional<std::string> failure;
  try {
    co_await _services.saveResponse(std::move(body), _scope.token());
  } catch (const OperationCancelled&) {
    co_return;
  } catch (const std::exception& e) {
    failure = saveFailureText(e);
  }
  if (!watch) co_return;
  _saving = false;
  if (failure) {
    // The selection and its mode stay after a failure, so the same chunks can be saved again.
    _message.emit(*failure, true);
  } else {
    _selectionMode = false;
    _selection.clear();
    _message.emit("Saved successfully", false);
  }
  _changed.emit();
}

}  // namespace korvel
