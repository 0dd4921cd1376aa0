/*
 * Replaces HTML character references in UTF-16 text with the characters they stand for. HtmlDecode
 * scans once from left to right and hands the text between an "&" and the next ";" to Decode,
 * which looks a name up in a sorted constant table or computes a number digit by digit. A code
 * point that comes back goes to AppendCode, which writes it as one or two code units. An answer of
 * -1 means "not a reference", and the scan then copies the source text unchanged. No state is kept
 * between calls.
 */
#include "scriptlib/host/HtmlDecode.h"

#include <algorithm>
#include <cstdint>

namespace qd4 {

namespace {

// One row of the name table. Decode finds rows by binary search, so a new row must go in at its
// code-unit position, upper-case letters before lower-case ones; a misplaced row can make its own
// name or others impossible to find.
struct TEntity {
  const char16_t* Name;
  char32_t Code;
};

// The HTML 4 entities and &apos;, sorted by name (code-unit order).
const TEntity kEntities[] = {
    {u"AElig", 198},   {u"Aacute", 193},  {u"Acirc", 194},    {u"Agrave", 192},  {u"Alpha", 913},    {u"Aring", 197},
    {u"Atilde", 195},  {u"Auml", 196},    {u"Beta", 914},     {u"Ccedil", 199},  {u"Chi", 935},      {u"Dagger", 8225},
    {u"Delta", 916},   {u"ETH", 208},     {u"Eacute", 201},   {u"Ecirc", 202},   {u"Egrave", 200},   {u"Epsilon", 917},
    {u"Eta", 919},     {u"Euml", 203},    {u"Gamma", 915},    {u"Iacute", 205},  {u"Icirc", 206},    {u"Igrave", 204},
    {u"Iota", 921},    {u"Iuml", 207},    {u"Kappa", 922},    {u"Lambda", 923},  {u"Mu", 924},       {u"Ntilde", 209},
    {u"Nu", 925},      {u"OElig", 338},   {u"Oacute", 211},   {u"Ocirc", 212},   {u"Ograve", 210},   {u"Omega", 937},
    {u"Omicron", 927}, {u"Oslash", 216},  {u"Otilde", 213},   {u"Ouml", 214},    {u"Phi", 934},      {u"Pi", 928},
    {u"Prime", 8243},  {u"Psi", 936},     {u"Rho", 929},      {u"Scaron", 352},  {u"Sigma", 931},    {u"THORN", 222},
    {u"Tau", 932},     {u"Theta", 920},   {u"Uacute", 218},   {u"Ucirc", 219},   {u"Ugrave", 217},   {u"Upsilon", 933},
    {u"Uuml", 220},    {u"Xi", 926},      {u"Yacute", 221},   {u"Yuml", 376},    {u"Zeta", 918},     {u"aacute", 225},
    {u"acirc", 226},   {u"acute", 180},   {u"aelig", 230},    {u"agrave", 224},  {u"alefsym", 8501}, {u"alpha", 945},
    {u"amp", 38},      {u"and", 8743},    {u"ang", 8736},     {u"apos", 39},     {u"aring", 229},    {u"asymp", 8776},
    {u"atilde", 227},  {u"auml", 228},    {u"bdquo", 8222},   {u"beta", 946},    {u"brvbar", 166},   {u"bull", 8226},
    {u"cap", 8745},    {u"ccedil", 231},  {u"cedil", 184},    {u"cent", 162},    {u"chi", 967},      {u"circ", 710},
    {u"clubs", 9827},  {u"cong", 8773},   {u"copy", 169},     {u"crarr", 8629},  {u"cup", 8746},     {u"curren", 164},
    {u"dArr", 8659},   {u"dagger", 8224}, {u"darr", 8595},    {u"deg", 176},     {u"delta", 948},    {u"diams", 9830},
    {u"divide", 247},  {u"eacute", 233},  {u"ecirc", 234},    {u"egrave", 232},  {u"empty", 8709},   {u"emsp", 8195},
    {u"ensp", 8194},   {u"epsilon", 949}, {u"equiv", 8801},   {u"eta", 951},     {u"eth", 240},      {u"euml", 235},
    {u"euro", 8364},   {u"exist", 8707},  {u"fnof", 402},     {u"forall", 8704}, {u"frac12", 189},   {u"frac14", 188},
    {u"frac34", 190},  {u"frasl", 8260},  {u"gamma", 947},    {u"ge", 8805},     {u"gt", 62},        {u"hArr", 8660},
    {u"harr", 8596},   {u"hearts", 9829}, {u"hellip", 8230},  {u"iacute", 237},  {u"icirc", 238},    {u"iexcl", 161},
    {u"igrave", 236},  {u"image", 8465},  {u"infin", 8734},   {u"int", 8747},    {u"iota", 953},     {u"iquest", 191},
    {u"isin", 8712},   {u"iuml", 239},    {u"kappa", 954},    {u"lArr", 8656},   {u"lambda", 955},   {u"lang", 9001},
    {u"laquo", 171},   {u"larr", 8592},   {u"lceil", 8968},   {u"ldquo", 8220},  {u"le", 8804},      {u"lfloor", 8970},
    {u"lowast", 8727}, {u"loz", 9674},    {u"lrm", 8206},     {u"lsaquo", 8249}, {u"lsquo", 8216},   {u"lt", 60},
    {u"macr", 175},    {u"mdash", 8212},  {u"micro", 181},    {u"middot", 183},  {u"minus", 8722},   {u"mu", 956},
    {u"nabla", 8711},  {u"nbsp", 160},    {u"ndash", 8211},   {u"ne", 8800},     {u"ni", 8715},      {u"not", 172},
    {u"notin", 8713},  {u"nsub", 8836},   {u"ntilde", 241},   {u"nu", 957},      {u"oacute", 243},   {u"ocirc", 244},
    {u"oelig", 339},   {u"ograve", 242},  {u"oline", 8254},   {u"omega", 969},   {u"omicron", 959},  {u"oplus", 8853},
    {u"or", 8744},     {u"ordf", 170},    {u"ordm", 186},     {u"oslash", 248},  {u"otilde", 245},   {u"otimes", 8855},
    {u"ouml", 246},    {u"para", 182},    {u"part", 8706},    {u"permil", 8240}, {u"perp", 8869},    {u"phi", 966},
    {u"pi", 960},      {u"piv", 982},     {u"plusmn", 177},   {u"pound", 163},   {u"prime", 8242},   {u"prod", 8719},
    {u"prop", 8733},   {u"psi", 968},     {u"quot", 34},      {u"rArr", 8658},   {u"radic", 8730},   {u"rang", 9002},
    {u"raquo", 187},   {u"rarr", 8594},   {u"rceil", 8969},   {u"rdquo", 8221},  {u"real", 8476},    {u"reg", 174},
    {u"rfloor", 8971}, {u"rho", 961},     {u"rlm", 8207},     {u"rsaquo", 8250}, {u"rsquo", 8217},   {u"sbquo", 8218},
    {u"scaron", 353},  {u"sdot", 8901},   {u"sect", 167},     {u"shy", 173},     {u"sigma", 963},    {u"sigmaf", 962},
    {u"sim", 8764},    {u"spades", 9824}, {u"sub", 8834},     {u"sube", 8838},   {u"sum", 8721},     {u"sup", 8835},
    {u"sup1", 185},    {u"sup2", 178},    {u"sup3", 179},     {u"supe", 8839},   {u"szlig", 223},    {u"tau", 964},
    {u"there4", 8756}, {u"theta", 952},   {u"thetasym", 977}, {u"thinsp", 8201}, {u"thorn", 254},    {u"tilde", 732},
    {u"times", 215},   {u"trade", 8482},  {u"uArr", 8657},    {u"uacute", 250},  {u"uarr", 8593},    {u"ucirc", 251},
    {u"ugrave", 249},  {u"uml", 168},     {u"upsih", 978},    {u"upsilon", 965}, {u"uuml", 252},     {u"weierp", 8472},
    {u"xi", 958},      {u"yacute", 253},  {u"yen", 165},      {u"yuml", 255},    {u"zeta", 950},     {u"zwj", 8205},
    {u"zwnj", 8204},
};

// The character of the reference body between "&" and ";", or -1.
int32_t Decode(UnicodeStringView body) {
  if (body.empty()) return -1;
  // A numeric reference: "#65" leaves the digits "65" in base 10 and "#x41" leaves "41" in base
  // 16, and both give 65.
  if (body[0] == u'#') {
    UnicodeStringView digits = body.substr(1);
    int base = 10;
    if (!digits.empty() && (digits[0] == u'x' || digits[0] == u'X')) base = 16, digits = digits.substr(1);
    // Leading zeros count towards the eight digits, so "#000000065" with nine is refused although
    // its value is small.
    if (digits.empty() || digits.size() > 8) return -1;
    int32_t v = 0;
    for (char16_t ch : digits) {
      int d = ch >= u'0' && ch <= u'9'                 ? ch - u'0'
              : base == 16 && ch >= u'a' && ch <= u'f' ? ch - u'a' + 10
              : base == 16 && ch >= u'A' && ch <= u'F' ? ch - u'A' + 10
                                                       : -1;
      if (d < 0) return -1;
      // Because larger values have already returned, v is at most 0x10FFFF here, and v * 16 + 15
      // is at most 0x10FFFFF, far inside int32_t. Checking only after the loop would lose that
      // bound.
      v = v * base + d;
      if (v > 0x10FFFF) return -1;
    }
    // The range D800 to DFFF holds UTF-16 surrogate halves; letting one through would put half a
    // pair into the result.
    if (v == 0 || (v >= 0xD800 && v <= 0xDFFF)) return -1;
    return v;
  }
  // The search gives the first name not less than body, which may be merely its neighbour: "ampx"
  // lands on "and". The equality test below rejects that. Letter case counts, since "Dagger" is
  // 8225 and "dagger" 8224.
  auto it = std::lower_bound(std::begin(kEntities), std::end(kEntities), body,
                             [](const TEntity& e, UnicodeStringView n) { return UnicodeStringView(e.Name) < n; });
  if (it == std::end(kEntities) || UnicodeStringView(it->Name) != body) return -1;
  return static_cast<int32_t>(it->Code);
}

// Appends a code point that Decode accepted. Above 0xFFFF it becomes a surrogate pair: 0x1F600
// less 0x10000 is 0xF600, whose upper bits 0x3D give 0xD83D and whose low ten bits 0x200 give
// 0xDE00.
void AppendCode(UnicodeString& out, int32_t c) {
  if (c < 0x10000) {
    out += static_cast<char16_t>(c);
  } else {
    c -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (c >> 10));
    out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  }
}

}  // namespace

UnicodeString HtmlDecode(UnicodeStringView s) {
  if (s.find(u'&') == UnicodeStringView::npos) return UnicodeString(s);
  UnicodeString out;
  // One reservation is enough, because a decoded reference is shorter than its source: "&lt;"
  // turns four units into one, "&#x10000;" nine into two.
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    if (s[i] == u'&') {
      // The longest entity name is 8 characters and "&#x10FFFF;" the longest number.
      const size_t semi = s.find(u';', i + 1);
      // Ten characters fit "#x" with the eight digits that Decode accepts at most, so text up to a
      // distant ";" is never looked up. In "&amp;" at i = 0, semi is 4 and the length 3.
      if (semi != UnicodeStringView::npos && semi - i - 1 <= 10) {
        const int32_t c = Decode(s.substr(i + 1, semi - i - 1));
        if (c >= 0) {
          AppendCode(out, c);
          // Continues behind the ";", so decoded output is not decoded again: "&amp;lt;" gives
          // "&lt;" and not "<".
          i = semi + 1;
          continue;
        }
      }
    }
    // Moves on by a single unit even after a failed "&", so a later reference is still found:
    // "&x&lt;" gives "&x<".
    out += s[i++];
  }
  return out;
}

}  // namespace qd4
