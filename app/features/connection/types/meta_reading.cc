// The readers of an item's metadata and of the two documents that carry it (a catalog page, a
// meta answer), all on the event reader: the same rules for text and for decoded trees.
#include <map>
#include <utility>

#include "app/features/connection/types/meta.h"
#include "app/features/connection/types/meta_parts.h"
#include "app/features/connection/types/record_reader.h"
#include "app/features/connection/types/strmio_meta.h"
#include "app/features/connection/types/video.h"

namespace korvel::records {

// The traits of the nested records stand above those of Meta because C++ wants an explicit
// specialization declared before the first use that would instantiate it.
template <>
struct RecordTraits<Trailer> {
  static Trailer blank() { return {}; }
  // The table is a function-local static: built on the first call, then shared by later reads, so
  // nothing in it may depend on a single record.
  static const FieldTable<Trailer>& fields() {
    static const FieldTable<Trailer> table({
        text<Trailer, &Trailer::source>("source", true),
        text<Trailer, &Trailer::type>("type"),
    });
    return table;
  }
};

// Both keys are marked required by the second argument, unlike Trailer, which can do without its
// "type".
template <>
struct RecordTraits<TrailerStream> {
  static TrailerStream blank() { return {}; }
  static const FieldTable<TrailerStream>& fields() {
    static const FieldTable<TrailerStream> table({
        text<TrailerStream, &TrailerStream::title>("title", true),
        text<TrailerStream, &TrailerStream::ytId>("ytId", true),
    });
    return table;
  }
};

template <>
struct RecordTraits<CreditsCast> {
  static CreditsCast blank() { return {}; }
  static const FieldTable<CreditsCast>& fields() {
    // The JSON keys are spelled apart from the members, as with "profile_path" and profilePath, so
    // renaming a member must leave the key text alone.
    static const FieldTable<CreditsCast> table({
        text<CreditsCast, &CreditsCast::character>("character", true),
        text<CreditsCast, &CreditsCast::name>("name", true),
        text<CreditsCast, &CreditsCast::profilePath>("profile_path"),
        whole<CreditsCast, &CreditsCast::id>("id", true),
    });
    return table;
  }
};

template <>
struct RecordTraits<CreditsCrew> {
  static CreditsCrew blank() { return {}; }
  static const FieldTable<CreditsCrew>& fields() {
    static const FieldTable<CreditsCrew> table({
        text<CreditsCrew, &CreditsCrew::department>("department", true),
        text<CreditsCrew, &CreditsCrew::job>("job", true),
        text<CreditsCrew, &CreditsCrew::name>("name", true),
        text<CreditsCrew, &CreditsCrew::profilePath>("profile_path"),
        whole<CreditsCrew, &CreditsCrew::id>("id", true),
    });
    return table;
  }
};

// No key is required here, so an empty object still reads as a Link with its fields blank.
template <>
struct RecordTraits<Link> {
  static Link blank() { return {}; }
  static const FieldTable<Link>& fields() {
    static const FieldTable<Link> table({
        text<Link, &Link::name>("name"),
        text<Link, &Link::category>("category"),
        text<Link, &Link::url>("url"),
    });
    return table;
  }
};

// A season as a number or as the text of one ("1"); anything else reads as no season.
Field<Video> seasonNumber() {
  return {"season", false,
          [](Video& r, Scalar& v) {
            // Cleared before the value is looked at, so if the key comes twice and the second
            // value is unusable, the first does not linger.
            r.season.reset();
            int64_t n = 0;
            // Text passes with at most 18 digits, and a number of 18 nines still fits in 64 bits,
            // so stoll cannot throw for range. The digit test refuses signs and spaces: "07" gives
            // 7, while "-1", "1a" and "" give no season.
            if (v.isNumber() && wholeOf(v, n)) r.season = n;
            else if (v.kind == Scalar::Text && !v.s->empty() && v.s->size() < 19 &&
                     v.s->find_first_not_of("0123456789") == std::string::npos)
              r.season = std::stoll(*v.s);
            // Null is an accepted way to give no season; false is kept for a value that was there
            // but could not be used.
            return r.season.has_value() || v.kind == Scalar::Null;
          },
          [](Video& r, bool, Sink&, const char*) -> std::unique_ptr<Sink> { return r.season.reset(), nullptr; },
          "a whole number"};
}

// Minutes as a number read as "{n} min"; text as it is.
Field<Meta> runtimeText() {
  return {"runtime", false,
          [](Meta& r, Scalar& v) {
            r.runtime.reset();
            int64_t n = 0;
            // The number 142 becomes "142 min", while 0 and negative numbers leave the field
            // absent. Text is moved out of the scalar, so the event's string must not be read
            // after this; the return below looks at the kind alone.
            if (v.kind == Scalar::Text) r.runtime = std::move(*v.s);
            else if (v.isNumber() && wholeOf(v, n) && n > 0) r.runtime = std::to_string(n) + " min";
            return r.runtime.has_value() || v.kind == Scalar::Null;
          },
          [](Meta& r, bool, Sink&, const char*) -> std::unique_ptr<Sink> { return r.runtime.reset(), nullptr; },
          "text or a number"};
}

template <>
struct RecordTraits<BehaviorHints> {
  // Each traits type supplies its own empty starting record, which the fields of its table then
  // fill in.
  static BehaviorHints blank() { return {}; }
  static const FieldTable<BehaviorHints>& fields() {
    static const FieldTable<BehaviorHints> table({
        anyValue<BehaviorHints, &BehaviorHints::defaultVideoId>("defaultVideoId"),
        boolean<BehaviorHints, &BehaviorHints::hasScheduledVideos>("hasScheduledVideos"),
    });
    return table;
  }
};

// "id" is the one required key. "number" and "episode" fill separate members, and neither stands
// in for the other here.
template <>
struct RecordTraits<Video> {
  static Video blank() { return {}; }
  static const FieldTable<Video>& fields() {
    static const FieldTable<Video> table({
        text<Video, &Video::name>("name"),
        seasonNumber(),
        whole<Video, &Video::number>("number"),
        dateTime<Video, &Video::firstAired>("firstAired"),
        whole<Video, &Video::tvdbId>("tvdb_id"),
        text<Video, &Video::overview>("overview"),
        text<Video, &Video::thumbnail>("thumbnail"),
        text<Video, &Video::id>("id", true),
        dateTime<Video, &Video::released>("released"),
        whole<Video, &Video::episode>("episode"),
        text<Video, &Video::description>("description"),
        text<Video, &Video::title>("title"),
        whole<Video, &Video::moviedbId>("moviedb_id"),
    });
    return table;
  }
};

namespace {

// Text → real or none; an entry of another kind is left out.
class PopularitiesSink final : public Sink {
 public:
  // Points at the map inside the record being read, so that record must stay where it is while
  // this sink receives events.
  explicit PopularitiesSink(std::map<std::string, std::optional<double>>* out) : _out(out) {}
  // The name is kept until its value arrives, since key and value come as separate events.
  void key(std::string_view name) override { _key = name; }
  void scalar(Scalar& value) override {
    // Null keeps the name with no number, which differs from leaving the name out. With {"a": 1,
    // "b": null, "c": "x"} the map ends up holding a and b.
    if (value.kind == Scalar::Null) (*_out)[_key] = std::nullopt;
    else if (value.isNumber()) (*_out)[_key] = value.real();
    else _out->erase(_key);
  }
  Sink* open(bool, std::unique_ptr<Sink>&) override {
    // A nested object or list also removes a number stored earlier under the same name, so the
    // last value given decides; its contents are then skipped.
    _out->erase(_key);
    return SkipSink::instance();
  }
  void close() override {}

