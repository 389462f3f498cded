#pragma once
// The poster card of one item: the poster covering a 2 : 3 area (without a poster, or when it
// cannot be read, a placeholder with the item's name), a rating badge when there is a poster and
// a rating, the whole card a button that opens the item.
// Grid and row cells reuse one card for many items through bind().
#include <gtkmm.h>

#include <optional>
#include <string>

#include "app/features/connection/types/meta.h"
#include "platform/image/image_loader.h"
#include "platform/widgets/network_image.h"

namespace korvel {

class StremioCard : public Gtk::Button {
 public:
  explicit StremioCard(ImageLoader& loader = ImageLoader::shared());
  StremioCard(const Meta& item, std::string heroPrefix, std::string connectionId, std::string libraryId,
              ImageLoader& loader = ImageLoader::shared());

  void bind(const Meta& item, std::string heroPrefix, std::string connectionId, std::string libraryId);

  const std::optional<Meta>& item() const { return _item; }
  // Where a press goes, and the transition tag the item page takes over.
  std::string location() const;
  std::string heroTag() const;
  NetworkImage& poster() { return _poster; }
  bool showsBadge() const { return _badge.get_visible(); }
  // The name drawn in place of a missing poster.
  bool showsPlaceholder() const { return _placeholder.get_visible(); }
  Gtk::Label& placeholderName() { return _placeholderName; }

 protected:
  void on_clicked() override;
  // The focus ring goes over the poster, which would hide one drawn beneath it.
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  ImageLoader& _loader;
  std::optional<Meta> _item;
  std::string _heroPrefix, _connectionId, _libraryId;
  Gtk::AspectFrame _area{"", 0.5f, 0.0f, 2.0f / 3.0f, false};
  Gtk::Overlay _overlay;
  NetworkImage _poster;
  Gtk::Box _placeholder{Gtk::ORIENTATION_VERTICAL, 8};
  Gtk::Image _placeholderIcon;
  Gtk::Label _placeholderName;
  Gtk::Box _badge{Gtk::ORIENTATION_HORIZONTAL, 4};
  Gtk::Image _star;
  Gtk::Label _rating;
};

}  // namespace korvel
