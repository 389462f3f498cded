/*
 * Converts markdown to Pango markup in one pass: md4c walks the source and calls the enter, leave
 * and text callbacks, which append to one Out passed along as the user pointer. Enter callbacks
 * write opening tags and spacing, leave callbacks write the matching closing tags, and text is
 * escaped on its way in, so only the callbacks' own tags act as markup. Out also carries the state
 * that spans callbacks: the open lists, the position in a table row and whether a code block is
 * open. If parsing fails, the whole source is shown as escaped plain text.
 */
#include "platform/markdown/markdown_markup.h"

#include <glib.h>
#include <md4c.h>

#include <vector>

namespace korvel {
namespace {

struct Out {
  std::string s;
  // A stack with one entry per open list, innermost last; for a numbered list the entry is the
  // number its next item gets.
  std::vector<int> listCounters;  // -1 for bullets
  bool codeBlock = false;
  int tableCell = 0;

  void text(const char* t, size_t n) {
    char* e = g_markup_escape_text(t, static_cast<gssize>(n));
    s += e;
    g_free(e);
  }
  // Leaves exactly one blank line before the next block however many newlines the last one ended
  // with: "a\n" becomes "a\n\n". Empty output stays empty, so the label does not start with a gap.
  void blockBreak() {
    if (s.empty()) return;
    while (!s.empty() && s.back() == '\n') s.pop_back();
    s += "\n\n";
  }
};

// The attribute is a pointer and a length, not a C string. Escaping also covers quotes, which
// would otherwise end the href value early.
std::string attr(const MD_ATTRIBUTE& a) {
  std::string raw(a.text, a.size);
  char* e = g_markup_escape_text(raw.c_str(), static_cast<gssize>(raw.size()));
  std::string out = e;
  g_free(e);
  return out;
}

// The callbacks return 0 throughout because md4c stops parsing on any other value.
int enterBlock(MD_BLOCKTYPE type, void* detail, void* u) {
  auto* o = static_cast<Out*>(u);
  switch (type) {
    case MD_BLOCK_H: {
      o->blockBreak();
      static const char* sizes[] = {"xx-large", "x-large", "large", "medium", "medium", "medium"};
      unsigned level = static_cast<MD_BLOCK_H_DETAIL*>(detail)->level;
      // Level 1 takes the first size and levels 4 to 6 all give "medium"; the cap keeps the index
      // inside the table.
      o->s += std::string("<span weight=\"bold\" size=\"") + sizes[std::min(level, 6u) - 1] + "\">";
      break;
    }
    case MD_BLOCK_P:
      // Inside a list no break is added, so an item's text stays on the line of its marker.
      if (o->listCounters.empty()) o->blockBreak();
      break;
    case MD_BLOCK_UL:
      if (o->listCounters.empty()) o->blockBreak();
      o->listCounters.push_back(-1);
      break;
    case MD_BLOCK_OL:
      if (o->listCounters.empty()) o->blockBreak();
      o->listCounters.push_back(static_cast<int>(static_cast<MD_BLOCK_OL_DETAIL*>(detail)->start));
      break;
    case MD_BLOCK_LI: {
      if (!o->s.empty() && o->s.back() != '\n') o->s += "\n";
      // Two spaces per outer list: a top-level item gets none, an item one list deeper gets two.
      o->s += std::string(2 * (o->listCounters.size() - 1), ' ');
      // A reference, so the increment below lasts until the next item: a list starting at 3 gives
      // "3. ", then "4. ".
      int& c = o->listCounters.back();
      o->s += c < 0 ? "• " : std::to_string(c++) + ". ";
      break;
    }
    case MD_BLOCK_CODE:
      o->blockBreak();
      o->codeBlock = true;
      o->s += "<tt>";
      break;
    case MD_BLOCK_QUOTE:
      o->blockBreak();
      o->s += "<i>";
      break;
    case MD_BLOCK_HR:
      o->blockBreak();
      o->s += "――――――――";
      break;
    case MD_BLOCK_TR:
      if (!o->s.empty() && o->s.back() != '\n') o->s += "\n";
      o->tableCell = 0;
      break;
    case MD_BLOCK_TH:
    case MD_BLOCK_TD:
      // The separator goes before every cell but the first, giving "a │ b" with none at the row's
      // ends.
      if (o->tableCell++ > 0) o->s += " │ ";
      if (type == MD_BLOCK_TH) o->s += "<b>";
      break;
    case MD_BLOCK_TABLE:
      o->blockBreak();
      break;
    default:
      break;
  }
  return 0;
}

int leaveBlock(MD_BLOCKTYPE type, void*, void* u) {
  auto* o = static_cast<Out*>(u);
  switch (type) {
    case MD_BLOCK_H: o->s += "</span>"; break;
    case MD_BLOCK_UL:
    case MD_BLOCK_OL: o->listCounters.pop_back(); break;
    case MD_BLOCK_CODE:
      while (!o->s.empty() && o->s.back() == '\n') o->s.pop_back();
      // The trailing newlines were removed first so that the tag closes on the last line of code,
      // not on an empty one.
      o->s += "</tt>";
      o->codeBlock = false;
      break;
    case MD_BLOCK_QUOTE:
      while (!o->s.empty() && o->s.back() == '\n') o->s.pop_back();
      o->s += "</i>";
      break;
    case MD_BLOCK_TH: o->s += "</b>"; break;
    default: break;
  }
  return 0;
}

int enterSpan(MD_SPANTYPE type, void* detail, void* u) {
  auto* o = static_cast<Out*>(u);
  switch (type) {
    case MD_SPAN_EM: o->s += "<i>"; break;
    case MD_SPAN_STRONG: o->s += "<b>"; break;
    case MD_SPAN_CODE: o->s += "<tt>"; break;
    case MD_SPAN_DEL: o->s += "<s>"; break;
    case MD_SPAN_A: o->s += "<a href=\"" + attr(static_cast<MD_SPAN_A_DETAIL*>(detail)->href) + "\">"; break;
    // Only the alt text shows, arriving through onText between the brackets: "![cat](x.png)"
    // becomes "[cat]".
    case MD_SPAN_IMG: o->s += "["; break;
    default: break;
  }
  return 0;
}

int leaveSpan(MD_SPANTYPE type, void*, void* u) {
  auto* o = static_cast<Out*>(u);
  switch (type) {
    case MD_SPAN_EM: o->s += "</i>"; break;
    case MD_SPAN_STRONG: o->s += "</b>"; break;
    case MD_SPAN_CODE: o->s += "</tt>"; break;
    case MD_SPAN_DEL: o->s += "</s>"; break;
    case MD_SPAN_A: o->s += "</a>"; break;
    case MD_SPAN_IMG: o->s += "]"; break;
    default: break;
  }
  return 0;
}

int onText(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* u) {
  auto* o = static_cast<Out*>(u);
  switch (type) {
    case MD_TEXT_BR: o->s += "\n"; break;
    // A line wrapped in the source is still one paragraph, so its break becomes a space and the
    // label wraps it anew.
    case MD_TEXT_SOFTBR: o->s += o->codeBlock ? "\n" : " "; break;
    case MD_TEXT_NULLCHAR: o->s += "\xEF\xBF\xBD"; break;
    default: o->text(text, size); break;  // HTML and entities included: shown as text
  }
  return 0;
}

}  // namespace

std::string markdownToMarkup(const std::string& markdown) {
  MD_PARSER parser{};
  parser.abi_version = 0;
  // NOHTML makes md4c report raw HTML as ordinary text, which is then escaped; the autolink flag
  // turns bare URLs into link spans.
  parser.flags = MD_FLAG_NOHTML | MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_PERMISSIVEURLAUTOLINKS;
  parser.enter_block = enterBlock;
  parser.leave_block = leaveBlock;
  parser.enter_span = enterSpan;
  parser.leave_span = leaveSpan;
  parser.text = onText;
  Out out;
  if (md_parse(markdown.data(), static_cast<MD_SIZE>(markdown.size()), &parser, &out) != 0) {
    // Starts from a fresh Out because the first may hold half the text and tags that were never
    // closed.
    Out plain;
    plain.text(markdown.data(), markdown.size());
    return plain.s;
  }
  while (!out.s.empty() && out.s.back() == '\n') out.s.pop_back();
  return out.s;
}

}  // namespace korvel
