#!/usr/bin/env python3
"""Generates the service item tree and the factory item table.

Run by hand from this folder:  python3 gen_service_tables.py
It rewrites ulk_service_tree_data.cpp and ulk_factory_table_data.cpp. The
output depends on nothing but this script, so running it again gives the same
files. The script checks the figures the tables must meet before it writes.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


class Node:
    def __init__(self, node_id, size=0, count=0, children=None):
        self.id = node_id
        self.size = size
        self.count = count
        self.children = children  # None for a leaf, else a list

    def is_leaf(self):
        return self.children is None


def leaf(node_id, size, count=1):
    return Node(node_id, size, count if size else 0)


def words(ids, count=1):
    return [leaf(i, 2, count) for i in ids]


def empties(first, n):
    return [leaf(first + i, 0) for i in range(n)]


def node(node_id, children, size=0, count=0):
    return Node(node_id, size, count, children)


def seq(first, n):
    return list(range(first, first + n))


# ---------------------------------------------------------------------------
# Hand-made roots: 0x0002, 0x0004, 0x0008 and 0x1000.

def root_0002():
    return node(0x0002, [
        node(0x0001, words(seq(1, 5)), size=4, count=2),
        node(0x0002, [leaf(0x0001, 1, 6), leaf(0x0002, 2), leaf(0x0003, 0)]),
        node(0x0003, words(seq(1, 4))),
        leaf(0x0004, 4),
        leaf(0x0005, 2, 2),
    ] + empties(0x0006, 5))


def root_0004():
    return node(0x0004, [leaf(1, 2), leaf(2, 2), leaf(3, 1), leaf(4, 1),
                         leaf(5, 0), leaf(6, 0)])


def root_0008():
    return node(0x0008, [
        node(0x0001, [leaf(1, 2), leaf(2, 2), leaf(3, 4)]),
        leaf(0x0002, 2),
        leaf(0x0003, 0),
    ])


def root_1000():
    return node(0x1000, [
        leaf(0x0001, 0),
        node(0x0002, words([0x0001, 0x0002, 0x0005, 0x0007, 0x0008, 0x000A, 0x000B])),
        node(0x0003, empties(1, 8)),
        node(0x0006, words(seq(1, 3))),
        node(0x0008, empties(1, 6)),
        node(0x0009, empties(1, 6)),
        node(0x000A, empties(1, 6)),
        node(0x000B, empties(1, 4)),
        node(0x000C, [
            node(0x0002, [leaf(0x0004, 2, 1), leaf(0x0005, 2, 2), leaf(0x0006, 2, 1),
                          leaf(0x0007, 2, 2), leaf(0x0008, 2, 2), leaf(0x000B, 2, 1)]),
            leaf(0x0003, 0),
        ]),
        node(0x0014, words(seq(1, 11)) + [node(0x0017, empties(1, 21), size=2, count=21)]),
        node(0x0015, empties(1, 6)),
        node(0x0018, [leaf(0x0001, 2), leaf(0x0002, 4)]),
        node(0x0022, words(seq(1, 9))),
        leaf(0x0023, 2),
        node(0x0024, [
            node(0x0001, [node(0x0001, [node(0x0001, [leaf(1, 2), leaf(2, 2), leaf(3, 4)])])]),
        ] + words(seq(2, 7))),
        node(0x0025, words(seq(1, 6))),
        node(0x0026, words(seq(0x0001, 10)) + words(seq(0x000B, 3), 2)
             + words(seq(0x000E, 15)) + [leaf(0x001D, 0)]),
        node(0x0028, [node(0x0001, [leaf(1, 1, 4), leaf(2, 1, 4), leaf(3, 2)]), leaf(0x0002, 4, 2)]),
        node(0x0029, [leaf(0x0001, 4), leaf(0x0002, 2, 2)]),
    ])


# ---------------------------------------------------------------------------
# Generated roots: 0x0001 and 0x0007, from a level plan and a leaf budget.

class Lcg:
    """A small fixed generator, so the output never depends on Python's."""

    def __init__(self, seed):
        self.state = seed

    def next(self, bound):
        self.state = (self.state * 1103515245 + 12345) & 0x7FFFFFFF
        return (self.state >> 8) % bound


