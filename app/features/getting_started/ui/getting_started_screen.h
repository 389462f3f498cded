#pragma once
// The two-step wizard from an empty account to libraries: set up the connection, then import.
// Embedded in the home tab (on its gradient) or shown in a sheet (plain); runs `onDone` when the
// import reports completion.
#include <gtkmm.h>

#include <functional>
#include <memory>

#include "app/features/getting_started/getting_started_state.h"
#include "app/features/getting_started/ui/create_connection_step.h"
#include "app/features/getting_started/widgets/step_background.h"
#include "platform/widgets/step_pager.h"

namespace korvel {

class PocketBaseClient;
class HttpClient;
class AutoImportPanel;

class GettingStartedScreen : public Gtk::Box {
 public:
  enum class Mode { Embedded, Sheet };
  GettingStartedScreen(PocketBaseClient& pb, HttpClient& http, Mode mode, std::function<void()> onDone);
  ~GettingStartedScreen() override;

  GettingStartedState& state() { return _state; }
  CreateConnectionStep& connectionStep() { return *_step1; }
  AutoImportPanel* importPanel() { return _import.get(); }
  StepPager& pager() { return _pager; }
  StepBackground* background() { return _background.get(); }

 protected:
  void on_size_allocate(Gtk::Allocation& allocation) override;

 private:
  Gtk::Box& stepPage(int index, Gtk::Widget& content);
  void showImport();
  void layOut(int width, int height);

  PocketBaseClient& _pb;
  HttpClient& _http;
  Mode _mode;
  std::function<void()> _onDone;
  GettingStartedState _state;
  std::unique_ptr<StepBackground> _background;
  Gtk::Box _card{Gtk::ORIENTATION_VERTICAL};
  StepPager _pager;
  std::unique_ptr<CreateConnectionStep> _step1;
  Gtk::Box _importHolder{Gtk::ORIENTATION_VERTICAL};
  Gtk::ScrolledWindow _importScroll;
  std::unique_ptr<AutoImportPanel> _import;
  int _laidOutWidth = -1, _laidOutHeight = -1;
  sigc::connection _layout;
};

}  // namespace korvel
