/*
 * Cuts a streamed answer into chunks and prepares them for display, selection and joining.
 * AnswerChunks keeps the full text and rebuilds its chunk list on every append; the free functions
 * work on copies of chunks and on sets of chunk positions.
 */
#include "app/features/assistant/answer_chunks.h"

#include <glib.h>

#include "app/utils/ascii_trim.h"

namespace korvel {
namespace {
bool blank(const std::string& s) {
  for (char c : s)
    if (!g_ascii_isspace(c)) return false;
  return true;
}
}  // namespace

void AnswerChunks::append(const std::string& text) {
  _text += text;
  split();
}

// Starts over from the whole text, since a separator can arrive in parts: "A\n--" is one chunk,
// and once "-\nB" follows, the chunks are "A" and "B".
void AnswerChunks::split() {
  _chunks.clear();
  std::string current;
  size_t start = 0;
  while (start <= _text.size()) {
    size_t nl = _text.find('\n', start);
    std::string line = _text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    if (asciiTrimmed(line) == "---") {
      if (!blank(current)) _chunks.push_back(asciiTrimmed(current));
      current.clear();
    } else {
      current += line;
      if (nl != std::string::npos) current += '\n';
    }
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  if (!blank(current)) _chunks.push_back(asciiTrimmed(current));
}

std::string chunkDisplayText(const std::string& chunk) {
  std::string out;
  for (size_t i = 0; i < chunk.size();) {
    // Matches anywhere, not just on a line of its own: "a----b" becomes "a", a line feed, then
    // "-b".
    if (chunk.compare(i, 3, "---") == 0) {
      out += '\n';
      i += 3;
    } else {
      out += chunk[i++];
    }
  }
  return asciiTrimmed(out);
}

std::vector<std::string> markdownBlocks(const std::string& text) {
  static const std::string open = "```mermaid\n", fence = "```";
  std::vector<std::string> out;
  size_t pos = 0;
  auto piece = [&](size_t from, size_t to) {
    std::string p = text.substr(from, to - from);
    if (!blank(p)) out.push_back(p);
  };
  for (;;) {
    size_t start = text.find(open, pos);
    if (start == std::string::npos) break;
    // The search starts past the opening marker, which itself begins with three backquotes.
    size_t end = text.find(fence, start + open.size());
    if (end == std::string::npos) break;  // an unclosed block is no diagram: shown as it is
    piece(pos, start);
    pos = end + fence.size();
  }
  // Any cut moves `pos` past 0, so here no diagram was found and the text is returned whole, even
  // when blank.
  if (pos == 0) return {text};
  piece(pos, text.size());
  return out;
}

std::set<int> selectionAfterDelete(const std::set<int>& selection, int position) {
  std::set<int> out;
  for (int p : selection) {
    // With {1, 3, 5} selected, deleting position 3 gives {1, 4}.
    if (p < position) out.insert(p);
    else if (p > position) out.insert(p - 1);
  }
  return out;
}

std::string joinSelected(const std::vector<std::string>& chunks, const std::set<int>& selection) {
  std::string out;
  bool first = true;
  for (int p : selection) {
    // Positions without a chunk are skipped, which is why `first`, not the position, decides on
    // the separator.
    if (p < 0 || p >= static_cast<int>(chunks.size())) continue;
    if (!first) out += "\n\n";
    out += chunks[p];
    first = false;
  }
  return out;
}

}  // namespace korvel
