/*
 * Builds the text an edit field shows for a value under a mask. ParseMask reduces the mask to a
 * list of input positions and literals plus two flags. FormatMaskText then lets the save-literals
 * flag choose between weaving literals into bare characters and padding the parts of a value that
 * already contains them. Both fillers read the same item list, and surplus value characters
 * survive in either.
 */
#include "platform/rtl/MaskText.h"

#include <vector>

namespace qd4 {

namespace {

struct TMaskItem {
  bool Input;
  WideChar Literal;
};

struct TMask {
  std::vector<TMaskItem> Items;
  bool Reverse = false;
  bool SaveLiterals = true;
};

bool IsInputChar(WideChar c) {
  switch (c) {
    case u'0':
    case u'9':
    case u'#':
    case u'L':
    case u'l':
    case u'A':
    case u'a':
    case u'C':
    case u'c': return true;
    default: return false;
  }
}

TMask ParseMask(UnicodeStringView m, const TFormatSettings& fs) {
  TMask r;
  size_t i = 0;
  for (; i < m.size(); ++i) {
    WideChar c = m[i];
    // A backslash that ends the mask has nothing to escape, so it falls through and becomes a
    // literal itself.
    if (c == u'\\' && i + 1 < m.size()) {
      r.Items.push_back({false, m[++i]});
    } else if (c == u';') {
      break;
    } else if (c == u'!') {
      r.Reverse = true;
    } else if (c == u'>' || c == u'<') {
      // case directives only affect typing
    } else if (IsInputChar(c)) {
      r.Items.push_back({true, 0});
    } else if (c == u':') {
      r.Items.push_back({false, fs.TimeSeparator});
    } else if (c == u'/') {
      r.Items.push_back({false, fs.DateSeparator});
    } else if (c == u'_') {
      r.Items.push_back({false, u' '});
    } else {
      r.Items.push_back({false, c});
    }
  }
  // i rests on the first unescaped ";" or at the mask's end, where the default of true stays.
  if (i + 1 < m.size()) r.SaveLiterals = m[i + 1] != u'0';
  return r;
}

// The value holds only the typed characters: literals go in between.
UnicodeString InsertLiterals(const TMask& mask, UnicodeStringView value) {
  UnicodeString out;
  if (!mask.Reverse) {
    size_t v = 0;
    for (const TMaskItem& it : mask.Items) {
      if (!it.Input) out.push_back(it.Literal);
      else out.push_back(v < value.size() ? value[v++] : u' ');
    }
    out.append(value.substr(std::min(v, value.size())));
    return out;
  }
  // Filling from the right puts missing blanks on the left: "!000" with "12" collects "21 " and is
  // reversed to " 12". Surplus characters stay in front.
  size_t v = value.size();
  for (auto it = mask.Items.rbegin(); it != mask.Items.rend(); ++it) {
    if (!it->Input) out.push_back(it->Literal);
    else out.push_back(v > 0 ? value[--v] : u' ');
  }
  UnicodeString head(value.substr(0, v));
  return head + UnicodeString(out.rbegin(), out.rend());
}

// The value holds the literals too: each part between two literals is
// padded to the width of its run of input positions.
UnicodeString PadParts(const TMask& mask, UnicodeStringView value) {
  UnicodeString out;
  size_t v = 0, run = 0;
  auto putPart = [&](UnicodeStringView part) {
    if (part.size() < run && mask.Reverse) out.append(run - part.size(), u' ');
    out.append(part);
    if (part.size() < run && !mask.Reverse) out.append(run - part.size(), u' ');
    run = 0;
  };
  for (const TMaskItem& it : mask.Items) {
    if (it.Input) {
      ++run;
      continue;
    }
    // If the literal is missing, this part takes the rest of the value and later parts come out as
    // blanks. With "/" as separator, "00/00" turns "1/2" into "1 /2 ".
    size_t at = value.find(it.Literal, v);
    if (at == UnicodeStringView::npos) at = value.size();
    putPart(value.substr(v, at - v));
    out.push_back(it.Literal);
    v = at < value.size() ? at + 1 : at;
  }
  putPart(value.substr(v));
  return out;
}

}  // namespace

UnicodeString FormatMaskText(UnicodeStringView editMask, UnicodeStringView value, const TFormatSettings& fs) {
  TMask mask = ParseMask(editMask, fs);
  return mask.SaveLiterals ? PadParts(mask, value) : InsertLiterals(mask, value);
}

}  // namespace qd4
