/*
 * Turns JSON text or a decoded tree into events for the sink of the innermost open container. Text
 * goes through simdjson first and through nlohmann's parser when simdjson refuses it, while a tree
 * is walked; all three routes drive one Reader, whose stack holds the sinks, their ownership and
 * the depth limit. The root sink receives the document's value through scalar() or open() but gets
 * no close() of its own. TreeSink goes the other way and rebuilds a tree from events.
 */
#include "app/features/connection/types/record_reader.h"

#include <simdjson.h>

#include <cmath>
#include <limits>

#include "platform/json/json_document.h"

namespace korvel::records {

Json Scalar::toJson() const {
  switch (kind) {
    case Bool:
      return b;
    case Int:
      return i;
    case Uint:
      return u;
    case Float:
      return d;
    case Text:
      // Moves the text although the method is const, since s points outside the scalar; take the
      // value once.
      return std::move(*s);
    case Null:
      break;
  }
  return nullptr;
}

// Drops the fraction towards zero, so 7.9 gives 7 and -7.9 gives -7. On false, out is left unset.
bool wholeOf(const Scalar& value, int64_t& out) {
  switch (value.kind) {
    case Scalar::Int:
      out = value.i;
      return true;
    case Scalar::Uint:
      if (value.u > uint64_t(std::numeric_limits<int64_t>::max())) return false;
      out = int64_t(value.u);
      return true;
    case Scalar::Float: {
      double d = std::trunc(value.d);
      // 2^63 is exactly representable; anything at or beyond it does not fit.
      if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0) return false;
      out = int64_t(d);
      return true;
    }
    default:
      return false;
  }
}

// One instance serves all threads, which works because its methods keep no state; do not set
// leftOut on it.
SkipSink* SkipSink::instance() {
  static SkipSink skip;
  return &skip;
}

// Call once, before other events. The stack points at a member, so the sink must not move
// afterwards.
void TreeSink::begin(bool object) {
  _root = object ? Json::object() : Json::array();
  _open.push_back(&_root);
}

// Returns the stored value's address. It stays valid while that value is open, because its parent
// gains no element until it closes. A repeated key overwrites the earlier value.
Json* TreeSink::place(Json value) {
  Json& parent = *_open.back();
  if (parent.is_object()) {
    Json& slot = parent[_key];
    slot = std::move(value);
    return &slot;
  }
  parent.push_back(std::move(value));
  return &parent.back();
}

Sink* TreeSink::open(bool object, std::unique_ptr<Sink>&) {
  _open.push_back(place(object ? Json::object() : Json::array()));
  return this;
}

// For {"a": [1]} the stack goes 1, 2, 1, 0, and the tree is handed on at 0.
void TreeSink::close() {
  _open.pop_back();
  if (_open.empty()) _done(std::move(_root));
}

namespace {

// Feeds nlohmann's parser events to the sink of the innermost open container.
class Reader {
 public:
  explicit Reader(Sink& root) { _stack.push_back({&root, nullptr}); }

  bool null() {
    Scalar v;
    return deliver(v);
  }
  bool boolean(bool b) {
    Scalar v;
    v.kind = Scalar::Bool;
    v.b = b;
    return deliver(v);
  }
  bool number_integer(int64_t i) {
    Scalar v;
    v.kind = Scalar::Int;
    v.i = i;
    return deliver(v);
  }
  // nlohmann reports 5 as unsigned where simdjson reports it as signed, so sinks must accept both
  // kinds.
  bool number_unsigned(uint64_t u) {
    Scalar v;
    v.kind = Scalar::Uint;
    v.u = u;
    return deliver(v);
  }
  bool number_float(double d, const std::string&) {
    Scalar v;
    v.kind = Scalar::Float;
    v.d = d;
    return deliver(v);
  }
  bool string(std::string& s) {
    Scalar v;
    v.kind = Scalar::Text;
    v.s = &s;
    return deliver(v);
  }
  bool binary(Json::binary_t&) {
    Scalar v;  // JSON text has no binary values
    return deliver(v);
  }
  bool start_object(size_t = 0) { return push(true); }
  bool start_array(size_t = 0) { return push(false); }
  bool key(std::string& name) {
    _stack.back().sink->key(name);
    return true;
  }
  void keyView(std::string_view name) { _stack.back().sink->key(name); }
  bool end_object() { return pop(); }
  bool end_array() { return pop(); }
  // Throwing here means a syntax error leaves as an exception and not as a false result.
  bool parse_error(size_t, const std::string&, const nlohmann::detail::exception& e) {
    throw FormatError(std::string("invalid JSON: ") + e.what());
  }

 private:
  // The owner is empty when the sink is shared, borrowed or the same one that was already open.
  struct Frame {
    Sink* sink;
    std::unique_ptr<Sink> owned;
  };