 private:
  std::map<std::string, std::optional<double>>* _out;
  std::string _key;
};

Field<Meta> popularities() {
  return {"popularities", false,
          [](Meta& r, Scalar& v) { return r.popularities.reset(), v.kind == Scalar::Null; },
          [](Meta& r, bool object, Sink&, const char*) -> std::unique_ptr<Sink> {
            // A list or a scalar leaves the field absent, while {} gives a map that is present but
            // empty. The map must exist before the sink is made, because the sink takes its
            // address.
            r.popularities.reset();
            if (!object) return nullptr;
            r.popularities.emplace();
            return std::make_unique<PopularitiesSink>(&*r.popularities);
          },
          "an object"};
}

}  // namespace

template <>
struct RecordTraits<Meta> {
  // Meta has no default constructor, so reading starts from an empty type and id; both are
  // required keys in the table below.
  static Meta blank() { return Meta("", ""); }
  static const FieldTable<Meta>& fields() {
    // In the order the required keys are checked: "type" before "id".
    static const FieldTable<Meta> table({
        text<Meta, &Meta::imdbId>("imdb_id"),
        text<Meta, &Meta::name>("name"),
        popularities(),
        text<Meta, &Meta::type>("type", true),
        textList<Meta, &Meta::cast>("cast"),
        text<Meta, &Meta::country>("country"),
        text<Meta, &Meta::description>("description"),
        textList<Meta, &Meta::genre>("genre"),
        anyValue<Meta, &Meta::imdbRating_>("imdbRating"),
        text<Meta, &Meta::poster>("poster"),
        dateTime<Meta, &Meta::released>("released"),
        text<Meta, &Meta::slug>("slug"),
        anyValue<Meta, &Meta::year>("year"),
        text<Meta, &Meta::status>("status"),
        anyValue<Meta, &Meta::tvdbId>("tvdb_id"),
        anyList<Meta, &Meta::director>("director"),
        textList<Meta, &Meta::writer>("writer"),
        text<Meta, &Meta::background>("background"),
        text<Meta, &Meta::logo>("logo"),
        text<Meta, &Meta::awards>("awards"),
        whole<Meta, &Meta::moviedbId>("moviedb_id"),
        runtimeText(),
        records<Meta, &Meta::trailers, Trailer>("trailers"),
        real<Meta, &Meta::popularity>("popularity"),
        text<Meta, &Meta::id>("id", true),
        records<Meta, &Meta::videos, Video>("videos"),
        textList<Meta, &Meta::genres>("genres"),
        anyValue<Meta, &Meta::releaseInfo_>("releaseInfo"),
        records<Meta, &Meta::trailerStreams, TrailerStream>("trailerStreams"),
        records<Meta, &Meta::links, Link>("links"),
        record<Meta, &Meta::behaviorHints, BehaviorHints>("behaviorHints"),
        records<Meta, &Meta::creditsCast, CreditsCast>("credits_cast"),
        records<Meta, &Meta::creditsCrew, CreditsCrew>("credits_crew"),
        text<Meta, &Meta::language>("language"),
        dateTime<Meta, &Meta::dvdRelease>("dvdRelease"),
        text<Meta, &Meta::posterShape>("posterShape"),
    });
    return table;
  }
};

namespace {

const char* kindName(const Scalar& v) {
  switch (v.kind) {
    case Scalar::Null:
      return "null";
    case Scalar::Bool:
      return "boolean";
    case Scalar::Text:
      return "string";
    default:
      return "number";
  }
}

// The document's top level, which must be an object read by `content`.
class DocumentSink final : public Sink {
 public:
  // Does not own the content sink, which must outlive the reading; the functions that build the
  // pair keep both as locals.
  explicit DocumentSink(Sink* content) : _content(content) {}
  void scalar(Scalar& value) override {
    throw FormatError(std::string("expected a JSON object, got ") + kindName(value));
  }
  Sink* open(bool object, std::unique_ptr<Sink>&) override {
    if (!object) throw FormatError("expected a JSON object, got array");
    // The ownership slot stays empty because the content belongs to the caller. From here on the
    // events inside the top-level object go to the content sink, including its close.
    return _content;
  }
  void close() override {}

