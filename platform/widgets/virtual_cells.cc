#include "platform/widgets/virtual_cells.h"

#include <algorithm>
#include <cmath>

namespace korvel {

namespace {
// Lists waiting for an idle loop to build their cells, in the order they were put off.
std::vector<VirtualCells*>& waiting() {
  static std::vector<VirtualCells*> lists;
  return lists;
}
guint waitingIdle = 0;

bool overlaps(int x, int y, int w, int h, int cx, int cy, int cw, int ch) {
  return x < cx + cw && cx < x + w && y < cy + ch && cy < y + h;
}
}  // namespace

VirtualCells::VirtualCells(Gtk::Orientation scroll, Factory factory, Binder binder)
    : _scroll(scroll), _factory(std::move(factory)), _binder(std::move(binder)) {
  // Across the scroll direction the cells follow the viewport: the content's size there must not
  // hold the window wide (a grid), while a row keeps the height of its cells.
  if (vertical()) set_policy(Gtk::POLICY_EXTERNAL, Gtk::POLICY_AUTOMATIC);
  else set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_NEVER);
  add(_layout);
  _layout.show();
  _layout.set_can_focus(false);
  _valueConn = adjustment()->signal_value_changed().connect([this] {
    update();
    _scrolled.emit();
  });
  _layout.signal_size_allocate().connect(sigc::mem_fun(*this, &VirtualCells::onAllocate), true);
  _layout.signal_key_press_event().connect(sigc::mem_fun(*this, &VirtualCells::onKey), false);
  // Tab must find the cells of a list still waiting out of sight.
  signal_focus().connect(
      [this](Gtk::DirectionType) {
        if (_deferred) build(true);
        return false;
      },
      false);
}

VirtualCells::~VirtualCells() {
  undefer();
  if (_nextFrame) remove_tick_callback(_nextFrame);
  _valueConn.disconnect();
  for (auto& [i, w] : _bound) _layout.remove(*w);
  for (auto& w : _free) _layout.remove(*w);
}

int VirtualCells::lineExtent() const { return (vertical() ? _g.cellHeight : _g.cellWidth) + _g.gapMain; }

void VirtualCells::onAllocate(Gtk::Allocation& a) {
  if (a.get_width() == _viewW && a.get_height() == _viewH) return;
  _viewW = a.get_width();
  _viewH = a.get_height();
  relayout();
  // Sizes set during an allocation wait for the next one, which may never come: place the cells now.
  for (auto& [i, w] : _bound) {
    Gtk::Allocation cell = rectOf(i);
    w->size_allocate(cell);
  }
}

void VirtualCells::relayout() {
  if (_viewW <= 0 || _viewH <= 0) return;
  _g = geometryFor(_viewW, _viewH);
  _g.perLine = std::max(1, _g.perLine);
  _g.cellWidth = std::max(1, _g.cellWidth);
  _g.cellHeight = std::max(1, _g.cellHeight);
  size_t lines = (_count + _g.perLine - 1) / _g.perLine;
  long main = _g.padStart + _g.padEnd + long(lines) * lineExtent() - (lines ? _g.gapMain : 0);
  long cross = 2L * _g.padCross + long(_g.perLine) * (vertical() ? _g.cellWidth : _g.cellHeight) +
               long(_g.perLine - 1) * _g.gapCross;
  if (vertical()) _layout.set_size(guint(std::max<long>(cross, 1)), guint(std::max<long>(main, 1)));
  else _layout.set_size(guint(std::max<long>(main, 1)), guint(std::max<long>(cross, 1)));
  for (auto& [i, w] : _bound) place(*w, i);
  update();
}

Gtk::Allocation VirtualCells::rectOf(size_t index) const {
  long line = long(index / _g.perLine), pos = long(index % _g.perLine);
  long mainAt = _g.padStart + line * lineExtent();
  long crossAt = _g.padCross + pos * ((vertical() ? _g.cellWidth : _g.cellHeight) + _g.gapCross);
  if (vertical()) return Gtk::Allocation(int(crossAt), int(mainAt), _g.cellWidth, _g.cellHeight);
  return Gtk::Allocation(int(mainAt), int(crossAt), _g.cellWidth, _g.cellHeight);
}

