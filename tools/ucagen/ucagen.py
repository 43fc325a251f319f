#!/usr/bin/env python3
"""Makes the collation tables under nls/collate/tables from the Unicode data.

Inputs (Debian packages unicode-cldr-core and unicode-data):
  allkeys_CLDR.txt                the CLDR root collation table
  UnicodeData.txt, DerivedAge.txt, CaseFolding.txt, Blocks.txt, PropList.txt

Character properties are taken for the characters of the table's Unicode
version only, so that the engine and its table agree on what is assigned.

  ucagen.py [--cldr DIR] [--ucd DIR] [--out DIR]

writes uca_tables.h, uca_tables.cpp, unidata_tables.h and unidata_tables.cpp.
The output depends on nothing but the inputs, so CI regenerates and compares.
"""
import argparse
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DEF_OUT = os.path.normpath(os.path.join(HERE, '..', '..', 'nls', 'collate', 'tables'))

# Hangul syllable arithmetic (Unicode chapter 3).
S_BASE, L_BASE, V_BASE, T_BASE = 0xAC00, 0x1100, 0x1161, 0x11A7
L_COUNT, V_COUNT, T_COUNT = 19, 21, 28
N_COUNT = V_COUNT * T_COUNT
S_COUNT = L_COUNT * N_COUNT

# Implicit weight bases of the collation algorithm, by kind; the engine
# knows the kinds by these numbers.
IMPLICIT = [  # (kind, lead weight base, name)
    (0, 0xFBC0, 'unassigned'),
    (1, 0xFB40, 'core Han'),
    (2, 0xFB80, 'other Han'),
    (3, 0xFB00, 'Tangut'),
    (4, 0xFB01, 'Nushu'),
    (5, 0xFB02, 'Khitan'),
]
SINIFORM_BLOCKS = {  # block name -> implicit kind
    'Tangut': 3, 'Tangut Components': 3, 'Tangut Supplement': 3,
    'Nushu': 4, 'Khitan Small Script': 5,
}
CORE_HAN_BLOCKS = ('CJK Unified Ideographs', 'CJK Compatibility Ideographs')
SINIFORM_FIRST = {3: 0x17000, 4: 0x1B170, 5: 0x18B00}  # offsets of the second weight

# Trie values (see uca_tables.h).
T_EXPANSION, T_CONTRACTION, T_DECOMP, T_HANGUL, T_IMPLICIT, T_MARK, T_DECOMP_MARK = 1, 2, 3, 4, 5, 6, 7


def fail(msg):
    sys.exit('ucagen: ' + msg)


def ranges_file(path):
    """Yields (first, last, fields) of a UCD file of code point ranges."""
    with open(path, encoding='utf-8') as f:
        for line in f:
            line = line.split('#', 1)[0].strip()
            if not line:
                continue
            fields = [x.strip() for x in line.split(';')]
            cps = fields[0].split('..')
            first = int(cps[0], 16)
            last = int(cps[1], 16) if len(cps) > 1 else first
            yield first, last, fields[1:]


def version_tuple(text):
    return tuple(int(x) for x in text.split('.'))