 private:
  Sink* _content;
};

[[noreturn]] void failKind(const char* key, const char* expected, const Json& got) {
  jsonread::failKind(key, expected, got);
}

// A container where the document wants a scalar: failed once the value is known, so the
// message can show it.
std::unique_ptr<Sink> failingTree(bool object, const char* key, const char* expected) {
  // The lambda keeps the two plain pointers until the container has been read, so key and expected
  // must live that long; string literals do.
  auto sink = std::make_unique<TreeSink>([key, expected](Json&& value) { failKind(key, expected, value); });
  // The opening event has already been used up by the caller's open, so the tree is told here
  // whether it starts as an object or a list.
  sink->begin(object);
  return sink;
}

// A catalog page. Its own keys are strict; its metas are read one by one.
class PageSink final : public Sink {
 public:
  StrmioMeta page;

  // Turns the name into a small number that the next scalar or open picks up. The numbers are
  // shared with both of those methods, so a new key has to be added in all three places; -1 stands
  // for a key to ignore.
  void key(std::string_view name) override {
    _pending = name == "metas"             ? 0
               : name == "hasMore"         ? 1
               : name == "cacheMaxAge"     ? 2
               : name == "staleRevalidate" ? 3
               : name == "staleError"      ? 4
                                           : -1;
  }

