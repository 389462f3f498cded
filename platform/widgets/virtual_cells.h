#pragma once
// What the virtualised grid and row share: a scrolled window over a fixed-cell layout that holds
// widgets only for the cells in view plus a margin, and hands them to other indices as the view
// moves. Cells come from a factory and are filled by a binder; arrow keys move the focus from cell
// to cell, building the target first when it is out of view. A list that a surrounding scrolled
// view keeps out of sight (rows further down a page) builds its cells when the loop is idle,
// those in sight first, so the first frame holds only what can be seen; the keyboard entering it
// builds them at once.
#include <gtkmm.h>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace korvel {

class VirtualCells : public Gtk::ScrolledWindow {
 public:
  using Factory = std::function<std::unique_ptr<Gtk::Widget>()>;
  using Binder = std::function<void(Gtk::Widget& cell, size_t index)>;

  ~VirtualCells() override;

  size_t count() const { return _count; }
  // Cells already bound keep their widgets; indices past the new end are released.
  void setCount(size_t count);
  // Binds every cell in view again (the items behind the same indices changed).
  void rebindAll();

  // Widgets made so far (in view, in the margin, or waiting to be reused).
  size_t liveCells() const { return _bound.size() + _free.size(); }
  // Cells wholly or partly inside the viewport now.
  size_t visibleCells() const;
  Gtk::Widget* cellAt(size_t index) const;
  std::optional<size_t> indexOf(const Gtk::Widget& cell) const;
  // Scrolls so that `index` is in view, builds it, and gives it the keyboard focus.
  bool focusIndex(size_t index);
  void scrollToIndex(size_t index);

  // After every change of the scroll position.
  sigc::signal<void()>& signalScrolled() { return _scrolled; }
  Gtk::Layout& layout() { return _layout; }
  // At most `count` new widgets a frame (0: no limit), the first in view first: the first frame
  // of a list whose cells are dear to build would otherwise hold all of them. Reused widgets,
  // focusing a cell and scrolling to one do not wait.
  void setBuildsPerFrame(size_t count) { _buildsPerFrame = count; }
  // Cells are wanted but wait, out of sight, for the loop to be idle.
  bool deferred() const { return _deferred; }

 protected:
  struct Geometry {
    int perLine = 1;     // cells across the scroll direction (grid columns; 1 for a row)
    int cellWidth = 1;
    int cellHeight = 1;
    int gapMain = 0;     // between lines along the scroll direction
    int gapCross = 0;    // between cells of one line
    int padStart = 0, padEnd = 0;  // before the first and after the last line
    int padCross = 0;              // on both sides across
  };
  VirtualCells(Gtk::Orientation scroll, Factory factory, Binder binder);
  // Recomputed on every allocation of the viewport.
  virtual Geometry geometryFor(int viewportWidth, int viewportHeight) const = 0;
  void relayout();
  void on_map() override;
  // The focus moves by this many cells for an arrow key; nothing: the key is not ours.
  virtual std::optional<long> stepFor(guint keyval, const Geometry& g) const = 0;

 private:
  bool vertical() const { return _scroll == Gtk::ORIENTATION_VERTICAL; }
  Glib::RefPtr<Gtk::Adjustment> adjustment() { return vertical() ? get_vadjustment() : get_hadjustment(); }
  void place(Gtk::Widget& cell, size_t index);
  Gtk::Allocation rectOf(size_t index) const;  // in the layout's own coordinates
  void update() { build(false); }
  // With `force`, builds what is wanted even out of sight.
  void build(bool force);
  // Wholly outside the window or outside a scrolled view around it.
  bool outOfSight();
  void defer();
  void undefer();
  static gboolean runDeferred(gpointer);
  void onAllocate(Gtk::Allocation& a);
  bool onKey(GdkEventKey* event);
  std::pair<size_t, size_t> rangeFor(double from, double to) const;  // [first, last)
  int lineExtent() const;                                           // line size plus gap

  Gtk::Orientation _scroll;
  Factory _factory;
  Binder _binder;
  Gtk::Layout _layout;
  Geometry _g;
  int _viewW = 0, _viewH = 0;
  size_t _count = 0;
  std::map<size_t, std::unique_ptr<Gtk::Widget>> _bound;
  std::vector<std::unique_ptr<Gtk::Widget>> _free;
  sigc::signal<void()> _scrolled;
  sigc::connection _valueConn;
  bool _updating = false;
  bool _deferred = false;
  size_t _buildsPerFrame = 0;
  gint64 _madeFrame = -1;
  size_t _madeInFrame = 0;
  guint _nextFrame = 0;
};

}  // namespace korvel
