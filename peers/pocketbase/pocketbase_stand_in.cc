/*
 * Serves a PocketBase-like HTTP API on a loopback port through libsoup, with records kept in an
 * in-process store. Each request is logged by State::arrive, which also decides whether a fault,
 * delay or rule applies; the ReplyGate then holds the message until State::answer sends either an
 * injected failure or the result of State::route. The routes turn URL, body and token into store
 * calls, and an ApiError thrown by the store becomes the JSON error reply. The public methods at
 * the end work on the same State directly, without going through HTTP.
 */
#include "peers/pocketbase/pocketbase_stand_in.h"

#include "peers/common/loopback_listen.h"
#include "peers/common/reply_gate.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <libsoup/soup.h>

#include <cmath>
#include <cstdio>

#include <algorithm>
#include <random>
#include <stdexcept>

#include "peers/pocketbase/pb_collections.h"
#include "peers/pocketbase/pb_crypto.h"
#include "peers/pocketbase/pb_records.h"

namespace korvel::peers {

using nlohmann::json;
using nlohmann::ordered_json;
using pb::ApiError;

// Parses the raw query again on each call, decoding it as a web form, so "+" becomes a space. A
// missing parameter, an empty one and an unparsable query all give "".
std::string RecordedRequest::queryParam(std::string_view name) const {
  if (query.empty()) return "";
  GHashTable* params = g_uri_parse_params(query.c_str(), -1, "&", G_URI_PARAMS_WWW_FORM, nullptr);
  if (!params) return "";
  std::string key(name);
  auto* v = static_cast<const char*>(g_hash_table_lookup(params, key.c_str()));
  // The value belongs to the table, so it is copied before the table is released.
  std::string out = v ? v : "";
  g_hash_table_unref(params);
  return out;
}

namespace {

// What route() hands back for answer() to send. The defaults describe a successful JSON reply;
// headers holds only extras, as the content type travels separately. With status 204 the body and
// content type are not sent.
struct Reply {
  int status = 200;
  std::string contentType = "application/json";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// Types a browser would run rather than show: served as downloads.
bool activeType(const std::string& mime) {
  // Exact comparison: expects a bare lower-case type without parameters such as a charset.
  return mime == "image/svg+xml" || mime == "text/html" || mime == "application/xhtml+xml" || mime == "text/xml" ||
         mime == "application/xml" || mime == "text/javascript" || mime == "application/javascript" ||
         mime == "application/pdf";
}

// A thumbnail of "WxH" (W or H 0: keep the ratio), centred and cropped to fill, as PocketBase
// makes its default ones; nothing when the bytes are not a picture it can scale.
std::optional<std::string> thumbnail(const std::string& bytes, const std::string& size, const std::string& mime) {
  unsigned w = 0, h = 0;
  // One zero side is allowed and worked out below; "0x0" gives no size at all and is refused.
  if (std::sscanf(size.c_str(), "%ux%u", &w, &h) != 2 || (w == 0 && h == 0)) return std::nullopt;
  if (mime != "image/png" && mime != "image/jpeg" && mime != "image/gif" && mime != "image/webp") return std::nullopt;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
  // The loader has to be closed even after a failed write, so the close call stands before "&& ok"
  // and is not short-circuited.
  ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
  // The picture is borrowed from the loader, which therefore has to outlive the scaling below.
  GdkPixbuf* source = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  std::optional<std::string> out;
  if (source) {
    int sw = gdk_pixbuf_get_width(source), sh = gdk_pixbuf_get_height(source);
    // The free side follows the source ratio: 400x300 asked for "0x150" gives w = 400 * 150 / 300
    // = 200. The lower bound of 1 keeps very narrow pictures from rounding down to nothing.
    if (w == 0) w = unsigned(std::max(1, sw * int(h) / std::max(sh, 1)));
    if (h == 0) h = unsigned(std::max(1, sh * int(w) / std::max(sw, 1)));
    // The larger ratio makes the picture cover the whole box. For 400x200 into 100x100 the ratios
    // are 0.25 and 0.5; 0.5 gives 200x100, and the crop then starts at x = 50, y = 0.
    double scale = std::max(double(w) / sw, double(h) / sh);
    // Rounding up keeps the scaled picture at least as large as the box, so the crop offsets
    // cannot go negative.
    int cw = std::max(1, int(std::ceil(sw * scale))), ch = std::max(1, int(std::ceil(sh * scale)));
    GdkPixbuf* scaled = gdk_pixbuf_scale_simple(source, cw, ch, GDK_INTERP_BILINEAR);
    // This is a window onto the pixels of the scaled picture, not a copy of them.
    GdkPixbuf* cropped = gdk_pixbuf_new_subpixbuf(scaled, (cw - int(w)) / 2, (ch - int(h)) / 2, int(w), int(h));
    gchar* buffer = nullptr;
    gsize length = 0;
    // JPEG stays JPEG and the other accepted types are written as PNG; route() sets the content
    // type by the same rule, so change both together.
    if (gdk_pixbuf_save_to_buffer(cropped, &buffer, &length, mime == "image/jpeg" ? "jpeg" : "png", nullptr, nullptr))
      out = std::string(buffer, length);
    g_free(buffer);
    g_object_unref(cropped);
    g_object_unref(scaled);
  }
  g_object_unref(loader);
  return out;
}

Reply jsonReply(int status, const std::string& text) { return Reply{status, "application/json", text}; }

// The ordered JSON type keeps status, message, data in this order, where plain json would sort the
// keys. Without details, data is still an empty object.
Reply errorReply(int status, const std::string& message, const json& data = json::object()) {
  ordered_json body;
  body["status"] = status;
  body["message"] = message;
  body["data"] = data;
  return jsonReply(status, body.dump());
}

// Empty segments are dropped, so "/api//health/" gives "api" and "health". route() depends on this
// when it tells endpoints apart by segment count.
std::vector<std::string> pathSegments(const std::string& path) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < path.size()) {
    size_t at = path.find('/', start);
    if (at == std::string::npos) at = path.size();
    if (at > start) out.push_back(path.substr(start, at - start));
    start = at + 1;
  }
  return out;
}

// Accepts the null table that comes with a URL without a query. A missing key and an empty value
// look the same to callers.
std::string queryValue(GHashTable* query, const char* key) {
  if (!query) return "";
  auto* v = static_cast<const char*>(g_hash_table_lookup(query, key));
  return v ? v : "";
}

// The number must run to the end of the value: "12abc" gives the fallback. Large values are
// clamped before narrowing to int, so 99999999999 becomes 1000000; negative ones pass through,
// leaving the sensible range to the caller.
int queryInt(GHashTable* query, const char* key, int fallback) {
  std::string v = queryValue(query, key);
  if (v.empty()) return fallback;
  char* end = nullptr;
  long n = std::strtol(v.c_str(), &end, 10);
  if (!end || *end != '\0') return fallback;
  return int(std::clamp(n, -1000000L, 1000000L));
}

}  // namespace