  void scalar(Scalar& v) override {
    // Taking the key also resets it, so one key is matched with one value.
    int key = std::exchange(_pending, -1);
    switch (key) {
      case 0:
        // Null is the one scalar allowed for "metas" and means no list. It also undoes a list read
        // earlier under the same key, together with its count.
        if (v.kind != Scalar::Null) failKind("metas", "a list", v.toJson());
        page.metas.reset();
        page.metasReceived = 0;
        break;
      case 1:
        if (v.kind == Scalar::Null) page.hasMore.reset();
        else if (v.kind == Scalar::Bool) page.hasMore = v.b;
        else failKind("hasMore", "true or false", v.toJson());
        break;
      case 2:
      case 3:
      case 4: {
        // The three hints share one set of rules through this reference: null clears, a whole
        // number is stored, and other values fail the page. So "cacheMaxAge": 3600 is stored, but
        // "3600" as text fails, although a video's season may be text.
        std::optional<int64_t>& hint = key == 2 ? page.cacheMaxAge : key == 3 ? page.staleRevalidate : page.staleError;
        const char* name = key == 2 ? "cacheMaxAge" : key == 3 ? "staleRevalidate" : "staleError";
        int64_t n;
        if (v.kind == Scalar::Null) hint.reset();
        else if (!v.isNumber()) failKind(name, "a number", v.toJson());
        else if (!wholeOf(v, n)) failKind(name, "a whole number within 64 bits", v.toJson());
        else hint = n;
        break;
      }
      default:
        break;
    }
  }

  // The returned pointer is the sink that receives the container's contents. A sink made here is
  // handed over through own to keep it alive, while the shared SkipSink leaves own untouched.
  Sink* open(bool object, std::unique_ptr<Sink>& own) override {
    int key = std::exchange(_pending, -1);
    if (key == 0 && !object) {
      // A fresh vector and a zero count, so a repeated "metas" replaces the earlier list instead
      // of adding to it.
      page.metas.emplace();
      page.metasReceived = 0;
      auto list = std::make_unique<RecordListSink<Meta>>(this, "metas", &*page.metas);
      // The list sink writes through pointers into page, so page may not be moved until the feed
      // has finished.
      list->leftOut = &page.leftOut;
      list->countInto = &page.metasReceived;
      own = std::move(list);
    } else if (key == 0) {
      own = failingTree(object, "metas", "a list");
    } else if (key >= 1) {
      // None of these four keys accepts a container, so an object and a list fail alike.
      own = failingTree(object, key == 1 ? "hasMore" : key == 2 ? "cacheMaxAge" : key == 3 ? "staleRevalidate" : "staleError",
                        key == 1 ? "true or false" : "a number");
    } else {
      return SkipSink::instance();
    }
    return own.get();
  }

  // Nothing is required at this level: a document of {} gives a page without metas and does not
  // fail.
  void close() override {}

 private:
  int _pending = -1;
};

// A meta answer: "meta" must be an object read as a Meta, and its own failure is the answer's.
class MetaAnswerSink final : public Sink {
 public:
  std::optional<Meta> meta;
  LeftOut leftOut;

  // A plain flag is enough, as "meta" is the one key read; values under other names are ignored,
  // whatever their kind.
  void key(std::string_view name) override { _pending = name == "meta"; }

  void scalar(Scalar& v) override {
    if (!std::exchange(_pending, false)) return;
    // Null passes this check but leaves meta empty, so an answer whose last "meta" is null fails
    // in close as missing, not as the wrong kind.
    if (v.kind != Scalar::Null) failKind("meta", "an object", v.toJson());
    meta.reset();
  }

  Sink* open(bool object, std::unique_ptr<Sink>& own) override {
    if (!std::exchange(_pending, false)) return SkipSink::instance();
    if (!object) {
      own = failingTree(object, "meta", "an object");
      return own.get();
    }
    meta.reset();
    // The first callback stores the finished record, the second gets the message when it cannot be
    // read. Throwing there ends the whole answer, since it has no other item to fall back on.
    auto sink = std::make_unique<RecordSink<Meta>>(
        this, [this](Meta&& m) { meta = std::move(m); },
        [](std::string&& message) { throw FormatError("\"meta\": " + message); });
    sink->leftOut = &leftOut;
    own = std::move(sink);
    return own.get();
  }

