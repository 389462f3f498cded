#pragma once
// The catalogs on offer and the ones chosen, in the order they were chosen.
#include <string>
#include <vector>

#include "app/features/library/folder_item.h"

namespace korvel {

class FolderSelection {
 public:
  void setFolders(std::vector<FolderItem> folders);
  const std::vector<FolderItem>& folders() const { return _folders; }
  const std::vector<FolderItem>& selected() const { return _selected; }

  // Adds the folder with this key at the end of the choice, or takes it out.
  void toggle(const std::string& key);
  bool isSelected(const std::string& key) const;

  // Folders whose title contains `search`, case aside; all for an empty search.
  std::vector<FolderItem> matching(const std::string& search) const;

 private:
  std::vector<FolderItem> _folders;
  std::vector<FolderItem> _selected;
};

}  // namespace korvel