struct PocketBaseStandIn::State {
  PocketBaseStandIn::Options options;
  SoupServer* server = nullptr;
  unsigned port = 0;
  std::shared_ptr<const pb::Schema> schema;
  pb::RecordStore store;
  // The common first part of each signing key, set once in the constructor.
  std::string secret;

  // Requests in order of arrival, including those that were dropped or failed on purpose.
  std::vector<RecordedRequest> seen;
  // Chance from 0 to 1 that a request fails, consulted only when failNextCount is zero.
  double failureShare = 0;
  // Drawn from evenly, so listing a kind twice doubles its weight.
  std::vector<Fault> failureKinds{Fault::Status500};
  int failNextCount = 0;
  Fault failNextKind = Fault::Status500;
  unsigned delayMs = 0;
  unsigned dripEveryMs = 1000;
  bool down = false;
  RequestRules rules;
  std::mt19937 rng{std::random_device{}()};

  std::unique_ptr<ReplyGate> gate;

  // Refuses to start without an auth collection named "users", because tokens are issued and
  // checked against that one.
  explicit State(PocketBaseStandIn::Options o)
      : options(std::move(o)),
        schema(options.schemaPath.empty() ? pb::Schema::standard() : pb::Schema::fromFile(options.schemaPath)),
        store(options.dataDir, schema) {
    if (!schema->find("users") || !schema->find("users")->auth)
      throw std::runtime_error("PocketBaseStandIn: the schema has no auth collection \"users\"");
    // A lifetime of zero or less in the options means the schema's own duration; if that is not
    // positive either, the next check throws, since tokens would be expired when issued.
    if (options.tokenLifetimeSeconds <= 0) options.tokenLifetimeSeconds = int(schema->find("users")->tokenDuration);
    if (options.tokenLifetimeSeconds <= 0) throw std::runtime_error("PocketBaseStandIn: users has no authToken.duration");
    // A random secret ties tokens to this instance; a configured one lets another instance with
    // the same secret and the same user token key accept them.
    secret = options.tokenSecret.empty() ? pb::randomBytes(32) : options.tokenSecret;
  }

