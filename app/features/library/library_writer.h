#pragma once
// Creating records of "library" for the signed-in user, as both library screens write them.
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "platform/core/task.h"
#include "platform/json/json_fields.h"

namespace korvel {

class PocketBaseClient;

struct NewLibrary {
  std::string title;
  std::string icon;                 // a code point in decimal
  std::vector<std::string> types;   // lower case, in the order chosen
  std::vector<std::string> config;  // catalog entry texts, in the order chosen
  std::string connection;
};

// Fails before sending anything when nobody is signed in. "order" is one past the largest of the
// user's libraries (0 for the first), so a new library comes last; "connectionType" is not
// written. The cached reads of libraries are told of the write.
Task<Json> createLibraryRecord(PocketBaseClient& pb, NewLibrary library);

// One past the largest "order" of the libraries the user may read; 0 when none has one.
Task<int64_t> nextLibraryOrder(PocketBaseClient& pb);

// The backend's own words for a failed write: the first field message under "data", else the
// reply's "message"; any other failure's text.
std::string backendFailureText(std::exception_ptr error);

// The value the import writes as each library's icon.
inline constexpr const char* kImportedLibraryIcon = "59045";

}  // namespace korvel
