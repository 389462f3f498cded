#pragma once
// The strip of filter chips above a library grid: one chip per option filter. A chip without a
// value opens a dialog of the filter's values; a chip with one shows it, selected, with a close
// icon, and a press removes it. Every change reports the full list of chosen items.
#include <gtkmm.h>

#include <functional>
#include <memory>
#include <vector>

#include "app/features/library_list/filter_choices.h"
#include "platform/core/alive.h"
#include "platform/core/task.h"

namespace korvel {

class InlineFilters : public Gtk::ScrolledWindow {
 public:
  using Report = std::function<void(std::vector<ConnectionFilterItem>)>;
  InlineFilters(std::vector<ConnectionFilter> offered, Report report);

  // The chip of the filter titled `title`, or null.
  Gtk::Button* chip(const std::string& title);
  const FilterChoices& choices() const { return _choices; }

 private:
  void rebuild();
  void pressed(const ConnectionFilter& filter);
  static Task<void> pick(InlineFilters* self, Alive::Watch watch, ConnectionFilter filter);

  std::vector<ConnectionFilter> _offered;
  Report _report;
  FilterChoices _choices;
  Gtk::Box _strip{Gtk::ORIENTATION_HORIZONTAL, 8};
  std::vector<std::unique_ptr<Gtk::Button>> _chips;
  Alive _alive;
};

}  // namespace korvel
