// Writer of binary message files (".msb"): from numbered texts,
// attributes and comments it lays out a file of any format version 0 to 3,
// and a test can then change any field, count, offset or length of what it
// wrote to make a broken one. Also reads plain-text message sources and
// GNU message catalogs (".mo"). Not part of libtlwcore.so.
#ifndef TLW_TOOLS_MSBWRITE_H
#define TLW_TOOLS_MSBWRITE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace msbw {

using Bytes = std::vector<uint8_t>;

inline constexpr size_t kBlock = 512;
inline constexpr int32_t kMaxNumber = 131070;

// Header fields (byte offsets in block 1).
namespace hdr {
inline constexpr size_t charset = 0, version = 52, fixed_one = 56, top = 80;
// Master, index and data block counts of groups 1 to 4: at group[g],
// group[g] + 4 and group[g] + 8.
inline constexpr size_t group[4] = {60, 244, 256, 268};
}  // namespace hdr

struct Text {
  int32_t number = 0;
  std::string bytes;  // stored as given, in the file's character set
  uint16_t attr = 0;
};

struct Spec {
  unsigned version = 2;              // 0 to 3; 3 adds numbers from 65536 on
  std::string charset = "US7ASCII";  // set of the message texts
  bool plain_name = false;           // name bytes as given, not in the symbol code
  std::vector<Text> messages, comments;
  unsigned per_block = 0;            // most texts per data block; 0: as many as fit
  // Version 3 stores a number as the sum of two parts; halves puts half in
  // each, so a reader that reads one part alone is caught.
  bool split_halves = true;
};

// Where the groups of a written file lie (block numbers from 1).
struct Group {
  uint32_t index = 0, data = 0;  // block counts
  uint32_t master = 0, first_index = 0, first_data = 0;
};

class Image {
 public:
  Bytes bytes;
  unsigned version = 0;
  Group groups[4];  // groups 1 to 4

  static size_t at(uint32_t block) { return (size_t(block) - 1) * kBlock; }
  size_t master(int g) const { return at(groups[g].master); }
  size_t index(int g, uint32_t j) const { return at(groups[g].first_index + j); }
  size_t data(int g, uint32_t k) const { return at(groups[g].first_data + k); }
  // Offset of field f of entry i of data block k of group g (f: 0 number,
  // then attribute and offset; in version 3 0 and 1 are the number parts).
  size_t entry(int g, uint32_t k, unsigned i, unsigned f) const;
  size_t entry_size() const { return version >= 3 ? 8 : 6; }

  // Overrides for broken files.
  void set16(size_t off, uint16_t v);
  void set32(size_t off, uint32_t v);
  uint16_t get16(size_t off) const;
  uint32_t get32(size_t off) const;
  void resize(size_t n) { bytes.resize(n, 0); }

  bool save(const std::string &path, std::string *err = nullptr) const;
};

// Lays the texts out; false (with a reason) when the format cannot hold
// them: a number out of range for the version, a duplicate, a text too
// long for one block, a name the code cannot spell, too many blocks.
bool write(const Spec &spec, Image *out, std::string *err);

// Longest text one data block holds in a version.
size_t max_text(unsigned version);

// The character-set name as the header stores it (symbol code or plain).
bool encode_name(const std::string &name, bool plain, uint8_t out[50], std::string *err);

// Plain-text message source (see README):
//   # a comment line; blank lines are skipped
//   charset AL32UTF8        set of the texts (default US7ASCII)
//   version 3               format version (default 2)
//   1: text of message 1
//   2/7: message 2 with attribute 7
//   2c: the comment of message 2 (2c/3: with attribute 3)
// A text runs to the end of its line, the blank after the colon left out;
// \n, \t, \\ and \xHH stand for a line feed, a tab, a backslash and a byte.
bool parse_source(const std::string &text, Spec *out, std::string *err);

// ---- GNU message catalogs ----

struct CatalogEntry {
  std::string id;      // the original (context and plural left out)
  std::string plural;  // the original's plural form, or empty
  std::string str;     // the first translated form, or empty
  bool context = false;  // the original came with a context
};
// Entries of a .mo file in catalog order, its header entry left out.
// False for a file that is not a catalog or holds offsets outside itself.
bool read_mo(const std::string &path, std::vector<CatalogEntry> *out, std::string *err);

// Numbered message texts made from the catalogs of several languages: one
// number per original, counted from base + 1 in catalog order over the
// originals any of the languages has, for each catalog (domain) in turn.
// Entries longer than limit bytes in any language are left out.
class CatalogSet {
 public:
  struct Domain {
    std::string name;  // catalog name, e.g. "coreutils"
    int32_t base;      // numbers start at base + 1
  };
  struct Entry {
    int32_t number;
    std::string id, plural;
    std::vector<std::string> str;  // per language; empty: untranslated
  };

  // Reads <localedir>/<lang>/LC_MESSAGES/<domain>.mo for every language.
  bool load(const std::string &localedir, const std::vector<Domain> &domains,
            const std::vector<std::string> &langs, size_t limit, std::string *err);

  const std::vector<Entry> &entries() const { return entries_; }
  // Texts of language i (its translations, the original as the comment),
  // or of the originals for i = -1 (the plural form as the comment).
  std::vector<Text> messages(int lang) const;
  std::vector<Text> comments(int lang) const;
  // Whether every original is plain ASCII.
  bool ascii_ids() const;

 private:
  std::vector<Entry> entries_;
  size_t langs_ = 0;
};

}  // namespace msbw

#endif
