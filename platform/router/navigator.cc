/*
 * Keeps a stack of pages as layers over one another. The first page is the base child; later ones
 * are overlays, full pages in a sliding revealer and dialogs or sheets in a modal layer. Pushes go
 * through pushEntry and removals through removeTop, and both call relayout so that only the top
 * entry takes input. Removed entries are detached at once but destroyed from an idle callback,
 * because the removal often starts inside one of their own signals.
 */
#include "platform/router/navigator.h"

#include "platform/widgets/furniture_style.h"

namespace korvel {
namespace {

constexpr unsigned kTransitionMs = 200;

// The scrim of a dialog or sheet, with the card that holds the page. A click on the scrim (not
// on the card) dismisses when the options allow it.
class ModalLayer : public Gtk::EventBox {
 public:
  ModalLayer(Page& page, const PushOptions& options, std::function<void()> dismiss)
      : _options(options), _dismiss(std::move(dismiss)) {
    set_name(options.presentation == Presentation::Dialog ? "dialog-scrim" : "sheet-scrim");
    get_style_context()->add_class("korvel-scrim");
    set_halign(Gtk::ALIGN_FILL);
    set_valign(Gtk::ALIGN_FILL);
    _card.set_visible_window(false);
    // Presses that the page leaves unhandled end here; passed on, they would reach the scrim's
    // handler and dismiss the layer.
    _card.signal_button_press_event().connect([](GdkEventButton*) { return true; }, false);
    if (options.presentation == Presentation::Dialog) {
      _box.get_style_context()->add_class("korvel-dialog");
      _box.pack_start(page, true, true);
      _card.add(_box);
      _card.set_halign(Gtk::ALIGN_CENTER);
      _card.set_valign(Gtk::ALIGN_CENTER);
      _card.set_margin_start(24);
      _card.set_margin_end(24);
      add(_card);
    } else {
      _box.get_style_context()->add_class("korvel-sheet");
      _scroller.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
      // The sheet is as tall as its page wants, up to the maximum set in the allocation handler
      // below; beyond that the page scrolls.
      _scroller.set_propagate_natural_height(true);
      _scroller.add(page);
      _box.pack_start(_scroller, true, true);
      _card.add(_box);
      _reveal.set_transition_type(Gtk::REVEALER_TRANSITION_TYPE_SLIDE_UP);
      _reveal.set_transition_duration(options.animated ? kTransitionMs : 0);
      _reveal.add(_card);
      _reveal.set_valign(Gtk::ALIGN_END);
      _reveal.set_halign(Gtk::ALIGN_FILL);
      add(_reveal);
      signal_size_allocate().connect([this](Gtk::Allocation& a) {
        auto pad = _box.get_style_context()->get_padding(_box.get_state_flags());
        // The limit is the whole height or nine sixteenths of it, less the box's padding. At
        // height 900 with 16 above and 8 below, a normal sheet gets 506 - 24 = 482.
        int cap = (_options.fullHeight ? a.get_height() : a.get_height() * 9 / 16) - pad.get_top() - pad.get_bottom();
        // Setting the limit causes another allocation; finding the limit unchanged there is what
        // ends the cycle.
        if (cap <= 0 || _scroller.get_max_content_height() == cap || _capIdle.connected()) return;
        // A resize asked for during allocation would be lost; ask right after it.
        _capIdle = Glib::signal_idle().connect([this, cap] {
          _scroller.set_max_content_height(cap);
          return false;
        });
      });
    }
    signal_button_press_event().connect([this](GdkEventButton* e) {
      // A double click also sends a GDK_2BUTTON_PRESS event, which the type test ignores. The call
      // is made on a copy, since dismissing takes this layer off the stack.
      if (e->type == GDK_BUTTON_PRESS && e->button == 1 && _options.barrierDismissible && _dismiss) {
        auto dismiss = _dismiss;
        dismiss();
        return true;
      }
      return true;  // modal: nothing beneath gets the click
    });
  }

