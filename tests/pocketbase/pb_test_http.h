#pragma once
// Plain HTTP calls to the stand-in from tests, through our HttpClient on the GLib loop.
#include <glib.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "peers/pocketbase/pocketbase_stand_in.h"
#include "platform/core/async.h"
#include "platform/http/http_client.h"

namespace korvel::pbtest {

using nlohmann::json;

struct Reply {
  int status = 0;
  std::string raw;
  std::string contentType;
  json body;  // parsed when the body is JSON; null otherwise
};

inline std::string enc(const std::string& s) {
  // No reserved characters are exempted, so "+order" becomes "%2Border". The returned buffer
  // belongs to the caller and goes back through g_free.
  gchar* e = g_uri_escape_string(s.c_str(), nullptr, FALSE);
  std::string out(e);
  g_free(e);
  return out;
}

inline Reply call(const std::string& method, const std::string& url, const std::string& token = "",
                  std::optional<HttpBody> body = std::nullopt) {
  HttpRequest req;
  req.method = method;
  req.url = url;
  // An empty token sends no Authorization header at all, which makes the request a guest's.
  if (!token.empty()) req.headers.emplace_back("Authorization", token);
  req.body = std::move(body);
  HttpResponse res = blockOn(HttpClient::shared().send(std::move(req)));
  Reply r;
  r.status = res.status;
  r.raw = res.body;
  r.contentType = res.header("Content-Type");
  // Exceptions are off, so an empty or non-JSON body gives a discarded value, which becomes null
  // below.
  r.body = json::parse(res.body, nullptr, false);
  if (r.body.is_discarded()) r.body = nullptr;
  return r;
}

inline Reply get(const std::string& url, const std::string& token = "") { return call("GET", url, token); }
inline Reply postJson(const std::string& url, const json& body, const std::string& token = "") {
  return call("POST", url, token, HttpBody::json(body.dump()));
}
inline Reply patchJson(const std::string& url, const json& body, const std::string& token = "") {
  return call("PATCH", url, token, HttpBody::json(body.dump()));
}

// A signed-in user of the stand-in.
struct User {
  std::string id, email, password, token;
};

inline std::string signIn(peers::PocketBaseStandIn& pb, const std::string& email, const std::string& password) {
  Reply r = postJson(pb.baseUrl() + "/api/collections/users/auth-with-password",
                     {{"identity", email}, {"password", password}});
  // Any refusal comes back as an empty string, so tests check a failed sign-in with empty().
  return r.status == 200 ? r.body["token"].get<std::string>() : "";
}

inline User makeUser(peers::PocketBaseStandIn& pb, const std::string& email, const std::string& password = "secret-pass-1") {
  User u{pb.createUser(email, password)["id"], email, password, ""};
  u.token = signIn(pb, email, password);
  return u;
}

inline std::string records(peers::PocketBaseStandIn& pb, const std::string& collection) {
  return pb.baseUrl() + "/api/collections/" + collection + "/records";
}

}  // namespace korvel::pbtest
