#!/usr/bin/env python3
"""The side-by-side table: every row run against its peer in one run.

Started by bench/table.sh, which builds the programs; the knobs are listed
there. Each row runs BENCH_ROUNDS times; within a round ours and the peer run
one after the other, the order swapped every round. The times are the medians
of the rounds; the ratio (our time / peer time) is the median of the
per-round ratios, with the lowest and highest beside it. Caches are warm: the
files a row reads are read once before its rounds (and the rows before it have
just written them). What the two sides report about the rows they saw
(counts, sums, hashes) must agree, or the run fails; so does a missing peer.
"""
import os
import shutil
import statistics
import subprocess
import sys
import time

ENV = os.environ
N = int(ENV.get("BENCH_N", "1000000"))
ROUNDS = int(ENV.get("BENCH_ROUNDS", "3"))
EQ_SMALL = 10000                                   # the second EQ table's size
QUERIES = int(ENV.get("BENCH_QUERIES", "10000"))   # EQ and B+tree lookups
MEMOS = int(ENV.get("BENCH_MEMOS", "100000"))
VAL_N = int(ENV.get("BENCH_VAL_N", str(min(100000, max(N // 10, 1000)))))  # a tenth of N, at most 100,000
MEM_N = int(ENV.get("BENCH_MEM_N", str(N)))
BUILD = ENV["BENCH_BUILD"]
WORK = ENV["BENCH_WORK"]
PEERBIN = ENV["BENCH_PEERBIN"]
ROWS = os.path.join(BUILD, "bench", "bench_rows")
LEDGERLY = os.path.join(BUILD, "tools", "ledgerly")
VALUATION = os.path.join(BUILD, "reports", "valuation")
VAL_RSS_GOAL_MB, INDEX_RSS_GOAL_MB = 30, 64


def fail(msg):
    print(f"table: {msg}", file=sys.stderr)
    sys.exit(1)


def note(msg):
    print(msg, file=sys.stderr, flush=True)


def run(cmd, out=subprocess.PIPE, env=None):
    p = subprocess.run(list(map(str, cmd)), stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.PIPE, text=True,
                       env=env)
    if p.returncode != 0:
        fail(f"{' '.join(map(str, cmd))} failed ({p.returncode}): {p.stderr.strip()[-500:]}")
    return p.stdout


def parse(text):
    """The T/CHK/RSS lines of a timing program."""
    r = {"T": {}, "CHK": {}, "RSS": 0}
    for line in (text or "").splitlines():
        p = line.split()
        if len(p) == 2 and p[0] == "T":
            r["T"][""] = float(p[1])
        elif len(p) >= 3 and p[0] == "T":
            r["T"][p[1]] = float(p[2])
        elif len(p) >= 3 and p[0] == "CHK":
            r["CHK"][p[1]] = p[2]
        elif len(p) == 2 and p[0] == "RSS":
            r["RSS"] = int(p[1])
    return r


def warm(paths):
    """Reads the files (or the files of the folders) once: the rounds find them in the page cache."""
    for p in paths:
        files = [os.path.join(d, f) for d, _, fs in os.walk(p) for f in fs] if os.path.isdir(p) else [p]
        for f in files:
            with open(f, "rb") as fh:
                while fh.read(1 << 20):
                    pass


def prog(*args):
    """One timed step of bench_rows."""
    return lambda: parse(run([ROWS, *map(str, args)]))


def process(cmd, outfile, env=None, check_file=None):
    """A whole program timed from outside (wall time, start-up included), stdout to outfile."""
    def side():
        if check_file and os.path.exists(check_file):
            os.remove(check_file)
        with open(outfile, "w") as fh:
            t0 = time.monotonic()
            run(cmd, out=fh, env=env)
            t = time.monotonic() - t0
        target = check_file or outfile
        if not os.path.exists(target) or os.path.getsize(target) == 0:
            fail(f"{' '.join(map(str, cmd))} wrote nothing to {target}")
        chk = {}
        if check_file is None:
            with open(outfile, "rb") as fh:
                chk["lines"] = str(sum(1 for _ in fh))
        else:
            info = run(["pdfinfo", check_file])
            chk["pages"] = next((l.split()[1] for l in info.splitlines() if l.startswith("Pages:")), "?")
        return {"T": {"": t}, "CHK": chk, "RSS": 0}
    return side


class Row:
    def __init__(self, label, goal, ours, peer, peer_name, keys=("",), same=(), expect=None, warm=(), labels=None):
        self.label, self.goal, self.ours, self.peer, self.peer_name = label, goal, ours, peer, peer_name
        self.keys, self.same, self.expect, self.warm = keys, same, expect or {}, warm
        self.labels = labels or {keys[0]: label}
        self.t = {k: ([], []) for k in keys}
        self.rss = 0
        self.chk = {}


def measure(row):
    note(f"{row.label} ...")
    warm(row.warm)
    for r in range(ROUNDS):
        order = [("ours", row.ours), ("peer", row.peer)]
        if r % 2:
            order.reverse()
        res = {side: None for side, _ in order}
        for side, fn in order:
            res[side] = fn()
        for name in row.same:
            a, b = res["ours"]["CHK"].get(name), res["peer"]["CHK"].get(name)
            if a is None or a != b:
                fail(f"{row.label}: {name} differs between the sides (ours {a}, {row.peer_name} {b})")
        for side in ("ours", "peer"):
            for name, want in row.expect.items():
                got = res[side]["CHK"].get(name)
                if got != str(want):
                    fail(f"{row.label}: {side}: {name} is {got}, not {want}")
        for k in row.keys:
            to, tp = res["ours"]["T"].get(k), res["peer"]["T"].get(k)
            if to is None or tp is None or to <= 0 or tp <= 0:
                fail(f"{row.label}: no time for {k or 'the step'} (ours {to}, {row.peer_name} {tp})")
            row.t[k][0].append(to)
            row.t[k][1].append(tp)
            note(f"  round {r + 1} {k}: ours {to:.4f} s, {row.peer_name} {tp:.4f} s, ratio {to / tp:.3f}")
        row.rss = max(row.rss, res["ours"]["RSS"])
        row.chk = res["ours"]["CHK"]


def main():
    if ROUNDS < 3:
        fail("BENCH_ROUNDS must be at least 3 (medians of at least three rounds)")
    for tool in ("soffice", "sqlite3", "pdfinfo"):
        if shutil.which(tool) is None:
            fail(f"{tool} is not installed: its row has no figure to compare with")
    for p in (ROWS, LEDGERLY, VALUATION, os.path.join(PEERBIN, "shp_read"), os.path.join(PEERBIN, "shp_write")):
        if not os.access(p, os.X_OK):
            fail(f"{p} is missing (built by bench/table.sh)")
    t_start = time.monotonic()
    big, small, vtab, mtab = (os.path.join(WORK, d) for d in ("big", "small", "valuation", "memory"))
    for d in (big, small, vtab, mtab):
        os.makedirs(d)
    note(f"preparing {N:,} records, {EQ_SMALL:,} for the small EQ table, {VAL_N:,} funds for valuation ...")
    run([ROWS, "prepare", big, N])
    run([ROWS, "prepare", small, EQ_SMALL])
    shp_write = os.path.join(PEERBIN, "shp_write")
    run([shp_write, os.path.join(vtab, "FUND.DBF"), VAL_N])
    settings = os.path.join(WORK, "settings")
    os.makedirs(settings)
    env = dict(ENV, LEDGERLY_WINDIR=settings, LEDGERLY_UI="terminal")
    plain = os.path.join(big, "plain", "FUNDS.DBF")
    shp_read = os.path.join(PEERBIN, "shp_read")

    def walk_peer():
        r = parse(run([shp_read, plain]))
        r["T"] = {"": r["T"]["scan"]}
        return r

    # valuation: the whole program, next to LibreOffice converting the same table.
    vfile = next(os.path.join(vtab, f) for f in os.listdir(vtab) if f.lower().endswith(".dbf"))
    lo_profile, lo_home, lo_out = (os.path.join(WORK, d) for d in ("lo-profile", "lo-home", "lo"))
    os.makedirs(lo_home)
    ours_pdf = os.path.join(WORK, "valuation.pdf")
    lo_pdf = os.path.join(lo_out, os.path.splitext(os.path.basename(vfile))[0] + ".pdf")
    val_ours = process([VALUATION, "--tables", vtab, "--printer", ours_pdf], os.devnull, env, ours_pdf)
    val_peer = process(["soffice", f"-env:UserInstallation=file://{lo_profile}", "--headless", "--norestore",
                        "--convert-to", "pdf", "--outdir", lo_out, vfile], os.devnull, dict(ENV, HOME=lo_home), lo_pdf)

    def warm_valuation():
        note("valuation: one untimed run of each (LibreOffice's profile made, the programs in the page cache) ...")
        val_ours()
        val_peer()

    rows = []
    add = lambda *a, **k: rows.append(Row(*a, **k)) or rows[-1]
    val = add(f"valuation to PDF, {VAL_N:,} funds (whole process)", 0.05, val_ours, val_peer,
              "soffice --headless --convert-to pdf")
    add("walk as a report does (NextRecord + isLastRecord, every field as text)", 1.0,
        prog("walk", "ours", big, N), walk_peer, "shapelib DBFReadStringAttribute, every field",
        same=("recs", "numsum"), expect={"recs": N}, warm=[plain])
    add(f"EQ point query reading the record, {QUERIES:,} queries", 1.0,
        prog("eq", "ours", big, N, QUERIES), prog("eq", "peer", big, N, QUERIES),
        "SQLite prepared SELECT *, one read txn", same=("found",), expect={"found": QUERIES}, warm=[big])
    add("  their index lock, one index page and the record read alone (their floor)", None,
        prog("eqfloor", "ours", big, N, QUERIES), prog("eq", "peer", big, N, QUERIES),
        "SQLite prepared SELECT *, one read txn")
    add(f"EQ point query at {EQ_SMALL:,} records, {QUERIES:,} queries", 1.0,
        prog("eq", "ours", small, EQ_SMALL, QUERIES), prog("eq", "peer", small, EQ_SMALL, QUERIES),
        "SQLite prepared SELECT *, one read txn", same=("found",), expect={"found": QUERIES}, warm=[small])
    add("  their index lock, one index page and the record read alone (their floor)", None,
        prog("eqfloor", "ours", small, EQ_SMALL, QUERIES), prog("eq", "peer", small, EQ_SMALL, QUERIES),
        "SQLite prepared SELECT *, one read txn")
    add(f"EQ point query, {QUERIES:,} queries; SQLite in autocommit", 1.0,
        prog("eqauto", "ours", big, N, QUERIES), prog("eqauto", "peer", big, N, QUERIES),
        "SQLite prepared SELECT *, autocommit", same=("found",), expect={"found": QUERIES})
    add("range NUMBER > bound (1 % of the rows) in NUMBER order, every field", None,
        prog("range", "ours", big, N), prog("range", "peer", big, N), "SQLite SELECT * ... ORDER BY number",
        same=("matches",), expect={"matches": N // 100, "ordered": 1})
    add("NE query (no index serves it), every field of every match", None,
        prog("ne", "ours", big, N), prog("ne", "peer", big, N), "SQLite SELECT * WHERE shares <> 0",
        same=("matches", "numsum"))
    idxnum = add("index build, NUMBER N(6) alone", 1.5, prog("idxnum", "ours", big, N),
                 prog("idxnum", "peer", big, N), "SQLite CREATE INDEX number", same=("indexes", "keys"),
                 expect={"indexes": 1, "keys": N}, warm=[os.path.join(big, "number"), os.path.join(big, "funds.db")])
    idxname = add("index build, NAME C(30) alone", 1.5, prog("idxname", "ours", big, N),
                  prog("idxname", "peer", big, N), "SQLite CREATE INDEX name", same=("indexes", "keys"),
                  expect={"indexes": 1, "keys": N}, warm=[os.path.join(big, "name")])
    add("random B+tree inserts of the NAME keys (32-page cache)", 3.0, prog("btree", "ours", big, N),
        prog("btree", "peer", big, N), "SQLite CREATE INDEX name", same=("keys",), expect={"keys": N})
    add("  the same inserts' page reads and writes alone, no tree work (their floor)", None,
        prog("btfloor", "ours", big, N), prog("btree", "peer", big, N), "SQLite CREATE INDEX name")
    add(f"B+tree Search by NAME fetching the whole record, {QUERIES:,}", None,
        prog("bsearch", "ours", big, N, QUERIES), prog("bsearch", "peer", big, N, QUERIES),
        "SQLite SELECT * WHERE name=?, one read txn", same=("found",), expect={"found": QUERIES})
    add("reindex (NUMBER and NAME)", 1.5, prog("reindex", "ours", big, N), prog("reindex", "peer", big, N),
        "SQLite REINDEX (both indexes)", same=("indexes", "keys"), expect={"indexes": 2, "keys": 2 * N},
        warm=[os.path.join(big, "both")])
    kept = N - (N + 9) // 10
    add(f"pack keeping {kept:,} of {N:,} (both indexes rebuilt)", 1.5, prog("pack", "ours", big, N),
        prog("pack", "peer", big, N), "SQLite VACUUM after the same DELETE", same=("records",),
        expect={"records": kept}, warm=[os.path.join(big, "packsrc")])
    add(f"memo write / read, {MEMOS:,} memos of 200-2000 chars", 1.0, prog("memo", "ours", big, MEMOS),
        prog("memo", "peer", big, MEMOS), "SQLite TEXT, one transaction", keys=("write", "read"),
        same=("written", "read", "hash"),
        labels={"write": f"memo write, {MEMOS:,} memos of 200-2000 chars", "read": f"memo read, {MEMOS:,} memos"})
    add("  the memo writes alone, no memo work (their floor)", None, prog("memofloor", "ours", big, MEMOS),
        prog("memo", "peer", big, MEMOS), "SQLite TEXT, one transaction", keys=("write",), same=("written",))
    add("`ledgerly dump --csv` to a file (whole process)", 0.5,
        process([LEDGERLY, "dump", "--csv", plain], os.path.join(WORK, "ours.csv"), env),
        process(["sqlite3", "-csv", "-header", os.path.join(big, "funds.db"), "SELECT * FROM funds"],
                os.path.join(WORK, "peer.csv")),
        "sqlite3 -csv -header, to a file", same=("lines",), expect={"lines": N + 1},
        warm=[plain, os.path.join(big, "funds.db")])

    for row in rows:
        if row is val:
            warm_valuation()
        measure(row)
        if row is val:
            pages = row.chk.get("pages", "?")
            note(f"  valuation printed {pages} pages")

    # valuation's peak memory at MEM_N funds: one run of the whole program.
    note(f"valuation's peak memory at {MEM_N:,} funds ...")
    run([shp_write, os.path.join(mtab, "FUND.DBF"), MEM_N])
    mem_pdf = os.path.join(WORK, "memory.pdf")
    rss_file = os.path.join(WORK, "valuation.rss")
    run(["/usr/bin/time", "-f", "%M", "-o", rss_file, VALUATION, "--tables", mtab, "--printer", mem_pdf],
        out=subprocess.DEVNULL, env=env)
    if not os.path.exists(mem_pdf) or os.path.getsize(mem_pdf) == 0:
        fail("valuation made no PDF for the memory run")
    val_rss = int(open(rss_file).read().split()[-1])

    print_table(rows, val_rss, idxnum, idxname, time.monotonic() - t_start)


NOTES = [
    "Timed inside each program (open to close, no process start-up), except valuation, LibreOffice, "
    "`ledgerly dump` and `sqlite3`, which are timed as whole processes from outside.",
    "Both sides read the same rows: record counts, NUMBER sums, found keys and memo hashes are compared every round "
    "and the run fails when they differ.",
    "Durability: the engine flushes nothing to the disk in these rows except pack (it flushes its copy); SQLite runs "
    "index builds, REINDEX and the memo rows with synchronous=OFF, and VACUUM with its default synchronous=FULL. "
    "The B+tree row's keys are made before its clock starts (SQLite finds them in its rows); the memo texts are "
    "made inside the timing on both sides.",
    "Reads: SQLite's EQ and B+tree lookups run in one read transaction (the autocommit row beside them takes a lock "
    "per query); every matched record is read field by field on both sides.",
    "Index build: the engine's time is the open of a table whose field is marked indexed and has no index file "
    "(it builds the index from the records, as reindex does); SQLite's is the CREATE INDEX alone.",
    "Floor rows (indented): the row above's system calls alone, the same number and sizes of reads and writes with "
    "none of the engine's work between them, against the same peer figure: what that row cannot go below while it "
    "makes those calls.",
    "Memory: peak resident set of the whole process (valuation: /usr/bin/time; index build: getrusage).",
]


def fmt_s(v):
    return f"{v:.3f}" if v < 10 else f"{v:.1f}"


def print_table(rows, val_rss, idxnum, idxname, elapsed):
    print(f"N = {N:,} records unless the row says otherwise; medians of {ROUNDS} rounds, ours and the peer "
          "alternating within each round; caches warm; ratio = our time / peer time (median of the per-round "
          "ratios, lowest-highest in brackets).")
    print()
    print("| operation | ours s | peer | peer s | ratio | goal | met |")
    print("|---|---|---|---|---|---|---|")
    for row in rows:
        for k in row.keys:
            ours, peer = row.t[k]
            ratios = sorted(o / p for o, p in zip(ours, peer))
            med = statistics.median(ratios)
            goal = "—" if row.goal is None else f"≤ {row.goal:g}"
            met = "—" if row.goal is None else ("yes" if med <= row.goal else "no")
            print(f"| {row.labels[k]} | {fmt_s(statistics.median(ours))} | {row.peer_name} | "
                  f"{fmt_s(statistics.median(peer))} | {med:.2f} ({ratios[0]:.2f}-{ratios[-1]:.2f}) | {goal} | {met} |")
    print()
    idx_mb = max(idxnum.rss, idxname.rss) / 1024
    val_mb = val_rss / 1024
    print("| memory (peak resident, whole process) | measured | goal | met |")
    print("|---|---|---|---|")
    print(f"| valuation to PDF, {MEM_N:,} funds | {val_mb:.1f} MB | ≤ {VAL_RSS_GOAL_MB} MB | "
          f"{'yes' if val_mb <= VAL_RSS_GOAL_MB else 'no'} |")
    print(f"| index build, {N:,} records (NUMBER {idxnum.rss / 1024:.1f} MB, NAME {idxname.rss / 1024:.1f} MB) | "
          f"{idx_mb:.1f} MB | ≤ {INDEX_RSS_GOAL_MB} MB | {'yes' if idx_mb <= INDEX_RSS_GOAL_MB else 'no'} |")
    print()
    for line in NOTES:
        print(f"- {line}")
    print()
    print(f"(whole run {elapsed / 60:.1f} min)")


if __name__ == "__main__":
    main()