  // Shows the parts one by one, as show_all would also reveal widgets that the page keeps hidden.
  // The reveal comes last because a revealer animates only once it is mapped.
  void showParts() {
    _card.show();
    _box.show();
    if (_options.presentation == Presentation::BottomSheet) {
      _scroller.show();
      _reveal.show();
    }
    show();
    if (_options.presentation == Presentation::BottomSheet) _reveal.set_reveal_child(true);
  }
  // A pending idle callback captures this and must not run after the layer is gone.
  ~ModalLayer() override { _capIdle.disconnect(); }

  Gtk::ScrolledWindow* scroller() {
    return _options.presentation == Presentation::BottomSheet ? &_scroller : nullptr;
  }

 private:
  PushOptions _options;
  std::function<void()> _dismiss;
  sigc::connection _capIdle;
  // Outer to inner, so the inner parts go first.
  Gtk::Revealer _reveal;
  // Holds the box and swallows presses, so that only clicks outside it count as clicks on the
  // scrim.
  Gtk::EventBox _card;
  Gtk::Box _box{Gtk::ORIENTATION_VERTICAL};
  Gtk::ScrolledWindow _scroller;
};

// gtk_widget_get_toplevel returns the topmost ancestor even when that is not a window, hence the
// type check. Null means no window or no focus.
GtkWidget* windowFocus(Gtk::Widget& inside) {
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(inside.gobj()));
  return GTK_IS_WINDOW(top) ? gtk_window_get_focus(GTK_WINDOW(top)) : nullptr;
}

}  // namespace

Navigator::Navigator(NavigatorKey* key) : _key(key) {
  ensureFurnitureStyle();
  set_name(key ? "navigator-" + key->label() : "navigator");
  if (_key) _key->_navigator = this;
}

Navigator::~Navigator() {
  // The key is cleared only if it still points here, because a navigator constructed later with
  // the same key has taken it over.
  if (_key && _key->_navigator == this) _key->_navigator = nullptr;
  // The idle source holds a bare pointer to this navigator.
  if (_buryIdle) g_source_remove(_buryIdle);
  std::vector<PopCallback> pending;
  while (!_entries.empty()) {
    Entry e = std::move(_entries.back());
    _entries.pop_back();
    e.page->_navigator = nullptr;
    if (e.onPopped) pending.push_back(std::move(e.onPopped));
    if (auto* parent = e.page->get_parent()) parent->remove(*e.page);
    if (e.layer) Gtk::Container::remove(*e.layer);
  }
  _graveyard.clear();
  // Openers still waiting hear "no result", but not from inside this destructor.
  for (auto& cb : pending) {
    // Each callback moves to the heap, as it runs after this object is gone; the destroy notify
    // frees it once it has run.
    auto* boxed = new PopCallback(std::move(cb));
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer p) -> gboolean {
          (*static_cast<PopCallback*>(p))(std::any{});
          return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer p) { delete static_cast<PopCallback*>(p); });
  }
}

// A page without a route match is identified by its widget name, with an empty location.
RouteInfo Navigator::infoOf(const Page& page) {
  if (auto* m = page.routeMatch()) return RouteInfo{m->pattern, m->location};
  return RouteInfo{page.get_name(), ""};
}

Page& Navigator::push(std::unique_ptr<Page> page, PushOptions options, PopCallback onPopped) {
  return pushEntry(std::move(page), options, std::move(onPopped), true);
}