  // ---- auth -----------------------------------------------------------------------------------

  std::string issue(const std::string& userId, int lifetime) {
    // The expiry is in whole seconds since the epoch, from a clock that counts microseconds.
    // collectionId, id and type are what authOf() compares when the token comes back.
    json payload = {{"collectionId", schema->find("users")->id},
                    {"exp", g_get_real_time() / G_USEC_PER_SEC + lifetime},
                    {"id", userId},
                    {"refreshable", true},
                    {"type", "auth"}};
    return pb::signToken(payload, signingKey(userId));
  }

  // As PocketBase signs with the user's token key too: a new password rotates that key, so every
  // token issued before it stops working.
  std::string signingKey(const std::string& userId) const {
    // An unknown user yields the bare secret. authOf() turns unknown ids away before asking for a
    // key, so such a token never signs anyone in.
    const json* user = store.find(*schema->find("users"), userId);
    return secret + (user ? user->value("tokenKey", "") : std::string());
  }

  // Like PocketBase, a missing, forged or expired token makes the request a guest's.
  pb::AuthId authOf(SoupServerMessage* msg) {
    const char* header = soup_message_headers_get_one(soup_server_message_get_request_headers(msg), "Authorization");
    if (!header) return std::nullopt;
    std::string token = header;
    // The prefix is optional: a bare token in the header works too.
    if (token.rfind("Bearer ", 0) == 0) token = token.substr(7);
    // The claimed id picks the key; the signature then proves the claim.
    size_t dot = token.find('.'), dot2 = token.find('.', dot == std::string::npos ? dot : dot + 1);
    // A token has three parts, header.payload.signature, so two dots are required.
    if (dot == std::string::npos || dot2 == std::string::npos) return std::nullopt;
    // Takes the text between the dots: in "aaa.bbb.ccc" they are at 3 and 7, giving three
    // characters from position 4, "bbb".
    auto claimed = pb::base64UrlDecode(std::string_view(token).substr(dot + 1, dot2 - dot - 1));
    // Parsing without exceptions gives a discarded value on bad JSON, which the object check then
    // rejects along with a failed decode.
    json claim = claimed ? json::parse(*claimed, nullptr, false) : json();
    if (!claim.is_object() || !claim.contains("id") || !claim["id"].is_string()) return std::nullopt;
    std::string id = claim["id"];
    // A token outlives its user's record, so a deleted user's token counts as a guest's here.
    if (!store.find(*schema->find("users"), id)) return std::nullopt;
    auto payload = pb::verifyToken(token, signingKey(id));
    // A good signature is not enough: the token must also be an auth token for the users
    // collection, and the verified payload must name the id that picked the key.
    if (!payload || payload->value("type", "") != "auth" ||
        payload->value("collectionId", "") != schema->find("users")->id || payload->value("id", "") != id)
      return std::nullopt;
    return id;
  }

  // ---- request bodies -------------------------------------------------------------------------

