/*
 * Supplies the fixed table that pairs an icon's name and code point with a themed symbol for
 * display. The creation page makes one chip per row and later matches chips to rows by position,
 * so both must come from this same list.
 */
#include "app/features/library/library_icons.h"

namespace korvel {

const std::vector<LibraryIcon>& libraryIcons() {
  // The table is built on the first call and shared afterwards, so a returned reference stays
  // valid while the program runs normally. The code point is what a click reports, and it does not
  // identify a row: "library_add" stands twice with 0xe02e, so choosing one marks both chips. The
  // symbol does not identify a row either, since "list" and "view_list" share
  // "view-list-symbolic". The "folder" row holds the same value as kFolderIconCodePoint in the
  // header.
  static const std::vector<LibraryIcon> icons = {
      {"video_collection", 0xe04a, "video-x-generic-symbolic"},
      {"music_note", 0xe405, "audio-x-generic-symbolic"},
      {"movie", 0xe02c, "camera-video-symbolic"},
      {"library_music", 0xe030, "folder-music-symbolic"},
      {"photo_library", 0xe413, "folder-pictures-symbolic"},
      {"book", 0xe865, "accessories-dictionary-symbolic"},
      {"library_books", 0xe02f, "x-office-document-symbolic"},
      {"library_add", 0xe02e, "list-add-symbolic"},
      {"folder", 0xe2c7, "folder-symbolic"},
      {"folder_open", 0xe2c8, "folder-open-symbolic"},
      {"create_new_folder", 0xe2cc, "folder-new-symbolic"},
      {"collections_bookmark", 0xe431, "bookmark-new-symbolic"},
      {"collections", 0xe3b6, "view-grid-symbolic"},
      {"local_library", 0xe54b, "system-users-symbolic"},
      {"headphones", 0xf01f, "audio-headphones-symbolic"},
      {"camera_alt", 0xe3b0, "camera-photo-symbolic"},
      {"slideshow", 0xe41b, "x-office-presentation-symbolic"},
      {"movie_filter", 0xe43a, "media-playlist-shuffle-symbolic"},
      {"featured_video", 0xe06e, "video-display-symbolic"},
      {"category", 0xe574, "applications-other-symbolic"},
      {"inventory", 0xe179, "package-x-generic-symbolic"},
      {"storage", 0xe1db, "drive-harddisk-symbolic"},
      {"library_add", 0xe02e, "list-add-symbolic"},
      {"library_books", 0xe02f, "x-office-document-symbolic"},
      {"list", 0xe896, "view-list-symbolic"},
      {"article", 0xef42, "text-x-generic-symbolic"},
      {"topic", 0xf1c8, "folder-documents-symbolic"},
      {"bookmark", 0xe866, "user-bookmarks-symbolic"},
      {"label", 0xe892, "tag-symbolic"},
      {"turned_in", 0xe8e6, "starred-symbolic"},
      {"palette", 0xe40a, "applications-graphics-symbolic"},
      {"sd_storage", 0xe1c2, "media-flash-symbolic"},
      {"cloud", 0xe2bd, "weather-overcast-symbolic"},
      {"cloud_circle", 0xe2be, "weather-few-clouds-symbolic"},
      {"device_hub", 0xe335, "network-workgroup-symbolic"},
      {"view_module", 0xe8f0, "view-app-grid-symbolic"},
      {"view_list", 0xe8ef, "view-list-symbolic"},
      {"dashboard", 0xe871, "view-paged-symbolic"},
      {"grid_view", 0xe9b0, "view-grid-symbolic"},
      {"apps", 0xe5c3, "view-app-grid-symbolic"},
  };
  return icons;
}

}  // namespace korvel