class Ucd:
    def __init__(self, ucd_dir, version):
        self.version = version
        self.age_ok = bytearray(0x110000)
        for first, last, f in ranges_file(os.path.join(ucd_dir, 'DerivedAge.txt')):
            if version_tuple(f[0]) <= version:
                for cp in range(first, last + 1):
                    self.age_ok[cp] = 1
        self.ccc = bytearray(0x110000)
        self.mark = bytearray(0x110000)
        self.assigned = bytearray(0x110000)
        self.decomp1 = {}  # canonical one-step decompositions
        with open(os.path.join(ucd_dir, 'UnicodeData.txt'), encoding='utf-8') as f:
            first = None
            for line in f:
                fld = line.rstrip('\n').split(';')
                cp = int(fld[0], 16)
                if fld[1].endswith(', First>'):
                    first = cp
                    continue
                span = range(first, cp + 1) if fld[1].endswith(', Last>') else (cp,)
                first = None
                for c in span:
                    if not self.age_ok[c]:
                        continue
                    self.assigned[c] = 1
                    self.ccc[c] = int(fld[3])
                    self.mark[c] = fld[2] in ('Mn', 'Mc', 'Me')
                if fld[5] and not fld[5].startswith('<') and self.age_ok[cp]:
                    self.decomp1[cp] = [int(x, 16) for x in fld[5].split()]
        self.fold = {}
        for first, last, f in ranges_file(os.path.join(ucd_dir, 'CaseFolding.txt')):
            if f[0] in ('C', 'S') and self.age_ok[first]:
                self.fold[first] = int(f[1], 16)
        self.block = {}
        for first, last, f in ranges_file(os.path.join(ucd_dir, 'Blocks.txt')):
            self.block[f[0]] = (first, last)
        self.unified = bytearray(0x110000)
        for first, last, f in ranges_file(os.path.join(ucd_dir, 'PropList.txt')):
            if f[0] == 'Unified_Ideograph':
                for cp in range(first, last + 1):
                    if self.age_ok[cp]:
                        self.unified[cp] = 1
        self.nfd = {}
        for cp in self.decomp1:
            self.nfd[cp] = self.full(cp)
        for s in range(S_COUNT):
            self.nfd[S_BASE + s] = hangul(S_BASE + s)

    def full(self, cp):
        if cp in self.decomp1:
            out = []
            for c in self.decomp1[cp]:
                out.extend(self.full(c))
            return out
        return [cp]

    def nfd_of(self, seq):
        out = []
        for cp in seq:
            out.extend(self.nfd.get(cp, [cp]))
        # canonical reordering: stable sort of every run of non-starters
        i = 0
        while i < len(out):
            if self.ccc[out[i]] == 0:
                i += 1
                continue
            j = i
            while j < len(out) and self.ccc[out[j]] != 0:
                j += 1
            out[i:j] = sorted(out[i:j], key=lambda c: self.ccc[c])
            i = j
        return out