  static std::string bodyOf(SoupServerMessage* msg) {
    // Flattening leaves the message body in place, which lets arrive() log it and readBody() read
    // it again later. The explicit length keeps zero bytes in uploads.
    GBytes* bytes = soup_message_body_flatten(soup_server_message_get_request_body(msg));
    gsize n = 0;
    auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &n));
    std::string out(data ? data : "", n);
    g_bytes_unref(bytes);
    return out;
  }

  // JSON, multipart/form-data or urlencoded bodies, as fields plus uploaded files.
  static json readBody(SoupServerMessage* msg, std::vector<pb::UploadedFile>& files) {
    auto* headers = soup_server_message_get_request_headers(msg);
    // libsoup returns the type without its parameters, so a charset or boundary does not disturb
    // the comparisons below. The multipart parser takes the boundary from the headers itself.
    const char* type = soup_message_headers_get_content_type(headers, nullptr);
    std::string contentType = type ? type : "";
    std::string raw = bodyOf(msg);
    static const char* invalid = "Failed to load the submitted data due to invalid formatting.";
    if (contentType == "multipart/form-data") {
      GBytes* bytes = g_bytes_new(raw.data(), raw.size());
      SoupMultipart* mp = soup_multipart_new_from_message(headers, bytes);
      g_bytes_unref(bytes);
      if (!mp) throw ApiError(400, invalid);
      json fields = json::object();
      for (int i = 0; i < soup_multipart_get_length(mp); ++i) {
        SoupMessageHeaders* partHeaders = nullptr;
        GBytes* partBody = nullptr;
        // The part's headers and body stay owned by the multipart object, so they are not released
        // here and must not be used after it is freed.
        if (!soup_multipart_get_part(mp, i, &partHeaders, &partBody)) continue;
        GHashTable* params = nullptr;
        if (!soup_message_headers_get_content_disposition(partHeaders, nullptr, &params)) continue;
        auto* name = static_cast<const char*>(g_hash_table_lookup(params, "name"));
        auto* fileName = static_cast<const char*>(g_hash_table_lookup(params, "filename"));
        gsize n = 0;
        auto* data = static_cast<const char*>(g_bytes_get_data(partBody, &n));
        std::string value(data ? data : "", n);
        // The presence of a filename makes a part an upload; a part without a name is ignored.
        if (name && fileName) {
          files.push_back(pb::UploadedFile{name, fileName, std::move(value)});
        } else if (name) {
          // A repeated field name collects its values, as multi-value fields expect.
          if (!fields.contains(name)) fields[name] = value;
          else {
            // The first value is stored as a plain string and wrapped on the second: tag=a, tag=b
            // gives ["a","b"]. Form values stay strings here, whatever type the field has.
            if (!fields[name].is_array()) fields[name] = json::array({fields[name]});
            fields[name].push_back(value);
          }
        }
        g_hash_table_destroy(params);
      }
      soup_multipart_free(mp);
      return fields;
    }
    if (contentType == "application/x-www-form-urlencoded") {
      json fields = json::object();
      GHashTable* form = soup_form_decode(raw.c_str());
      GHashTableIter it;
      gpointer k, v;
      g_hash_table_iter_init(&it, form);
      while (g_hash_table_iter_next(&it, &k, &v)) fields[static_cast<const char*>(k)] = static_cast<const char*>(v);
      g_hash_table_destroy(form);
      return fields;
    }
    // A request without a body counts as an empty object, so it reaches the checks for missing
    // fields instead of failing as malformed.
    if (raw.empty()) return json::object();
    json doc = json::parse(raw, nullptr, false);
    // Covers broken JSON as well as valid arrays, numbers and strings, since callers look fields
    // up by name.
    if (!doc.is_object()) throw ApiError(400, invalid);
    return doc;
  }

  // ---- routing --------------------------------------------------------------------------------

  Reply route(SoupServerMessage* msg, const std::string& path, GHashTable* query) {
    // Endpoints are told apart by segment count and name. Health and files are answered before the
    // token is read, as they do not depend on the user. ApiError from the store or readBody()
    // passes through to answer().
    std::string method = soup_server_message_get_method(msg);
    auto seg = pathSegments(path);
    if (seg.size() < 2 || seg[0] != "api") return errorReply(404, "The requested resource wasn't found.");
    if (seg.size() == 2 && seg[1] == "health" && (method == "GET" || method == "HEAD")) {
      ordered_json health;
      health["code"] = 200;
      health["message"] = "API is healthy.";
      health["data"] = json::object();
      return jsonReply(200, health.dump());
    }

    if (seg[1] == "files" && seg.size() == 5) {
      if (method != "GET" && method != "HEAD") return errorReply(405, "Method Not Allowed.");
      const pb::CollectionDef* c = schema->find(seg[2]);
      auto bytes = c ? store.file(*c, seg[3], seg[4]) : std::nullopt;
      if (!bytes) return errorReply(404, "The requested resource wasn't found.");
      gboolean uncertain = FALSE;
      // The type is guessed from both name and content, and has to be known before the thumbnail
      // step, which accepts only certain picture types.
      gchar* guessed = g_content_type_guess(seg[4].c_str(), reinterpret_cast<const guchar*>(bytes->data()),
                                            bytes->size(), &uncertain);
      gchar* mime = g_content_type_get_mime_type(guessed);
      std::string type = mime ? mime : "application/octet-stream";
      g_free(mime);
      g_free(guessed);
      std::string thumb = queryValue(query, "thumb");
      if (!thumb.empty()) {
        // Only the sizes the field lists; any other answers the original, as the server does.
        for (const auto& f : c->fields)
          if (f.type == pb::FieldType::File &&
              std::find(f.thumbs.begin(), f.thumbs.end(), thumb) != f.thumbs.end())
            if (auto small = thumbnail(*bytes, thumb, type)) {
              // Replaced only when scaling succeeded; otherwise the original bytes and type stay
              // as they are.
              bytes = std::move(small);
              // Thumbnails of GIF and WebP sources are encoded as PNG, so the type sent must
              // change with the bytes.
              if (type != "image/jpeg") type = "image/png";
            }
      }
      Reply r{200, type, std::move(*bytes)};
      r.headers.emplace_back("Content-Security-Policy", "default-src 'none'; media-src 'self'; style-src 'unsafe-inline'; sandbox");
      r.headers.emplace_back("X-Content-Type-Options", "nosniff");
      std::string disposition = activeType(type) ? "attachment" : "inline";
      r.headers.emplace_back("Content-Disposition", disposition + "; filename=\"" + seg[4] + "\"");
      return r;
    }

    if (seg[1] != "collections" || seg.size() < 4) return errorReply(404, "The requested resource wasn't found.");
    const pb::CollectionDef* c = schema->find(seg[2]);
    if (!c) return errorReply(404, "Missing collection context.");
    // No value here is not an error: a guest goes on, and the store's access rules decide about
    // records.
    pb::AuthId auth = authOf(msg);
    std::string expand = queryValue(query, "expand");

    if (seg.size() == 4 && seg[3] == "auth-with-password") {
      if (method != "POST") return errorReply(405, "Method Not Allowed.");
      if (!c->auth) return errorReply(404, "Missing collection context.");
      std::vector<pb::UploadedFile> files;
      json body = readBody(msg, files);
      // A missing or non-string identity becomes an empty string instead of a JSON type error,
      // which would surface as a 500.
      std::string identity = body.contains("identity") && body["identity"].is_string() ? body["identity"].get<std::string>() : "";
      std::string password = body.contains("password") && body["password"].is_string() ? body["password"].get<std::string>() : "";
      auto userId = store.authenticate(*c, identity, password);
      if (!userId) return errorReply(400, "Failed to authenticate.");
      return signedIn(*c, *userId, expand);
    }
    if (seg.size() == 4 && seg[3] == "auth-refresh") {
      if (method != "POST") return errorReply(405, "Method Not Allowed.");
      if (!c->auth || !auth) return errorReply(401, "The request requires valid record authorization token.");
      // Issues a fresh token with the full lifetime. The old one keeps working until it expires,
      // because the user's token key is not touched here.
      return signedIn(*c, *auth, expand);
    }
    if (seg.size() == 4 && (seg[3] == "request-password-reset" || seg[3] == "request-verification")) {
      if (method != "POST") return errorReply(405, "Method Not Allowed.");
      if (!c->auth) return errorReply(404, "Missing collection context.");
      std::vector<pb::UploadedFile> files;
      json body = readBody(msg, files);
      std::string email = body.contains("email") && body["email"].is_string() ? body["email"].get<std::string>() : "";
      // Only a blank address is refused; whether an account has it is never looked up.
      if (email.empty())
        return errorReply(400, "An error occurred while validating the submitted data.",
                          json{{"email", {{"code", "validation_required"}, {"message", "Cannot be blank."}}}});
      // The same answer for every address, so nobody can probe which ones have accounts. The
      // message itself is not modelled; the request is recorded.
      return Reply{204, "", ""};
    }
    if (seg.size() == 4 && seg[3] == "auth-methods") {
      if (method != "GET") return errorReply(405, "Method Not Allowed.");
      if (!c->auth) return errorReply(404, "Missing collection context.");
      ordered_json out;
      // Password sign-in is reported from the schema, the other methods as fixed disabled entries.
      out["password"] = {{"enabled", c->passwordAuth}, {"identityFields", c->identityFields}};
      out["oauth2"] = {{"enabled", false}, {"providers", json::array()}};
      out["mfa"] = {{"enabled", false}, {"duration", 0}};
      out["otp"] = {{"enabled", false}, {"duration", 0}};
      return jsonReply(200, out.dump());
    }
    if (seg.size() == 4 && seg[3] == "request-email-change") {
      if (method != "POST") return errorReply(405, "Method Not Allowed.");
      if (!c->auth || !auth) return errorReply(401, "The request requires valid record authorization token.");
      std::vector<pb::UploadedFile> files;
      json body = readBody(msg, files);
      // Bad input leaves this call as an ApiError, so reaching the 204 means the request was
      // accepted.
      store.requestEmailChange(*c, *auth, body);
      return Reply{204, "", ""};
    }
    if (seg[3] != "records" || seg.size() > 5) return errorReply(404, "The requested resource wasn't found.");

    if (seg.size() == 4) {
      if (method == "GET") {
        pb::ListQuery q;
        q.page = queryInt(query, "page", 1);
        q.perPage = queryInt(query, "perPage", 30);
        q.sort = queryValue(query, "sort");
        q.filter = queryValue(query, "filter");
        q.expand = expand;
        std::string skip = queryValue(query, "skipTotal");
        // Only these exact spellings skip the count; "TRUE", for instance, does not.
        q.skipTotal = skip == "1" || skip == "true" || skip == "t";
        return jsonReply(200, store.list(*c, q, auth).dump());
      }
      if (method == "POST") {
        std::vector<pb::UploadedFile> files;
        json body = readBody(msg, files);
        return jsonReply(200, store.create(*c, body, files, expand, auth).dump());
      }
      return errorReply(405, "Method Not Allowed.");
    }

    const std::string& id = seg[4];
    if (method == "GET") return jsonReply(200, store.view(*c, id, expand, auth).dump());
    if (method == "PATCH") {
      std::vector<pb::UploadedFile> files;
      json body = readBody(msg, files);
      return jsonReply(200, store.update(*c, id, body, files, expand, auth).dump());
    }
    if (method == "DELETE") {
      // Refusals and unknown ids are thrown as ApiError, so the empty 204 follows only a completed
      // removal.
      store.remove(*c, id, auth);
      return Reply{204, "", ""};
    }
    return errorReply(405, "Method Not Allowed.");
  }

  // Shared by password sign-in and refresh. The record is fetched as seen by the user signing in,
  // and before the token is made, so a refused view ends in an error without a token.
  Reply signedIn(const pb::CollectionDef& users, const std::string& userId, const std::string& expand) {
    json record = store.view(users, userId, expand, userId);
    json out = {{"record", record}, {"token", issue(userId, options.tokenLifetimeSeconds)}};
    return jsonReply(200, out.dump());
  }

  // ---- the exchange ---------------------------------------------------------------------------

  static void onRequest(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable* query, gpointer p) {
    static_cast<State*>(p)->arrive(msg, path, query);
  }

  // Logs the request, then settles its fate in a fixed order: down, failNext, random failure,
  // rules. Nothing is routed here; that waits until the gate calls back.
  void arrive(SoupServerMessage* msg, const char* path, GHashTable* query) {
    RecordedRequest r;
    r.method = soup_server_message_get_method(msg);
    r.path = path ? path : "";
    if (const char* q = g_uri_get_query(soup_server_message_get_uri(msg))) r.query = q;
    auto* headers = soup_server_message_get_request_headers(msg);
    if (const char* a = soup_message_headers_get_one(headers, "Authorization")) r.authorization = a;
    if (const char* ct = soup_message_headers_get_one(headers, "Content-Type")) r.contentType = ct;
    r.body = bodyOf(msg);
    // Logged before any fault is chosen, so requests that never get an answer show up too. The
    // local is moved from, which is why later code reads seen.back().
    seen.push_back(std::move(r));

    // Returns before the failNext counter and the rules, so requests during an outage use up
    // neither.
    if (down) {
      drop(msg);
      return;
    }
    std::optional<Fault> fault;
    // Planned failures come first; while any remain, no random draw is made.
    if (failNextCount > 0) {
      --failNextCount;
      fault = failNextKind;
    } else if (failureShare > 0 && !failureKinds.empty() &&
               std::uniform_real_distribution<double>(0, 1)(rng) < failureShare) {
      fault = failureKinds[std::uniform_int_distribution<size_t>(0, failureKinds.size() - 1)(rng)];
    }
    // Rules are counted even if a fault is already chosen, so "the n-th request" includes requests
    // failed by other means.
    RuleAction ruled = rules.apply(seen.back().method, RequestRules::collectionOf(seen.back().path));
    // A rule's drop replaces whatever fault was picked above.
    if (ruled.drop) fault = Fault::DropConnection;
    // Hang and drip bypass the delayed answer, so delays and rule statuses have no effect on them.
    if (fault == Fault::Hang) return gate->hang(msg);
    if (fault == Fault::Drip) return gate->drip(msg, dripEveryMs);
    // The query is held with the message; a stand-in that goes first lets go of both.
    std::shared_ptr<GHashTable> held(query ? g_hash_table_ref(query) : nullptr, [](GHashTable* q) {
      if (q) g_hash_table_unref(q);
    });
    // The longer delay wins and they are not added: 200 and 500 ms hold for 500. The path is
    // copied because the caller's pointer may be gone by then. Routing happens in the callback, so
    // a held write changes the store on release, not on arrival.
    gate->later(msg, std::max(delayMs, ruled.delayMs),
                [this, p = std::string(path ? path : ""), held, fault, status = ruled.status](SoupServerMessage* m) {
      answer(m, p, held.get(), fault, status);
    });
  }

  static void drop(SoupServerMessage* msg) { ReplyGate::dropMidReply(msg); }

  // An injected failure is answered without calling route(), so the store stays unchanged. A
  // chosen fault outranks a rule's status, and a rule's status outranks the real answer.
  void answer(SoupServerMessage* msg, const std::string& path, GHashTable* query, std::optional<Fault> fault,
              int ruledStatus = 0) {
    if (fault == Fault::DropConnection) {
      drop(msg);
      return;
    }
    Reply reply;
    if (fault == Fault::Status500) {
      reply = errorReply(500, "Something went wrong while processing your request.");
    } else if (ruledStatus >= 500) {
      reply = errorReply(ruledStatus, "Something went wrong while processing your request.");
    } else if (ruledStatus) {
      reply = errorReply(ruledStatus, ruledStatus == 404 ? "The requested resource wasn't found."
                                                         : "Failed to process the request.");
    } else {
      try {
        reply = route(msg, path, query);
      } catch (const ApiError& e) {
        // ApiError derives from std::runtime_error, so this handler must stay ahead of the general
        // one or its status and data would be lost.
        reply = errorReply(e.status, e.what(), e.data);
      } catch (const std::exception& e) {
        // Other exceptions become a plain 500 here; they must not travel on into libsoup's C code.
        reply = errorReply(500, "Something went wrong while processing your request.");
      }
    }
    soup_server_message_set_status(msg, guint(reply.status), nullptr);
    auto* out = soup_server_message_get_response_headers(msg);
    for (const auto& [name, value] : reply.headers) soup_message_headers_replace(out, name.c_str(), value.c_str());
    // A 204 carries no body, so neither content type nor response data is set.
    if (reply.status == 204) return;
    // The reply is a local and libsoup sends later, hence the copy.
    soup_server_message_set_response(msg, reply.contentType.c_str(), SOUP_MEMORY_COPY, reply.body.data(),
                                     reply.body.size());
  }
};

