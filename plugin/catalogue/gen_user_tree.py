#!/usr/bin/env python3
"""Generates the user item tree.

Run by hand from this folder:  python3 gen_user_tree.py
It rewrites ulk_user_tree_data.cpp. The output depends on nothing but this
script, so running it again gives the same file. The script checks the
figures the tree must meet before it writes.

Shared child tables. The tree's figures count distinct tables and distinct
node records, however many interior nodes point at a table: 183 tables
(the root table and 182 below it) hold 2926 nodes, of which 2677 are
leaves, so 249 interior nodes point at only 182 child tables. The figures
hold only when child tables are shared: here 182 interior nodes each own a
table of their own and 67 further interior nodes point at one of those
tables again. A shared table holds leaves only and every node that points at
it stands at most five levels deep, so the tree has no cycle and its depth
(the longest path from the root table, the root table being level 1) stays
at six. A walk converts a shared table each time it reaches it, so the
bytes of a root count a shared table once per node that points at it.
"""

import os
import sys

from gen_service_tables import Lcg

HERE = os.path.dirname(os.path.abspath(__file__))

ROOT_IDS = [0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006, 0x0007, 0x0101, 0x0601, 0x0703,
            0x0712, 0x000F, 0x0A01, 0x0C01, 0x0D01, 0x1001, 0x2001, 0x2101, 0x2201]

# Tables owned below each root, by level (2 to 6).
TABLE_PLAN = {
    0x0001: [1, 5, 5, 3, 2], 0x0002: [1, 3, 3, 2, 0], 0x0003: [1, 4, 3, 2, 1],
    0x0004: [1, 0, 0, 0, 0], 0x0005: [1, 3, 3, 2, 1], 0x0006: [1, 3, 2, 1, 0],
    0x0007: [1, 4, 4, 2, 1], 0x0101: [1, 4, 4, 2, 1], 0x0601: [1, 3, 3, 2, 1],
    0x0703: [1, 3, 2, 1, 0], 0x0712: [1, 3, 3, 2, 1], 0x000F: [1, 2, 2, 1, 0],
    0x0A01: [1, 3, 3, 2, 1], 0x0C01: [1, 5, 5, 3, 2], 0x0D01: [1, 3, 3, 2, 1],
    0x1001: [1, 4, 4, 3, 2], 0x2001: [1, 3, 2, 1, 1], 0x2101: [1, 2, 2, 1, 0],
    0x2201: [1, 3, 2, 1, 0],
}

LEAF_SIZES = {0: 1101, 1: 770, 2: 656, 4: 139, 8: 5, 25: 2, 28: 2, 6: 1, 256: 1}

# Leaves of the roots whose bytes are fixed; the other roots share the rest.
NAMED_LEAVES = {
    0x0004: {0: 6},
    0x0006: {0: 30, 1: 40, 2: 40, 4: 8},
    0x0703: {0: 30, 1: 30, 2: 40, 4: 6},
    0x0C01: {0: 120, 1: 90, 2: 80, 4: 15, 8: 2, 28: 2, 256: 1},
    0x1001: {0: 100, 1: 80, 2: 60, 4: 15, 8: 2, 25: 2, 6: 1},
}
ROOT_BYTES = {0x0004: 0, 0x0006: 1692, 0x0703: 2048, 0x0C01: 24922, 0x1001: 1036226}

SHARERS = 67
MAX_COUNT = 40960
NODES = 2926
TABLES = 183
DEPTH = 6


class Node:
    def __init__(self, size=0, count=0, table=None):
        self.id = 0
        self.size = size
        self.count = count
        self.table = table  # None for a leaf, else the Table it points at

    def is_leaf(self):
        return self.table is None


class Table:
    def __init__(self, root, level, path):
        self.root = root
        self.level = level
        self.path = path  # ids of the owner's path, fixed once ids are dealt
        self.nodes = []
        self.owner = None
        self.shared = False


def leaf(size):
    return Node(size, 1 if size else 0)


def mixed(items, step):
    """items in a fixed interleaved order."""
    n = len(items)
    if n == 0:
        return []
    order = sorted(range(n), key=lambda i: ((i * step) % n, i))
    return [items[i] for i in order]


