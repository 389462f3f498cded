#pragma once
// Server-sent events read from a byte stream that may split anywhere: each complete event's
// "data" (its data lines joined with line feeds) is handed on.
#include <functional>
#include <string>

namespace korvel {

class SseReader {
 public:
  // A line (or an event's data) longer than this ends the reading: a stream without line breaks
  // would otherwise grow the buffer without bound.
  static constexpr size_t kMaxLineBytes = 1u << 20;

  explicit SseReader(std::function<void(const std::string&)> onData) : _onData(std::move(onData)) {}
  void feed(const char* bytes, size_t n);
  void finish();  // an event left without its blank line still counts
  // Past the line cap: nothing more is read or handed on.
  bool overflowed() const { return _overflowed; }

 private:
  void line(std::string l);
  std::function<void(const std::string&)> _onData;
  std::string _buffer;
  std::string _data;
  bool _hasData = false;
  bool _overflowed = false;
};

}  // namespace korvel
