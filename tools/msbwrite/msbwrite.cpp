// Laying message texts out as a binary message file: for each group the
// texts sorted by their stored number, packed greedily into 512-byte data
// blocks, one index entry per data block (its highest number), one master
// entry per index block; then the header.
#include "msbwrite/msbwrite.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>

namespace msbw {

namespace {

// Turns a Spec into the bytes of a message file, and a plain-text source into a Spec. write()
// checks numbers and text lengths, sorts the texts into groups, lets pack() choose the data
// blocks, works out from the block counts where each block goes, and only then allocates the image
// and fills it. pack(), data_block() and max_text() count the space in a block by the same
// formula, so they must change together. write() and parse_source() assign their result only on
// success.
constexpr char kSymbols[] = "abcdefghijklmnopqrstuvwxyz0123456789$_";
constexpr uint32_t kMaxBlocks = 65535;
// Lies above each stored number of the high groups, whose largest is 131070 - 65536 = 65534.
constexpr uint16_t kEmptyHigh = 65535;

void put16(Bytes &b, size_t off, uint16_t v) {
  b[off] = uint8_t(v);
  b[off + 1] = uint8_t(v >> 8);
}
void put32(Bytes &b, size_t off, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[off + i] = uint8_t(v >> (8 * i));
}

// Points into the Spec's texts, so the Spec must stay in place until write() has copied the bytes.
struct Item {
  int32_t stored;
  const Text *t;
};

// One group's data blocks: the items of each block.
std::vector<std::vector<Item>> pack(std::vector<Item> items, unsigned version,
                                    unsigned per_block) {
  std::sort(items.begin(), items.end(),
            [](const Item &a, const Item &b) { return a.stored < b.stored; });
  // The limits are the most entries that fit even when all texts are empty, with one more entry to
  // close the block: 2 + 63 * 8 = 506 in version 3, 2 + 85 * 6 = 512 below it.
  const size_t E = version >= 3 ? 8 : 6, limit = version >= 3 ? 62 : 84;
  const size_t most = per_block && per_block < limit ? per_block : limit;
  std::vector<std::vector<Item>> blocks;
  std::vector<Item> cur;
  size_t bytes = 0;
  for (const Item &it : items) {
    size_t len = it.t->bytes.size();
    // The + 2 counts the new entry and the closing one. In version 3 two texts of 240 bytes share
    // a block, as 2 + 3 * 8 + 480 = 506. An empty block skips the test, because write() has
    // already refused any text that does not fit alone.
    if (!cur.empty() && (cur.size() == most || 2 + (cur.size() + 2) * E + bytes + len > kBlock)) {
      blocks.push_back(std::move(cur));
      cur.clear();
      bytes = 0;
    }
    cur.push_back(it);
    bytes += len;
  }
  if (!cur.empty()) blocks.push_back(std::move(cur));
  return blocks;
}

// Entries grow from the front and the texts follow them in the same order. No length is stored: a
// text ends where the next entry's offset points. One 5-byte text in version 2 has its entry at 2,
// the closing entry at 8, its text at 14 and a closing offset of 19.
Bytes data_block(const std::vector<Item> &items, unsigned version, bool halves) {
  Bytes b(kBlock, 0);
  const size_t E = version >= 3 ? 8 : 6;
  put16(b, 0, uint16_t(items.size()));
  size_t off = 2 + (items.size() + 1) * E;
  for (size_t i = 0; i <= items.size(); ++i) {
    size_t e = 2 + i * E;
    if (i < items.size()) {
      uint32_t s = uint32_t(items[i].stored);
      if (version >= 3) {
        // The parts always add up to s: 7 is stored as 3 and 4 with halves, otherwise as 7 and 0.
        uint16_t p1 = halves ? uint16_t(s / 2) : uint16_t(s);
        put16(b, e, p1);
        put16(b, e + 2, uint16_t(s - p1));
        put16(b, e + 4, items[i].t->attr);
      } else {
        put16(b, e, uint16_t(s));
        put16(b, e + 2, items[i].t->attr);
      }
    }
    put16(b, e + E - 2, uint16_t(off));  // the closing entry ends the last text
    if (i < items.size()) {
      const std::string &s = items[i].t->bytes;
      std::memcpy(&b[off], s.data(), s.size());
      off += s.size();
    }
  }
  return b;
}

}  // namespace

// Room for one text beside its own entry and the closing one: 494 bytes in version 3, 498 below
// it.
size_t max_text(unsigned version) { return kBlock - 2 - 2 * (version >= 3 ? 8 : 6); }

// At most 49 bytes are taken, so the last of the 50 stays zero. Letters lose their case in the
// symbol code, while a plain name keeps its bytes.
bool encode_name(const std::string &name, bool plain, uint8_t out[50], std::string *err) {
  std::memset(out, 0, 50);
  if (name.empty() || name.size() > 49) {
    if (err) *err = "character-set name must have 1 to 49 characters";
    return false;
  }
  for (size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (plain) {
      if (c < 40) {
        if (err) *err = "plain name bytes must be 40 or above";
        return false;
      }
      out[i] = c;
      continue;
    }
    unsigned char l = (c >= 'A' && c <= 'Z') ? c + 32 : c;
    // Codes run from 1 for 'a' to 38 for '_', so '7' becomes 34, and bytes kept as they are start
    // at 40 and cannot collide. A zero byte must skip strchr, which would find the string's
    // terminator.
    const char *p = l ? std::strchr(kSymbols, l) : nullptr;
    if (p)
      out[i] = uint8_t(p - kSymbols + 1);
    else if (c >= 40)
      out[i] = c;
    else {
      if (err) *err = "character-set name holds a byte the code cannot spell";
      return false;
    }
  }
  return true;
}

bool write(const Spec &spec, Image *out, std::string *err) {
  auto fail = [&](const std::string &why) {
    if (err) *err = why;
    return false;
  };
  const unsigned v = spec.version;
  if (v > 3) return fail("format version must be 0 to 3");
  const int32_t top_allowed = v >= 3 ? kMaxNumber : 65535;
  std::vector<Item> groups[4];
  int32_t top = 1;
  for (int kind = 0; kind < 2; ++kind) {
    const std::vector<Text> &texts = kind ? spec.comments : spec.messages;
    // Starts afresh for each kind, so a message and its comment may share a number.
    std::map<int32_t, bool> seen;
    for (const Text &t : texts) {
      if (t.number < 0 || t.number > top_allowed)
        return fail("number " + std::to_string(t.number) + " out of range for version " +
                    std::to_string(v));
      if (seen[t.number]) return fail("number " + std::to_string(t.number) + " given twice");
      seen[t.number] = true;
      if (t.bytes.size() > max_text(v))
        return fail("text of " + std::to_string(t.number) + " is longer than a block holds");
      bool high = t.number >= 65536;
      // Groups 0 and 1 hold messages and comments below 65536, groups 2 and 3 those from 65536 on,
      // less 65536 so that they fit 16 bits.
      groups[(high ? 2 : 0) + kind].push_back({high ? t.number - 65536 : t.number, &t});
      top = std::max(top, t.number);
    }
  }

  std::vector<std::vector<Item>> blocks[4];
  Image im;
  im.version = v;
  // Block 1 is the header. Each group then takes one master block, even when empty, its index
  // blocks and its data blocks.
  uint32_t at = 2;
  const int ngroups = v >= 3 ? 4 : 2;
  for (int g = 0; g < ngroups; ++g) {
    blocks[g] = pack(groups[g], v, spec.per_block);
    Group &gr = im.groups[g];
    gr.data = uint32_t(blocks[g].size());
    // An index block holds 256 two-byte entries, rounded up here. With 300 data blocks and the
    // master at block 2, the index takes blocks 3 and 4, the data starts at 5 and the next group
    // at 305.
    gr.index = (gr.data + 255) / 256;
    gr.master = at;
    gr.first_index = at + 1;
    gr.first_data = at + 1 + gr.index;
    at = gr.first_data + gr.data;
  }
  for (int g = ngroups; g < 4; ++g) im.groups[g] = Group{0, 0, at, at, at};
  // This limit also keeps a group to 256 index blocks, which is what its single master block can
  // list.
  if (at - 1 > kMaxBlocks) return fail("the texts need more than 65535 blocks");

  im.bytes.assign(size_t(at - 1) * kBlock, 0);
  Bytes &b = im.bytes;
  uint8_t name[50];
  if (!encode_name(spec.charset, spec.plain_name, name, err)) return false;
  std::memcpy(&b[hdr::charset], name, 50);
  put32(b, hdr::version, v);
  put32(b, hdr::fixed_one, 1);
  put32(b, hdr::top, uint32_t(top));
  for (int g = 0; g < ngroups; ++g) {
    put32(b, hdr::group[g], 1);
    put32(b, hdr::group[g] + 4, im.groups[g].index);
    put32(b, hdr::group[g] + 8, im.groups[g].data);
  }
  for (int g = 0; g < ngroups; ++g) {
    const Group &gr = im.groups[g];
    std::vector<uint16_t> last;  // highest stored number of each data block
    for (uint32_t k = 0; k < gr.data; ++k) {
      Bytes d = data_block(blocks[g][k], v, spec.split_halves);
      std::memcpy(&b[im.data(g, k)], d.data(), kBlock);
      last.push_back(uint16_t(blocks[g][k].back().stored));
    }
    for (uint32_t j = 0; j < gr.index; ++j) {
      for (uint32_t k = j * 256; k < gr.data && k < (j + 1) * 256; ++k)
        put16(b, im.index(g, j) + 2 * (k - j * 256), last[k]);
      // The last index block may be partly filled, hence the min: with 300 data blocks the two
      // master entries come from last[255] and last[299].
      put16(b, im.master(g) + 2 * j, last[std::min(gr.data, (j + 1) * 256) - 1]);
    }
    if (g >= 2 && gr.data == 0) put16(b, im.master(g), kEmptyHigh);
  }
  *out = std::move(im);
  return true;
}

size_t Image::entry(int g, uint32_t k, unsigned i, unsigned f) const {
  return data(g, k) + 2 + i * entry_size() + 2 * f;
}

// Writing past the end lengthens the image with zeros, whereas get16 throws there.
void Image::set16(size_t off, uint16_t v) {
  if (bytes.size() < off + 2) bytes.resize(off + 2, 0);
  put16(bytes, off, v);
}
void Image::set32(size_t off, uint32_t v) {
  if (bytes.size() < off + 4) bytes.resize(off + 4, 0);
  put32(bytes, off, v);
}
uint16_t Image::get16(size_t off) const { return uint16_t(bytes.at(off) | bytes.at(off + 1) << 8); }
uint32_t Image::get32(size_t off) const {
  return uint32_t(get16(off)) | uint32_t(get16(off + 2)) << 16;
}

bool Image::save(const std::string &path, std::string *err) const {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (f) f.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
  // Closing before the final test lets a failed flush of buffered bytes count as an error.
  if (f) f.close();
  if (!f) {
    if (err) *err = "cannot write " + path;
    return false;
  }
  return true;
}

// ---- Plain-text sources ----

namespace {

bool unescape(const std::string &in, std::string *out, std::string *why) {
  out->clear();
  for (size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c != '\\') {
      out->push_back(c);
      continue;
    }
    if (++i == in.size()) return *why = "a backslash ends the line", false;
    switch (in[i]) {
      case 'n': out->push_back('\n'); break;
      case 't': out->push_back('\t'); break;
      case '\\': out->push_back('\\'); break;
      case 'x': {
        unsigned v = 0;
        int digits = 0;
        // i stops on the last digit used, so the outer loop goes on right after it. \x4f gives 4 *
        // 16 + 15 = 79; a single digit is refused.
        for (; digits < 2 && i + 1 < in.size() && std::isxdigit((unsigned char)in[i + 1]);
             ++digits)
          v = v * 16 + unsigned(std::isdigit((unsigned char)in[i + 1])
                                    ? in[++i] - '0'
                                    : (std::tolower((unsigned char)in[++i]) - 'a' + 10));
        if (digits != 2) return *why = "\\x needs two hex digits", false;
        out->push_back(char(v));
        break;
      }
      default:
        return *why = std::string("unknown escape \\") + in[i], false;
    }
  }
  return true;
}

// Stops once n passes 1000000, so n cannot overflow. Digits left over stay at *pos: 12345678
// yields 1234567, and the caller then meets '8' where it wants a colon. Without a digit, *pos and
// *v stay unchanged.
bool number_of(const std::string &s, size_t *pos, long *v) {
  size_t i = *pos;
  long n = 0;
  while (i < s.size() && std::isdigit((unsigned char)s[i]) && n <= 1000000) n = n * 10 + (s[i++] - '0');
  if (i == *pos) return false;
  *pos = i;
  *v = n;
  return true;
}

}  // namespace