Page& Navigator::pushEntry(std::unique_ptr<Page> page, PushOptions options, PopCallback onPopped,
                           bool notify) {
  // Read before the new entry joins the stack, while top() is still the page being covered.
  std::optional<RouteInfo> previous;
  if (top()) previous = infoOf(*top());
  Page& p = *page;
  p._navigator = this;
  Entry e;
  e.page = std::move(page);
  e.options = options;
  e.onPopped = std::move(onPopped);
  if (_entries.empty()) {
    p.get_style_context()->add_class("korvel-page");
    add(p);
    p.show();
    _entries.push_back(std::move(e));
  } else if (options.presentation == Presentation::Page) {
    // The reference keeps the focused widget's memory valid even if it is destroyed meanwhile;
    // removeTop checks whether it can still take the focus.
    if (GtkWidget* focus = windowFocus(*this))
      e.opener = std::shared_ptr<GtkWidget>(GTK_WIDGET(g_object_ref(focus)), [](GtkWidget* w) { g_object_unref(w); });
    p.get_style_context()->add_class("korvel-page");
    auto revealer = std::make_unique<Gtk::Revealer>();
    revealer->set_transition_type(Gtk::REVEALER_TRANSITION_TYPE_SLIDE_LEFT);
    revealer->set_transition_duration(options.animated ? kTransitionMs : 0);
    revealer->set_halign(Gtk::ALIGN_FILL);
    revealer->set_valign(Gtk::ALIGN_FILL);
    revealer->add(p);
    // The pages below stay visible during the slide and are hidden by the relayout that runs when
    // it ends.
    revealer->property_child_revealed().signal_changed().connect([this] { relayout(); });
    e.revealer = revealer.get();
    e.layer = std::move(revealer);
    add_overlay(*e.layer);
    p.show();
    e.layer->show();
    auto* r = e.revealer;
    // The entry is stored before the reveal starts, because without animation child_revealed can
    // change at once and relayout has to find the entry.
    _entries.push_back(std::move(e));
    r->set_reveal_child(true);
  } else {
    if (GtkWidget* focus = windowFocus(*this))
      e.opener = std::shared_ptr<GtkWidget>(GTK_WIDGET(g_object_ref(focus)), [](GtkWidget* w) { g_object_unref(w); });
    auto layer = std::make_unique<ModalLayer>(p, options, [this, &p] { close(p); });
    auto* raw = layer.get();
    e.sheetScroller = raw->scroller();
    e.layer = std::move(layer);
    add_overlay(*e.layer);
    p.show();
    _entries.push_back(std::move(e));
    raw->showParts();
    relayout();
    // The keyboard goes into the dialog or sheet, unless the page put it somewhere there itself.
    GtkWidget* focus = windowFocus(*this);
    if (!focus || !gtk_widget_is_ancestor(focus, GTK_WIDGET(p.gobj()))) p.child_focus(Gtk::DIR_TAB_FORWARD);
  }
  relayout();
  // Sent last, so listeners see the finished stack and layout.
  if (notify) emit(RouteEvent{RouteEvent::Kind::Push, infoOf(p), previous});
  return p;
}

bool Navigator::pop(std::any result) {
  if (!canPop()) return false;
  removeTop(std::move(result), true);
  return true;
}

// Entries above the page are popped first, each with an empty result. In a stack A, B, C, closing
// B pops C with nothing and then B with the given result. The bottom page and a page not in the
// stack give false.
bool Navigator::close(Page& page, std::any result) {
  size_t index = _entries.size();
  for (size_t i = 0; i < _entries.size(); ++i)
    if (_entries[i].page.get() == &page) index = i;
  if (index == 0 || index >= _entries.size()) return false;
  while (_entries.size() > index + 1) removeTop({}, true);
  removeTop(std::move(result), true);
  return true;
}

// The pointer leads into the stack, so it should be used before the next push or removal.
const PushOptions* Navigator::optionsOf(const Page& page) const {
  for (const auto& e : _entries)
    if (e.page.get() == &page) return &e.options;
  return nullptr;
}

bool Navigator::topIsDismissibleModal() const {
  if (_entries.size() < 2) return false;
  const auto& o = _entries.back().options;
  return o.presentation != Presentation::Page && o.barrierDismissible;
}