// The null path makes onRequest the handler for all paths. The gate is created last, yet before
// any request can be handled, since arrive() uses it without a check; requests come in only once
// the main loop runs.
PocketBaseStandIn::PocketBaseStandIn(Options options) : _state(std::make_shared<State>(std::move(options))) {
  _state->server = soup_server_new("server-header", "korvel-pocketbase-stand-in", nullptr);
  soup_server_add_handler(_state->server, nullptr, &State::onRequest, _state.get(), nullptr);
  _state->port = listenOnLoopback(_state->server, _state->options.port, "PocketBaseStandIn");
  _state->gate = std::make_unique<ReplyGate>(_state->server);
}

// The gate was built on the server, so it goes first, while the server still exists.
PocketBaseStandIn::~PocketBaseStandIn() {
  _state->gate.reset();
  soup_server_disconnect(_state->server);
  g_object_unref(_state->server);
}

std::string PocketBaseStandIn::baseUrl() const { return "http://127.0.0.1:" + std::to_string(_state->port); }
unsigned PocketBaseStandIn::port() const { return _state->port; }

// Turns an unknown collection into std::invalid_argument for the public methods. The reference
// points into the schema, which the state keeps alive.
static const pb::CollectionDef& collectionOrThrow(const std::shared_ptr<PocketBaseStandIn::State>& state,
                                                 const std::string& name) {
  const pb::CollectionDef* c = state->schema->find(name);
  if (!c) throw std::invalid_argument("PocketBaseStandIn: no collection " + name);
  return *c;
}

