// The table check of the ledgerly tool: reads a table's files directly and
// lists every problem it finds, without writing anything.
//
// What is checked:
//   - the header against the file's length (records or slots it counts
//     against the bytes the file holds);
//   - every record's deletion mark (xBase: the first byte is ' ' or '*';
//     native: the status word names a record, a memo chunk or a deleted slot,
//     and the deleted list holds exactly the deleted slots, without a loop);
//   - every memo pointer and block chain (xBase: the block is in the .DBT
//     file, starts with the memo signature and its length fits, no block is
//     claimed twice, the free-block chain rises and stays clear of memos;
//     native: the chain runs through memo slots inside the file, without a
//     loop, and no slot belongs to two chains);
//   - every index: the file's record size fits the key size, it was closed
//     properly, each page is well formed (item count, key ends, children all
//     or none, leaves on one level, items in order within their bounds, no
//     page reached twice), and it holds exactly one key per live record with
//     the record's key value.
// Damaged input never makes the check read outside a file or loop.
#pragma once

#include <string>
#include <vector>

namespace ledgerly {

struct CheckResult {
  std::vector<std::string> problems;  // each one a sentence naming the file
  std::vector<std::string> notes;     // things not checked, and why
};

CheckResult CheckTable(const std::string& table);

}  // namespace ledgerly
