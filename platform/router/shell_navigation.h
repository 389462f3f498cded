#pragma once
// The widget a shell frame packs to show its current branch. Each branch has its own page stack,
// created when the branch is first shown and kept while the shell exists.
#include <gtkmm.h>

#include <vector>

#include "platform/router/navigator.h"

namespace korvel {

class Router;

class ShellNavigation : public Gtk::Stack {
 public:
  ~ShellNavigation() override;

  int currentIndex() const { return _current; }
  size_t branchCount() const { return _branches.size(); }
  // Switches to the branch and restores its stack (see Router::goBranch).
  bool goBranch(int index, bool initialLocation = false);
  // The branch's stack, or null before the branch was first shown.
  Navigator* branchNavigator(int index) const;

  sigc::signal<void(int)>& signalIndexChanged() { return _indexChanged; }

 private:
  friend class Router;
  ShellNavigation(Router* router, std::vector<NavigatorKey*> keys);
  Navigator& ensureBranch(int index);
  // The shell left the screen: it no longer navigates and its keys point nowhere.
  void detach();
  void showBranch(int index);

  Router* _router;
  std::vector<NavigatorKey*> _keys;
  std::vector<Navigator*> _branches;  // managed children of this stack
  int _current = -1;
  sigc::signal<void(int)> _indexChanged;
};

}  // namespace korvel