// The email is looked up through its unique index first, so a taken address throws before anything
// is inserted.
json PocketBaseStandIn::createUser(const std::string& email, const std::string& password, const std::string& name) {
  const auto& users = collectionOrThrow(_state, "users");
  if (_state->store.findByUnique(users, "email", email)) throw std::invalid_argument("createUser: " + email + " is taken");
  return _state->store.insert(users, json{{"email", email}, {"password", password}, {"name", name}});
}

void PocketBaseStandIn::setPassword(const std::string& userId, const std::string& password) {
  _state->store.setPassword(userId, password);
}

json PocketBaseStandIn::insertRecord(const std::string& collection, json record) {
  return _state->store.insert(collectionOrThrow(_state, collection), std::move(record));
}

json PocketBaseStandIn::patchRecord(const std::string& collection, const std::string& id, const json& fields) {
  return _state->store.patch(collectionOrThrow(_state, collection), id, fields);
}

// An unknown collection throws, while an unknown id gives no value. The record is returned as a
// superuser sees it, so nothing is held back by field visibility for guests.
std::optional<json> PocketBaseStandIn::record(const std::string& collection, const std::string& id) const {
  const auto& c = collectionOrThrow(_state, collection);
  const json* r = _state->store.find(c, id);
  if (!r) return std::nullopt;
  return _state->store.publicView(c, *r, std::nullopt, true);
}