def build():
    rng = Lcg(20261230)
    root_table = Table(None, 1, [])
    tables = []  # every table below the root, in the order made
    per_root = {}
    for rid in ROOT_IDS:
        top = Node()
        top.id = rid
        root_table.nodes.append(top)
        levels = []
        parents = [None]
        for depth, n in enumerate(TABLE_PLAN[rid]):
            made = []
            for j in range(n):
                t = Table(rid, depth + 2, None)
                if depth == 0:
                    top.table = t
                    t.owner = top
                else:
                    host = parents[j * len(parents) // n]
                    owner = Node(table=t)
                    host.nodes.append(owner)
                    t.owner = owner
                made.append(t)
                tables.append(t)
            levels.append(made)
            parents = made
        per_root[rid] = [t for lvl in levels for t in lvl]

    # Leaves: the named roots take theirs, the others share what is left.
    left = dict(LEAF_SIZES)
    for sizes in NAMED_LEAVES.values():
        for s, n in sizes.items():
            left[s] -= n
    assert min(left.values()) >= 0, left
    others = [r for r in ROOT_IDS if r not in NAMED_LEAVES]
    rest = mixed([s for s in sorted(left) for _ in range(left[s])], 211)
    allot = {r: [] for r in others}
    for i, s in enumerate(rest):
        allot[others[i % len(others)]].append(s)
    for rid, sizes in NAMED_LEAVES.items():
        allot[rid] = mixed([s for s in sorted(sizes) for _ in range(sizes[s])], 37)

    for rid in ROOT_IDS:
        own = per_root[rid]
        sizes = allot[rid]
        bare = [t for t in own if not t.nodes]
        assert len(sizes) >= len(bare), hex(rid)
        for i, s in enumerate(sizes):
            t = bare[i] if i < len(bare) else own[rng.next(len(own))]
            t.nodes.append(leaf(s))

    # The big leaves stay in tables that no other node points at, and the
    # one leaf of 40960 elements is the first 25-byte leaf of 0x1001.
    big = [n for t in per_root[0x1001] for n in t.nodes if n.is_leaf() and n.size == 25]
    big[0].count = MAX_COUNT

    # Sharers: interior nodes at levels 2 to 5, in tables that own children,
    # each pointing at a leaf-only table of another root.
    targets = [t for t in tables if all(n.is_leaf() for n in t.nodes)
               and all(n.size < 8 for n in t.nodes)]
    hosts = [t for t in tables if t.level <= 5 and t.root != 0x0004 and t not in targets]
    for i in range(SHARERS):
        host = hosts[(i * 131) % len(hosts)]
        k = (i * 89 + 7) % len(targets)
        while targets[k].root == host.root:
            k = (k + 1) % len(targets)
        targets[k].shared = True
        host.nodes.append(Node(table=targets[k]))

    # Ids: each table numbers its nodes from 1, interior and leaves mixed.
    for t in tables:
        order = sorted(range(len(t.nodes)), key=lambda i: (rng.next(1000), i))
        t.nodes = [t.nodes[i] for i in order]
        for i, n in enumerate(t.nodes):
            n.id = i + 1
    fix_paths(root_table)

    for rid, want in ROOT_BYTES.items():
        meet_bytes(root_table.nodes[ROOT_IDS.index(rid)], per_root[rid], want)
    return root_table


def fix_paths(root_table):
    def visit(t, path):
        for n in t.nodes:
            if not n.is_leaf() and n.table.owner is n:
                n.table.path = path + [n.id]
                visit(n.table, n.table.path)
    visit(root_table, [])


def walk_bytes(n):
    if n.is_leaf():
        c = n.count & 0xFFFF
        return n.size * c if n.size and c else 0
    return sum(walk_bytes(k) for k in n.table.nodes)


def meet_bytes(top, own, want):
    """Raises counts of small leaves in unshared tables of one root (each
    reached once) until a walk of the root converts `want` bytes."""
    budget = [n for t in own if not t.shared for n in t.nodes
              if n.is_leaf() and n.size in (1, 2, 4)]
    missing = want - walk_bytes(top)
    assert missing >= 0, (hex(top.id), missing)
    steps = [64, 48, 32, 16, 12, 8, 6, 4, 2, 1]
    k = 0
    while missing > 0:
        if k >= 100 * len(budget):
            raise SystemExit("cannot meet the bytes of 0x%04x" % top.id)
        lf = budget[(k * 37) % len(budget)]
        k += 1
        for c in steps[k % len(steps):]:
            if c * lf.size <= missing:
                lf.count += c
                missing -= c * lf.size
                break
    assert walk_bytes(top) == want


def distinct_tables(root_table):
    seen = {}
    todo = [root_table]
    while todo:
        t = todo.pop()
        if id(t) in seen:
            continue
        seen[id(t)] = t
        todo += [n.table for n in t.nodes if not n.is_leaf()]
    return list(seen.values())


def check(root_table):
    assert [n.id for n in root_table.nodes] == ROOT_IDS
    tabs = distinct_tables(root_table)
    assert len(tabs) == TABLES, len(tabs)
    nodes = [n for t in tabs for n in t.nodes]
    assert len(nodes) == NODES, len(nodes)
    census = {}
    for n in nodes:
        if n.is_leaf():
            census[n.size] = census.get(n.size, 0) + 1
    assert census == LEAF_SIZES, census
    interior = [n for n in nodes if not n.is_leaf()]
    assert len(interior) == NODES - sum(LEAF_SIZES.values())
    assert len({id(n.table) for n in interior}) == TABLES - 1
    assert max(n.count for n in nodes) == MAX_COUNT

    def depth(t):
        return 1 + max([depth(n.table) for n in t.nodes if not n.is_leaf()], default=0)
    assert depth(root_table) == DEPTH
    for t in tabs:
        ids = [n.id for n in t.nodes]
        assert t.nodes and len(set(ids)) == len(ids) and 0xFFFF not in ids
    for rid, want in ROOT_BYTES.items():
        assert walk_bytes(root_table.nodes[ROOT_IDS.index(rid)]) == want, hex(rid)
    # A leaf of three 16-bit words, which the tests look up by its path.
    assert any(n.is_leaf() and (n.size, n.count) == (2, 3) for n in nodes)


HEAD = """// Generated by gen_user_tree.py; do not edit by hand.
"""


def emit(root_table):
    out = [HEAD, '#include "ulk_user_items.h"', '', 'namespace {', '']
    names = {}

    def name(t):
        return "user_tree_" + "_".join("%04x" % p for p in t.path)

    def table(t):
        names[id(t)] = name(t)
        out.append("constexpr item_tree_node %s[] = {" % name(t))
        for n in t.nodes:
            kids = names[id(n.table)] if not n.is_leaf() else "nullptr"
            out.append("    {0x%04x, %d, %d, %s}," % (n.id, n.size, n.count, kids))
        out.append("    {0xffff, 0, 0, nullptr},")
        out.append("};")
        out.append("")

    # Shared tables hold leaves only: they come first, so every node that
    # points at one finds it declared.
    tabs = []

    def order(t):
        for n in t.nodes:
            if not n.is_leaf() and n.table.owner is n:
                order(n.table)
        tabs.append(t)
    order(root_table)
    tabs.pop()  # the root table is the exported one
    for t in [t for t in tabs if t.shared] + [t for t in tabs if not t.shared]:
        table(t)
    out.append("}  // namespace")
    out.append("")
    out.append("extern const item_tree_node user_item_tree[] = {")
    for n in root_table.nodes:
        out.append("    {0x%04x, %d, %d, %s}," % (n.id, n.size, n.count, names[id(n.table)]))
    out.append("    {0xffff, 0, 0, nullptr},")
    out.append("};")
    return "\n".join(out) + "\n"


def main():
    root_table = build()
    check(root_table)
    with open(os.path.join(HERE, "ulk_user_tree_data.cpp"), "w") as f:
        f.write(emit(root_table))


if __name__ == "__main__":
    sys.exit(main())
