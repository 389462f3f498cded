#pragma once
// A page with nothing on it, for locations that are reserved but show nothing yet.
#include "platform/router/page.h"

namespace korvel {

class EmptyPage : public Page {
 public:
  explicit EmptyPage(const std::string& name);
};

}  // namespace korvel
