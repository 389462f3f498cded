#pragma once
// A PocketBase stand-in on SoupServer: the records API, password auth with real expiring HS256
// tokens, per-user access rules, filters, sort, paging, expand, file uploads and fault injection.
// It runs on the GLib default main context, on 127.0.0.1, inside the test (or dev) process.
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "peers/pocketbase/pb_rules.h"

namespace korvel::peers {

struct RecordedRequest {
  std::string method, path, query;  // path decoded, query as sent (URI-encoded)
  std::string authorization;        // the header's value as sent; "" when absent
  std::string contentType;
  std::string body;

  // One query parameter, decoded; "" when absent.
  std::string queryParam(std::string_view name) const;
};

// Hang: the request is accepted and never answered; Drip: 200, then a byte every
// setDripEveryMs(), never ending.
enum class Fault { Status500, DropConnection, Hang, Drip };

class PocketBaseStandIn {
 public:
  struct Options {
    std::string dataDir;            // empty: in memory only; else records/files persisted as JSON under it
    std::string schemaPath;         // the collections; empty: backend/pb_schema.json
    int tokenLifetimeSeconds = 0;   // 0: the users collection's authToken.duration
    std::string tokenSecret;        // empty: random per instance (HS256 key)
    unsigned port = 0;              // 0: a free port on 127.0.0.1
  };

  PocketBaseStandIn() : PocketBaseStandIn(Options{}) {}
  explicit PocketBaseStandIn(Options options);
  ~PocketBaseStandIn();
  PocketBaseStandIn(const PocketBaseStandIn&) = delete;
  PocketBaseStandIn& operator=(const PocketBaseStandIn&) = delete;

  std::string baseUrl() const;  // "http://127.0.0.1:<port>"
  unsigned port() const;

  // Seeding and inspection, bypassing HTTP and access rules. Records come back as a superuser
  // would see them (hidden fields such as the password hash are never included).
  nlohmann::json createUser(const std::string& email, const std::string& password, const std::string& name = "");
  void setPassword(const std::string& userId, const std::string& password);
  // Id generated unless given; missing fields get their defaults; unknown fields are refused.
  nlohmann::json insertRecord(const std::string& collection, nlohmann::json record);
  // Sets fields as given (no normalisation, no rules); "updated" is left alone.
  nlohmann::json patchRecord(const std::string& collection, const std::string& id, const nlohmann::json& fields);
  std::optional<nlohmann::json> record(const std::string& collection, const std::string& id) const;
  std::vector<nlohmann::json> records(const std::string& collection) const;
  void deleteRecord(const std::string& collection, const std::string& id);
  std::string issueToken(const std::string& userId, int lifetimeSeconds);  // negative: already expired
  // The HS256 key of the user's tokens: the secret followed by the user's token key, which a new
  // password replaces.
  std::string signingKeyOf(const std::string& userId) const;
  std::optional<std::string> fileBytes(const std::string& collection, const std::string& id,
                                       const std::string& fileName) const;

  // Fault injection for tests.
  void setFailureRate(double share, std::vector<Fault> kinds = {Fault::Status500});  // random share of requests
  void failNext(int count, Fault kind = Fault::Status500);
  void setDelayMs(unsigned ms);
  void setDown(bool down);  // every request gets a dropped connection
  // Rules by method, collection and n-th request (see pb_rules.h); all matching rules apply.
  void addRule(RequestRule rule);
  void clearRules();
  void setDripEveryMs(unsigned ms);
  // Requests per connection before the stand-in closes it (default 1: every answer closes).
  void setRequestsPerConnection(unsigned n);
  size_t connectionsSeen() const;
  // Requests held now (delayed, hung or dripping); one whose client hangs up is let go.
  size_t held() const;

  // What it saw, in order (faulted requests included).
  std::vector<RecordedRequest> requests() const;
  void clearRequests();

  struct State;

 private:
  std::shared_ptr<State> _state;
};

// The demo account and its content for the dev stack.
struct DemoSeed {
  std::string email = "demo@korvel.local";
  std::string password;  // empty: a random one, returned in DemoAccount
  std::string addonUrl;  // manifest URL of the demo add-on; empty: no connection or libraries
  // The add-on's manifest when it could be read; libraries are built from its catalogs.
  std::optional<nlohmann::json> manifest;
  // A second account with the same password and nothing connected, to walk through the wizard;
  // empty: none.
  std::string newcomerEmail = "newcomer@korvel.local";
};

struct DemoAccount {
  std::string userId, email, password;
  std::string newcomerId;                 // "" when no newcomer was asked for
  std::string connectionTypeId;
  std::string connectionId;               // "" when no add-on URL was given
  std::vector<std::string> libraryIds;
};

// Creates (or refreshes) the demo user, the "stremio_addons" connection type and a few assistant
// actions; with an add-on URL also a connection to it and libraries on its catalogs. Prints nothing.
DemoAccount seedDemo(PocketBaseStandIn& pb, const DemoSeed& seed = {});

}  // namespace korvel::peers
