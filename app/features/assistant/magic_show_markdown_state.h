#pragma once
// The Output screen's state: the answer's chunks as they stream in, selection mode and the
// selection, copy, delete, and saving the selected chunks as a saved response.
#include <sigc++/sigc++.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/features/assistant/answer_chunks.h"
#include "app/features/assistant/assistant_services.h"
#include "platform/core/alive.h"
#include "platform/core/cancel_scope.h"
#include "platform/core/timer.h"

namespace korvel {

class MagicShowMarkdownState {
 public:
  MagicShowMarkdownState(std::string documentTitle, AssistantServices services);
  ~MagicShowMarkdownState();

  // Asks the answer source; `text` is the chosen pages' text, already cut to the budget.
  void start(AiAction action, std::string text, bool cut);

  const std::vector<std::string>& chunks() const { return _chunks; }
  bool streaming() const { return _streaming; }
  // Ends a streaming answer where it is; what arrived stays. Closing the screen stops it too.
  void stop();
  // One line shown above the chunks (no endpoint set, a failed answer, a cut document), or empty.
  const std::string& notice() const { return _notice; }
  bool selectionMode() const { return _selectionMode; }
  const std::set<int>& selection() const { return _selection; }
  bool saving() const { return _saving; }

  void setSelectionMode(bool on);
  void setSelected(int position, bool selected);
  void toggle(int position) { setSelected(position, !_selection.count(position)); }
  void deleteChunk(int position);
  Task<void> saveSelectedChunks();

  sigc::signal<void()>& signalChanged() { return _changed; }
  // A short message for the message bar ("Saved successfully", "Error saving: …").
  sigc::signal<void(std::string, bool)>& signalMessage() { return _message; }

 private:
  Task<void> run(AnswerRequest request);
  // Text that arrived since the chunks were last split: split at most every 100 ms, so an answer
  // of many small pieces never costs a re-split per piece.
  void flushPending();

  std::string _title;
  AssistantServices _services;
  AnswerChunks _assembler;
  std::vector<std::string> _chunks;
  std::vector<bool> _deleted;  // by section of the answer: deleted ones stay gone as more text arrives
  void rebuildChunks();
  bool _streaming = false;
  std::string _notice;
  bool _selectionMode = false;
  std::set<int> _selection;
  bool _saving = false;
  std::string _pending;
  Timer _flush;
  std::unique_ptr<CancelScope> _answer;
  sigc::signal<void()> _changed;
  sigc::signal<void(std::string, bool)> _message;
  Alive _alive;
  CancelScope _scope;
};

// "Error saving: " and the reply's "message", or the failure's own text when the reply has none.
std::string saveFailureText(const std::exception& failure);

}  // namespace korvel
