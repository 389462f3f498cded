#include "platform/widgets/virtual_cells.h"

#include <algorithm>
#include <cmath>

namespace korvel {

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
}

VirtualCells::~VirtualCells() {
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
  cell.set_size_request(std::max(1, r.get_width() - cell.get_margin_start() - cell.get_margin_end()),
                        std::max(1, r.get_height() - cell.get_margin_top() - cell.get_margin_bottom()));
  _layout.move(cell, r.get_x(), r.get_y());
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

void VirtualCells::update() {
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
  for (size_t i = first; i < last; ++i) {
    if (_bound.count(i)) continue;
    std::unique_ptr<Gtk::Widget> cell;
    if (!_free.empty()) {
      cell = std::move(_free.back());
      _free.pop_back();
    } else {
      cell = _factory();
      _layout.put(*cell, 0, 0);
    }
    place(*cell, i);
    _binder(*cell, i);
    cell->show();
    _bound[i] = std::move(cell);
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
  update();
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
  if (target < 0 || target >= long(_count)) return false;  // leave the list: the toolkit moves on
  return focusIndex(size_t(target));
}

}  // namespace korvel
