/*
 * Holds the offered and the chosen catalogs as separate copies matched by key, so a choice
 * survives a reload as long as the new list still offers it.
 */
#include "app/features/library/folder_selection.h"

#include <glib.h>

#include <algorithm>

namespace korvel {

namespace {
std::string folded(const std::string& s) {
  // GLib hands back a new string, which is copied and then freed here.
  gchar* f = g_utf8_strdown(s.c_str(), gssize(s.size()));
  std::string out = f ? f : "";
  g_free(f);
  return out;
}
}  // namespace

void FolderSelection::setFolders(std::vector<FolderItem> folders) {
  _folders = std::move(folders);
  // Remaining choices keep their order and their earlier copies, even if the new list describes
  // them differently.
  std::erase_if(_selected, [&](const FolderItem& s) {
    return std::none_of(_folders.begin(), _folders.end(), [&](const FolderItem& f) { return f.key() == s.key(); });
  });
}

void FolderSelection::toggle(const std::string& key) {
  auto chosen = std::find_if(_selected.begin(), _selected.end(), [&](const FolderItem& f) { return f.key() == key; });
  if (chosen != _selected.end()) {
    _selected.erase(chosen);
    return;
  }
  auto offered = std::find_if(_folders.begin(), _folders.end(), [&](const FolderItem& f) { return f.key() == key; });
  // A key that is not on offer changes nothing.
  if (offered != _folders.end()) _selected.push_back(*offered);
}

bool FolderSelection::isSelected(const std::string& key) const {
  return std::any_of(_selected.begin(), _selected.end(), [&](const FolderItem& f) { return f.key() == key; });
}

std::vector<FolderItem> FolderSelection::matching(const std::string& search) const {
  if (search.empty()) return _folders;
  // Both sides are folded to lower case, so "TOP" finds "Top Rated".
  std::string needle = folded(search);
  std::vector<FolderItem> out;
  for (const auto& f : _folders)
    if (folded(f.title).find(needle) != std::string::npos) out.push_back(f);
  return out;
}

}  // namespace korvel