  void close() override {
    // This can be judged only when the object ends, because "meta" may come after other keys.
    if (!meta) jsonread::failMissing("meta");
  }

  // Appends instead of assigning, so whatever the string already holds stays in front.
  void path(std::string& out) const override { out += "\"meta\": "; }

 private:
  bool _pending = false;
};

// The caller passes in the source of events, text or tree, so both go through the same sinks.
// Errors leave as exceptions thrown out of feed, and no half-read page is returned.
StrmioMeta readPage(const std::function<void(Sink&)>& feed) {
  PageSink page;
  DocumentSink document(&page);
  feed(document);
  // The move is written out because a member of a local object would otherwise be copied on
  // return.
  return std::move(page.page);
}

StreamMetaResponse readMetaAnswer(const std::function<void(Sink&)>& feed) {
  MetaAnswerSink answer;
  DocumentSink document(&answer);
  feed(document);
  // Guards the dereference below, which is undefined for an empty optional, without relying on
  // feed having delivered the closing event.
  if (!answer.meta) jsonread::failMissing("meta");
  return StreamMetaResponse{std::move(*answer.meta), std::move(answer.leftOut)};
}

}  // namespace
}  // namespace korvel::records

namespace korvel {
using records::readRecord;

// These single-record readers use the same field tables as the nested reads, so a change to the
// Video table affects both a lone video and those in a Meta's "videos". The second argument is the
// record's label.
Meta Meta::fromJson(const Json& json) { return readRecord<Meta>(json, "meta"); }
Video Video::fromJson(const Json& json) { return readRecord<Video>(json, "video"); }
Trailer Trailer::fromJson(const Json& json) { return readRecord<Trailer>(json, "trailer"); }
TrailerStream TrailerStream::fromJson(const Json& json) { return readRecord<TrailerStream>(json, "trailer stream"); }
CreditsCast CreditsCast::fromJson(const Json& json) { return readRecord<CreditsCast>(json, "cast credit"); }
CreditsCrew CreditsCrew::fromJson(const Json& json) { return readRecord<CreditsCrew>(json, "crew credit"); }
Link Link::fromJson(const Json& json) { return readRecord<Link>(json, "link"); }
BehaviorHints BehaviorHints::fromJson(const Json& json) { return readRecord<BehaviorHints>(json, "behavior hints"); }

// The check up front names the document as a "catalog response" when the tree is not an object,
// before any sink is involved.
StrmioMeta StrmioMeta::fromJson(const Json& json) {
  jsonread::asObject(json, "catalog response");
  return records::readPage([&](records::Sink& root) { records::readTree(json, root); });
}

// Chosen for a tree the caller gives up, which the extra argument passes on to the reader; do not
// count on the tree's contents afterwards.
StrmioMeta StrmioMeta::fromJson(Json&& json) {
  jsonread::asObject(json, "catalog response");
  return records::readPage([&](records::Sink& root) { records::readTree(json, root, true); });
}

// There is no tree to check beforehand, so a top level such as [] is refused by DocumentSink with
// "expected a JSON object, got array".
StrmioMeta StrmioMeta::fromText(std::string_view text) {
  return records::readPage([&](records::Sink& root) { records::readText(text, root); });
}

StreamMetaResponse StreamMetaResponse::fromJson(const Json& json) {
  jsonread::asObject(json, "meta response");
  return records::readMetaAnswer([&](records::Sink& root) { records::readTree(json, root); });
}

// As with the catalog page, the tree should be taken as used up after this call.
StreamMetaResponse StreamMetaResponse::fromJson(Json&& json) {
  jsonread::asObject(json, "meta response");
  return records::readMetaAnswer([&](records::Sink& root) { records::readTree(json, root, true); });
}

// Text that holds an object without "meta" fails here too, through the answer sink's close.
StreamMetaResponse StreamMetaResponse::fromText(std::string_view text) {
  return records::readMetaAnswer([&](records::Sink& root) { records::readText(text, root); });
}

}  // namespace korvel
