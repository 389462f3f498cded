/*
 * Splits streamed bytes into lines and hands on an event's data when a blank line ends it. feed()
 * keeps an unfinished line in _buffer for the next call, and line() gathers the data values;
 * passing the cap in either place stops the reader for good.
 */
#include "app/features/assistant/sse_reader.h"

#include <utility>

namespace korvel {

void SseReader::feed(const char* bytes, size_t n) {
  if (_overflowed) return;
  _buffer.append(bytes, n);
  size_t start = 0;
  for (;;) {
    size_t nl = _buffer.find('\n', start);
    if (nl == std::string::npos) break;
    // Left in the buffer, the overlong line trips the size check after the loop.
    if (nl - start > kMaxLineBytes) break;
    std::string l = _buffer.substr(start, nl - start);
    if (!l.empty() && l.back() == '\r') l.pop_back();
    start = nl + 1;
    line(std::move(l));
    if (_overflowed) return;
  }
  _buffer.erase(0, start);
  if (_buffer.size() > kMaxLineBytes) {
    _overflowed = true;
    _buffer.clear();
    _buffer.shrink_to_fit();
  }
}

void SseReader::finish() {
  if (_overflowed) return;
  if (!_buffer.empty()) line(std::exchange(_buffer, {}));
  line("");
}

void SseReader::line(std::string l) {
  if (l.empty()) {
    // An event whose data is empty is still handed on, while a blank line with no data line before
    // it is not.
    if (_hasData) _onData(_data);
    _data.clear();
    _hasData = false;
    return;
  }
  if (l[0] == ':') return;
  size_t colon = l.find(':');
  std::string field = l.substr(0, colon);
  std::string value = colon == std::string::npos ? "" : l.substr(colon + 1);
  if (!value.empty() && value[0] == ' ') value.erase(0, 1);
  if (field != "data") return;
  if (_hasData) _data += '\n';
  _data += value;
  _hasData = true;
  // Many data lines make one event: the same cap holds for all of them together.
  if (_data.size() > kMaxLineBytes) {
    _overflowed = true;
    _data.clear();
    _hasData = false;
  }
}

}  // namespace korvel
