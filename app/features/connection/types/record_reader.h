#pragma once
// Reading add-on records straight from JSON events (nlohmann's SAX interface), without building
// the document tree first: a catalog page of a hundred series is tens of thousands of values,
// and the tree costs more than the records it becomes. A decoded tree is read through the same
// rules by walking it into the same events.
//
// Each container of the document is handled by a Sink. Records of lists are lenient: a field of
// the wrong kind reads as absent, and a record whose required field is missing or wrong fails on
// its own, so the list it belongs to leaves it out and notes one line for the log.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/json_fields.h"

namespace korvel::records {

// One scalar JSON value; a text may be moved out of `s`.
struct Scalar {
  enum Kind { Null, Bool, Int, Uint, Float, Text } kind = Null;
  bool b = false;
  int64_t i = 0;
  uint64_t u = 0;
  double d = 0;
  std::string* s = nullptr;

  Json toJson() const;
  bool isNumber() const { return kind == Int || kind == Uint || kind == Float; }
  double real() const { return kind == Int ? double(i) : kind == Uint ? double(u) : d; }
};

// Where the lines about left-out elements go while one document is read.
using LeftOut = std::vector<std::string>;

class Sink {
 public:
  virtual ~Sink() = default;
  virtual void key(std::string_view name) { (void)name; }
  virtual void scalar(Scalar& value) = 0;
  // A container value starts. Returns the sink for its contents; a new sink is handed over in
  // `own`, while a sink that handles the nested value itself returns `this`.
  virtual Sink* open(bool object, std::unique_ptr<Sink>& own) = 0;
  // The container this sink was returned for has ended.
  virtual void close() = 0;
  // The path of this container for messages, e.g. `"metas"[3]: `.
  virtual void path(std::string& out) const { (void)out; }

  LeftOut* leftOut = nullptr;
};

// Ignores a value and everything nested in it.
class SkipSink final : public Sink {
 public:
  void scalar(Scalar&) override {}
  Sink* open(bool, std::unique_ptr<Sink>&) override { return this; }
  void close() override {}
  static SkipSink* instance();
};

// Builds the value as a tree and hands it on when it is complete.
class TreeSink final : public Sink {
 public:
  explicit TreeSink(std::function<void(Json&&)> done) : _done(std::move(done)) {}
  // For a value that starts as a container.
  void begin(bool object);
  void key(std::string_view name) override { _key = name; }
  void scalar(Scalar& value) override { place(value.toJson()); }
  Sink* open(bool object, std::unique_ptr<Sink>&) override;
  void close() override;

 private:
  Json* place(Json value);
  Json _root;
  std::vector<Json*> _open;
  std::string _key;
  std::function<void(Json&&)> _done;
};

// Reads JSON text into `root`. Nesting beyond kMaxJsonDepth, a syntax error or bad UTF-8 is a
// FormatError; half surrogate pairs read as U+FFFD, as parseJsonDocument does. simdjson tokenises;
// text it refuses is read again by nlohmann's parser, so what is accepted, and the messages of
// what is not, stay nlohmann's.
void readText(std::string_view text, Sink& root);
// Walks a decoded tree into `root`; with `consume`, texts are moved out of the tree.
void readTree(const Json& value, Sink& root, bool consume = false);

// ---- lenient records ------------------------------------------------------------------------

// The fields of one record kind, looked up by key.
template <typename T>
struct Field {
  const char* name;
  bool required;
  // Returns false when the value is of the wrong kind.
  bool (*scalar)(T&, Scalar&);
  // The sink for a container value, or null when a container is of the wrong kind.
  std::unique_ptr<Sink> (*open)(T&, bool object, Sink& record, const char* name);
  const char* expected;  // for messages: "text", "a number", ...
};

template <typename T>
class FieldTable {
 public:
  FieldTable(std::vector<Field<T>> fields) : _fields(std::move(fields)) {
    for (size_t i = 0; i < _fields.size(); ++i) {
      if (_fields[i].required) _required |= uint64_t(1) << i;
      _names.emplace_back(_fields[i].name);
      size_t n = _names.back().size();
      _byLength[n < kBuckets ? n : kBuckets - 1].push_back(uint8_t(i));
    }
  }
  int find(std::string_view key) const {
    size_t n = key.size() < kBuckets ? key.size() : kBuckets - 1;
    // Names of one length seldom share their first and last letters: those decide most keys
    // without a call to compare the rest.
    for (uint8_t i : _byLength[n]) {
      std::string_view name = _names[i];
      if (name.size() == key.size() && (key.empty() || (name.front() == key.front() && name.back() == key.back())) &&
          name == key)
        return i;
    }
    return -1;
  }
  const Field<T>& operator[](size_t i) const { return _fields[i]; }
  size_t size() const { return _fields.size(); }
  // Bit i: field i is required.
  uint64_t requiredMask() const { return _required; }

