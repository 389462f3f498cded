/*
 * Converts delays between seconds and text: formatDelay() prints tenths unless the value is finer,
 * and parseDelay() normalises typed text, strips a unit and accepts a plain decimal number.
 */
#include "app/features/doc_viewer/video/delay_text.h"

#include <glib.h>

#include <cmath>

namespace korvel {

std::string formatDelay(double seconds) {
  // For 0.08 the nearest tenth is 0.1, which is 0.02 off, so the value itself is printed as "+0.08
  // s"; 2.5 matches its tenth and gives "+2.5 s".
  double tenths = std::round(seconds * 10) / 10;
  if (tenths == 0) tenths = 0;  // no "-0.0"
  char buf[48];
  // Hundredths only where a typed value has them (0.08 s stays 0.08 s).
  bool fine = std::abs(seconds - tenths) > 1e-6;
  g_snprintf(buf, sizeof buf, fine ? "%+.3g s" : "%+.1f s", fine ? seconds : tenths);
  std::string out = buf;
  if (tenths == 0 && !fine) out = "0.0 s";
  return out;
}

std::optional<double> parseDelay(const std::string& text) {
  std::string t;
  for (char c : text)
    if (!g_ascii_isspace(c)) t += c == ',' ? '.' : c;
  if (t.empty()) return std::nullopt;
  double scale = 1;
  auto endsWith = [&](const char* suffix) {
    size_t n = std::char_traits<char>::length(suffix);
    return t.size() > n && g_ascii_strcasecmp(t.c_str() + t.size() - n, suffix) == 0;
  };
  // "ms" is tried first because it also ends in "s": "250 ms" becomes "250" with scale 0.001, so
  // 0.25.
  if (endsWith("ms")) {
    scale = 0.001;
    t.resize(t.size() - 2);
  } else if (endsWith("s")) {
    t.resize(t.size() - 1);
  }
  if (t.empty() || t == "+" || t == "-") return std::nullopt;
  // Digits, one point and a leading sign only: no exponents, hex or names.
  size_t i = (t[0] == '+' || t[0] == '-') ? 1 : 0;
  bool point = false, digit = false;
  for (; i < t.size(); ++i) {
    if (g_ascii_isdigit(t[i])) digit = true;
    else if (t[i] == '.' && !point) point = true;
    else return std::nullopt;
  }
  if (!digit) return std::nullopt;
  double value = g_ascii_strtod(t.c_str(), nullptr) * scale;
  if (!std::isfinite(value) || std::abs(value) > 3600) return std::nullopt;
  // Kept to whole milliseconds.
  return std::round(value * 1000) / 1000;
}

}  // namespace korvel
