#pragma once
// The cached reads of the user's libraries and connections, and when they stop being true: after
// a write to either (a new, renamed, reordered or deleted library; a connection created, edited
// or deleted) and at sign-out, when nothing of the last account may be shown to the next.
#include <sigc++/sigc++.h>

namespace korvel {

class QueryClient;

// After a write: the home and connection queries are read again where they are shown (and
// forgotten elsewhere), the library list pages are forgotten and read again by their screens,
// and the listeners below hear of it.
void librariesChanged();
void librariesChanged(QueryClient& queries);
sigc::signal<void()>& signalLibrariesChanged();

// At sign-out: every cached query, the library list pages and the add-on manifests read for the
// account are forgotten.
void forgetAccountReads();
void forgetAccountReads(QueryClient& queries);

}  // namespace korvel