 private:
  uint64_t _required = 0;
  static constexpr size_t kBuckets = 24;
  std::vector<Field<T>> _fields;
  std::vector<std::string_view> _names;
  std::array<std::vector<uint8_t>, kBuckets> _byLength;
};

// What a record reader needs of its record kind T: `static const FieldTable<T>& fields()` and
// `static T blank()`, through RecordTraits<T>.
template <typename T>
struct RecordTraits;

// Reads one record. When it completes, `done` gets the record, or `failed` the message of the
// rule it broke (e.g. `"season": missing`).
template <typename T>
class RecordSink final : public Sink {
 public:
  RecordSink(const Sink* parent, std::function<void(T&&)> done, std::function<void(std::string&&)> failed)
      : _record(RecordTraits<T>::blank()), _parent(parent), _done(std::move(done)), _failed(std::move(failed)) {}

  void key(std::string_view name) override { _pending = _table.find(name); }

  // A key given twice counts by its last value, as in a decoded tree: a broken required field is
  // only the record's failure if no later value of the same key mends it.
  void scalar(Scalar& value) override {
    int f = std::exchange(_pending, -1);
    if (f < 0) return;
    const Field<T>& field = _table[size_t(f)];
    if (field.scalar(_record, value)) {
      mark(f, value.kind != Scalar::Null);
      breakField(f, {});
    } else if (field.required) {
      mark(f, false);
      breakField(f, std::string("\"") + field.name + "\": expected " + field.expected + ", got " +
                        jsonread::describe(value.toJson()));
    } else {
      mark(f, false);  // of the wrong kind: as if absent
    }
  }

  Sink* open(bool object, std::unique_ptr<Sink>& own) override {
    int f = std::exchange(_pending, -1);
    if (f < 0) return SkipSink::instance();
    const Field<T>& field = _table[size_t(f)];
    if (auto sink = field.open(_record, object, *this, field.name)) {
      mark(f, true);
      breakField(f, {});
      sink->leftOut = leftOut;
      own = std::move(sink);
      return own.get();
    }
    mark(f, false);
    if (!field.required) return SkipSink::instance();
    // The message shows the value, so it is built before the field counts as broken.
    auto tree = std::make_unique<TreeSink>([this, f](Json&& value) {
      const Field<T>& broken = _table[size_t(f)];
      breakField(f, std::string("\"") + broken.name + "\": expected " + broken.expected + ", got " +
                        jsonread::describe(value));
    });
    tree->begin(object);
    own = std::move(tree);
    return own.get();
  }

  void close() override {
    std::optional<std::string> failure;
    if (!_broken.empty()) failure = std::move(_broken.front().second);
    else if (uint64_t missing = _table.requiredMask() & ~_present)
      failure = std::string("\"") + _table[size_t(__builtin_ctzll(missing))].name + "\": missing";
    if (failure) _failed(std::move(*failure));
    else _done(std::move(_record));
  }

  void path(std::string& out) const override {
    if (_parent) _parent->path(out);
  }

 private:
  static const FieldTable<T>& table() { return RecordTraits<T>::fields(); }
  void mark(int f, bool present) {
    if (present) _present |= uint64_t(1) << f;
    else _present &= ~(uint64_t(1) << f);
  }
  // An empty message mends the field.
  void breakField(int f, std::string message) {
    for (auto it = _broken.begin(); it != _broken.end(); ++it)
      if (it->first == f) {
        _broken.erase(it);
        break;
      }
    if (!message.empty()) _broken.emplace_back(f, std::move(message));
  }