// Needs a non-empty stack. Whatever is used after the burial is taken out of the entry first,
// since bury consumes it.
void Navigator::removeTop(std::any result, bool notify) {
  Entry e = std::move(_entries.back());
  _entries.pop_back();
  e.page->_navigator = nullptr;
  RouteInfo gone = infoOf(*e.page);
  PopCallback cb = std::move(e.onPopped);
  std::shared_ptr<GtkWidget> opener = std::move(e.opener);
  bool modal = e.options.presentation != Presentation::Page;
  bury(std::move(e));
  relayout();
  // The focus went with the page, dialog or sheet: back to what opened it; a dialog or sheet that
  // lost its opener leaves the keyboard in the page now on top.
  if (!windowFocus(*this) && get_toplevel()->get_is_toplevel()) {
    // The opener may have been destroyed, hidden, disabled or moved to another window since, so it
    // gets the focus only if it is still usable in this one.
    GtkWidget* self = GTK_WIDGET(gobj());
    if (opener && gtk_widget_get_toplevel(opener.get()) == gtk_widget_get_toplevel(self) &&
        gtk_widget_is_sensitive(opener.get()) && gtk_widget_is_drawable(opener.get()))
      gtk_widget_grab_focus(opener.get());
    else if (modal && top())
      top()->child_focus(Gtk::DIR_TAB_FORWARD);
  }
  std::optional<RouteInfo> now;
  if (top()) now = infoOf(*top());
  if (notify) emit(RouteEvent{RouteEvent::Kind::Pop, gone, now});
  // The callback runs last and no member is used after it, so it may push or close pages itself.
  if (cb) cb(std::move(result));
}

// Removes from the top down with empty results. Without notify no events are sent, but the
// openers' callbacks still run; a keep of 0 removes the bottom page too.
void Navigator::truncate(size_t keep, bool notify) {
  while (_entries.size() > keep) removeTop({}, notify);
}

void Navigator::bury(Entry e) {
  // Detached now, destroyed once the current signal (often a click inside the page) is over.
  if (auto* parent = e.page->get_parent()) parent->remove(*e.page);
  if (e.layer) Gtk::Container::remove(*e.layer);
  _graveyard.push_back(std::move(e));
  // One idle callback clears everything buried before it runs.
  if (!_buryIdle) {
    _buryIdle = g_idle_add(
        [](gpointer self) -> gboolean {
          auto* nav = static_cast<Navigator*>(self);
          // The id is reset and the list emptied before the entries are destroyed at the end of
          // the callback, so a destructor that buries more schedules a new run.
          nav->_buryIdle = 0;
          auto dead = std::move(nav->_graveyard);
          nav->_graveyard.clear();
          return G_SOURCE_REMOVE;
        },
        this);
  }
}

void Navigator::relayout() {
  size_t n = _entries.size();
  // The topmost full page that has finished arriving hides everything below it.
  size_t cover = 0;
  // Dialogs and sheets do not cover. With a root, an arrived page and a dialog, cover is 1: the
  // root is hidden, the page is visible but insensitive, and the dialog takes input.
  for (size_t i = n; i-- > 1;) {
    const auto& e = _entries[i];
    if (e.options.presentation == Presentation::Page && (!e.revealer || e.revealer->get_child_revealed())) {
      cover = i;
      break;
    }
  }
  for (size_t i = 0; i < n; ++i) {
    Gtk::Widget& w = i == 0 ? static_cast<Gtk::Widget&>(*_entries[0].page) : *_entries[i].layer;
    w.set_visible(i >= cover);
    w.set_sensitive(i + 1 == n);
  }
}

// The search starts at the widget itself, so a navigator passed in is its own answer.
Navigator* Navigator::of(Gtk::Widget& widget) {
  for (Gtk::Widget* w = &widget; w; w = w->get_parent())
    if (auto* nav = dynamic_cast<Navigator*>(w)) return nav;
  return nullptr;
}

// Walks on to the top instead of stopping at the first match, so with nested navigators the
// outermost is returned.
Navigator* Navigator::rootOf(Gtk::Widget& widget) {
  Navigator* found = nullptr;
  for (Gtk::Widget* w = &widget; w; w = w->get_parent())
    if (auto* nav = dynamic_cast<Navigator*>(w)) found = nav;
  return found;
}

}  // namespace korvel
