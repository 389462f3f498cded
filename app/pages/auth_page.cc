/*
 * Stacks the page as a gradient with a front box over it, which holds a scroller, a centring box
 * and the column. The width watch switches the column between a fixed and a filling size, then
 * hands the width to the onWindowWidth hook. Content enters through addToColumn and setTopBar.
 */
#include "app/pages/auth_page.h"

#include <algorithm>

#include "app/pages/page_style.h"
#include "platform/widgets/css_resource.h"

namespace korvel {
namespace {

constexpr GradientColor kDeepPurple{0.24, 0.07, 0.48};
constexpr GradientColor kDarkBlue{0.05, 0.11, 0.33};
constexpr GradientColor kDarkTeal{0.00, 0.29, 0.27};

}  // namespace

AuthPage::AuthPage(const std::string& name)
    : _background(GradientPair{kDeepPurple, kDarkBlue}, GradientPair{kDarkBlue, kDarkTeal}),
      _width(*this, [this](int width) {
        // A narrow column follows the window instead of holding it at a fixed size.
        bool wide = width > 800;
        _column.set_halign(wide ? Gtk::ALIGN_CENTER : Gtk::ALIGN_FILL);
        _column.set_size_request(wide ? columnWidthFor(width) : 100, -1);
        onWindowWidth(width);
      }) {
  ensurePageStyle();
  installCssResource("/media/korvel/client/auth/auth.css");
  set_name(name);
  get_style_context()->add_class("korvel-auth-page");

  // Without horizontal scrolling the column's requested width becomes a minimum for the window,
  // which is why a narrow column asks for only 100.
  _scroller.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  _scroller.set_hexpand(true);
  _scroller.set_vexpand(true);
  _centre.set_valign(Gtk::ALIGN_CENTER);
  _centre.set_halign(Gtk::ALIGN_FILL);
  _column.set_name("auth-column");
  _column.set_halign(Gtk::ALIGN_CENTER);
  _column.set_margin_top(16);
  _column.set_margin_bottom(16);
  _column.set_size_request(400, -1);
  _centre.pack_start(_column, false, false);
  _scroller.add(_centre);
  // Packed from the end so that a top bar added later still lands above it.
  _front.pack_end(_scroller, true, true);
  _overlay.add(_background);
  _overlay.add_overlay(_front);
  pack_start(_overlay, true, true);
  _overlay.show_all();
}

// For example, 801 gives 400, 800 gives 800 and 60 gives 100.
int AuthPage::columnWidthFor(int windowWidth) { return windowWidth > 800 ? 400 : std::max(100, windowWidth); }

// Unlike setTopBar, this does not show the widget; the caller does.
void AuthPage::addToColumn(Gtk::Widget& widget) {
  // The column may be as wide as the window: keep its content off the edges.
  widget.set_margin_start(16);
  widget.set_margin_end(16);
  _column.pack_start(widget, false, false);
}

void AuthPage::setTopBar(Gtk::Widget& bar) {
  _front.pack_start(bar, false, false);
  bar.show();
}

}  // namespace korvel
