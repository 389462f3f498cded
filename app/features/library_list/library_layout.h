#pragma once
// Card and grid sizes by the window's width in logical pixels.
namespace korvel {

int getGridResponsiveColumnCount(int width);  // < 600: 3; < 1200: 5; < 2000: 6; else 10
int getGridResponsiveSpacing(int width);      // < 600: 8; < 1200: 16; else 24
int getItemWidth(int width);                  // > 800: 200; else 120
int getListHeight(int width);                 // > 800: 300; else 180

}  // namespace korvel
