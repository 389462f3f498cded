#pragma once
// The hand-made library form: name, icon, content types and catalogs, then one create. No GTK.
#include <sigc++/sigc++.h>

#include <string>
#include <vector>

#include "app/engine/connection.h"
#include "app/features/library/folder_listing.h"
#include "app/features/library/library_icons.h"
#include "platform/core/alive.h"
#include "platform/core/cancel_scope.h"
#include "platform/core/task.h"

namespace korvel {

class CreateNewLibraryState {
 public:
  CreateNewLibraryState(Connection connection, PocketBaseClient& pb, HttpClient& http);

  FolderListing& folders() { return _folders; }

  // The content types on offer, as shown.
  static const std::vector<std::string>& contentTypes();
  // Chosen types in lower case, in the order chosen.
  const std::vector<std::string>& chosenTypes() const { return _types; }
  void toggleType(const std::string& shownName);
  bool typeChosen(const std::string& shownName) const;

  unsigned icon() const { return _icon; }
  void setIcon(unsigned codePoint);

  bool busy() const { return _busy; }
  // The name has passed the form's check. Ignored while a save is out.
  Task<void> save(std::string name);

  sigc::signal<void()>& signalChanged() { return _changed; }
  // A short message for the message bar.
  sigc::signal<void(std::string)>& signalMessage() { return _message; }
  sigc::signal<void()>& signalCreated() { return _created; }

 private:
  Connection _connection;
  PocketBaseClient& _pb;
  FolderListing _folders;
  std::vector<std::string> _types;
  unsigned _icon = kFolderIconCodePoint;
  bool _busy = false;
  sigc::signal<void()> _changed;
  sigc::signal<void(std::string)> _message;
  sigc::signal<void()> _created;
  Alive _alive;
  CancelScope _scope;
};

}  // namespace korvel
