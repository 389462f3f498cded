/*
 * Keeps one Navigator per branch as a named child of a GTK stack and shows one at a time. Slots
 * start null and are filled by ensureBranch, which must run before showBranch for the same index
 * because showBranch dereferences the slot. Branch changes are requested through the Router, and
 * route events from the navigators flow back to it until detach cuts that link.
 */
#include "platform/router/shell_navigation.h"

#include "platform/router/router.h"

namespace korvel {

ShellNavigation::ShellNavigation(Router* router, std::vector<NavigatorKey*> keys)
    : _router(router), _keys(std::move(keys)), _branches(_keys.size(), nullptr) {
  set_name("shell-navigation");
  set_transition_type(Gtk::STACK_TRANSITION_TYPE_NONE);
  set_homogeneous(false);
  set_hexpand(true);
  set_vexpand(true);
}

ShellNavigation::~ShellNavigation() {
  if (_router && _router->_shell == this) {
    _router->_shell = nullptr;
    _router->_shellPage = nullptr;
  }
}

void ShellNavigation::detach() {
  _router = nullptr;
  for (auto* nav : _branches)
    if (nav && nav->_key && nav->_key->_navigator == nav) nav->_key->_navigator = nullptr;
}

bool ShellNavigation::goBranch(int index, bool initialLocation) {
  return _router && _router->_shell == this && _router->goBranch(index, initialLocation);
}

Navigator* ShellNavigation::branchNavigator(int index) const {
  if (index < 0 || size_t(index) >= _branches.size()) return nullptr;
  return _branches[index];
}

Navigator& ShellNavigation::ensureBranch(int index) {
  if (!_branches[index]) {
    auto* nav = Gtk::manage(new Navigator(_keys[index]));
    nav->signalChanged().connect([this](const RouteEvent& e) {
      if (_router) _router->notify(e);
    });
    add(*nav, "branch-" + std::to_string(index));
    nav->show();
    _branches[index] = nav;
  }
  return *_branches[index];
}

void ShellNavigation::showBranch(int index) {
  set_visible_child(*_branches[index]);
  // Showing the current branch again emits nothing; _current starts at -1, so the first show of
  // branch 0 does emit.
  if (_current != index) {
    _current = index;
    _indexChanged.emit(index);
  }
}

}  // namespace korvel
