// How programs that share a table lock it: the protocol every write of the
// data engine follows, written down so that another program can join it.
//
// All locks are POSIX record locks (fcntl) on byte ranges, taken through the
// handle that does the work: open-file-description locks where the kernel
// has them (platform/filelock.h), else the classic per-process ones. NFS and
// SMB servers honour them between machines. A lock that is waited for is
// waited for without a time limit; a program that ends (or is killed)
// releases all of its locks. Offsets are bytes from the start of the file;
// regions past the end of the file are locked like any other.
//
// Regions
//   G  gate        data file, the one byte at 4 GiB (0x100000000), past the
//                  end of any table (record positions are 32-bit numbers).
//   H  header      data file, bytes 0-31 of an xBase table, 0-19 of a native
//                  one: the record count, the date of last change and (native)
//                  the list of deleted slots.
//   R(n) record n  data file, the record's bytes: xBase header size +
//                  (n - 1) x record size, record size bytes; native n x slot
//                  size, slot size bytes.
//   M  memo        the whole .DBT memo file (offset 0, length 0 = to the end
//                  of any file). A native table keeps its memos in the data
//                  file, where the memo lock is H.
//   I  index       the whole index file, for each index on its own.
//
// Who takes what
//   Every step of a program on a table (one move, one search, one read of a
//   record with its memos, one write) holds G shared from the open of the
//   data file to its close, except the quiet read steps below. After G is
//   granted the program checks that the file it holds is still the one the
//   table's name gives (a pack replaces it by a rename); if not, it lets go,
//   opens the name again and repeats.
//   A program may keep the handle of a step that only read for its next
//   step, without any lock (the next step takes G on it, then checks the
//   name as above), and with it the records it read ahead. A move in record
//   order to a record among those takes no lock and reads nothing while the
//   file shows no write since they were read: a watch on the file (inotify:
//   any write, truncation or change of links on this machine, by any
//   program) or, where the file cannot be watched (network file systems),
//   its status (length, times, links, identity), trusted only once the
//   file's last change lies two clock ticks back (file times are coarse:
//   within one tick a later write could leave them as they were). A move
//   that finds a write goes through G like any other step.
//   Quiet read steps (a query): a read step may run on the kept handle
//   without G, without looking at the name and without reading the count
//   again, while a watch on the file (as above) saw no write since a read
//   step that took G, checked the name and only then reset the watch, before
//   it read anything. Its record reads are plain reads of the kept handle (no
//   reader takes R(n)), its index reads are quiet index reads (below), its
//   memo reads take M as any other. If the watch shows a write by the end of
//   the step, or an index read cannot be done quietly, the step's result is
//   thrown away and the step runs again the usual way, G first; an index
//   lock held by then is let go before (G is never waited for while I is
//   held). This is sound because maintenance never changes a data file in
//   place (a pack renames a new file in, which the watch reports as a change
//   of links), index reads are still guarded by I or by the index's own
//   watch, and any write any program makes on this machine is reported by
//   the watch, so the next step takes G. Where the file cannot be watched
//   (network file systems, a forked process, SIGIO blocked or used by the
//   program), every step takes G. (A program that blocks SIGIO, or puts in a
//   handler of its own, once its steps went quiet is trusted for at most
//   platform::FileWatch::kDeliveryCheckEvery looks at the watch: then the
//   watch finds the notifications no longer reach it and gives up.)
//   Maintenance (reindex, pack, the rebuild of an index found missing, left
//   open or damaged) holds G exclusive for its whole run, so it waits until
//   the steps in progress end, and every later step waits until it is done.
//   A pack also holds G exclusive on the packed copy before it renames it
//   into place, until its indexes are rebuilt.
//
//   Append (read the count, write the record, write the count, its memos and
//   keys): H exclusive for the whole append.
//   Update of record n (the check that no other program changed it since it
//   was read, its memos, the record, its keys): R(n) exclusive, then H, for
//   the whole update. H is shared for an xBase table (updates of different
//   records go side by side, but wait for an append in progress: its record
//   is visible before its keys are in), exclusive for a native one (its memo
//   writes change the header). Delete and undelete of record n: the same.
//   Memo write or removal: M exclusive while the memo file changes (for a
//   native table H, already held). Memo read: M shared while the memos of
//   the record are read. A program may keep the memo file's handle of a
//   read for its next read, without any lock: that read takes M shared on
//   it, and while a watch on the file (as above) saw nothing since the last
//   read, it may use what it read of the file then (the block size, memo
//   bytes read ahead); else it first checks that the memo file's name still
//   gives that file (or opens the name again) and reads the header afresh.
//   Index: every operation on an index file (a search, a move, an add, a
//   removal) holds I for that operation only, shared for searches and moves,
//   exclusive for an add or a removal (a quiet read, below, holds it only if
//   it misses a page, from then to its end). Every write of the index ends
//   with a write of its header that moves the change count on (header bytes 52-55;
//   a file made or emptied starts from an unpredictable count). A program may
//   keep the index's handle and the pages it read between operations, holding
//   no lock; each operation then, under I, checks that the name still gives
//   the file it holds (a rebuild may have renamed another into place) and
//   rereads the header: pages kept are used only while the count is the one
//   they were read at and not 0 (0: written by a program that keeps no count),
//   else every page is read afresh.
//   Quiet index reads: after a search or move that found its pages current
//   under I, the program resets a watch on the index file (still under I). A
//   later search or move whose pages are all kept takes no lock and reads
//   nothing while that watch saw no write; one that misses a page takes I
//   shared, then looks at the watch again (the notification of any write that
//   ended before the lock was granted has arrived when the lock call returns)
//   and, still nothing written, reads only the missing pages, without the
//   name check or the header read. A write seen: the operation the usual
//   way. (Every write of an index is a write(2) of the file: a writer that
//   changed the file only through a shared mapping would not be seen.)
//   An add or a removal shows the open marker ("QOTH", the first 4 bytes of
//   the index header) from its first page write to its header write, so a
//   program stopped in between leaves the marker behind. Maintenance holds I
//   exclusive through the index's own handle for its whole rebuild (with the
//   marker standing), and takes the marker away before it lets go.
//
// Order: G, then R(n), then H, then M, then I, one index at a time; a lock is
// never waited for while a later one in this order is held, and nobody holds
// I or M while waiting for anything. So the protocol cannot deadlock. Readers
// take only G, M and I, each shared and each for one step (a handle kept
// between steps holds none): a reader waits for at most one write step (or
// for a maintenance run).
//
// Single-user indexes: a tree opened single-user takes the open marker only
// when it gets I exclusive without waiting and keeps I as long as the marker
// stands; otherwise it works in multi-user mode. The data engine itself opens
// every index in multi-user mode (whatever the table object was asked for),
// and uses single-user mode only while it holds a table for maintenance. A
// marker found by a program that holds I was therefore left by a program that
// ended in the middle of a change or without closing the index: the index is
// rebuilt under G exclusive when the table is next opened.
//
// Not covered: a program stopped between a record's write and its keys (an
// append killed after the count) leaves that record without keys and no
// marker behind: such an index is repaired by a reindex.
#pragma once

#include <cstdint>

namespace tablelock {

constexpr std::int64_t kGateOffset = 0x100000000LL;
constexpr std::int64_t kGateLength = 1;
// H: the fixed header of each kind of table (each driver's dwHeaderBytes).
constexpr std::int64_t kXBaseHeaderLength = 32;
constexpr std::int64_t kNativeHeaderLength = 20;

}  // namespace tablelock
