// The product's settings: the build's values, each replaced by its KORVEL_* variable; the config
// folder stays one folder under the user's config dir whatever the variable says.
#include <gtest/gtest.h>
#include <glib.h>

#include "app/config.h"

namespace {

// The build's value is read with the variable unset and compared again at the end, which shows
// that backendUrl() looks at the environment on each call and keeps nothing from the overridden
// one.
TEST(Config, TheEnvironmentOverridesTheBuildsSettings) {
  g_unsetenv("KORVEL_BACKEND_URL");
  std::string built = korvel::config::backendUrl();
  EXPECT_FALSE(built.empty());
  g_setenv("KORVEL_BACKEND_URL", "http://127.0.0.1:9", TRUE);
  EXPECT_EQ(korvel::config::backendUrl(), "http://127.0.0.1:9");
  g_unsetenv("KORVEL_BACKEND_URL");
  EXPECT_EQ(korvel::config::backendUrl(), built);
}

// Only a plain name replaces the built folder. An empty value, "." and "..", and values holding a
// slash, such as "a/b" or "/etc", fall back to it, so the variable cannot move the settings
// elsewhere.
TEST(Config, TheConfigFolderIsAlwaysOneFolderName) {
  g_unsetenv("KORVEL_CONFIG_FOLDER");
  const std::string built = korvel::config::configFolder();
  ASSERT_FALSE(built.empty());
  struct Case {
    const char* value;
    std::string folder;
  } cases[] = {
      {"korvel-test", "korvel-test"}, {"", built},       {".", built},     {"..", built},
      {"../elsewhere", built},        {"a/b", built},    {"/etc", built},
  };
  for (const auto& c : cases) {
    g_setenv("KORVEL_CONFIG_FOLDER", c.value, TRUE);
    EXPECT_EQ(korvel::config::configFolder(), c.folder) << "[" << c.value << "]";
  }
  g_unsetenv("KORVEL_CONFIG_FOLDER");
}

}  // namespace

// Both variables get the same text, but their defaults differ. The bounds 5 and 600 are taken as
// given, while 0 and 601 are not clamped to the nearest limit: they give 30 and 60, as "x" and an
// empty value do.
TEST(Config, AddonTimeLimitsAreWholeSecondsWithinBounds) {
  struct Case {
    const char* value;
    unsigned meta, catalog;
  } cases[] = {{"5", 5, 5}, {"600", 600, 600}, {"0", 30, 60}, {"601", 30, 60}, {"x", 30, 60}, {"", 30, 60}};
  for (const auto& c : cases) {
    g_setenv("KORVEL_ADDON_TIMEOUT_S", c.value, TRUE);
    g_setenv("KORVEL_ADDON_CATALOG_TIMEOUT_S", c.value, TRUE);
    EXPECT_EQ(korvel::config::addonTimeoutSeconds(), c.meta) << "[" << c.value << "]";
    EXPECT_EQ(korvel::config::addonCatalogTimeoutSeconds(), c.catalog) << "[" << c.value << "]";
  }
  g_unsetenv("KORVEL_ADDON_TIMEOUT_S");
  g_unsetenv("KORVEL_ADDON_CATALOG_TIMEOUT_S");
  EXPECT_EQ(korvel::config::addonTimeoutSeconds(), 30u);
  EXPECT_EQ(korvel::config::addonCatalogTimeoutSeconds(), 60u);
}