void VirtualCells::place(Gtk::Widget& cell, size_t index) {
  auto r = rectOf(index);
  // A size request leaves out the margins; the cell with its margins fills the slot.
  int w = std::max(1, r.get_width() - cell.get_margin_start() - cell.get_margin_end());
  int h = std::max(1, r.get_height() - cell.get_margin_top() - cell.get_margin_bottom());
  int oldW = 0, oldH = 0;
  cell.get_size_request(oldW, oldH);
  if (oldW != w || oldH != h) cell.set_size_request(w, h);
  // A move queues a resize even to the same place; a list that grows at its end would otherwise
  // measure every row again for each batch.
  int x = 0, y = 0;
  gtk_container_child_get(GTK_CONTAINER(_layout.gobj()), GTK_WIDGET(cell.gobj()), "x", &x, "y", &y, nullptr);
  if (x != r.get_x() || y != r.get_y()) _layout.move(cell, r.get_x(), r.get_y());
}

std::pair<size_t, size_t> VirtualCells::rangeFor(double from, double to) const {
  if (_count == 0 || to <= from) return {0, 0};
  double extent = lineExtent();
  long firstLine = std::max(0L, long(std::floor((from - _g.padStart) / extent)));
  long lastLine = std::max(0L, long(std::floor((to - _g.padStart) / extent)));
  size_t first = std::min(_count, size_t(firstLine) * _g.perLine);
  size_t last = std::min(_count, size_t(lastLine + 1) * _g.perLine);
  return {first, last};
}

size_t VirtualCells::visibleCells() const {
  auto adj = vertical() ? const_cast<VirtualCells*>(this)->get_vadjustment()
                        : const_cast<VirtualCells*>(this)->get_hadjustment();
  auto [first, last] = rangeFor(adj->get_value(), adj->get_value() + adj->get_page_size() - 1);
  return last - first;
}

void VirtualCells::on_map() {
  Gtk::ScrolledWindow::on_map();
  update();
}

bool VirtualCells::outOfSight() {
  if (!get_mapped()) return false;
  Gtk::Widget* top = get_toplevel();
  if (!top || !top->get_is_toplevel()) return false;
  int x = 0, y = 0;
  if (!translate_coordinates(*top, 0, 0, x, y)) return false;
  int w = get_allocated_width(), h = get_allocated_height();
  for (Gtk::Widget* a = get_parent(); a && a != top; a = a->get_parent()) {
    if (!dynamic_cast<Gtk::ScrolledWindow*>(a)) continue;
    int ax = 0, ay = 0;
    if (!a->translate_coordinates(*top, 0, 0, ax, ay)) return false;
    if (!overlaps(x, y, w, h, ax, ay, a->get_allocated_width(), a->get_allocated_height())) return true;
  }
  return !overlaps(x, y, w, h, 0, 0, top->get_allocated_width(), top->get_allocated_height());
}

void VirtualCells::defer() {
  if (_deferred) return;
  _deferred = true;
  waiting().push_back(this);
  if (!waitingIdle) waitingIdle = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, &VirtualCells::runDeferred, nullptr, nullptr);
}

void VirtualCells::undefer() {
  if (!_deferred) return;
  _deferred = false;
  auto& lists = waiting();
  lists.erase(std::remove(lists.begin(), lists.end(), this), lists.end());
}

gboolean VirtualCells::runDeferred(gpointer) {
  auto& lists = waiting();
  // One list per pass, so frames and answers get their turn between them; what came into sight
  // meanwhile goes first.
  if (!lists.empty()) {
    auto it = std::find_if(lists.begin(), lists.end(), [](VirtualCells* c) { return !c->outOfSight(); });
    VirtualCells* next = it == lists.end() ? lists.front() : *it;
    next->build(true);
  }
  if (!lists.empty()) return G_SOURCE_CONTINUE;
  waitingIdle = 0;
  return G_SOURCE_REMOVE;
}