std::vector<json> PocketBaseStandIn::records(const std::string& collection) const {
  return _state->store.all(collectionOrThrow(_state, collection));
}

void PocketBaseStandIn::deleteRecord(const std::string& collection, const std::string& id) {
  _state->store.erase(collectionOrThrow(_state, collection), id);
}

std::string PocketBaseStandIn::signingKeyOf(const std::string& userId) const { return _state->signingKey(userId); }

// The lifetime is used as given, without falling back to the configured one; a negative value
// produces an already expired token.
std::string PocketBaseStandIn::issueToken(const std::string& userId, int lifetimeSeconds) {
  return _state->issue(userId, lifetimeSeconds);
}

std::optional<std::string> PocketBaseStandIn::fileBytes(const std::string& collection, const std::string& id,
                                                        const std::string& fileName) const {
  return _state->store.file(collectionOrThrow(_state, collection), id, fileName);
}

// The share is clamped to 0 to 1. An empty list of kinds turns random failures off, whatever the
// share.
void PocketBaseStandIn::setFailureRate(double share, std::vector<Fault> kinds) {
  _state->failureShare = std::clamp(share, 0.0, 1.0);
  _state->failureKinds = std::move(kinds);
}

// Replaces any count still pending instead of adding to it; zero or less cancels it.
void PocketBaseStandIn::failNext(int count, Fault kind) {
  _state->failNextCount = std::max(count, 0);
  _state->failNextKind = kind;
}

// Read when a request arrives, so those already held keep the delay they were given.
void PocketBaseStandIn::setDelayMs(unsigned ms) { _state->delayMs = ms; }
void PocketBaseStandIn::setDripEveryMs(unsigned ms) { _state->dripEveryMs = ms; }
void PocketBaseStandIn::setRequestsPerConnection(unsigned n) { _state->gate->setRequestsPerConnection(n); }
size_t PocketBaseStandIn::connectionsSeen() const { return _state->gate->connectionsSeen(); }
size_t PocketBaseStandIn::held() const { return _state->gate->held(); }
// The port stays open while down: requests are still received and logged, then cut off.
void PocketBaseStandIn::setDown(bool down) { _state->down = down; }
void PocketBaseStandIn::addRule(RequestRule rule) { _state->rules.add(std::move(rule)); }
// The counts go with the rules, so a rule added again starts from its first match.
void PocketBaseStandIn::clearRules() { _state->rules.clear(); }
// Returns a copy, which later requests or clearRequests() do not alter.
std::vector<RecordedRequest> PocketBaseStandIn::requests() const { return _state->seen; }
void PocketBaseStandIn::clearRequests() { _state->seen.clear(); }

}  // namespace korvel::peers