bool parse_source(const std::string &text, Spec *out, std::string *err) {
  Spec spec;
  size_t lineno = 0;
  // A last line without a line feed still counts; the breaks on end == text.size() finish the
  // loop.
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    ++lineno;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto fail = [&](const std::string &why) {
      if (err) *err = "line " + std::to_string(lineno) + ": " + why;
      return false;
    };
    size_t p = line.find_first_not_of(" \t");
    if (p == std::string::npos || line[p] == '#') {
      if (end == text.size()) break;
      continue;
    }
    if (!std::isdigit((unsigned char)line[p])) {
      size_t sp = line.find_first_of(" \t", p);
      std::string key = line.substr(p, sp - p);
      size_t q = sp == std::string::npos ? sp : line.find_first_not_of(" \t", sp);
      std::string val = q == std::string::npos ? "" : line.substr(q);
      while (!val.empty() && (val.back() == ' ' || val.back() == '\t')) val.pop_back();
      if (key == "charset" && !val.empty()) {
        spec.charset = val;
      } else if (key == "version" && val.size() == 1 && val[0] >= '0' && val[0] <= '3') {
        spec.version = unsigned(val[0] - '0');
      } else {
        return fail("expected \"charset NAME\", \"version 0-3\" or \"NUMBER: text\"");
      }
      if (end == text.size()) break;
      continue;
    }
    long number = 0, attr = 0;
    number_of(line, &p, &number);
    bool comment = p < line.size() && line[p] == 'c';
    if (comment) ++p;
    if (p < line.size() && line[p] == '/') {
      ++p;
      if (!number_of(line, &p, &attr) || attr > 65535) return fail("attribute must be 0 to 65535");
    }
    if (p >= line.size() || line[p] != ':') return fail("expected ':' after the number");
    ++p;
    // Drops just one blank, so further leading blanks, and trailing ones, belong to the text.
    if (p < line.size() && line[p] == ' ') ++p;
    // Only the overall maximum is checked here, since a later line or the caller may still change
    // the version; write() applies the version's own limit.
    if (number > kMaxNumber) return fail("number above 131070");
    Text t;
    t.number = int32_t(number);
    t.attr = uint16_t(attr);
    std::string why;
    if (!unescape(line.substr(p), &t.bytes, &why)) return fail(why);
    (comment ? spec.comments : spec.messages).push_back(std::move(t));
    if (end == text.size()) break;
  }
  *out = std::move(spec);
  return true;
}

}  // namespace msbw
