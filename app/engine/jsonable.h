#pragma once
// Bases of the records that write themselves as JSON.
#include <nlohmann/json.hpp>

namespace korvel {

class Jsonable {
 public:
  virtual ~Jsonable() = default;
  virtual nlohmann::ordered_json toJson() const = 0;

 protected:
  Jsonable() = default;
  Jsonable(const Jsonable&) = default;
  Jsonable& operator=(const Jsonable&) = default;
};

// One browsable item of a library. Its only kind is Meta.
class LibraryItem : public Jsonable {
 protected:
  LibraryItem() = default;
  LibraryItem(const LibraryItem&) = default;
  LibraryItem& operator=(const LibraryItem&) = default;
};

}  // namespace korvel