  // Looked up once: the table's own accessor guards its first use on every call.
  const FieldTable<T>& _table = table();
  T _record;
  const Sink* _parent;
  std::function<void(T&&)> _done;
  std::function<void(std::string&&)> _failed;
  std::vector<std::pair<int, std::string>> _broken;  // required fields whose last value broke its rule
  uint64_t _present = 0;
  int _pending = -1;
};

// A list of records: elements that cannot be read are left out, one line each.
template <typename T>
class RecordListSink final : public Sink {
 public:
  RecordListSink(const Sink* parent, const char* name, std::vector<T>* out)
      : _parent(parent), _name(name), _out(out) {}

  void scalar(Scalar& value) override {
    size_t index = _index++;
    leaveAt(index, std::string("expected an object, got ") + jsonread::describe(value.toJson()));
  }

  Sink* open(bool object, std::unique_ptr<Sink>& own) override {
    size_t index = _index++;
    _current = index;
    if (!object) {
      leaveAt(index, "expected an object, got a list");
      return SkipSink::instance();
    }
    auto sink = std::make_unique<RecordSink<T>>(
        this, [this](T&& record) { _out->push_back(std::move(record)); },
        [this, index](std::string&& message) { leaveAt(index, message); });
    sink->leftOut = leftOut;
    own = std::move(sink);
    return own.get();
  }

  void close() override {
    if (countInto) *countInto = _index;
  }

  void path(std::string& out) const override {
    if (_parent) _parent->path(out);
    out += '"';
    out += _name;
    out += "\"[";
    out += std::to_string(_current);
    out += "]: ";
  }

  // Given the number of elements the list held, read or left out, when it ends.
  size_t* countInto = nullptr;

 private:
  void leaveAt(size_t index, const std::string& message) {
    if (!leftOut) return;
    _current = index;
    std::string line = "Left out an unreadable element: ";
    path(line);
    line += message;
    leftOut->push_back(std::move(line));
  }

  const Sink* _parent;
  const char* _name;
  std::vector<T>* _out;
  size_t _index = 0;
  size_t _current = 0;
};

// A list of texts; other elements are left out.
class TextListSink final : public Sink {
 public:
  explicit TextListSink(std::vector<std::string>* out) : _out(out) {}
  void scalar(Scalar& value) override {
    if (value.kind == Scalar::Text) _out->push_back(std::move(*value.s));
  }
  Sink* open(bool, std::unique_ptr<Sink>&) override { return SkipSink::instance(); }
  void close() override {}