  bool deliver(Scalar& v) {
    _stack.back().sink->scalar(v);
    return true;
  }
  bool push(bool object) {
    // The stack is the open containers plus the root.
    if (_stack.size() > kMaxJsonDepth)
      throw FormatError("JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
    std::unique_ptr<Sink> own;
    Sink* next = _stack.back().sink->open(object, own);
    _stack.push_back({next, std::move(own)});
    return true;
  }
  // The frame is taken off before close() but lives until this returns, so a sink is not destroyed
  // inside its own close().
  bool pop() {
    Frame frame = std::move(_stack.back());
    _stack.pop_back();
    frame.sink->close();
    return true;
  }

  std::vector<Frame> _stack;
};

// Recursion is bounded by the depth check in push(), which throws before going deeper. Pass
// consume only for a tree that may be modified, as the const is cast away for its texts.
void walk(Reader& reader, const Json& value, bool consume) {
  switch (value.type()) {
    case Json::value_t::object:
      reader.start_object();
      for (auto it = value.begin(); it != value.end(); ++it) {
        reader.keyView(it.key());
        walk(reader, it.value(), consume);
      }
      reader.end_object();
      break;
    case Json::value_t::array:
      reader.start_array();
      for (const Json& element : value) walk(reader, element, consume);
      reader.end_array();
      break;
    case Json::value_t::string:
      if (consume) {
        reader.string(const_cast<Json&>(value).get_ref<std::string&>());
      } else {
        std::string copy = value.get_ref<const std::string&>();
        reader.string(copy);
      }
      break;
    case Json::value_t::boolean:
      reader.boolean(value.get<bool>());
      break;
    case Json::value_t::number_integer:
      reader.number_integer(value.get<int64_t>());
      break;
    case Json::value_t::number_unsigned:
      reader.number_unsigned(value.get<uint64_t>());
      break;
    case Json::value_t::number_float:
      reader.number_float(value.get<double>(), {});
      break;
    default:
      reader.null();
      break;
  }
}

// The unchecked accessors are valid because each case has just established the type.
void walk(Reader& reader, simdjson::dom::element value) {
  using Type = simdjson::dom::element_type;
  switch (value.type()) {
    case Type::OBJECT: {
      // Held by value: iterating the temporary result would outlive it.
      simdjson::dom::object object = value.get_object().value_unsafe();
      reader.start_object();
      for (simdjson::dom::key_value_pair field : object) {
        reader.keyView(field.key);
        walk(reader, field.value);
      }
      reader.end_object();
      break;
    }
    case Type::ARRAY: {
      simdjson::dom::array array = value.get_array().value_unsafe();
      reader.start_array();
      for (simdjson::dom::element element : array) walk(reader, element);
      reader.end_array();
      break;
    }
    case Type::STRING: {
      // Copied because sinks may move from the string, while simdjson's view points into the
      // parser's buffer.
      std::string text(value.get_string().value_unsafe());
      reader.string(text);
      break;
    }
    case Type::INT64:
      reader.number_integer(value.get_int64().value_unsafe());
      break;
    case Type::UINT64:
      reader.number_unsigned(value.get_uint64().value_unsafe());
      break;
    case Type::DOUBLE:
      reader.number_float(value.get_double().value_unsafe(), {});
      break;
    case Type::BOOL:
      reader.boolean(value.get_bool().value_unsafe());
      break;
    case Type::NULL_VALUE:
      reader.null();
      break;
  }
}

// Documents up to this size reuse the thread's parser buffers; larger ones get their own, so no
// thread keeps a huge buffer for the rest of its life.
constexpr size_t kKeptParserBytes = 1u << 20;

}  // namespace

void readText(std::string_view text, Sink& root) {
  // A text cut mid-character by a JavaScript server leaves half a surrogate pair behind.
  std::optional<std::string> repaired = withLoneSurrogatesReplaced(text);
  if (repaired) text = *repaired;
  {
    // The parsed document lives in the parser's buffers, so a sink must not call readText on the
    // same thread during the walk: a second small text would overwrite them.
    thread_local simdjson::dom::parser kept;
    std::optional<simdjson::dom::parser> own;
    simdjson::dom::parser& parser = text.size() <= kKeptParserBytes ? kept : own.emplace();
    simdjson::dom::element document;
    // The sinks see nothing until the whole text has parsed, so the fallback below starts with an
    // untouched root. An exception from a sink leaves directly and does not cause a second
    // reading.
    if (parser.parse(text.data(), text.size()).get(document) == simdjson::SUCCESS) {
      Reader reader(root);
      walk(reader, document);
      return;
    }
  }
  // Refused text (a syntax error, an integer beyond 64 bits, ...) is nlohmann's to judge.
  Reader reader(root);
  Json::sax_parse(text.begin(), text.end(), &reader);
}

void readTree(const Json& value, Sink& root, bool consume) {
  Reader reader(root);
  walk(reader, value, consume);
}

}  // namespace korvel::records
