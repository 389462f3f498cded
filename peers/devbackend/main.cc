// korvel-devbackend: the PocketBase stand-in on a loopback port, for the dev stack.
#include <glib-unix.h>
#include <glib.h>
#include <glib/gstdio.h>

#include <clocale>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

#include "peers/pocketbase/pb_crypto.h"
#include "peers/pocketbase/pocketbase_stand_in.h"
#include "platform/core/async.h"
#include "platform/http/http_client.h"

using namespace korvel;
using namespace korvel::peers;

namespace {

// Takes the stream because `--help` prints to stdout and succeeds, while a bad command line prints
// to stderr and exits with 2.
void usage(std::ostream& out) {
  out << "usage: korvel-devbackend [--port N] [--data-dir DIR] [--schema FILE] [--token-lifetime SECONDS]\n"
         "                         [--seed demo [--demo-password PASSWORD] [--demo-addon-url URL]]\n"
         "  --port N              port on 127.0.0.1 (0: a free one; default 8090)\n"
         "  --data-dir DIR        keep records and files under DIR (default: in memory only)\n"
         "  --schema FILE         the collections to serve (default: backend/pb_schema.json)\n"
         "  --token-lifetime S    auth token lifetime in seconds (default: the schema's authToken.duration)\n"
         "  --seed demo           create the demo user and the stremio_addons connection type\n"
         "  --demo-password P     the demo user's password (default: a random one, printed)\n"
         "  --demo-addon-url URL  also a connection to this add-on manifest and libraries on its catalogs\n";
}

// The signing key stays with the data, so a restart keeps sessions valid.
std::string tokenSecretFor(const std::string& dataDir) {
  // Without a data directory nothing is read or written, and the caller gets an empty secret.
  if (dataDir.empty()) return "";
  g_mkdir_with_parents(dataDir.c_str(), 0700);
  gchar* path = g_build_filename(dataDir.c_str(), "token_secret", nullptr);
  gchar* data = nullptr;
  gsize len = 0;
  std::string secret;
  // A missing, unreadable or too short file is replaced by a new key. The key made below passes
  // this check on the next start: 32 random bytes become 43 base64url characters without padding.
  if (g_file_get_contents(path, &data, &len, nullptr) && len >= 32) {
    secret.assign(data, len);
  } else {
    secret = pb::base64UrlEncode(pb::randomBytes(32));
    GError* err = nullptr;
    // The consistent mode goes through a temporary file and a rename, so a crash cannot leave half
    // a key behind. Mode 0600 keeps it readable by its owner only.
    if (!g_file_set_contents_full(path, secret.data(), gssize(secret.size()), G_FILE_SET_CONTENTS_CONSISTENT, 0600,
                                  &err)) {
      std::string why = err ? err->message : "";
      g_clear_error(&err);
      g_free(path);
      throw std::runtime_error("cannot write the token key: " + why);
    }
  }
  g_free(data);
  g_free(path);
  return secret;
}

// The demo add-on's manifest, when it answers within a few seconds.
std::optional<nlohmann::json> fetchManifest(const std::string& url) {
  // Shared with the coroutine, which may still be running when the wait below gives up. Plain
  // locals would then be written to after this function has returned.
  auto result = std::make_shared<std::optional<nlohmann::json>>();
  auto done = std::make_shared<bool>(false);
  // Everything comes in as by-value parameters, which are copied into the coroutine's frame.
  // Captures would live in the lambda object, which is gone after this statement while the
  // coroutine may still be suspended.
  spawn([](std::string url, std::shared_ptr<std::optional<nlohmann::json>> result,
           std::shared_ptr<bool> done) -> Task<void> {
    // A failed request is swallowed, so `done` is still set and the caller sees nullopt at once
    // instead of waiting out the limit.
    try {
      HttpRequest request;
      request.url = url;
      HttpResponse r = co_await HttpClient::shared().send(std::move(request));
      if (r.status == 200) {
        // With exceptions off, bad JSON gives a discarded value, which is not an object and so
        // leaves the result empty.
        auto doc = nlohmann::json::parse(r.text(), nullptr, false);
        if (doc.is_object()) *result = std::move(doc);
      }
    } catch (const std::exception&) {
    }
    *done = true;
  }(url, result, done));
  pumpUntil([&] { return *done; }, 5000);
  return *result;
}

gboolean quit(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "C.UTF-8");
  PocketBaseStandIn::Options options;
  options.port = 8090;
  std::string seed, demoPassword, addonUrl;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Moves `i` on to the value, so the loop's own increment steps past it. With `--port 9000` at
    // index 1, `i` becomes 2 here and the next option is read at 3.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << "korvel-devbackend: " << arg << " needs a value\n";
        usage(std::cerr);
        std::exit(2);
      }
      return argv[++i];
    };
    // The whole text has to be digits: "80x" stops at the "x" and is refused, as are empty and
    // negative values. A number too big for `long` comes back as LONG_MAX, which the callers' own
    // limits deal with.
    auto number = [&](const std::string& text) {
      char* end = nullptr;
      long n = std::strtol(text.c_str(), &end, 10);
      if (text.empty() || *end != '\0' || n < 0) {
        std::cerr << "korvel-devbackend: " << arg << " needs a whole number, got \"" << text << "\"\n";
        std::exit(2);
      }
      return n;
    };
    if (arg == "--port") {
      // Kept as `long` until the range is checked, since narrowing first could turn a huge value
      // into a valid port.
      long port = number(value());
      if (port > 65535) {
        std::cerr << "korvel-devbackend: --port is at most 65535\n";
        return 2;
      }
      options.port = unsigned(port);
    } else if (arg == "--data-dir") {
      options.dataDir = value();
    } else if (arg == "--schema") {
      options.schemaPath = value();
    } else if (arg == "--token-lifetime") {
      // Capped at ten years, 315,360,000 seconds, which fits a 32-bit `int`.
      options.tokenLifetimeSeconds = int(std::min(number(value()), 10L * 365 * 24 * 3600));
    } else if (arg == "--seed") {
      seed = value();
      if (seed != "demo") {
        std::cerr << "korvel-devbackend: the only seed is \"demo\"\n";
        return 2;
      }
    } else if (arg == "--demo-password") {
      demoPassword = value();
    } else if (arg == "--demo-addon-url") {
      addonUrl = value();
    } else if (arg == "--help" || arg == "-h") {
      usage(std::cout);
      return 0;
    } else {
      std::cerr << "korvel-devbackend: unknown option " << arg << "\n";
      usage(std::cerr);
      return 2;
    }
  }
  // Counts characters, not bytes, so eight accented letters are enough and four two-byte ones are
  // not. An empty password passes, as it asks for a random one.
  if (!demoPassword.empty() && (g_utf8_strlen(demoPassword.c_str(), -1) < 8)) {
    std::cerr << "korvel-devbackend: --demo-password needs at least 8 characters\n";
    return 2;
  }

  try {
    options.tokenSecret = tokenSecretFor(options.dataDir);
    PocketBaseStandIn pb(options);
    if (seed == "demo") {
      DemoSeed demo;
      demo.password = demoPassword;
      demo.addonUrl = addonUrl;
      if (!addonUrl.empty()) {
        // An add-on that does not answer is no error: the seed goes on without a manifest, after a
        // notice.
        demo.manifest = fetchManifest(addonUrl);
        if (!demo.manifest)
          std::cout << "korvel-devbackend: the add-on's manifest could not be read; seeding the built-in catalogs" << std::endl;
      }
      DemoAccount account = seedDemo(pb, demo);
      // A local development account only; its password is meant to be read here.
      std::cout << "korvel-devbackend demo user: " << account.email << " password: " << account.password << std::endl;
      if (!account.newcomerId.empty())
        std::cout << "korvel-devbackend new user (no connection yet): " << demo.newcomerEmail
                  << " password: " << account.password << std::endl;
      if (!account.connectionId.empty())
        std::cout << "korvel-devbackend seeded connection " << account.connectionId << " with "
                  << account.libraryIds.size() << " libraries" << std::endl;
    }
    // Last, so whoever waits for this line finds the seed already in place.
    std::cout << "korvel-devbackend listening on " << pb.baseUrl() << std::endl;
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_unix_signal_add(SIGTERM, quit, loop);
    g_unix_signal_add(SIGINT, quit, loop);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
  } catch (const std::exception& e) {
    std::cerr << "korvel-devbackend: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