void VirtualCells::build(bool force) {
  if (force) undefer();
  if (_updating || _viewW <= 0 || _count == 0) {
    if (_count == 0) setCount(0);
    return;
  }
  _updating = true;
  auto adj = adjustment();
  double page = adj->get_page_size() > 0 ? adj->get_page_size() : (vertical() ? _viewH : _viewW);
  double at = adj->get_value();
  // One line beyond each edge, so a slow scroll never shows an empty cell.
  double margin = lineExtent();
  auto [first, last] = rangeFor(at - margin, at + page + margin);
  for (auto it = _bound.begin(); it != _bound.end();) {
    if (it->first < first || it->first >= last) {
      it->second->hide();
      _free.push_back(std::move(it->second));
      it = _bound.erase(it);
    } else {
      ++it;
    }
  }
  bool missing = false;
  for (size_t i = first; i < last && !missing; ++i) missing = !_bound.count(i);
  // Nothing is built before the list is on the screen: only then is it known whether it is in sight.
  if (missing && !force && (!get_mapped() || outOfSight())) {
    if (get_mapped()) defer();
    _updating = false;
    return;
  }
  // What is in view first, the margin after it; with a budget, new widgets stop there and the
  // rest follow on the next frames.
  auto [shownFirst, shownLast] = rangeFor(at, at + page - 1);
  // The budget is a frame's: updates between two frames share the one of the frame before.
  GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(gobj()));
  gint64 frame = clock ? gdk_frame_clock_get_frame_counter(clock) : -1;
  if (frame != _madeFrame || frame < 0) {
    _madeFrame = frame;
    _madeInFrame = 0;
  }
  size_t& made = _madeInFrame;
  bool more = false;
  auto fill = [&](size_t i) {
    if (_bound.count(i)) return;
    std::unique_ptr<Gtk::Widget> cell;
    if (!_free.empty()) {
      cell = std::move(_free.back());
      _free.pop_back();
    } else {
      if (!force && _buildsPerFrame && made >= _buildsPerFrame) {
        more = true;
        return;
      }
      cell = _factory();
      ++made;
      _layout.put(*cell, 0, 0);
    }
    place(*cell, i);
    _binder(*cell, i);
    cell->show();
    _bound[i] = std::move(cell);
  };
  for (size_t i = shownFirst; i < shownLast; ++i) fill(i);
  for (size_t i = first; i < last; ++i) fill(i);
  if (more && !_nextFrame) {
    _nextFrame = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
      _nextFrame = 0;
      update();
      return false;
    });
  }
  // Spare widgets beyond one line are dropped.
  while (_free.size() > size_t(_g.perLine) * 2) {
    _layout.remove(*_free.back());
    _free.pop_back();
  }
  _updating = false;
}

void VirtualCells::setCount(size_t count) {
  if (count == _count && count != 0) return;
  _count = count;
  for (auto it = _bound.begin(); it != _bound.end();) {
    if (it->first >= _count) {
      it->second->hide();
      _free.push_back(std::move(it->second));
      it = _bound.erase(it);
    } else {
      ++it;
    }
  }
  if (_count == 0) return;
  relayout();
}

void VirtualCells::rebindAll() {
  for (auto& [i, w] : _bound) _binder(*w, i);
}

Gtk::Widget* VirtualCells::cellAt(size_t index) const {
  auto it = _bound.find(index);
  return it == _bound.end() ? nullptr : it->second.get();
}

std::optional<size_t> VirtualCells::indexOf(const Gtk::Widget& cell) const {
  for (auto& [i, w] : _bound)
    if (w.get() == &cell) return i;
  return std::nullopt;
}

void VirtualCells::scrollToIndex(size_t index) {
  if (index >= _count || _viewW <= 0) return;
  auto adj = adjustment();
  double start = _g.padStart + double(index / _g.perLine) * lineExtent();
  double end = start + (vertical() ? _g.cellHeight : _g.cellWidth);
  double page = adj->get_page_size();
  if (start < adj->get_value()) adj->set_value(start);
  else if (end > adj->get_value() + page) adj->set_value(std::min(end - page, adj->get_upper() - page));
  build(true);
}

bool VirtualCells::focusIndex(size_t index) {
  if (index >= _count) return false;
  scrollToIndex(index);
  Gtk::Widget* cell = cellAt(index);
  if (!cell) return false;
  cell->grab_focus();
  return cell->has_focus() || cell->is_focus();
}

bool VirtualCells::onKey(GdkEventKey* event) {
  if (event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SHIFT_MASK)) return false;
  auto step = stepFor(event->keyval, _g);
  if (!step) return false;
  Gtk::Widget* focus = _layout.get_focus_child();
  if (!focus) return false;
  auto at = indexOf(*focus);
  if (!at) return false;
  long target = long(*at) + *step;
  if (target < 0) return false;  // before the first cell: the toolkit moves on to what is before the list
  // Past the last cell the focus stays: the toolkit's own search would go by where the cells were
  // last laid out, which lags behind a fast run of keys, and land on a card back in the list.
  if (target >= long(_count)) return true;
  return focusIndex(size_t(target));
}

}  // namespace korvel
