#pragma once
#include "platform/embed/plugin_registrar.h"

// Registers the native halves of the plugins, in their fixed order, one registrar each.
void registerGeneratedPlugins(korvel::embed::PluginRegistry* registry);