 private:
  std::vector<std::string>* _out;
};

// ---- field kinds ------------------------------------------------------------------------------
// Each takes a pointer to the member it fills. A null value makes the field absent.

bool wholeOf(const Scalar& value, int64_t& out);

template <typename T, auto M>
Field<T> text(const char* name, bool required = false) {
  return {name, required,
          [](T& r, Scalar& v) {
            if (v.kind == Scalar::Null) return (r.*M) = {}, true;
            if (v.kind != Scalar::Text) return (r.*M) = {}, false;
            (r.*M) = std::move(*v.s);
            return true;
          },
          [](T& r, bool, Sink&, const char*) -> std::unique_ptr<Sink> { return (r.*M) = {}, nullptr; }, "text"};
}

template <typename T, auto M>
Field<T> textList(const char* name) {
  return {name, false,
          [](T& r, Scalar& v) { return (r.*M).reset(), v.kind == Scalar::Null; },
          [](T& r, bool object, Sink&, const char*) -> std::unique_ptr<Sink> {
            if (object) return (r.*M).reset(), nullptr;
            (r.*M).emplace();
            return std::make_unique<TextListSink>(&*(r.*M));
          },
          "a list"};
}

template <typename T, auto M>
Field<T> whole(const char* name, bool required = false) {
  return {name, required,
          [](T& r, Scalar& v) {
            int64_t n;
            if (v.kind == Scalar::Null || !wholeOf(v, n)) return (r.*M) = {}, v.kind == Scalar::Null;
            (r.*M) = n;
            return true;
          },
          [](T& r, bool, Sink&, const char*) -> std::unique_ptr<Sink> { return (r.*M) = {}, nullptr; },
          "a whole number within 64 bits"};
}

template <typename T, auto M>
Field<T> real(const char* name) {
  return {name, false,
          [](T& r, Scalar& v) {
            if (!v.isNumber()) return (r.*M).reset(), v.kind == Scalar::Null;
            (r.*M) = v.real();
            return true;
          },
          [](T& r, bool, Sink&, const char*) -> std::unique_ptr<Sink> { return (r.*M).reset(), nullptr; }, "a number"};
}

template <typename T, auto M>
Field<T> boolean(const char* name, bool required = false) {
  return {name, required,
          [](T& r, Scalar& v) {
            if (v.kind != Scalar::Bool) return v.kind == Scalar::Null;
            (r.*M) = v.b;
            return true;
          },
          [](T&, bool, Sink&, const char*) -> std::unique_ptr<Sink> { return nullptr; }, "true or false"};
}

template <typename T, auto M>
Field<T> dateTime(const char* name) {
  return {name, false,
          [](T& r, Scalar& v) {
            (r.*M).reset();
            if (v.kind != Scalar::Text) return v.kind == Scalar::Null;
            (r.*M) = DateTime::fromIso8601(*v.s);
            return bool(r.*M);
          },
          [](T& r, bool, Sink&, const char*) -> std::unique_ptr<Sink> { return (r.*M).reset(), nullptr; },
          "an ISO 8601 date-time"};
}

// Kept as it is, whatever it is.
template <typename T, auto M>
Field<T> anyValue(const char* name) {
  return {name, false,
          [](T& r, Scalar& v) { return (r.*M) = v.toJson(), true; },
          [](T& r, bool object, Sink&, const char*) -> std::unique_ptr<Sink> {
            auto sink = std::make_unique<TreeSink>([&r](Json&& value) { (r.*M) = std::move(value); });
            sink->begin(object);
            return sink;
          },
          "any value"};
}

// A list whose elements may be of any kind.
template <typename T, auto M>
Field<T> anyList(const char* name) {
  return {name, false,
          [](T& r, Scalar& v) { return (r.*M).reset(), v.kind == Scalar::Null; },
          [](T& r, bool object, Sink&, const char*) -> std::unique_ptr<Sink> {
            (r.*M).reset();
            if (object) return nullptr;
            auto sink = std::make_unique<TreeSink>(
                [&r](Json&& value) { (r.*M) = std::move(value.get_ref<Json::array_t&>()); });
            sink->begin(false);
            return sink;
          },
          "a list"};
}

template <typename T, auto M, typename E>
Field<T> records(const char* name) {
  return {name, false,
          [](T& r, Scalar& v) { return (r.*M).reset(), v.kind == Scalar::Null; },
          [](T& r, bool object, Sink& parent, const char* name) -> std::unique_ptr<Sink> {
            (r.*M).reset();
            if (object) return nullptr;
            (r.*M).emplace();
            return std::make_unique<RecordListSink<E>>(&parent, name, &*(r.*M));
          },
          "a list"};
}

// A nested record; one that cannot be read is absent.
template <typename T, auto M, typename E>
Field<T> record(const char* name) {
  return {name, false,
          [](T& r, Scalar& v) { return (r.*M).reset(), v.kind == Scalar::Null; },
          [](T& r, bool object, Sink& parent, const char* name) -> std::unique_ptr<Sink> {
            (r.*M).reset();
            if (!object) return nullptr;
            return std::make_unique<RecordSink<E>>(
                &parent, [&r](E&& value) { (r.*M) = std::move(value); }, [](std::string&&) {});
          },
          "an object"};
}

// Reads one record from a tree, as a whole: its own failure is a FormatError.
template <typename T>
T readRecord(const Json& json, const char* what, bool consume = false) {
  jsonread::asObject(json, what);
  std::optional<T> out;
  std::string failure;
  RecordSink<T> sink(nullptr, [&](T&& r) { out = std::move(r); }, [&](std::string&& m) { failure = std::move(m); });
  struct Root final : Sink {
    RecordSink<T>* record;
    void scalar(Scalar&) override {}
    Sink* open(bool, std::unique_ptr<Sink>&) override { return record; }
    void close() override {}
  } root;
  root.record = &sink;
  readTree(json, root, consume);
  if (!out) throw FormatError(failure);
  return std::move(*out);
}

}  // namespace korvel::records