def hangul(cp):
    s = cp - S_BASE
    out = [L_BASE + s // N_COUNT, V_BASE + (s % N_COUNT) // T_COUNT]
    if s % T_COUNT:
        out.append(T_BASE + s % T_COUNT)
    return out


CE_RE = re.compile(r'\[([.*])([0-9A-F]{4})\.([0-9A-F]{4})\.([0-9A-F]{4})\]')


def read_allkeys(path):
    entries = {}
    version = None
    with open(path, encoding='utf-8') as f:
        for line in f:
            line = line.split('#', 1)[0].strip()
            if not line:
                continue
            if line.startswith('@version'):
                version = line.split()[1]
                continue
            if line.startswith('@'):
                fail('unexpected directive: ' + line)
            cps, ces = line.split(';')
            key = tuple(int(x, 16) for x in cps.split())
            val = []
            for var, p, s, t in CE_RE.findall(ces):
                val.append((int(p, 16), int(s, 16), int(t, 16), var == '*'))
            if not val:
                fail('no elements: ' + line)
            entries[key] = val
    if not version:
        fail('no @version in ' + path)
    return version, entries


def ce32(ce):
    p, s, t, v = ce
    if s > 0x1FF or t > 0x1F:
        fail('weight out of range: %r' % (ce,))
    return p << 16 | s << 7 | t << 2 | (2 if v else 0)


class Node:
    def __init__(self):
        self.ces = None      # list of CEs when a table entry ends here
        self.children = {}   # cp -> Node
        self.index = None


def implicit_ces(cp, kind):
    base = IMPLICIT[kind][1]
    if kind == 0 or kind == 1 or kind == 2:
        aaaa, bbbb = base + (cp >> 15), (cp & 0x7FFF) | 0x8000
    else:
        aaaa, bbbb = base, (cp - SINIFORM_FIRST[kind]) | 0x8000
    return [(aaaa, 0x20, 0x02, False), (bbbb, 0, 0, False)]


class Builder:
    def __init__(self, ucd, entries):
        self.ucd = ucd
        self.entries = entries
        ccc = ucd.ccc
        # Contractions that hold a character with a canonical decomposition
        # can never match decomposed text.
        self.root = {}
        dropped = 0
        for key, ces in entries.items():
            if len(key) == 1:
                continue
            if any(c in ucd.nfd for c in key):
                dropped += 1
                continue
            # A contraction's non-starters rise strictly in class: the
            # engine looks for a discontiguous continuation only in classes
            # above the last one matched.
            last = 0
            for c in key[1:]:
                if ccc[c]:
                    if ccc[c] <= last:
                        fail('contraction with non-rising classes: %r' % (key,))
                    last = ccc[c]
            node = self.root.setdefault(key[0], Node())
            for c in key[1:]:
                node = node.children.setdefault(c, Node())
            node.ces = ces
        for cp, node in self.root.items():
            if (cp,) not in entries:
                fail('contraction starter without an entry: %04X' % cp)
            node.ces = entries[(cp,)]
        self.dropped = dropped
        self.cont = set()  # characters that continue a contraction
        def walk(node):
            for c, ch in node.children.items():
                self.cont.add(c)
                walk(ch)
        for node in self.root.values():
            walk(node)
        # A starter that begins contractions never continues one: its trie
        # value then says all the engine must know of it.
        for cp in self.root:
            if cp in self.cont and not ccc[cp]:
                fail('starter %04X both begins and continues contractions' % cp)
        # Prefixes of contractions ending in a non-starter must be entries.
        def check(node, key):
            for c, ch in node.children.items():
                if ccc[c] and node.ces is None:
                    fail('contraction prefix without an entry: %r' % (key,))
                check(ch, key + (c,))
        for cp, node in self.root.items():
            check(node, (cp,))

    def implicit_kind(self, cp):
        u = self.ucd
        if u.assigned[cp]:
            for name, kind in SINIFORM_BLOCKS.items():
                first, last = u.block[name]
                if first <= cp <= last:
                    return kind
        if u.unified[cp]:
            for name in CORE_HAN_BLOCKS:
                first, last = u.block[name]
                if first <= cp <= last:
                    return 1
            return 2
        return 0

    def single(self, cp):
        """Elements of one decomposed code point, without context."""
        if (cp,) in self.entries:
            return self.entries[(cp,)]
        return implicit_ces(cp, self.implicit_kind(cp))

    def isolated(self, seq):
        """Elements of decomposed text alone, and whether a following
        character could change them (a match that could go on)."""
        ccc = self.ucd.ccc
        n = len(seq)
        removed = [False] * n
        out = []
        extendable = False
        i = 0
        while i < n:
            if removed[i]:
                i += 1
                continue
            node = self.root.get(seq[i])
            if node is None:
                out.extend(self.single(seq[i]))
                i += 1
                continue
            best, best_node, cur, k = i, node, node, i + 1
            while cur.children:
                while k < n and removed[k]:
                    k += 1
                if k >= n:
                    extendable = True
                    break
                ch = cur.children.get(seq[k])
                if ch is None:
                    break
                cur = ch
                if ch.ces is not None:
                    best, best_node = k, ch
                k += 1
            for j in range(i, best + 1):
                removed[j] = True
            node = best_node
            top = 0  # highest class of a skipped non-starter
            k = best + 1
            while k < n and ccc[seq[k]]:
                if not removed[k]:
                    c = ccc[seq[k]]
                    ch = node.children.get(seq[k])
                    if c > top and ch is not None and ch.ces is not None:
                        node = ch
                        removed[k] = True
                    else:
                        top = max(top, c)
                k += 1
            out.extend(node.ces)
            if node.children and all(removed[best + 1:]):
                extendable = True
            i = best + 1
        return out, extendable

    def build(self):
        u = self.ucd
        ces = []            # the element pool (CE32)
        pool = {}

        def ce_ref(lst):
            key = tuple(ce32(c) for c in lst)
            if key not in pool:
                # reuse a run already in the pool when there is one
                pool[key] = len(ces)
                ces.extend(key)
            idx = pool[key]
            if len(key) > 31 or idx >= 1 << 26:
                fail('element run too long')
            return idx << 5 | len(key)

        nodes = []
        children = []

        def same_head(node, first):
            # every entry below begins with the same primary and variable bit
            for ch in node.children.values():
                if ch.ces is not None and (not ch.ces or ch.ces[0][0] != first[0] or ch.ces[0][3] != first[3]):
                    return False
                if not same_head(ch, first):
                    return False
            return True

        def add_node(node):
            node.index = len(nodes)
            nodes.append(None)
            kids = sorted(node.children.items(), key=lambda kv: (u.ccc[kv[0]], kv[0]))
            for c, ch in kids:
                add_node(ch)
            first = len(children)
            for c, ch in kids:
                children.append((c, ch.index, u.ccc[c]))
            flags = 0
            if any(u.ccc[c] for c, _ in kids):
                flags |= 1
            if any(not u.ccc[c] for c, _ in kids):
                flags |= 2
            if node.ces and same_head(node, node.ces[0]):
                flags |= 4
            nodes[node.index] = (ce_ref(node.ces) if node.ces is not None else 0,
                                 first, len(kids), flags)
            if len(kids) > 255:
                fail('too many children')

        for cp in sorted(self.root):
            add_node(self.root[cp])

        marks = []
        decomps = []
        values = [0] * 0x110000
        max_decomp = max(len(d) for d in u.nfd.values())
        max_ces = 0
        direct_mismatch = 0
        for cp in range(0x110000):
            if S_BASE <= cp < S_BASE + S_COUNT:
                values[cp] = T_HANGUL << 1 | 1
                continue
            if cp in u.nfd:
                d = u.nfd[cp]
                lst, ext = self.isolated(d)
                max_ces = max(max_ces, len(lst))
                if (cp,) in self.entries and self.entries[(cp,)] != lst:
                    direct_mismatch += 1
                ref = 0 if ext else ce_ref(lst)
                trail = 1 if u.ccc[d[-1]] else 0
                lead = u.ccc[d[0]] != 0
                values[cp] = len(decomps) << 5 | (T_DECOMP_MARK if lead else T_DECOMP) << 1 | 1
                decomps.append(trail << 31 | ref)
                continue
            lst = self.single(cp)
            max_ces = max(max_ces, len(lst))
            if u.ccc[cp]:
                node = self.root.get(cp)
                marks.append((ce_ref(lst), node.index if node else 0xFFFF, u.ccc[cp]))
                values[cp] = (len(marks) - 1) << 5 | T_MARK << 1 | 1
            elif cp in self.root:
                values[cp] = self.root[cp].index << 5 | T_CONTRACTION << 1 | 1
            elif (cp,) not in self.entries:
                values[cp] = self.implicit_kind(cp) << 5 | T_IMPLICIT << 1 | 1
            elif len(lst) == 1 and cp not in self.cont:
                values[cp] = ce32(lst[0])
            else:
                values[cp] = ce_ref(lst) << 5 | T_EXPANSION << 1 | 1
        for node in nodes:
            max_ces = max(max_ces, node[0] & 31)
        # The comparison passes over a variable character on one side alone
        # when the next code point lies below U+0300: none of those may
        # begin with an element ignorable at the first level only.
        for cp in range(0x300):
            lst = self.entries.get((cp,))
            if lst and not lst[0][0] and (lst[0][1] or lst[0][2]):
                fail('U+%04X begins with a secondary element' % cp)
        # A plain element (the trie value itself) with a primary weight has
        # secondary and tertiary weights too: the comparison steps over runs
        # of them one weight per level and character.
        for cp, v in enumerate(values):
            if not v & 1 and v >> 16 and (not (v >> 7) & 0x1FF or not (v >> 2) & 0x1F):
                fail('plain element of %04X lacks a lower weight' % cp)
        # Conjoining jamo must be plain elements: syllables are weighed
        # through them without a look at their neighbours.
        jamo = (list(range(L_BASE, L_BASE + L_COUNT)) + list(range(V_BASE, V_BASE + V_COUNT)) +
                list(range(T_BASE + 1, T_BASE + T_COUNT)))
        for j in jamo:
            if values[j] & 1:
                fail('jamo %04X is not a plain element' % j)
        # No canonical decomposition puts a starter after a non-starter:
        # segments then always begin at a decomposed starter.
        for cp, d in u.nfd.items():
            for a, b in zip(d, d[1:]):
                if u.ccc[a] and not u.ccc[b]:
                    fail('starter after a non-starter in %04X' % cp)
        max_contraction = max(len(k) for k in self.entries if len(k) > 1)
        cont_classes = sorted({u.ccc[c] for c in self.cont if u.ccc[c]})
        self.out = dict(values=values, ces=ces, nodes=nodes, children=children,
                        marks=marks, decomps=decomps, max_decomp=max_decomp,
                        max_ces=max_ces, cont_classes=cont_classes,
                        max_contraction=max_contraction,
                        direct_mismatch=direct_mismatch)
        return self.out


FLAT = 0x800  # code points below it index the data directly


def build_trie(values, shift):
    """Two-stage trie: index[cp >> shift] is the start of a block of
    1 << shift values in data; equal blocks are stored once. The blocks
    below FLAT come first and in order, so those values are data[cp]."""
    size = 1 << shift
    blocks = {}
    index = []
    data = []
    for start in range(0, FLAT, size):
        blk = tuple(values[start:start + size])
        blocks.setdefault(blk, len(data))
        index.append(len(data) >> shift)
        data.extend(blk)
    for start in range(FLAT, 0x110000, size):
        blk = tuple(values[start:start + size])
        if blk not in blocks:
            blocks[blk] = len(data)
            data.extend(blk)
        index.append(blocks[blk] >> shift)
    if max(index) > 0xFFFF:
        fail('trie index overflow')
    return index, data


def best_trie(values, shifts=(4, 5, 6, 7)):
    best = None
    for sh in shifts:
        index, data = build_trie(values, sh)
        size = 2 * len(index) + 4 * len(data)
        if best is None or size < best[0]:
            best = (size, sh, index, data)
    return best[1:]


def c_array(ctype, name, items, per_line, fmt):
    lines = ['const %s %s[%d] = {' % (ctype, name, len(items))]
    for i in range(0, len(items), per_line):
        lines.append('    ' + ', '.join(fmt(x) for x in items[i:i + per_line]) + ',')
    lines.append('};')
    return '\n'.join(lines)


def hex_fmt(width):
    return lambda v: '0x%0*X' % (width, v)


def write(path, text):
    with open(path, 'w', encoding='utf-8', newline='\n') as f:
        f.write(text)


GENERATED = ('// Generated by tools/ucagen/ucagen.py from %s. Do not edit: run the\n'
             '// generator again.\n')


def emit_uca(out_dir, version, t, shift, index, data, sources):
    h = []
    h.append(GENERATED % sources)
    h.append('''// The collation table: a two-stage trie from code point to a 32-bit value,
// the pool of collation elements, contraction nodes, and the records of
// non-starters and decomposable characters. uca.h says what the values mean.
#ifndef TLW_NLS_COLLATE_TABLES_UCA_TABLES_H
#define TLW_NLS_COLLATE_TABLES_UCA_TABLES_H

#include <cstdint>

namespace tlw::uca::tab {
''')
    h.append('inline constexpr char kVersion[] = "%s";' % version)
    h.append('inline constexpr int kShift = %d;' % shift)
    h.append('inline constexpr uint32_t kFlat = 0x%X;  // below it the value of cp is kData[cp]' % FLAT)
    h.append('inline constexpr int kMaxDecomp = %d;  // code points of a full decomposition' % t['max_decomp'])
    h.append('inline constexpr int kMaxElements = %d;  // elements of one mapping' % t['max_ces'])
    h.append('inline constexpr int kMaxContraction = %d;  // code points of one contraction' % t['max_contraction'])
    h.append('// Implicit weights by kind: lead weight base, and the first code point of')
    h.append('// a siniform block (0: the lead grows with cp >> 15 instead).')
    h.append('inline constexpr uint16_t kImplicitBase[%d] = {%s};' % (
        len(IMPLICIT), ', '.join('0x%04X' % b for _, b, _ in IMPLICIT)))
    h.append('inline constexpr uint32_t kImplicitFirst[%d] = {%s};' % (
        len(IMPLICIT), ', '.join('0x%05X' % SINIFORM_FIRST.get(k, 0) for k, _, _ in IMPLICIT)))
    h.append('// Classes of the non-starters that continue a contraction.')
    h.append('inline constexpr int kContClasses = %d;' % len(t['cont_classes']))
    h.append('''
struct Node {
  uint32_t ces;     // element run (index << 5 | count); count 0: no entry ends here
  uint16_t child;   // first child in kChildren
  uint8_t nchild;
  uint8_t flags;    // 1: a child is a non-starter; 2: a child is a starter; 4: every entry below begins with this one's first primary
};
struct Child {
  uint32_t cp;
  uint16_t node;
  uint8_t ccc;
  uint8_t pad;
};
struct Mark {
  uint32_t ces;     // element run
  uint16_t node;    // contraction node, 0xFFFF for none
  uint8_t ccc;
  uint8_t pad;
};
''')
    h.append('extern const uint16_t kIndex[%d];' % len(index))
    h.append('extern const uint32_t kData[%d];' % len(data))
    h.append('extern const uint32_t kElements[%d];' % len(t['ces']))
    h.append('extern const Node kNodes[%d];' % len(t['nodes']))
    h.append('extern const Child kChildren[%d];' % len(t['children']))
    h.append('extern const Mark kMarks[%d];' % len(t['marks']))
    h.append('// Decomposable characters: bit 31 set when the last code point of the')
    h.append('// decomposition is a non-starter; below it the element run of the whole')
    h.append('// decomposition weighed alone, count 0 when a neighbour can change it.')
    h.append('extern const uint32_t kDecomps[%d];' % len(t['decomps']))
    h.append('extern const uint8_t kContClass[256];  // class -> index, 0xFF for none')
    h.append('\n}  // namespace tlw::uca::tab\n\n#endif')
    write(os.path.join(out_dir, 'uca_tables.h'), '\n'.join(h) + '\n')

    cont = [0xFF] * 256
    for i, c in enumerate(t['cont_classes']):
        cont[c] = i
    c = []
    c.append(GENERATED % sources)
    c.append('#include "nls/collate/tables/uca_tables.h"\n\nnamespace tlw::uca::tab {\n')
    c.append(c_array('uint16_t', 'kIndex', index, 12, hex_fmt(4)))
    c.append(c_array('uint32_t', 'kData', data, 8, hex_fmt(8)))
    c.append(c_array('uint32_t', 'kElements', t['ces'], 8, hex_fmt(8)))
    c.append(c_array('Node', 'kNodes', t['nodes'], 4,
                     lambda n: '{0x%08X, %d, %d, %d}' % n))
    c.append(c_array('Child', 'kChildren', t['children'], 4,
                     lambda ch: '{0x%05X, %d, %d, 0}' % ch))
    c.append(c_array('Mark', 'kMarks', t['marks'], 4,
                     lambda m: '{0x%08X, 0x%04X, %d, 0}' % m))
    c.append(c_array('uint32_t', 'kDecomps', t['decomps'], 8, hex_fmt(8)))
    c.append(c_array('uint8_t', 'kContClass', cont, 16, hex_fmt(2)))
    c.append('\n}  // namespace tlw::uca::tab')
    write(os.path.join(out_dir, 'uca_tables.cpp'), '\n\n'.join(c) + '\n')


def emit_unidata(out_dir, version, ucd, sources):
    # Per code point: ccc in bits 0-7, a mark (Mn, Mc, Me) in bit 8, the
    # decomposition in bits 9-20 and the case folding in bits 21-31, both
    # as indices from 1 (0 for none).
    decomp_list = sorted(cp for cp in ucd.decomp1)
    fold_list = sorted(ucd.fold)
    if len(decomp_list) >= 1 << 12 or len(fold_list) >= 1 << 11:
        fail('property fields too narrow')
    dpool = []
    doff = [0]
    for cp in decomp_list:
        dpool.extend(ucd.nfd[cp])
        doff.append(len(dpool))
    values = [0] * 0x110000
    for cp in range(0x110000):
        values[cp] = ucd.ccc[cp] | (ucd.mark[cp] << 8)
    for i, cp in enumerate(decomp_list):
        values[cp] |= (i + 1) << 9
    for i, cp in enumerate(fold_list):
        values[cp] |= (i + 1) << 21
    shift, index, data = best_trie(values)
    h = []
    h.append(GENERATED % sources)
    h.append('''// Character properties for collation: a two-stage trie from code point to
// a 32-bit record, full canonical decompositions and simple case foldings.
// unidata.h reads them.
#ifndef TLW_NLS_COLLATE_TABLES_UNIDATA_TABLES_H
#define TLW_NLS_COLLATE_TABLES_UNIDATA_TABLES_H

#include <cstdint>

namespace tlw::uni::tab {
''')
    h.append('inline constexpr char kVersion[] = "%s";' % version)
    h.append('inline constexpr int kShift = %d;' % shift)
    h.append('inline constexpr int kMaxDecomp = %d;' % max(len(ucd.nfd[c]) for c in decomp_list))
    h.append('extern const uint16_t kIndex[%d];' % len(index))
    h.append('extern const uint32_t kData[%d];' % len(data))
    h.append('// Decomposition i (from 1) is kDecompPool[kDecompStart[i - 1] .. kDecompStart[i]).')
    h.append('extern const uint16_t kDecompStart[%d];' % len(doff))
    h.append('extern const uint32_t kDecompPool[%d];' % len(dpool))
    h.append('extern const uint32_t kFold[%d];  // folding i (from 1) is kFold[i - 1]' % len(fold_list))
    h.append('\n}  // namespace tlw::uni::tab\n\n#endif')
    write(os.path.join(out_dir, 'unidata_tables.h'), '\n'.join(h) + '\n')
    c = []
    c.append(GENERATED % sources)
    c.append('#include "nls/collate/tables/unidata_tables.h"\n\nnamespace tlw::uni::tab {\n')
    c.append(c_array('uint16_t', 'kIndex', index, 12, hex_fmt(4)))
    c.append(c_array('uint32_t', 'kData', data, 8, hex_fmt(8)))
    c.append(c_array('uint16_t', 'kDecompStart', doff, 12, lambda v: '%d' % v))
    c.append(c_array('uint32_t', 'kDecompPool', dpool, 10, hex_fmt(4)))
    c.append(c_array('uint32_t', 'kFold', [ucd.fold[cp] for cp in fold_list], 10, hex_fmt(4)))
    c.append('\n}  // namespace tlw::uni::tab')
    write(os.path.join(out_dir, 'unidata_tables.cpp'), '\n\n'.join(c) + '\n')


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--cldr', default='/usr/share/unicode/cldr/common/uca')
    ap.add_argument('--ucd', default='/usr/share/unicode')
    ap.add_argument('--out', default=DEF_OUT)
    ap.add_argument('-v', '--verbose', action='store_true')
    a = ap.parse_args()
    version, entries = read_allkeys(os.path.join(a.cldr, 'allkeys_CLDR.txt'))
    ucd = Ucd(a.ucd, version_tuple(version))
    b = Builder(ucd, entries)
    t = b.build()
    shift, index, data = best_trie(t['values'])
    os.makedirs(a.out, exist_ok=True)
    sources = 'allkeys_CLDR.txt (UCA %s) and the UCD' % version
    emit_uca(a.out, version, t, shift, index, data, sources)
    emit_unidata(a.out, version, ucd, 'the UCD, characters of Unicode %s' % version)
    if a.verbose:
        print('entries %d, contractions dropped %d, nodes %d, children %d, marks %d, '
              'decomps %d, elements %d, trie %d+%d (shift %d), direct mismatches %d, '
              'max elements %d, continuation classes %s' % (
                  len(entries), b.dropped, len(t['nodes']), len(t['children']),
                  len(t['marks']), len(t['decomps']), len(t['ces']), len(index),
                  len(data), shift, t['direct_mismatch'], t['max_ces'],
                  t['cont_classes']))


if __name__ == '__main__':
    main()