def build_root(root_id, levels, leaf_sizes, target_bytes, seed, max_count):
    """levels: interior nodes per level, the root's level first (1).
    leaf_sizes: {element size: number of leaves}. Leaves are dealt to the
    interior nodes in turn, then counts are raised until the root describes
    target_bytes."""
    rng = Lcg(seed)
    root = node(root_id, [])
    interior = [[root]]
    for n in levels[1:]:
        parents = interior[-1]
        made = []
        for j in range(n):
            parent = parents[j * len(parents) // n]
            child = node(0, [])
            parent.children.append(child)
            made.append(child)
        interior.append(made)
    all_interior = [x for lvl in interior for x in lvl]

    # Interior nodes without interior children must get leaves; the others
    # get some too. Sizes are dealt in a fixed mixed order.
    sizes = []
    for size in sorted(leaf_sizes):
        sizes += [size] * leaf_sizes[size]
    order = sorted(range(len(sizes)), key=lambda i: (i * 7919) % len(sizes))
    sizes = [sizes[i] for i in order]
    bare = [x for x in all_interior if not x.children]
    targets = bare + [x for x in all_interior if x.children]
    for i, size in enumerate(sizes):
        if i < len(targets):
            owner = targets[i]
        else:
            owner = all_interior[rng.next(len(all_interior))]
        owner.children.append(leaf(0, size))

    # Ids: each table numbers its children from 1, interior and leaves mixed.
    def number(n):
        if n.is_leaf():
            return
        kids = n.children
        order = sorted(range(len(kids)), key=lambda i: (rng.next(1000), i))
        n.children = [kids[i] for i in order]
        for i, k in enumerate(n.children):
            k.id = i + 1
            number(k)
    number(root)

    # Raise counts until the bytes are met, with steps taken in turn.
    leaves = [x for x in walk(root) if x.is_leaf() and x.size]
    missing = target_bytes - data_bytes(root)
    assert missing >= 0, (hex(root_id), missing)
    steps = [max_count, 64, 48, 32, 16, 12, 8, 6, 4, 3, 2]
    k = 0
    while missing > 0:
        lf = leaves[(k * 37) % len(leaves)]
        k += 1
        if lf.count != 1 or lf.size > 4:
            continue
        for c in steps[k % len(steps):] + [2]:
            if (c - 1) * lf.size <= missing:
                lf.count = c
                missing -= (c - 1) * lf.size
                break
        if k > 100000:
            raise SystemExit("cannot meet the byte target of 0x%04x" % root_id)
    return root


def walk(n):
    yield n
    if not n.is_leaf():
        for k in n.children:
            yield from walk(k)


def data_bytes(n):
    if n.is_leaf():
        return n.size * (n.count & 0xFFFF) if n.size and n.count & 0xFFFF else 0
    return sum(data_bytes(k) for k in n.children)


def find(n, path):
    for pid in path:
        n = next(k for k in n.children if k.id == pid)
    return n


def swap_ids(table, a, b):
    x = next(k for k in table.children if k.id == a)
    y = next((k for k in table.children if k.id == b), None)
    if y is not None:
        y.id = a
    x.id = b


def root_0001():
    levels = [1, 14, 54, 58, 35]
    sizes = {2: 943, 0: 100, 4: 187, 1: 51, 20: 4, 32: 3, 42: 1, 30: 1}
    return build_root(0x0001, levels, sizes, 10630, 20260601, 130)


def root_0007():
    levels = [1, 16, 56, 52, 25]
    sizes = {2: 1006, 0: 98, 4: 60, 1: 20, 20: 3}
    r = build_root(0x0007, levels, sizes, 2496, 20260702, 24)
    pin_twenty(r)
    return r


def pin_twenty(r):
    """Makes 0x0007.0x000D.0x0006.0x0004 a leaf of one 20-byte element."""
    second = [k for k in r.children if not k.is_leaf() and
              any(not g.is_leaf() and len(g.children) >= 4 for g in k.children)][0]
    swap_ids(r, second.id, 0x000D)
    third = [g for g in second.children if not g.is_leaf() and len(g.children) >= 4][0]
    swap_ids(second, third.id, 0x0006)
    fourth = [x for x in third.children if x.is_leaf()][0]
    swap_ids(third, fourth.id, 0x0004)
    # Exchange element size and count with a 20-byte leaf (counts of 20-byte
    # leaves are never raised, so its count is 1): the leaf census and the
    # bytes stay the same.
    if fourth.size != 20:
        other = [x for x in walk(r) if x.is_leaf() and x.size == 20][0]
        assert other.count == 1
        fourth.size, fourth.count, other.size, other.count = 20, 1, fourth.size, fourth.count


def give_interior_sizes(r, picks):
    """Interior nodes that carry an element size and count of their own."""
    for path, size, count in picks:
        n = find(r, path)
        assert not n.is_leaf()
        n.size, n.count = size, count


# ---------------------------------------------------------------------------
# Factory table.

FACTORY_KEY0 = (seq(0x1002, 10) + seq(0x1010, 3) + seq(0x2001, 16) + seq(0x2030, 3)
                + seq(0x2050, 17) + seq(0x3001, 17))

FACTORY_RUNS = [((2, 1), 1347), ((0, 0), 43), ((4, 1), 13), ((2, 2), 8), ((1, 256), 8),
                ((1, 8), 6), ((2, 4), 4), ((1, 64), 4), ((1, 22), 3), ((1, 48), 3),
                ((2, 9), 2), ((1, 6), 2), ((1, 12), 1), ((2, 5), 1), ((4, 2), 1),
                ((1, 512), 1), ((1, 16), 1), ((2, 21), 1), ((2, 6), 1), ((2, 12), 1)]

FACTORY_PINNED = {
    (0x1002, 0x0001, 0x0000): (2, 1),
    (0x2001, 0x0001, 0x0000): (0, 0),
    (0x2060, 0x0012, 0x0001): (2, 2),
    (0x3001, 0x0001, 0x0000): (4, 1),
    (0x3002, 0x0009, 0x0005): (1, 512),
    (0x3005, 0x0009, 0x0000): (1, 256),
    (0x300B, 0x0002, 0x0000): (2, 21),
}

# Second rows of the keys that occur twice; the scan never reaches them.
FACTORY_SHADOWED = [
    ((0x2053, 0x0021, 0x0000), (4, 1)),
    ((0x3001, 0x0001, 0x0000), (2, 1)),
    ((0x3001, 0x0004, 0x000B), (0, 0)),
]


def factory_rows():
    total = sum(n for _, n in FACTORY_RUNS)
    per_key0 = {}
    # Keys: per key0 a run of key1 values, each with a few key2 values.
    n_unique = total - len(FACTORY_SHADOWED)
    keys = []
    base, extra = divmod(n_unique, len(FACTORY_KEY0))
    for i, k0 in enumerate(FACTORY_KEY0):
        n = base + (1 if i < extra else 0)
        ks = []
        k1 = 1
        while len(ks) < n:
            width = 1 + (k0 + k1) % 12
            for k2 in range(width):
                if len(ks) < n:
                    ks.append((k0, k1, k2))
            k1 += 1
        per_key0[k0] = ks
    for k in list(FACTORY_PINNED) + [k for k, _ in FACTORY_SHADOWED]:
        ks = per_key0[k[0]]
        if k not in ks:
            # Replace the last generated key of that key0 with the one needed.
            victim = next(x for x in reversed(ks) if x not in FACTORY_PINNED
                          and x not in [s for s, _ in FACTORY_SHADOWED])
            ks[ks.index(victim)] = k
            ks.sort()
    for k0 in FACTORY_KEY0:
        keys += per_key0[k0]
    assert len(keys) == n_unique and len(set(keys)) == n_unique

    # Runs: the pinned rows and the shadowed rows take theirs; the rare runs
    # spread evenly over the other rows; the rest carry one 16-bit word.
    left = dict(FACTORY_RUNS)
    for run in list(FACTORY_PINNED.values()) + [r for _, r in FACTORY_SHADOWED]:
        left[run] -= 1
    rare = []
    for run, _ in FACTORY_RUNS:
        if run != (2, 1):
            rare += [run] * left[run]
    free = [i for i, k in enumerate(keys) if k not in FACTORY_PINNED]
    runs = [None] * len(keys)
    for i, k in enumerate(keys):
        if k in FACTORY_PINNED:
            runs[i] = FACTORY_PINNED[k]
    step = len(free) / len(rare)
    chosen = {}
    for j, run in enumerate(rare):
        chosen[free[int(j * step + step / 2)]] = run
    for i in free:
        runs[i] = chosen.get(i, (2, 1))
    rows = [k + r + (0, 0) for k, r in zip(keys, runs)]
    # The second row of a duplicated key stands after the last row of its key0.
    for key, run in FACTORY_SHADOWED:
        last = max(i for i, r in enumerate(rows) if r[0] == key[0])
        rows.insert(last + 1, key + run + (0, 0))
    return rows


# ---------------------------------------------------------------------------
# Checks and output.

ROOT_FIGURES = [(0x0001, 1452, 10630), (0x0002, 23, 34), (0x0004, 7, 6),
                (0x0008, 7, 10), (0x0007, 1337, 2496), (0x1000, 173, 208)]


def check_tree(roots):
    for r, (rid, nodes, nbytes) in zip(roots, ROOT_FIGURES):
        assert r.id == rid
        got = sum(1 for _ in walk(r))
        assert got == nodes, (hex(rid), got, nodes)
        assert data_bytes(r) == nbytes, (hex(rid), data_bytes(r), nbytes)
    allnodes = [x for r in roots for x in walk(r)]
    assert len(allnodes) == 2999
    tables = 1 + sum(1 for x in allnodes if not x.is_leaf())
    assert tables == 344, tables
    census = {}
    for x in allnodes:
        if x.is_leaf():
            census[x.size] = census.get(x.size, 0) + 1
    assert census == {2: 2048, 0: 267, 4: 253, 1: 76, 20: 7, 32: 3, 42: 1, 30: 1}, census
    assert max(x.count for x in allnodes) == 130
    sized = [x for x in allnodes if not x.is_leaf() and (x.size or x.count)]
    assert len(sized) == 5
    for x in allnodes:
        if not x.is_leaf():
            assert x.children, "every table holds at least one node"
            ids = [k.id for k in x.children]
            assert len(set(ids)) == len(ids) and 0xFFFF not in ids

    def depth(n):
        return 1 if n.is_leaf() else 1 + max(depth(k) for k in n.children)
    assert max(depth(r) for r in roots) == 6
    lf = find(roots[4], [0x000D, 0x0006, 0x0004])
    assert lf.is_leaf() and (lf.size, lf.count) == (20, 1)


def check_factory(rows):
    assert len(rows) == 1451
    runs = {}
    for r in rows:
        runs[(r[3], r[4])] = runs.get((r[3], r[4]), 0) + 1
        assert (r[5], r[6]) == (0, 0)
    assert runs == dict(FACTORY_RUNS), runs
    key0 = sorted({r[0] for r in rows})
    assert len(key0) == 66 and key0[0] == 0x1002 and key0[-1] == 0x3011
    seen = {}
    for r in rows:
        seen[r[:3]] = seen.get(r[:3], 0) + 1
    dup = sorted(k for k, n in seen.items() if n > 1)
    assert dup == sorted(k for k, _ in FACTORY_SHADOWED) and max(seen.values()) == 2
    for key, run in FACTORY_PINNED.items():
        first = next(r for r in rows if r[:3] == key)
        assert first[3:5] == run, (key, first)


HEAD = """// Generated by gen_service_tables.py; do not edit by hand.
"""


def emit_tree(roots):
    out = [HEAD, '#include "ulk_service_items.h"', '', 'namespace {', '']
    names = {}

    def name(path):
        return "tree_" + "_".join("%04x" % p for p in path)

    def emit(n, path):
        # Children tables first, so each table can point at them.
        for k in n.children:
            if not k.is_leaf():
                emit(k, path + [k.id])
        names[id(n)] = name(path)
        out.append("constexpr item_tree_node %s[] = {" % name(path))
        for k in n.children:
            kids = names[id(k)] if not k.is_leaf() else "nullptr"
            out.append("    {0x%04x, %d, %d, %s}," % (k.id, k.size, k.count, kids))
        out.append("    {0xffff, 0, 0, nullptr},")
        out.append("};")
        out.append("")

    for r in roots:
        emit(r, [r.id])
    out.append("}  // namespace")
    out.append("")
    out.append("extern const item_tree_node service_item_tree[] = {")
    for r in roots:
        out.append("    {0x%04x, %d, %d, %s}," % (r.id, r.size, r.count, names[id(r)]))
    out.append("    {0xffff, 0, 0, nullptr},")
    out.append("};")
    return "\n".join(out) + "\n"


def emit_factory(rows):
    out = [HEAD, '#include "ulk_service_items.h"', '',
           "extern const factory_item_row factory_item_table[] = {"]
    for r in rows:
        out.append("    {0x%04x, 0x%04x, 0x%04x, %d, %d, %d, %d}," % r)
    out.append("    {0xffff, 0, 0, 0, 0, 0, 0},")
    out.append("};")
    return "\n".join(out) + "\n"


def main():
    r0007 = root_0007()
    r0001 = root_0001()
    roots = [r0001, root_0002(), root_0004(), root_0008(), r0007, root_1000()]
    give_interior_sizes(r0001, [([first_interior(r0001)], 1, 16)])
    give_interior_sizes(r0007, [([first_interior(r0007)], 2, 4),
                                ([0x000D, 0x0006], 4, 1)])
    check_tree(roots)
    rows = factory_rows()
    check_factory(rows)
    with open(os.path.join(HERE, "ulk_service_tree_data.cpp"), "w") as f:
        f.write(emit_tree(roots))
    with open(os.path.join(HERE, "ulk_factory_table_data.cpp"), "w") as f:
        f.write(emit_factory(rows))


def first_interior(r):
    return next(k.id for k in r.children if not k.is_leaf())


if __name__ == "__main__":
    sys.exit(main())
