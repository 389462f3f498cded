/*
 * Keeps the chosen filter values as a list of title and value pairs, searched linearly, and
 * derives the chips' labels from it.
 */
#include "app/features/library_list/filter_choices.h"

#include <glib.h>

namespace korvel {

// The pointer leads into _entries, so don't keep it across choose() or remove().
const Json* FilterChoices::chosen(const std::string& title) const {
  for (const auto& [t, v] : _entries)
    if (t == title) return &v;
  return nullptr;
}

// A title already present keeps its place and gets the new value; a new title goes last.
void FilterChoices::choose(const std::string& title, Json value) {
  for (auto& [t, v] : _entries)
    if (t == title) {
      v = std::move(value);
      return;
    }
  _entries.emplace_back(title, std::move(value));
}

void FilterChoices::remove(const std::string& title) {
  std::erase_if(_entries, [&](const auto& e) { return e.first == title; });
}

std::vector<ConnectionFilterItem> FilterChoices::items() const {
  std::vector<ConnectionFilterItem> out;
  for (const auto& [t, v] : _entries) out.push_back(ConnectionFilterItem{t, v});
  return out;
}

std::string capitalise(const std::string& text) {
  // The GLib case functions need valid UTF-8, so other text is returned unchanged. "sci-FI"
  // becomes "Sci-fi".
  if (text.empty() || !g_utf8_validate(text.c_str(), gssize(text.size()), nullptr)) return text;
  const char* rest = g_utf8_next_char(text.c_str());
  gchar* head = g_utf8_strup(text.c_str(), rest - text.c_str());
  gchar* tail = g_utf8_strdown(rest, -1);
  std::string out = std::string(head) + tail;
  g_free(head);
  g_free(tail);
  return out;
}

std::string chipLabel(const ConnectionFilter& filter, const FilterChoices& choices) {
  if (const Json* v = choices.chosen(filter.title)) return capitalise(textFormOf(*v));
  return capitalise(filter.title);
}

}  // namespace korvel
