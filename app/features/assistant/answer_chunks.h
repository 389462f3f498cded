#pragma once
// Pieces of the Output screen. An answer streams in as text; each section between lines holding
// only "---" is a chunk, the last one growing as text arrives.
#include <set>
#include <string>
#include <vector>

namespace korvel {

class AnswerChunks {
 public:
  void append(const std::string& text);
  const std::vector<std::string>& chunks() const { return _chunks; }
  // Sections finished so far and the growing last one, blank ones left out.
 private:
  void split();
  std::string _text;
  std::vector<std::string> _chunks;
};

// What a card shows of a chunk: every "---" a line feed, then trimmed.
std::string chunkDisplayText(const std::string& chunk);

// The markdown blocks of a chunk: the text cut at every mermaid block (three backquotes, "mermaid",
// a line feed, anything up to the next three backquotes), blank pieces dropped, the diagrams not
// shown. Found by scanning, so a long chunk costs no stack.
std::vector<std::string> markdownBlocks(const std::string& text);

// A chunk removed at `position`: that position leaves the selection and the ones after it move up.
std::set<int> selectionAfterDelete(const std::set<int>& selection, int position);

// The selected chunks, in ascending order of position, as stored, joined by a blank line.
std::string joinSelected(const std::vector<std::string>& chunks, const std::set<int>& selection);

}  // namespace korvel
